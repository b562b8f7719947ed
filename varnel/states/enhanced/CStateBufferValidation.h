// The buffer validation state (sub-state 9 of type 'z'): a buffer's text
// against the regular expression of a rule set of RuleSet.xml.
#pragma once

#include <cstdint>
#include <string>

#include "states/CStateManager.h"

class OBufferMgr;

typedef struct pcre2_real_code_8 pcre2_code_8;

class CStateBase {
 public:
  CStateBase(OBufferMgr* buffers, CStateManager* states) : m_pBuffers(buffers), m_pStates(states) {}
  virtual ~CStateBase() = default;
  virtual int iProcess() = 0;
  virtual void vGoToState(int number);

 protected:
  OBufferMgr* m_pBuffers;
  CStateManager* m_pStates;
  int32_t m_iCurStateNum = 0;
};

class CStateBufferValidation : public CStateBase {
 public:
  CStateBufferValidation(OBufferMgr* buffers, CStateManager* states);
  ~CStateBufferValidation() override;
  int iProcess() override;
  virtual void GoToGoodValidation();
  virtual void GoToValidationFail();
  virtual std::string GetBufferText(int selector);
  virtual pcre2_code_8* CompileRule(const std::string& ruleSetId);
  virtual std::string GetStrRuleByID(const std::string& ruleSetId);
  virtual int bMatch(const std::string& text, pcre2_code_8* pattern);

  // Whether a state runs as this one (type 'z', field 0 = 9).
  static bool bIsValidationState(const tStateRecord& state) { return state.type == 'z' && state.type2 == 0 && state.value[0] == 9; }

 private:
  void vReleasePattern();

  std::string m_strRuleSetId;
  int32_t m_iMatchOptions = 0;
  int32_t m_iCompileOptions = 0;
  int32_t m_iBufferSelector = 0;
  int32_t m_iGoodNextState = 0;
  int32_t m_iFailNextState = 0;
  pcre2_code_8* m_pPattern = nullptr;
  std::string m_strRulePath;
};
