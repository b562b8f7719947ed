// The command XML texts exchanged with the rear-screen library: one
// Command element whose attributes say which page, command and answer.
#pragma once

#include <string>

// The form with the given retCode (screenType "Maintenance", cmd "D0000",
// sid "1", the default name, retContext "").
void InitCommandXml(std::string& xml, int retCode);
// Back to the form with retCode "1".
void ResetCommandXml(std::string& xml);
// Replaces the value of the first name="..." of the text; a double quote in
// the value becomes "&quot;". 0 and the text unchanged when it is missing.
int SetXmlAttribute(std::string& xml, const char* name, const char* value);
int SetXmlAttributeInt(std::string& xml, const char* name, int value);
// Inserts the body just before "</Command>"; nothing when it is missing.
void InsertCommandBody(std::string& xml, const std::string& body);

// Reads attributes of an XML text.
class OXStr {
 public:
  explicit OXStr(std::string text) : m_strText(std::move(text)) {}
  // The value of the first name="..." (blanks allowed around '='); false
  // when it is missing or malformed. start/end: where the value lies.
  bool GetAttribute(const char* name, std::string* value, size_t* start = nullptr, size_t* end = nullptr) const;

 private:
  std::string m_strText;
};
