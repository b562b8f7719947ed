/*
 * Decides the idle mode: 0 for a plain zero state, 1 for a "CR" card read state, 2 for an "@X"
 * multi-tasking state. In mode 0 it loads screens, next states and read conditions from the zero
 * state's record and its extension records. The screen, read and transaction-start methods branch
 * on that mode, so iEnterZeroState must run before them. For 'T' zero states with an extension,
 * the chip power delay is also written to the reader service's registry keys.
 */
#include "states/CZeroState.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "screen/OScreen.h"
#include "states/enhanced/CEnhanceStateProc.h"
#include "states/enhanced/CEnhanceStates.h"
#include "states/OInService.h"

CZeroState& CZeroState::GetInstance() {
  static CZeroState* zero = new CZeroState();
  return *zero;
}

CZeroState::CZeroState() { vReset(); }

// Clears the record, read conditions, screens and next states; the chip power delay fields are
// left as they were.
void CZeroState::vReset() {
  memset(m_aiReadConditions, 0, sizeof m_aiReadConditions);
  memset(&m_tZeroRecord, 0, sizeof m_tZeroRecord);
  m_iIdleScreen = m_iErrorScreen = m_iGoodReadNextState = m_iNoFitNextState = 0;
  m_iCardReturnFlag = m_iIdleMode = 0;
  m_iAltScreen = -1;
  m_iContactlessNextState = m_iExtScreen = m_iExtFlag = 0;
}

bool CZeroState::bMultiTask() {
  // Only an @X idle state loads the multi-tasking state object.
  return m_iIdleMode == 2 && CEnhanceMultiTaskingStateaX::GetInstance().bIsMultiTaskState();
}

// Returns 0 for the zero state when it is an 'A', or a 'T' outside DDC, with no type2. An enhanced
// DDC state instead loads the multi-tasking object and gives 2 when it has a card read, or 1 when
// the current state is 'C' 'R'. Every other case gives 3.
int CZeroState::iCheckIdleState(int number) {
  OInService& service = OInService::GetInstance();
  CStateManager& states = CStateManager::GetInstance();
  const bool ddc = g_oConfiguration.bIsDDC();
  if (ddc && service.bIsEnhancedState(number)) {
    CEnhanceMultiTaskingStateaX& multi = CEnhanceMultiTaskingStateaX::GetInstance();
    multi.vLoad();
    if (multi.bIsMultiTaskState() && multi.bHasCardRead()) return 2;
    const tStateRecord current = states.GetStateNoLog(service.iGetCurrentState());
    return current.type == 'C' && current.type2 == 'R' ? 1 : 3;
  }
  if (number != service.m_iZeroStateNumber) return 3;
  const tStateRecord r = states.GetStateNoLog(number);
  if (r.type2 == 0 && (r.type == 'A' || (r.type == 'T' && !ddc))) return 0;
  return 3;
}

// Outside DDC an undecided result (3) becomes 0. Under DDC the search starts at state 000 and
// steps the machine up to four times, checking each new current state. Leaving service ends the
// search with 0, and after four misses the next state returns to the zero state.
int CZeroState::iFindIdleMode() {
  OInService& service = OInService::GetInstance();
  const bool ddc = g_oConfiguration.bIsDDC();
  int number = service.m_iZeroStateNumber;
  if (ddc) {
    number = 0;
    service.vSetNextState(0);
  }
  int mode = iCheckIdleState(number);
  if (mode != 3) return mode;
  if (!ddc) return 0;
  // The DDC table may lead from state 000 to its idle state.
  for (int round = 0; round < 4; ++round) {
    if (service.iProcessState() != OInService::kStayInService) return 0;
    mode = iCheckIdleState(service.iGetCurrentState());
    if (mode != 3) return mode;
  }
  service.vSetNextState(service.m_iZeroStateNumber);
  return 0;
}

// Returns the idle mode. Modes 1 and 2 skip vLoadZeroStateData, so m_tZeroRecord stays zeroed and
// the checks on its type (eject, extensions) are false.
int CZeroState::iEnterZeroState() {
  vReset();
  m_iIdleMode = iFindIdleMode();
  OInService& service = OInService::GetInstance();
  const int current = service.iGetCurrentState();
  const std::string name = CStateManager::sStateNumToName(current);
  if (m_iIdleMode == 1) {
    g_oTrace.vPrint("STATE 'CR': %s\n", name.c_str());
    g_oGeneric.vJournalMsg(4, "STATE 'CR': %s\n", name.c_str());
    CCardReaderStateCR& cr = CCardReaderStateCR::GetInstance();
    cr.vEnterState(current);
    // The idle state is the card read state, not one an earlier session ran.
    CEnhanceStateProc::GetInstance().vSetCardReadStateNum(current);
    cr.vLoad();
    return 1;
  }
  if (m_iIdleMode == 2) {
    g_oTrace.vPrint("STATE '@X': %s\n", name.c_str());
    g_oGeneric.vJournalMsg(4, "STATE '@X': %s\n", name.c_str());
    CEnhanceMultiTaskingStateaX::GetInstance().vLoad();
    return 2;
  }
  vLoadZeroStateData();
  return 0;
}

// Field layout: 0 idle screen, 1 good-read next state, 2 error screen, 3-5 read conditions, 6 card
// return flag. An 'A' record adds field 7 as the no-fit state and may name an extension state in
// field 6. A 'T' record names an extension in field 7, and that extension can name a second one in
// its own field 7.
void CZeroState::vLoadZeroStateData() {
  CStateManager& states = CStateManager::GetInstance();
  m_tZeroRecord = states.GetState(OInService::GetInstance().m_iZeroStateNumber);
  const tStateRecord& z = m_tZeroRecord;
  m_iIdleScreen = z.value[0];
  m_iGoodReadNextState = z.value[1];
  m_iErrorScreen = z.value[2];
  m_aiReadConditions[0] = z.value[3];
  m_aiReadConditions[1] = z.value[4];
  m_aiReadConditions[2] = z.value[5];
  m_aiReadConditions[3] = 0;
  m_iCardReturnFlag = z.value[6];
  if (z.type == 'A') {
    m_iNoFitNextState = z.value[7];
    m_iAltScreen = z.value[2];
    const int flag = z.value[6];
    // Values 0 and 1 are flag values; any other value that is a state names the extension whose
    // fields 5, 0, 6 and 1 are used.
    if (flag != 0 && flag != 1 && !states.bIsNoState(flag)) {
      tStateRecord ext;
      if (states.bGetStateRecord(flag, &ext)) {
        m_iCardReturnFlag = ext.value[5];
        m_iContactlessNextState = ext.value[0];
        m_iExtScreen = ext.value[6];
        m_iExtFlag = ext.value[1];
      }
    }
  } else if (z.type == 'T') {
    tStateRecord ext1;
    if (!states.bIsNoState(z.value[7]) && states.bGetStateRecord(z.value[7], &ext1)) {
      m_iNoFitNextState = ext1.value[1];
      m_iAltScreen = ext1.value[4];
      // Integer division happens first: a field of 25 gives 2000 and a field of 9 gives 0.
      m_iChipPowerDelayMs = ext1.value[5] / 10 * 1000;
      tStateRecord ext2;
      if (!states.bIsNoState(ext1.value[7]) && states.bGetStateRecord(ext1.value[7], &ext2)) {
        m_iContactlessNextState = ext2.value[0];
        m_iExtScreen = ext2.value[5];
        m_iExtFlag = ext2.value[1];
      }
    }
  }
  vUpdateDelayChipPower();
}

int CZeroState::iShowIdleScreen() {
  if (m_iIdleMode == 1) {
    CCardReaderStateCR::GetInstance().vShowScreen();
    return 0;
  }
  if (m_iIdleMode == 2) {
    if (bMultiTask()) CEnhanceMultiTaskingStateaX::GetInstance().vShowScreens();
    return 0;
  }
  return OInService::GetInstance().iShowStateScreen(m_iIdleScreen);
}

// The multi-tasking idle state shows nothing and returns 1. Otherwise alternate picks the
// extension screen, second picks the alternative screen, and each falls back to the error screen
// when its value is 0 or -1.
int CZeroState::iShowCardScreen(int alternate, int second) {
  if (bMultiTask()) return 1;
  int screen = m_iErrorScreen;
  if (alternate) screen = m_iExtScreen ? m_iExtScreen : m_iErrorScreen;
  else if (second) screen = m_iAltScreen != -1 ? m_iAltScreen : m_iErrorScreen;
  return OInService::GetInstance().iShowStateScreen(screen);
}

int CZeroState::iShowAltScreen() {
  return m_iAltScreen == -1 ? 0 : OInService::GetInstance().iShowStateScreen(m_iAltScreen);
}

// An index outside 0-3 falls back to condition 0.
int CZeroState::iGetReadCondition(int index) const {
  return index >= 0 && index <= 3 ? m_aiReadConditions[index] : m_aiReadConditions[0];
}

// Each condition's low four bits form a mask that needs all its bits read: 0x0A (chip and track 2)
// is met by 0x0E but not by 0x06. With no condition set, any track bit is enough, but the chip bit
// alone is not.
bool CZeroState::bMeetsReadCondition(int readBits) const {
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    const int c = m_aiReadConditions[i] & 0x0F;
    if (c == 0) continue;
    any = true;
    if ((readBits & c) == c) return true;
  }
  return !any && (readBits & 7) != 0;
}

bool CZeroState::bEjectAfterRead() {
  // The CR state exists with the DDC dialect only.
  if (g_oConfiguration.bIsDDC()) CCardReaderStateCR::GetInstance().vSetFromIdle(0);
  // Ejects only for a plain 'A' zero state whose card return flag is 0.
  return !bMultiTask() && m_tZeroRecord.type == 'A' && m_iCardReturnFlag == 0;
}

// Mode 1 hands the session to the CR object's flow, mode 2 starts only when the multi-tasking
// state has a card read, and mode 0 returns false.
bool CZeroState::bStartEnhancedTransaction() {
  if (m_iIdleMode == 1) {
    g_iIdleResultCode = 16;
    CCardReaderStateCR& cr = CCardReaderStateCR::GetInstance();
    cr.vSetFromIdle(1);
    cr.vFlowProcess(0);
    return true;
  }
  if (m_iIdleMode == 2) {
    const bool started = bStartMultiTaskTransaction();
    if (started) g_oGeneric.vJournalMsg(18, "----> TRANSACTION START\n");
    return started;
  }
  return false;
}

bool CZeroState::bStartMultiTaskTransaction() {
  CEnhanceMultiTaskingStateaX& multi = CEnhanceMultiTaskingStateaX::GetInstance();
  if (!bMultiTask() || !multi.bHasCardRead()) return false;
  g_iIdleResultCode = 16;
  const int32_t go = 1;
  multi.vStart(&go);
  return true;
}

// Only a start check result of 2 counts as a card-less start.
bool CZeroState::bIsMultiTaskStartRequested() {
  if (!bMultiTask() || CEnhanceMultiTaskingStateaX::GetInstance().iCheckStart() != 2) return false;
  g_iIdleResultCode = 27;
  return true;
}

void CZeroState::vLeaveZeroState() {
  iShowIdleScreen();
  if (bMultiTask()) CEnhanceMultiTaskingStateaX::GetInstance().vResume();
  OScreen::GetInstance().vSendScreenControl8();
}

// Stops the multi-tasking state and restarts it with 0, whereas a transaction start passes 1.
void CZeroState::vResetEnhancedIdle() {
  if (bMultiTask()) {
    CEnhanceMultiTaskingStateaX& multi = CEnhanceMultiTaskingStateaX::GetInstance();
    multi.vStop();
    const int32_t stop = 0;
    multi.vStart(&stop);
  }
  if (g_oConfiguration.bIsDDC()) CCardReaderStateCR::GetInstance().vSetFromIdle(0);
}

bool CZeroState::bIsTStateWithExtension() { return m_tZeroRecord.type == 'T' && m_tZeroRecord.value[7] != 255; }

// An 'A' record has a second extension when field 6 names a state and the extension flag is not 1.
// A 'T' record has one when field 7 names a state whose own field 7 names a state.
bool CZeroState::bHasSecondExtension() {
  CStateManager& states = CStateManager::GetInstance();
  if (m_tZeroRecord.type == 'A') {
    const int flag = m_tZeroRecord.value[6];
    return flag != 0 && flag != 1 && !states.bIsNoState(flag) && m_iExtFlag != 1;
  }
  if (m_tZeroRecord.type == 'T') {
    if (states.bIsNoState(m_tZeroRecord.value[7])) return false;
    return !states.bIsNoState(states.GetStateNoLog(m_tZeroRecord.value[7]).value[7]);
  }
  return false;
}

// Acts only for reader types 3 and 5 with a 'T' zero state whose field 7 is not 255. Each key that
// opens must already have DelayChipPower and SupportDelayChipPower set to "1". A failed query in
// an opened key returns without trying the next key. m_iChipPowerDelaySet, which wIdleReadOption
// needs, is set only for a positive delay.
void CZeroState::vUpdateDelayChipPower() {
  const int type = g_oConfiguration.m_iCardReaderType;
  if ((type != 3 && type != 5) || !bIsTStateWithExtension()) return;
  for (const char* path : {"SOFTWARE\\XFS\\PHYSICAL_SERVICES\\KibIDC_Sankyo1370_XFS30",
                           "SOFTWARE\\XFS\\SERVICE_PROVIDERS\\KibSp_PhyIdcDip\\Physical"}) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) continue;
    char value[129] = {};
    DWORD size = 128;
    DWORD kind = 0;
    if (RegQueryValueExA(key, "DelayChipPower", nullptr, &kind, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS) {
      RegCloseKey(key);
      return;
    }
    char support[129] = {};
    size = 128;
    if (RegQueryValueExA(key, "SupportDelayChipPower", nullptr, &kind, reinterpret_cast<BYTE*>(support), &size) !=
            ERROR_SUCCESS ||
        strcmp(support, "1") != 0) {
      RegCloseKey(key);
      return;
    }
    char text[16] = {};
    snprintf(text, sizeof text, "%d", m_iChipPowerDelayMs);
    RegSetValueExA(key, "DelayChipPower", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    g_oTrace.vPrint("Update Delay Chip Time to %d", m_iChipPowerDelayMs);
    RegCloseKey(key);
    if (m_iChipPowerDelayMs > 0) m_iChipPowerDelaySet = 1;
  }
}
