// The enhanced (two-character) states of the DDC dialect: the type decoder,
// the dispatch to the state objects, the small handlers of their own, the
// enhanced more-time prompt and the conversion of state time fields.
#pragma once

#include <cstdint>

class CEnhanceStateProc {
 public:
  static constexpr int kNone = 99999;
  static constexpr int kNoHandler = 39;

  static CEnhanceStateProc& GetInstance();
  virtual ~CEnhanceStateProc() = default;

  void vSetStateNum(int32_t number) { m_iStateNum = number; }
  int32_t iGetStateNum() const { return m_iStateNum; }
  void vSetInfoEntryStateNum(int32_t number);
  void vSetCardReadStateNum(int32_t number);
  int32_t iGetInfoEntryStateNum() const;
  int32_t iGetCardReadStateNum() const;

  // True when the state m_iStateNum has a two-character type the decoder
  // knows; index 0-38 (39: a first character of no known type).
  bool bGetEnhanceStateType(int32_t* index);
  // Decodes and runs the state; 10, or the @I state's result.
  int32_t iProcess();
  // The more-time prompt of an entry state: 'A' continueState, '%' extraState
  // (unless 255), else timeoutState.
  void vTimeOutState(int32_t* continueState, int32_t* timeoutState, int32_t* extraState);
  // A state time field in seconds.
  static int32_t iConvertTimeout(int32_t field);

  void vProcStateType_CI();
  void vProcStateType_DP();
  void vProcStateType_IC();
  void vProcStateType_SV();
  void vProcStateType_aS();
  void vProcStateType_aZ();
  void vProcStateType_SC7X();
  void vProcStateType_SC9X();
  void vProcStateType_CR();
  void vProcStateType_EP();
  void vProcStateType_PR();
  void vProcStateType_aB();

  // The service code of a track 2 text (3 characters after '=' and the
  // expiry date); false when there is none.
  static bool bGetServiceCode(const char* track2, char* code);

 private:
  CEnhanceStateProc() = default;

  int32_t m_iStateNum = 0;
  uint32_t m_dwStartTick = 0;
  uint32_t m_dwNowTick = 0;
  uint32_t m_dwElapsedSec = 0;
  int32_t m_iInfoEntryState = kNone;
  int32_t m_iCardReadState = kNone;
};
