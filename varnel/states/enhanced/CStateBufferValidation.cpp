// Runs a buffer validation state: checks a buffer's text against the pattern of a rule set read
// from RuleSet.xml. The constructor reads the running state's name from buffer 8889, looks up its
// record and keeps the rule set id, buffer selector, both next states and the rule file path.
// iProcess then compiles the rule, reads the selected buffer, matches it and writes the good or
// fail next state's name back into buffer 8889. The compiled pattern is owned by m_pPattern, freed
// before each new compile and when the object is destroyed.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "states/enhanced/CStateBufferValidation.h"

#include <pcre2.h>

#include "Markup.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "app/AppGlobals.h"

namespace {

constexpr int kBufCurrentState = 8889;
constexpr int kOffsets = 3072;

std::string sName(int n) { return CStateManager::sStateNumToName(n); }

}  // namespace

// Moving to a state means writing its name into the same buffer the constructor reads the current
// state from.
void CStateBase::vGoToState(int number) {
  m_pBuffers->vSetBufferStr(kBufCurrentState, sName(number).c_str());
}

CStateBufferValidation::CStateBufferValidation(OBufferMgr* buffers, CStateManager* states)
    : CStateBase(buffers, states) {
  char current[16] = {};
  m_pBuffers->vGetBufferStr(kBufCurrentState, current);
  m_iCurStateNum = CStateManager::iStateNameToNum(current);
  g_oTrace.vPrint("Enter CStateBufferValidation\n");
  const tStateRecord r = m_pStates->GetState(m_iCurStateNum);
  // The id is at most the first three characters of field 1, fewer if the field ends sooner.
  m_strRuleSetId.assign(r.fieldText[1], strnlen(r.fieldText[1], 3));
  m_iBufferSelector = r.value[2];
  m_iGoodNextState = r.value[3];
  m_iFailNextState = r.value[4];
  const std::string& run = g_oConfiguration.strRunFolder();
  // An empty configured run folder falls back to g_szRunFolder; the file name is appended after a
  // backslash.
  m_strRulePath = (run.empty() ? std::string(g_szRunFolder) : run) + "\\RuleSet.xml";
  g_oTrace.vPrint(
      "CStateBufferValidation Param CurStateNum = %s, RuleSetID = %s, BufferID = %d, GoodNextState = %s, "
      "FailNextState = %s\n",
      sName(m_iCurStateNum).c_str(), m_strRuleSetId.c_str(), m_iBufferSelector, sName(m_iGoodNextState).c_str(),
      sName(m_iFailNextState).c_str());
}

CStateBufferValidation::~CStateBufferValidation() {
  vReleasePattern();
  g_oTrace.vPrint("Leave CStateBufferValidation\n");
}

void CStateBufferValidation::vReleasePattern() {
  if (m_pPattern) pcre2_code_free(m_pPattern);
  m_pPattern = nullptr;
}

void CStateBufferValidation::GoToGoodValidation() {
  g_oTrace.vPrint("CStateBufferValidation GoToGoodValidation %s\n", sName(m_iGoodNextState).c_str());
  vGoToState(m_iGoodNextState);
}

void CStateBufferValidation::GoToValidationFail() {
  g_oTrace.vPrint("CStateBufferValidation GoToValidationFail %s\n", sName(m_iFailNextState).c_str());
  vGoToState(m_iFailNextState);
}

std::string CStateBufferValidation::GetBufferText(int selector) {
  // Selector 1 reads buffer 66, 2 reads 67 and 3 reads 65; any other value gives empty text, which
  // is still matched.
  const int id = selector == 1 ? 66 : selector == 2 ? 67 : selector == 3 ? 65 : 0;
  if (!id) return "";
  char text[1100] = {};
  m_pBuffers->vGetBufferStr(id, text);
  return text;
}

std::string CStateBufferValidation::GetStrRuleByID(const std::string& ruleSetId) {
  CMarkup xml;
  if (!xml.Load(m_strRulePath.c_str())) {
    g_oTrace.vPrint("CStateBufferValidation XML load failed(%s)\n", m_strRulePath.c_str());
    return "";
  }
  if (!xml.FindElem("Root")) return "";
  xml.IntoElem();
  while (xml.FindElem("RuleSet")) {
    // Only the first RuleSet whose ID attribute equals the id is used. If it has no Rule child,
    // the search goes on to later RuleSets.
    if (xml.GetAttrib("ID") != ruleSetId) continue;
    // Resets the child position so the search starts at the RuleSet's first child and its first
    // Rule's Pattern attribute is returned.
    xml.ResetChildPos();
    if (xml.FindChildElem("Rule")) return xml.GetChildAttrib("Pattern");
  }
  return "";
}

pcre2_code_8* CStateBufferValidation::CompileRule(const std::string& ruleSetId) {
  // The old pattern is freed first, so a failed lookup or compile leaves m_pPattern null.
  vReleasePattern();
  const std::string pattern = GetStrRuleByID(ruleSetId);
  if (pattern.empty()) {
    g_oTrace.vPrint("CStateBufferValidation GetStrRuleByID IsEmpty\n");
    return nullptr;
  }
  int error = 0;
  PCRE2_SIZE offset = 0;
  m_pPattern = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), PCRE2_ZERO_TERMINATED,
                             static_cast<uint32_t>(m_iCompileOptions), &error, &offset, nullptr);
  if (!m_pPattern) {
    PCRE2_UCHAR message[256] = {};
    pcre2_get_error_message(error, message, sizeof message);
    g_oTrace.vPrint("CStateBufferValidation pcre_compile failed %s(%d)\n", reinterpret_cast<const char*>(message),
                    static_cast<int>(offset));
  }
  return m_pPattern;
}

int CStateBufferValidation::bMatch(const std::string& text, pcre2_code_8* pattern) {
  if (!pattern) return 0;
  // 3072 / 3 gives room for 1024 substring pairs. Only the return code is used, so the data is
  // freed straight away.
  pcre2_match_data* data = pcre2_match_data_create(kOffsets / 3, nullptr);
  if (!data) return 0;
  const int rc = pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(text.c_str()), text.size(), 0,
                             static_cast<uint32_t>(m_iMatchOptions), data, nullptr);
  pcre2_match_data_free(data);
  // A no-match or a match error is negative. A null pattern (empty rule or failed compile) also
  // gives 0 and leads to the fail state.
  return rc >= 0 ? 1 : 0;
}

int CStateBufferValidation::iProcess() {
  pcre2_code_8* pattern = CompileRule(m_strRuleSetId);
  const std::string text = GetBufferText(m_iBufferSelector);
  if (bMatch(text, pattern)) GoToGoodValidation();
  else GoToValidationFail();
  return 0;
}
