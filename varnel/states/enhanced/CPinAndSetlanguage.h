// The PIN and language selection state ('m'): a PIN entry on the PIN pad,
// or an active FDK that writes its operation code and may switch the
// screen language.
#pragma once

#include <cstdint>
#include <string>

#include "states/CStateManager.h"

struct tDevReturn;

class CPinAndSetlanguage {
 public:
  static CPinAndSetlanguage& GetInstance();
  virtual ~CPinAndSetlanguage() = default;

  void vprocStateType42(int32_t stateNumber);

  int SetState(int32_t stateNumber);
  int bResetEntryData();
  int SetPinCheckState();
  int PrepareInputKey();
  void SetValidStringByMask();
  int EppKeyInputEntery();
  int CommonKeyInputEntery();
  int GetCheckPINkeys(int32_t* tries);
  int iGetPINExt(char* pin, int32_t maxLen, int32_t minLen, uint8_t timeoutOn);
  int iCheckKey(int32_t count, int32_t minLen, char key);
  void vProcFDKKey(char key);
  void vApplyFDKSelection(int32_t slot, char key);
  static void vSetOperationCode(int32_t code, int32_t positions);
  static int iSetLanguageBase(int32_t code);
  int bApplyDefaultFDK();
  int iLoadPinKey();
  int iGetPinBlockEPP();
  void vPinBlockToText();
  void SetPinRemoteCheck();
  void vRecordPinEntered();
  int iExitOnCryptFailure(const tDevReturn* result);

  // The key letter, DDC and HLX mask bit and PIN pad key name of an FDK slot.
  static char cSlotKey(int slot);
  static int iSlotBit(int slot);
  static const char* pszSlotKeyName(int slot);

  int32_t m_iNextState = 0;
  int32_t m_aiState[8] = {};
  int32_t m_aiCheck[8] = {};
  int32_t m_iMinPinLen = 0;
  int32_t m_iMaxPinLen = 0;
  uint8_t m_bTimeoutOn = 0;
  char m_acPinBlock[256] = {};
  int32_t m_iPinBlockLen = 0;
  tStateRecord m_tState{};
  int32_t m_iClearCount = 0;
  char m_szValidFdks[30] = {};

 private:
  CPinAndSetlanguage() = default;
  char cPinBlockType() const;
  void vShowPinScreen();
  std::string m_strExtraFdks;
};
