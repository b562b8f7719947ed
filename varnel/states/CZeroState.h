// The idle (zero) state's data: screens, next states and read conditions
// from the zero state's record and its extension states, and the card
// reader's chip power delay in the card reader service's registry keys.
#pragma once

#include <cstdint>

#include "states/CStateManager.h"

class CZeroState {
 public:
  static CZeroState& GetInstance();
  virtual ~CZeroState() = default;

  // Resets the object and loads the zero state (idle mode 0); "CR" and
  // "@X" idle states go to their own objects.
  int iEnterZeroState();
  int iFindIdleMode();
  int iCheckIdleState(int number);
  void vLoadZeroStateData();
  void vReset();
  int iShowIdleScreen();
  int iShowCardScreen(int alternate, int second);
  int iShowAltScreen();
  int iGetReadCondition(int index) const;
  int iGetGoodReadNextState() const { return m_iGoodReadNextState; }
  int iGetNoFitNextState() const { return m_iNoFitNextState; }
  int iGetIdleMode() const { return m_iIdleMode; }
  int iGetContactlessNextState() const { return m_iContactlessNextState; }
  // An 'A' or 'T' zero state whose extension names a contactless next state reads contactless cards.
  bool bContactlessReadInIdle() const {
    return (m_tZeroRecord.type == 'A' || m_tZeroRecord.type == 'T') && m_iContactlessNextState > 0;
  }
  int iGetExtScreen() const { return m_iExtScreen; }
  int iGetExtFlag() const { return m_iExtFlag; }
  int iGetCardReturnFlag() const { return m_iCardReturnFlag; }
  int iGetIdleScreen() const { return m_iIdleScreen; }
  int iGetErrorScreen() const { return m_iErrorScreen; }
  int iGetAltScreen() const { return m_iAltScreen; }
  bool bHasNoFitNextState() const { return m_iNoFitNextState != 0; }
  bool bEjectAfterRead();
  // Starts a session from a "CR" or "@X" idle state (idle result 16).
  bool bStartEnhancedTransaction();
  bool bStartMultiTaskTransaction();
  // The card-less start of the "@X" idle state (idle result 27).
  bool bIsMultiTaskStartRequested();
  // The idle screen again when a session leaves the idle state.
  void vLeaveZeroState();
  void vResetEnhancedIdle();
  bool bIsTStateWithExtension();
  bool bHasSecondExtension();
  void vUpdateDelayChipPower();
  // The read option of the idle card read: while a chip power delay is
  // pending, tracks 1-3 and the chip in one read (the service powers the
  // chip after its delay); otherwise the reader's configured read (0).
  static constexpr uint16_t kReadOptionChipDelay = 15;
  uint16_t wIdleReadOption() const {
    return m_iChipPowerDelayMs > 0 && m_iChipPowerDelaySet ? kReadOptionChipDelay : 0;
  }
  // True when the card data read (bits: 8 chip, 4 track 1, 2 track 2,
  // 1 track 3) meets one of the read conditions (no condition: any card).
  bool bMeetsReadCondition(int readBits) const;

  int32_t m_aiReadConditions[4] = {};
  int32_t m_iChipPowerDelayMs = 0;
  int32_t m_iChipPowerDelaySet = 0;
  tStateRecord m_tZeroRecord{};

 private:
  CZeroState();
  // True for an "@X" idle state that is a multi-tasking state.
  bool bMultiTask();
  int32_t m_iIdleScreen = 0;
  int32_t m_iErrorScreen = 0;
  int32_t m_iGoodReadNextState = 0;
  int32_t m_iNoFitNextState = 0;
  int32_t m_iCardReturnFlag = 0;
  int32_t m_iIdleMode = 0;
  int32_t m_iAltScreen = -1;
  int32_t m_iContactlessNextState = 0;
  int32_t m_iExtScreen = 0;
  int32_t m_iExtFlag = 0;
};
