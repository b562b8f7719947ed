/*
 * Builds and edits the command XML texts by plain string search rather than by parsing.
 * InitCommandXml writes the fixed one-element form. SetXmlAttribute finds an attribute's quoted
 * value through OXStr::GetAttribute and splices a new value into that range. InsertCommandBody
 * puts child elements in front of the closing tag.
 */
#include "Dscreen/CommandXml.h"

#include <cstdio>
#include <cstring>

namespace {

// The default name of an answer, in GB2312.
constexpr const char* kDefaultName = "\xB7\xB5\xBB\xD8\xBD\xE1\xB9\xFB";

}  // namespace

void InitCommandXml(std::string& xml, int retCode) {
  char text[512];
  std::snprintf(text, sizeof text,
                "<?xml version=\"1.0\" encoding=\"GB2312\"?><Config><Command screenType = \"Maintenance\" "
                "cmd=\"D0000\" sid=\"1\" name=\"%s\" retCode=\"%d\" retContext=\"\"></Command></Config>",
                kDefaultName, retCode);
  xml = text;
}

void ResetCommandXml(std::string& xml) { InitCommandXml(xml, 1); }

bool OXStr::GetAttribute(const char* name, std::string* value, size_t* start, size_t* end) const {
  if (!name || !*name) return false;
  // The first occurrence of the name anywhere in the text is used; if it is not followed by '='
  // and a quote, the call fails and no later occurrence is tried.
  const size_t at = m_strText.find(name);
  if (at == std::string::npos) return false;
  // Example on the form: after "screenType", the blank is skipped, the '=' is consumed and the
  // next blank skipped, so the quote is found and the value is Maintenance.
  size_t i = at + std::strlen(name);
  while (i < m_strText.size() && m_strText[i] == ' ') ++i;
  if (i >= m_strText.size() || m_strText[i] != '=') return false;
  ++i;
  while (i < m_strText.size() && m_strText[i] == ' ') ++i;
  if (i >= m_strText.size() || m_strText[i] != '"') return false;
  const size_t from = i + 1;
  const size_t close = m_strText.find('"', from);
  if (close == std::string::npos) return false;
  // start is the value's first character and end is its closing quote, so an empty value gives
  // start == end.
  if (value) *value = m_strText.substr(from, close - from);
  if (start) *start = from;
  if (end) *end = close;
  return true;
}

int SetXmlAttribute(std::string& xml, const char* name, const char* value) {
  size_t start = 0, end = 0;
  if (!OXStr(xml).GetAttribute(name, nullptr, &start, &end)) return 0;
  std::string escaped;
  // A null value counts as empty; only '"' is escaped, so '&' or '<' go in as they are.
  for (const char* p = value ? value : ""; *p; ++p) {
    if (*p == '"')
      escaped += "&quot;";
    else
      escaped += *p;
  }
  // Only the characters between the quotes are replaced, so the name and the quotes stay in place.
  xml.replace(start, end - start, escaped);
  return 1;
}

int SetXmlAttributeInt(std::string& xml, const char* name, int value) {
  return SetXmlAttribute(xml, name, std::to_string(value).c_str());
}

void InsertCommandBody(std::string& xml, const std::string& body) {
  const size_t at = xml.find("</Command>");
  if (at != std::string::npos) xml.insert(at, body);
}
