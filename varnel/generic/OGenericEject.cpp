// The hub's card return with the take-card wait, the capture at its time-out,
// the cardless-media check and the card-jam notice.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "app/DeviceGlobals.h"
#include "app/OError.h"
#include "app/OSound.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "Hardware/CCardReader.h"
#include "DevReturn.h"
#include "generic/OGeneric.h"
#include "aux/OPicPoints.h"
#include "emv/OEMVHandler.h"
#include "screen/OScreen.h"
#include "screen/OVoice.h"
#include "states/CStateManager.h"
#include "states/OInService.h"

namespace {

// These are the values that iReadStatus reports in state.iMedia for a card present in the reader
// and a card absent.
constexpr int kMediaPresent = 1;
constexpr int kMediaNotPresent = 2;

// Reader types 3, 4 and 5 are treated as dip readers. They skip eject-failure handling, and on a
// take-card time-out they are reported as faulty instead of capturing.
bool bDipReader(int type) { return type == 3 || type == 4 || type == 5; }
bool bHardwareClass(int errorClass) { return errorClass == 0x1104 || errorClass == 0x1105 || errorClass == 0x4C9; }

// The device list names a card reader (its adapter object exists then).
bool bCardReaderConfigured() { return g_oConfiguration.m_iCardReaderType != 0 && g_pCardReader; }

// The type of the current state: 'J' (close) gives its retained-card screen.
bool bCurrentCloseState(int* retainedScreen) {
  // The state record is fetched without logging. For any type but 'J', *retainedScreen is left
  // untouched.
  const int number = OInService::GetInstance().iGetCurrentState();
  const tStateRecord record = CStateManager::GetInstance().GetStateNoLog(number);
  if (record.type != 'J') return false;
  *retainedScreen = record.value[3];
  return true;
}

}  // namespace

// Ending the customer session is the common last step on most paths out of the card return and
// capture code.
void OGeneric::vSessionOff() { OInService::GetInstance().vSetCustomerSessionFlag(0); }

// Nothing happens without an SIU light object. When on, the light uses the guide-light flash
// state; when off, it is set to 0 and m_iCardLightReset is raised for the in-service code.
void OGeneric::vCardLight(bool on) {
  if (!g_pSiuLight) return;
  tDevReturn ret[kDevReturnEntries] = {};
  iSetLightStatus(1, on ? iGetGuideLightFlashState() : 0, ret);
  if (!on) OInService::GetInstance().m_iCardLightReset = 1;
}

void OGeneric::vEjectLine(const tDevReturn* ret) {
  const tDevReturn& second = ret[1];
  char text[129] = {};
  // The 128-byte device text is copied into a 129-byte zeroed buffer, so it prints terminated even
  // when all 128 bytes are used.
  memcpy(text, second.acDevReturn, 128);
  // A first-entry iType of 1 or more is journaled as an error; anything lower is journaled as a
  // warning.
  if (ret[0].iType >= 1)
    vJournalError(1, "CARD READER | EJECT(%d/%d/%s)\n", ret[0].iLogicCode, ret[0].iType, text);
  else
    vJournalWarning(1, "CARD READER | EJECT(%d/%d/%s)\n", ret[0].iLogicCode, ret[0].iType, text);
}

void OGeneric::vReleaseChip(tDevReturn* ret) {
  OEMVHandler& emv = OEMVHandler::GetInstance();
  OEMVProcFunc* process = OEMVProcFunc::oGetInstance();
  // The chip is released only when an EMV card flag or the chip flag is set. A failed deactivation
  // is journaled and the reader is reset, but the EMV flags below are cleared either way.
  if (!emv.iGetEmvCardFlag() && !process->m_iChipFlag) return;
  if (g_pCardReader->iICCDeactAndRelease(ret) != 0) {
    vEjectLine(ret);
    process->iResetCardReader();
  }
  process->m_iChipFlag = 0;
  emv.vSetEmvCardFlag(0);
  emv.vSetChipActiveFlag(0);
  emv.vSetChipReadFlag(0);
  emv.vResetTransaction();
}

void OGeneric::vCardError(const tDevReturn* ret) {
  g_oError.vLogDevReturn(ret);
  vJournalMsg(32, "CARD ERROR\n");
  g_oTrace.vPrint("CARD ERROR");
}

// Stops the beep, turns the light off, puts the PAN and time on the camera overlay and ends the
// session. Picture point 3 is sent only when the camera is disabled. It always returns 0, which
// iEjectCard passes through as "taken".
int OGeneric::iCardTaken() {
  g_bStopBeep = 1;
  vCardLight(false);
  SYSTEMTIME st;
  GetLocalTime(&st);
  char text[128];
  snprintf(text, sizeof text, "###CARD RETURNED: PAN:%s %02d-%02d %02d:%02d", m_szDispCardNo, st.wMonth, st.wDay,
           st.wHour, st.wMinute);
  OPicPoints& pictures = OPicPoints::GetInstance();
  pictures.iShowCameraText(0, text, getTxnId(0), -1);
  if (!pictures.IsCameraEnabled()) pictures.iSendPicPoint(3, 0, 0);
  vSessionOff();
  vJournalMsg(32, "CARD TAKEN\n");
  g_oTrace.vPrint("CARD TAKEN");
  return 0;
}

// Returns 0 for no reader, no card, a taken card, an ignored no-card transaction or an ended wait.
// It returns 'C' after a -14 reset result, '2' when a motor reader fails to return the card, and
// 'B' for a DDC time-out. It returns '1' after a capture or a dip time-out, and 'D' or 'A' for
// capture faults. A null ret uses a local array.
int OGeneric::iEjectCard(int timeoutSeconds, tDevReturn* ret, char reportToHost, void* unused, int sleepWhenNoCard,
                         int ddcTimeout, int noVoice) {
  (void)unused;
  tDevReturn local[kDevReturnEntries];
  if (!ret) ret = local;
  memset(ret, 0, sizeof(tDevReturn) * kDevReturnEntries);
  if (!bCardReaderConfigured()) {
    vSessionOff();
    return 0;
  }
  const int type = g_pCardReader->iGetCardReaderType();
  const bool dip = bDipReader(type);
  tCardReaderState state{};
  int statusRc = g_pCardReader->iReadStatus(ret, &state);
  // Reader types 3 and 5 report success without ejecting when the status call shows an error in
  // these classes. Type 4 goes on.
  if ((type == 3 || type == 5) && ret[0].iLogicCode != 0 && bHardwareClass(ret[0].iType)) {
    g_oTrace.vPrint("DIP Reader hardware error just Return success!");
    return 0;
  }
  // For non-dip readers, a failed status read or a device state other than 0 or 6 triggers a
  // reset. A -14 from the reset or in ret ends with 'C'.
  if (!dip && (statusRc != 0 || (state.iDevice != 0 && state.iDevice != 6))) {
    if (g_pCardReader->iResetDevice(ret) == -14 || ret[0].iLogicCode == -14) return 'C';
  }
  // This check also covers dip readers, whose status result was not reset above.
  if (ret[0].iLogicCode == -14 && bHardwareClass(ret[0].iType)) return 'C';
  if (ret[0].iLogicCode == 0) {
    // With no card in the reader, the session ends at once. Optionally the function first sleeps
    // for timer 2, in seconds.
    if (state.iMedia == kMediaNotPresent) {
      vSessionOff();
      if (sleepWhenNoCard) Sleep(static_cast<DWORD>(g_oConfiguration.iGetTimer(2)) * 1000);
      return 0;
    }
    // The take-card prompt plays unless host option 2 equals 2 or the caller passed noVoice.
    if (g_oConfiguration.m_aiHostOption[2] != 2 && !noVoice) OVoice::GetInstance().vPlayPrompt(4);
  }
  // This runs even when the status read failed. A no-card transaction without a present card skips
  // the return entirely.
  if (state.iMedia != kMediaPresent && OBufferMgr::GetInstance().bIsDoingNoCard()) {
    g_oTrace.vPrint("IsDoingNoCard Transaction. Ignore Return Card");
    return 0;
  }
  bool failed = statusRc != 0;
  // When iMedia is -43, the chip release and the return are skipped, and failed keeps the
  // status-read outcome.
  if (state.iMedia != -43) {
    vReleaseChip(ret);
    failed = g_pCardReader->iReturn() != 0;
    if (failed) {
      g_pCardReader->iGetStatus(ret);
      vEjectLine(ret);
    }
  }
  // Dip readers continue into the take-card wait even after a failed return.
  if (failed && !dip) {
    iHandleCardEjectFailure(reportToHost, ret);
    return '2';
  }
  g_bStopBeep = 0;
  // The beep thread runs until g_bStopBeep is 1. Every exit from here on sets it, directly or
  // through iCardTaken.
  std::thread(PlayBeepThread, nullptr).detach();
  vCardLight(true);

  const DWORD timer2Ms = static_cast<DWORD>(g_oConfiguration.iGetTimer(2)) * 1000;
  int screenForRetained = 0;
  const bool closeState = bCurrentCloseState(&screenForRetained);
  // In a close state, the reader is polled every 500 ms for timer 2 seconds; a taken card ends the
  // function. Afterwards the rest of timer 2 is slept, so the full period, say 5000 ms for timer 2
  // = 5, always passes, even after a status error.
  if (closeState) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timer2Ms) {
      if (g_pCardReader->iReadStatus(ret, &state) != 0) {
        vCardError(ret);
        break;
      }
      if (state.iMedia == kMediaNotPresent) return iCardTaken();
      Sleep(500);
    }
    const DWORD spent = GetTickCount() - start;
    if (spent < timer2Ms) Sleep(timer2Ms - spent);
  }

  const DWORD start = GetTickCount();
  // A negative timeout waits without limit and never re-ejects, because the continue below skips
  // both checks.
  const DWORD timeoutMs = timeoutSeconds < 0 ? 0 : static_cast<DWORD>(timeoutSeconds) * 1000;
  bool reEjectPending = true;
  for (;;) {
    if (g_pCardReader->iReadStatus(ret, &state) != 0) {
      vCardError(ret);
      g_bStopBeep = 1;
      return 0;
    }
    if (state.iMedia == kMediaNotPresent) return iCardTaken();
    Sleep(500);
    if (timeoutSeconds < 0) continue;
    const DWORD spent = GetTickCount() - start;
    // A single re-eject is made at half the timeout, computed in whole seconds. A 30 s timeout
    // re-ejects at 15000 ms; a 5 s timeout re-ejects at 2000 ms.
    if (reEjectPending && spent >= static_cast<DWORD>(timeoutSeconds / 2) * 1000) {
      reEjectPending = false;
      const int rc = g_pCardReader->iReturn();
      g_pCardReader->iGetStatus(ret);
      if (rc != 0 && !dip) {
        vEjectLine(ret);
        iHandleCardEjectFailure(reportToHost, ret);
        g_bStopBeep = 1;
        return '2';
      }
      if (rc == 0 && ret[0].iLogicCode == -201) {
        g_bStopBeep = 1;
        return 0;
      }
    }
    // The limit is checked only after the 500 ms sleep and any re-eject, so the wait can run
    // somewhat past timeoutMs.
    if (spent >= timeoutMs) break;
  }

  // Take-card time-out.
  g_bStopBeep = 1;
  vCardLight(false);
  // On a DDC terminal, a caller asking for ddcTimeout gets 'B' with no capture and no fault
  // report.
  if (g_oConfiguration.bIsDDC() && ddcTimeout) return 'B';
  // Dip readers cannot capture, so the fitness is recorded as '5','1', a fault is sent and '1' is
  // returned.
  if (dip) {
    bUpdateDevFitnessToFile('5', '1', nullptr, nullptr, 0);
    iSendDeviceFaultMsg(HOST_LINK_WINDOW, '5', '1', '1');
    return '1';
  }
  // A capture rc of -201 ends with 0 and no fault. -203 maps to fault 'D', and any other nonzero
  // rc maps to 'A'.
  const int capture = iCaptureCard(ret, nullptr, 0, 0, 0);
  if (capture != 0) {
    vSessionOff();
    if (capture == -201) return 0;
    const char fault = capture == -203 ? 'D' : 'A';
    bUpdateDevFitnessToFile('5', fault, nullptr, nullptr, 0);
    iSendDeviceFaultMsg(HOST_LINK_WINDOW, '5', fault, '1');
    return fault;
  }
  // The retain record is written only after a successful capture.
  bSetRetainCardRecord(1, m_szCardNo);
  // The close state's retained-card screen is shown for 4 s only when that state names a nonzero
  // screen.
  if (closeState && screenForRetained) {
    OScreen::GetInstance().iShowScreen(screenForRetained, -1, 0);
    Sleep(4000);
    g_oTrace.vPrint("bSetRetainCardRecord Sleep(4000)");
  }
  vJournalMsg(10, "CARD CAPTURED: TAKE CARD TIMEOUT.\n\t PAN: %s\n", m_szDispCardNo);
  OPicPoints::GetInstance().iShowCameraText(0, "", getTxnId(0), -1);
  OPicPoints::GetInstance().iSendPicPoint(4, 0, 0);
  if (g_oConfiguration.m_aiHostOption[2] != 2) OVoice::GetInstance().vPlayPrompt(10);
  if (reportToHost) {
    // The reported device is '5' on DDC terminals and 'D' otherwise.
    const char device = g_oConfiguration.bIsDDC() ? '5' : 'D';
    bUpdateDevFitnessToFile(device, '1', nullptr, nullptr, 0);
    iSendDeviceFaultMsg(HOST_LINK_WINDOW, device, '1', '0');
  }
  vSessionOff();
  return '1';
}

// reason and the fifth argument are ignored. The session ends before anything else. With no
// reader, or a dip reader after the chip release, the result is 0. Otherwise it is the reader's
// capture rc, with device status sent to the application as 1 before the capture and 0 after it.
int OGeneric::iCaptureCard(tDevReturn* ret, const char* reason, int option, int unused, int cardJamNotice) {
  (void)reason;
  (void)unused;
  tDevReturn local[kDevReturnEntries];
  if (!ret) ret = local;
  g_oTrace.vPrint("CAPTURING CARD..\n");
  vSessionOff();
  if (!bCardReaderConfigured()) return 0;
  vReleaseChip(ret);
  if (bDipReader(g_pCardReader->iGetCardReaderType())) return 0;
  iSendDeviceStatusToApp(1, ret);
  const int rc = g_pCardReader->iCaptureExtCard(option, ret);
  iSendDeviceStatusToApp(0, ret);
  if (rc != 0) {
    g_oError.vLogDevReturn(ret);
    g_oTrace.vPrintError("CARD CAPTURE ERROR:%d, RETURN.\n", ret[0].iLogicCode);
  } else {
    // The trace writer gets a local copy of the card number, not the member buffer.
    char number[sizeof m_szCardNo];
    memcpy(number, m_szCardNo, sizeof number);
    g_oTrace.vWriteCardCapturedRecord(number);
    // The retained count reaches the supply counters now, not at the next reply.
    iRefreshSupplyCounters();
  }
  // The jam screens are requested whether the capture succeeded or not.
  if (cardJamNotice) iShowCardJamScreens();
  return rc;
}

// Returns 0 only while a no-card transaction is in progress and the configured reader reports no
// card; every other case returns 1. The status read passes no ret array.
int OGeneric::iCheckNoCardMedia() {
  if (!OBufferMgr::GetInstance().bIsDoingNoCard() || !bCardReaderConfigured()) return 1;
  tCardReaderState state{};
  g_pCardReader->iReadStatus(nullptr, &state);
  return state.iMedia == kMediaNotPresent ? 0 : 1;
}

// Shows nothing unless the reader is configured and CardJamPrintInfo IsPrint is nonzero. It shows
// the error screen (default 1204) for 3000 ms, starts the print thread, then shows screen 1205 for
// 5000 ms. The thread handle is closed at once, so the print runs on unwaited. It always returns
// 0.
int OGeneric::iShowCardJamScreens() {
  const char* ini = g_oConfiguration.m_szCommonConfigPath;
  if (!bCardReaderConfigured() || !GetPrivateProfileIntA("CardJamPrintInfo", "IsPrint", 0, ini)) return 0;
  auto number = [ini](const char* key, int def) {
    return static_cast<int>(GetPrivateProfileIntA("CardJamPrintInfo", key, def, ini));
  };
  OScreen& screen = OScreen::GetInstance();
  screen.iShowScreen(number("CardJamShowScreenError", 1204), -1, 0);
  Sleep(static_cast<DWORD>(number("CardJamShowScreenErrorSleepTime", 3000)));
  if (HANDLE worker = CreateThread(nullptr, 0, CardJamPrintThread, nullptr, 0, nullptr)) CloseHandle(worker);
  screen.iShowScreen(number("CardJamShowScreenNum", 1205), -1, 0);
  Sleep(static_cast<DWORD>(number("CardJamShowScreenNumSleepTime", 5000)));
  return 0;
}
