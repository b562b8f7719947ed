/*
 * Reports errors for the process through one global object. Exception lines carry a prefix that is
 * either fixed by vSetExceptionPrefix or loaded once from string 148 of Lexidel.dll. Device
 * failures are logged only when the first entry's code pair changes. iMapSocketError turns Windows
 * socket errors into the terminal's 70xx codes.
 */
#include "app/OError.h"

#include <cstring>

#include "Lexidel.h"
#include "XStringTools.h"
#include "base/LOGMODULE/TLog.h"
#include "generic/OGeneric.h"

OError g_oError;

namespace {
constexpr size_t kPrefixMax = 255;
constexpr UINT kExceptionPrefixId = 148;
}

OError::OError() : m_iLastCode(0), m_iLastThird(0) {}

OError::~OError() {
  if (m_hResource) LexidelFreeLibrary(m_hResource);
}

void OError::vSetExceptionPrefix(const char* prefix) {
  // A null prefix becomes an empty one that still counts as set, so the resource library is never
  // loaded afterwards. The prefix is capped at 255 characters.
  m_strPrefix.assign(prefix ? prefix : "", prefix ? strnlen(prefix, kPrefixMax) : 0);
  m_bPrefixSet = true;
}

std::string OError::strExceptionPrefix() {
  if (m_bPrefixSet) return m_strPrefix;
  // call_once loads the library at most once, even across threads. If the load fails, the handle
  // stays null and the prefix is empty on every call.
  std::call_once(m_onceResource, [this] { m_hResource = LexidelLoadLibrary("Lexidel.dll"); });
  char text[kPrefixMax + 1] = {0};
  if (m_hResource) LexidelLoadString(m_hResource, kExceptionPrefixId, text, sizeof(text));
  return text;
}

int OError::vLogException(const char* place, const char* message, int32_t code) {
  XASSERT(place != nullptr && message != nullptr, "place != NULL && message != NULL");
  g_oTrace.vPrintError("%s%04d Exception in:%s Message:%s\n", strExceptionPrefix().c_str(), code, place ? place : "",
                       message ? message : "");
  return 0;
}

int OError::vLogDevReturn(const tDevReturn* entries) {
  XASSERT(entries != nullptr, "entries != NULL");
  if (!entries) return 0;
  bool failed = false;
  // Any entry with a non-zero logic code marks a failure, but only the first entry's logic code
  // and hardware value are compared and logged.
  for (int i = 0; i < kDevReturnEntries; ++i) failed = failed || entries[i].iLogicCode != 0;
  if (!failed) return 0;
  const tDevReturn& first = entries[0];
  // A repeat of the last logged pair is skipped. For example, two calls whose first entry has
  // logic 5 and hardware 2 log only once, until another pair has been logged.
  if (first.iLogicCode == m_iLastCode && first.iHardware == m_iLastThird) return 0;
  const std::string text =
      "(" + std::string(first.acDescription, strnlen(first.acDescription, sizeof(first.acDescription))) + ")";
  g_oTrace.vPrintError("%s\n", text.c_str());
  g_oGeneric.vJournalError(1, "%s\n", text.c_str());
  m_iLastCode = first.iLogicCode;
  m_iLastThird = first.iHardware;
  return 0;
}

int32_t OError::iMapSocketError(int socketError) {
  static const struct {
    int iSocketError;
    int32_t iCode;
  } kMap[] = {
      {10004, 7015}, {10013, 7014}, {10014, 7007}, {10022, 7009}, {10035, 7021}, {10036, 7008}, {10038, 7013},
      {10040, 7022}, {10045, 7019}, {10050, 7006}, {10052, 7010}, {10053, 7024}, {10054, 7025}, {10055, 7018},
      {10057, 7012}, {10058, 7020}, {10060, 7099}, {10065, 7023}, {10093, 7005},
  };
  for (const auto& entry : kMap)
    if (entry.iSocketError == socketError) return entry.iCode;
  // Any error not in the table, 0 included, maps to 7098.
  return 7098;
}
