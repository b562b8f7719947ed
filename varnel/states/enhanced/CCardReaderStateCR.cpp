// The enhanced card read state CR: read check, card entry, eject, the wait
// for the card to be taken and retain, chosen by the state's operation.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "DevReturn.h"
#include "app/DeviceGlobals.h"
#include "app/OError.h"
#include "aux/OPicPoints.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "emv/OEMVHandler.h"
#include "generic/OGeneric.h"
#include "screen/OScreen.h"
#include "screen/OVoice.h"
#include "states/OInService.h"
#include "states/OMagneticCard.h"
#include "states/enhanced/CEnhanceStateProc.h"
#include "states/enhanced/CEnhanceStates.h"
#include "states/enhanced/EnhancedPin.h"

namespace {

// The media value for no card in the reader; it ends the removal wait and makes the removal check
// report the card as gone.
constexpr int kMediaNotPresent = 2;
constexpr int kLightCardReader = 1;
// Card-read results that end card entry at the second exit.
const int kStopCodes[] = {-200, -209, -201, -204, -216, -217, -14};

// A zero card reader type in the configuration counts as no reader, so every operation below takes
// its no-reader path.
CCardReader* pReader() { return g_oConfiguration.m_iCardReaderType ? g_pCardReader : nullptr; }

// Decodes the state's timeout field in seconds: 999 gives -1 (no limit), 900-931 pick configured
// timer value-900 (905 picks timer 5), anything else is used as is.
int32_t iTimeField(int32_t value) {
  if (value == 999) return -1;
  if (value >= 900 && value <= 931) return g_oConfiguration.iGetTimer(value - 900);
  return value;
}

}  // namespace

CCardReaderStateCR& CCardReaderStateCR::GetInstance() {
  static CCardReaderStateCR* instance = new CCardReaderStateCR();
  return *instance;
}

// Resets every field to its default but keeps the two entry flags, which are set before the state
// loads and must survive vLoad.
void CCardReaderStateCR::vClear() {
  const int32_t fromIdle = m_bFromIdle;
  const int32_t fromMultiTask = m_bFromMultiTask;
  *this = CCardReaderStateCR();
  m_bFromIdle = fromIdle;
  m_bFromMultiTask = fromMultiTask;
}

// Fields are taken by position: 1 operation, 2 screen, 3 timeout, 4-6 good, second and error
// exits, 8 read condition, 9-12 the four track conditions.
void CCardReaderStateCR::vLoad() {
  vClear();
  m_iStateNum = CEnhanceStateProc::GetInstance().iGetCardReadStateNum();
  m_tState = CStateManager::GetInstance().GetState(m_iStateNum);
  const int32_t* f = m_tState.value;
  m_iOperation = f[1];
  m_iScreen = f[2];
  m_iTimeout = iTimeField(f[3]);
  m_iGoodNextState = f[4];
  m_iNextState2 = f[5];
  m_iErrorNextState = f[6];
  m_iReadCondition = f[8];
  m_iCondition1 = f[9];
  m_iCondition2 = f[10];
  m_iCondition3 = f[11];
  m_iCondition4 = f[12];
}

void CCardReaderStateCR::vShowScreen() {
  if (m_iScreen) OScreen::GetInstance().iShowScreen(m_iScreen, -1, 0);
}

void CCardReaderStateCR::vEnterState(int32_t number) {
  OInService::GetInstance().vSetNextState(number);
  CEnhanceStateProc::GetInstance().vSetStateNum(number);
}

void CCardReaderStateCR::vFlowProcess(int32_t reload) {
  if (reload == 1) vLoad();
  OInService& service = OInService::GetInstance();
  char previous[16] = {};
  // Buffer 8920 holds a state name; names shorter than three characters are not looked up.
  OBufferMgr::GetInstance().vGetBufferStr(8920, previous);
  const bool fromIdleState = strlen(previous) >= 3 && CStateManager::iStateNameToNum(previous) == service.m_iZeroStateNumber;
  // The screen is shown only when not coming from the zero state, from idle or from multi-tasking.
  if (!fromIdleState && !m_bFromMultiTask && !m_bFromIdle && m_iScreen) vShowScreen();
  // The operation runs to completion here, and the exit it returns becomes the next state.
  service.vSetNextState(iGetNextState());
}

// The condition is a bit mask (1 track 3, 2 track 2, 4 track 1, 8 chip) that holds only when every
// set bit is met; 6 needs tracks 1 and 2, and values outside 1-15 never hold.
bool CCardReaderStateCR::bConditionHolds(int32_t condition) {
  if (condition <= 0 || condition > 15) return false;
  if ((condition & 1) && !m_bTrack3) return false;
  if ((condition & 2) && !m_bTrack2) return false;
  if ((condition & 4) && !m_bTrack1) return false;
  if (condition & 8) {
    // The chip mark is asked of OMagneticCard at most once per read-condition check.
    if (!m_bChipChecked) {
      m_bChip = OMagneticCard::GetInstance().bIsChipCard(1) ? 1 : 0;
      m_bChipChecked = 1;
    }
    if (!m_bChip) return false;
  }
  return true;
}

bool CCardReaderStateCR::bReadConditionHolds() {
  // Forces a fresh chip lookup for this evaluation.
  m_bChipChecked = 0;
  const bool t1 = m_bTrack1, t2 = m_bTrack2, t3 = m_bTrack3;
  switch (m_iReadCondition) {
    case 0:
      // Read condition 0 hands off to the four track conditions, and any one of them holding is
      // enough.
      return bConditionHolds(m_iCondition1) || bConditionHolds(m_iCondition2) || bConditionHolds(m_iCondition3) ||
             bConditionHolds(m_iCondition4);
    case 1: return t1;
    case 2: return t2;
    case 3: return t3;
    case 4: return t1 && t2;
    case 5: return t1 && t3;
    case 6: return t2 && t3;
    case 7: return t1 && t2 && t3;
    case 8: return t2 || t3;
    case 9: return t1 || t3;
    case 10: return t1 || t2;
    case 11: return t1 || t2 || t3;
    case 12: return t1 && (t2 || t3);
    case 13: return t2 && (t1 || t3);
    case 14: return t3 && (t1 || t2);
    case 15: return t1 || (t2 && t3);
    case 16: return t2 || (t1 && t3);
    case 17: return t3 || (t1 && t2);
    default: return false;
  }
}

int32_t CCardReaderStateCR::iReadCheck() {
  tDevReturn ret[kDevReturnEntries] = {};
  OMagneticCard& card = OMagneticCard::GetInstance();
  // Tries the read up to twice, asking for all three tracks; the result is not used because track
  // presence is taken from the buffers below.
  for (int i = 0; i < 2 && card.iReadCardMessage(1000, 7, ret) != 0; ++i) {
  }
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  m_bTrack1 = buffers.iGetBufferLen(88) > 0;
  m_bTrack2 = buffers.iGetBufferLen(89) > 0;
  m_bTrack3 = buffers.iGetBufferLen(90) > 0;
  if (!bReadConditionHolds()) return m_iNextState2;
  g_oGeneric.iGetTrack1Name();
  // An empty track 1 name is sent as a single space.
  OScreen::GetInstance().vSendTrack1Data(g_oGeneric.m_szTrack1Name[0] ? g_oGeneric.m_szTrack1Name : " ");
  return m_iGoodNextState;
}

int32_t CCardReaderStateCR::iAcceptCard() {
  CCardReader* reader = pReader();
  if (!reader) return m_iErrorNextState;
  tDevReturn ret[kDevReturnEntries] = {};
  // Clearing the done flag and the event before intake keeps a result left from an earlier card
  // from ending this wait.
  g_bCardReadDone = 0;
  ResetEvent(reader->m_evCardRead);
  if (reader->iIntakeExMag(ret, 0) != 0) return m_iErrorNextState;
  g_oGeneric.iSetLightStatus(kLightCardReader, 1, ret);
  for (;;) {
    // A non-zero device card status logs the reader status and ends entry at the error exit.
    if (g_iDevCardStatus != 0) {
      reader->iGetStatus(ret);
      g_oError.vLogDevReturn(ret);
      g_bCardReadDone = 0;
      g_oTrace.vPrint("bCardStatusDetect, g_iDevCardStatus=%d\n", static_cast<int>(g_iDevCardStatus));
      return m_iErrorNextState;
    }
    const int result = g_iCardReadResult;
    // Each stop code cancels the intake and leaves by the second exit, resetting the shared result
    // so the next entry starts clean.
    for (int code : kStopCodes) {
      if (result != code) continue;
      reader->iStopIntakeCard(ret);
      g_oTrace.vPrint("bCardStatusDetect, iStopIntakeCard, STATUS=%d\n", static_cast<int>(g_iDevCardStatus));
      g_iCardReadResult = 0;
      g_bCardReadDone = 0;
      return m_iNextState2;
    }
    // The card has arrived when the done flag is set or the read event fires within 100 ms;
    // otherwise the loop polls again, so an exit request is seen within about 100 ms.
    if (g_bCardReadDone || WaitForSingleObject(reader->m_evCardRead, 100) == WAIT_OBJECT_0) break;
    if (OInService::GetInstance().bIsExitRequested()) {
      reader->iStopIntakeCard(ret);
      return m_iErrorNextState;
    }
  }
  // The card has arrived.
  g_bCardReadDone = 0;
  g_oGeneric.vClearCardPresentState();
  OMagneticCard::GetInstance().vClearCardMsg();
  // Polls the media status up to three times, 100 ms apart, until it shows an accepted value; the
  // good exit is taken either way.
  for (int i = 0; i < 3; ++i) {
    tCardReaderState state{};
    if (reader->iReadStatus(ret, &state) == 0 &&
        (state.iMedia == 1 || state.iMedia == 7 || state.iMedia == 9 || state.iMedia == kMediaNotPresent))
      break;
    Sleep(100);
  }
  g_oGeneric.iSetLightStatus(kLightCardReader, 0, ret);
  OInService::GetInstance().m_iCardLightReset = 1;
  return m_iGoodNextState;
}

int32_t CCardReaderStateCR::iEject() {
  CCardReader* reader = pReader();
  // With no reader there is nothing to eject, so the good exit is taken.
  if (!reader) return m_iGoodNextState;
  tDevReturn ret[kDevReturnEntries] = {};
  return reader->iReturn(ret, 0) == 0 ? m_iGoodNextState : m_iErrorNextState;
}

// Returns 2 when the card is already gone, 1 when reading the status or ejecting failed, and 0
// when the card still has to be taken; release also powers down a chip card and ejects it.
int32_t CCardReaderStateCR::iCheckBeforeRemoval(bool release) {
  CCardReader* reader = pReader();
  if (!reader) return 0;
  tDevReturn ret[kDevReturnEntries] = {};
  tCardReaderState state{};
  int rc = reader->iReadStatus(ret, &state);
  if (rc == 0 && state.iMedia == kMediaNotPresent) {
    OInService::GetInstance().vSetCustomerSessionFlag(0);
    return 2;
  }
  if (rc == 0) OVoice::GetInstance().vPlayPrompt(4);
  // For media value -43, the chip release and eject are skipped, and rc keeps the status read's
  // result.
  if (state.iMedia != -43) {
    OEMVHandler& emv = OEMVHandler::GetInstance();
    if (emv.iGetEmvCardFlag() || OEMVProcFunc::oGetInstance()->m_iChipFlag) {
      // A failed chip release is journalled and the reader is reset, but the eject below still
      // runs.
      if (release && reader->iICCDeactAndRelease(ret) != 0) {
        g_oGeneric.vJournalWarning(4, "CARD READER | EJECT(%d/%d/)\n", ret[0].iLogicCode, ret[0].iPhyCode);
        OEMVProcFunc::oGetInstance()->iResetCardReader();
      }
      OEMVProcFunc::oGetInstance()->m_iChipFlag = 0;
    }
    if (release) rc = reader->iReturn(ret, 0);
  }
  // Without release, rc is still the status read's result, so only a failed status read ends up
  // here.
  if (rc != 0) {
    OInService::GetInstance().vSetCustomerSessionFlag(0);
    g_oTrace.vPrintError("CARD EJECT FAILED:%d  %d %s.\n", rc, ret[0].iLogicCode, "");
    return 1;
  }
  return 0;
}

// Returns 2 when the card was taken or there is no reader, 1 when reading the status fails, and 0
// on timeout or exit request.
int32_t CCardReaderStateCR::iWaitForRemoval() {
  CCardReader* reader = pReader();
  tDevReturn ret[kDevReturnEntries] = {};
  const DWORD start = GetTickCount();
  OVoice::GetInstance().vStartDelayedVoice();
  for (;;) {
    if (reader) {
      tCardReaderState state{};
      if (reader->iReadStatus(ret, &state) != 0) {
        g_oError.vLogDevReturn(ret);
        return 1;
      }
      if (state.iMedia == kMediaNotPresent) break;
    } else {
      break;
    }
    const uint32_t elapsed = (GetTickCount() - start) / 1000;
    // A timeout of -1 becomes the largest unsigned value, so that wait has no practical limit; a
    // timeout of 0 returns after the first status check.
    if (elapsed >= static_cast<uint32_t>(m_iTimeout)) return 0;
    if (OInService::GetInstance().bIsExitRequested()) return 0;
    Sleep(50);
  }
  OVoice::GetInstance().vPlayPrompt(6);
  vCameraEvent("CARD RETURNED", 3);
  g_oGeneric.vJournalMsg(32, "CARD TAKEN\n");
  OInService::GetInstance().vSetCustomerSessionFlag(0);
  return 2;
}

int32_t CCardReaderStateCR::iRetain() {
  CCardReader* reader = pReader();
  tDevReturn ret[kDevReturnEntries] = {};
  if (!reader) return m_iErrorNextState;
  const int type = reader->iGetCardReaderType();
  // Reader types 3, 4 and 5 go to the error exit without a capture attempt, as does a failed
  // capture.
  if (type == 3 || type == 4 || type == 5 || g_oGeneric.iCaptureCard(ret, "CR STATE", 0, 0, 0) != 0)
    return m_iErrorNextState;
  g_oGeneric.bSetRetainCardRecord(3, g_oGeneric.m_szCardNo);
  OPicPoints::GetInstance().iShowCameraText(0, "", g_oGeneric.getTxnId(0), 0);
  OPicPoints::GetInstance().iSendPicPoint(4, 0, 0);
  if (g_oConfiguration.m_aiHostOption[2] != 2) OVoice::GetInstance().vPlayPrompt(10);
  // The host fault message is sent only while the reader still flags a card as inserted, with '5'
  // when bIsDDC holds and 'D' otherwise.
  if (reader->m_bCardInserted)
    g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, g_oConfiguration.bIsDDC() ? '5' : 'D', '1');
  OInService::GetInstance().vSetCustomerSessionFlag(0);
  return m_iGoodNextState;
}

// Unknown operations go to the good exit without touching the device.
int32_t CCardReaderStateCR::iGetNextState() {
  g_oTrace.vPrint("CR OPERATION %d\n", m_iOperation);
  switch (m_iOperation) {
    case 1: case 10: case 13: case 14:
      return iReadCheck();
    case 3: {
      // Operation 3 ejects and then waits for the card to be taken; a timeout or exit request
      // takes the second exit.
      if (iEject() != m_iGoodNextState) return m_iErrorNextState;
      const int32_t check = iCheckBeforeRemoval(false);
      if (check == 2) return m_iGoodNextState;
      if (check == 1) return m_iErrorNextState;
      const int32_t wait = iWaitForRemoval();
      return wait == 2 ? m_iGoodNextState : wait == 1 ? m_iErrorNextState : m_iNextState2;
    }
    case 4:
      return iRetain();
    case 6:
      return iEject();
    case 7: {
      // Operation 7 releases and ejects the card, then retains it if it is not taken in time.
      const int32_t check = iCheckBeforeRemoval(true);
      if (check == 2) return m_iGoodNextState;
      if (check == 1) return m_iErrorNextState;
      const int32_t wait = iWaitForRemoval();
      return wait == 2 ? m_iGoodNextState : wait == 1 ? m_iErrorNextState : iRetain();
    }
    case 9: {
      // Operation 9 skips the card intake when entered from idle or multi-tasking, and checks the
      // read either way.
      if (!m_bFromIdle && !m_bFromMultiTask) {
        const int32_t accepted = iAcceptCard();
        if (accepted != m_iGoodNextState) return accepted;
      }
      return iReadCheck();
    }
    case 15: {
      const int32_t wait = iWaitForRemoval();
      // Any result but 0, including a failed status read, takes the good exit.
      return wait == 0 ? m_iNextState2 : m_iGoodNextState;
    }
    default:
      return m_iGoodNextState;
  }
}
