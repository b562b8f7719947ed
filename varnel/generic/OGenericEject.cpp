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

namespace {

constexpr int kMediaPresent = 1;
constexpr int kMediaNotPresent = 2;

bool bDipReader(int type) { return type == 3 || type == 4 || type == 5; }
bool bHardwareClass(int errorClass) { return errorClass == 0x1104 || errorClass == 0x1105 || errorClass == 0x4C9; }

}  // namespace

void OGeneric::vSessionOff() {
  if (m_services.setCustomerSessionFlag) m_services.setCustomerSessionFlag(0);
}

void OGeneric::vCardLight(bool on) {
  if (m_cardServices.setCardLight) m_cardServices.setCardLight(on ? iMapLightFlashState(3) : 0);
  if (!on && m_cardServices.setCardLightResetMarker) m_cardServices.setCardLightResetMarker(1);
}

void OGeneric::vEjectLine(const tDevReturn* ret) {
  const tDevReturn& second = ret[1];
  char text[129] = {};
  memcpy(text, second.acDevReturn, 128);
  if (ret[0].iType >= 1)
    vJournalError(1, "CARD READER | EJECT(%d/%d/%s)\n", ret[0].iLogicCode, ret[0].iType, text);
  else
    vJournalWarning(1, "CARD READER | EJECT(%d/%d/%s)\n", ret[0].iLogicCode, ret[0].iType, text);
}

void OGeneric::vReleaseChip(tDevReturn* ret) {
  if (!m_cardServices.chipActive || !m_cardServices.chipActive()) return;
  if (g_pCardReader->iICCDeactAndRelease(ret) != 0) {
    vEjectLine(ret);
    if (m_cardServices.reinitReader) m_cardServices.reinitReader();
  }
  if (m_cardServices.clearChip) m_cardServices.clearChip();
}

void OGeneric::vCardError(const tDevReturn* ret) {
  g_oError.vLogDevReturn(ret);
  vJournalMsg(32, "CARD ERROR\n");
  g_oTrace.vPrint("CARD ERROR");
}

int OGeneric::iCardTaken() {
  g_bStopBeep = 1;
  vCardLight(false);
  SYSTEMTIME st;
  GetLocalTime(&st);
  char text[128];
  snprintf(text, sizeof text, "###CARD RETURNED: PAN:%s %02d-%02d %02d:%02d", m_szDispCardNo, st.wMonth, st.wDay,
           st.wHour, st.wMinute);
  if (m_cardServices.cameraText) m_cardServices.cameraText(text, getTxnId(0));
  if (m_cardServices.picturePoint && !(m_cardServices.cameraFlag && m_cardServices.cameraFlag()))
    m_cardServices.picturePoint(3);
  vSessionOff();
  vJournalMsg(32, "CARD TAKEN\n");
  g_oTrace.vPrint("CARD TAKEN");
  return 0;
}

int OGeneric::iEjectCard(int timeoutSeconds, tDevReturn* ret, char reportToHost, void* unused, int sleepWhenNoCard,
                         int ddcTimeout, int noVoice) {
  (void)unused;
  tDevReturn local[kDevReturnEntries];
  if (!ret) ret = local;
  memset(ret, 0, sizeof(tDevReturn) * kDevReturnEntries);
  if (!g_pCardReader) {
    vSessionOff();
    return 0;
  }
  const int type = g_pCardReader->iGetCardReaderType();
  const bool dip = bDipReader(type);
  tCardReaderState state{};
  int statusRc = g_pCardReader->iReadStatus(ret, &state);
  if ((type == 3 || type == 5) && ret[0].iLogicCode != 0 && bHardwareClass(ret[0].iType)) {
    g_oTrace.vPrint("DIP Reader hardware error just Return success!");
    return 0;
  }
  if (!dip && (statusRc != 0 || (state.iDevice != 0 && state.iDevice != 6))) {
    if (g_pCardReader->iResetDevice(ret) == -14 || ret[0].iLogicCode == -14) return 'C';
  }
  if (ret[0].iLogicCode == -14 && bHardwareClass(ret[0].iType)) return 'C';
  if (ret[0].iLogicCode == 0) {
    if (state.iMedia == kMediaNotPresent) {
      vSessionOff();
      if (sleepWhenNoCard) Sleep(static_cast<DWORD>(g_oConfiguration.iGetTimer(2)) * 1000);
      return 0;
    }
    if (g_oConfiguration.m_aiHostOption[2] != 2 && !noVoice && m_playVoice) m_playVoice(4);
  }
  if (state.iMedia != kMediaPresent && OBufferMgr::GetInstance().bIsDoingNoCard()) {
    g_oTrace.vPrint("IsDoingNoCard Transaction. Ignore Return Card");
    return 0;
  }
  bool failed = statusRc != 0;
  if (state.iMedia != -43) {
    vReleaseChip(ret);
    failed = g_pCardReader->iReturn() != 0;
    if (failed) {
      g_pCardReader->iGetStatus(ret);
      vEjectLine(ret);
    }
  }
  if (failed && !dip) {
    if (m_cardServices.handleEjectFailure) m_cardServices.handleEjectFailure(reportToHost, ret);
    return '2';
  }
  g_bStopBeep = 0;
  if (m_cardServices.startTakeCardBeep)
    m_cardServices.startTakeCardBeep();
  else
    std::thread(PlayBeepThread, nullptr).detach();
  vCardLight(true);

  const DWORD timer2Ms = static_cast<DWORD>(g_oConfiguration.iGetTimer(2)) * 1000;
  int screenForRetained = 0;
  const bool closeState = m_cardServices.currentStateType && m_cardServices.currentStateType(&screenForRetained) == 'J';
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
    if (reEjectPending && spent >= static_cast<DWORD>(timeoutSeconds / 2) * 1000) {
      reEjectPending = false;
      const int rc = g_pCardReader->iReturn();
      g_pCardReader->iGetStatus(ret);
      if (rc != 0 && !dip) {
        vEjectLine(ret);
        if (m_cardServices.handleEjectFailure) m_cardServices.handleEjectFailure(reportToHost, ret);
        g_bStopBeep = 1;
        return '2';
      }
      if (rc == 0 && ret[0].iLogicCode == -201) {
        g_bStopBeep = 1;
        return 0;
      }
    }
    if (spent >= timeoutMs) break;
  }

  // Take-card time-out.
  g_bStopBeep = 1;
  vCardLight(false);
  if (g_oConfiguration.bIsDDC() && ddcTimeout) return 'B';
  if (dip) {
    bUpdateDevFitnessToFile('5', '1', nullptr, nullptr, 0);
    iSendDeviceFaultMsg(HOST_LINK_WINDOW, '5', '1', '1');
    return '1';
  }
  const int capture = iCaptureCard(ret, nullptr, 0, 0, 0);
  if (capture != 0) {
    vSessionOff();
    if (capture == -201) return 0;
    const char fault = capture == -203 ? 'D' : 'A';
    bUpdateDevFitnessToFile('5', fault, nullptr, nullptr, 0);
    iSendDeviceFaultMsg(HOST_LINK_WINDOW, '5', fault, '1');
    return fault;
  }
  bSetRetainCardRecord(1, m_szCardNo);
  if (closeState && screenForRetained) {
    if (m_cardServices.showScreen) m_cardServices.showScreen(screenForRetained);
    Sleep(4000);
    g_oTrace.vPrint("bSetRetainCardRecord Sleep(4000)");
  }
  vJournalMsg(10, "CARD CAPTURED: TAKE CARD TIMEOUT.\n\t PAN: %s\n", m_szDispCardNo);
  if (m_cardServices.cameraText) m_cardServices.cameraText("", getTxnId(0));
  if (m_cardServices.picturePoint) m_cardServices.picturePoint(4);
  if (g_oConfiguration.m_aiHostOption[2] != 2 && m_playVoice) m_playVoice(10);
  if (reportToHost) {
    const char device = g_oConfiguration.bIsDDC() ? '5' : 'D';
    bUpdateDevFitnessToFile(device, '1', nullptr, nullptr, 0);
    iSendDeviceFaultMsg(HOST_LINK_WINDOW, device, '1', '0');
  }
  vSessionOff();
  return '1';
}

int OGeneric::iCaptureCard(tDevReturn* ret, const char* reason, int option, int unused, int cardJamNotice) {
  (void)reason;
  (void)unused;
  tDevReturn local[kDevReturnEntries];
  if (!ret) ret = local;
  g_oTrace.vPrint("CAPTURING CARD..\n");
  vSessionOff();
  if (!g_pCardReader) return 0;
  vReleaseChip(ret);
  if (bDipReader(g_pCardReader->iGetCardReaderType())) return 0;
  if (m_cardServices.sendDeviceStatusToApp) m_cardServices.sendDeviceStatusToApp(1, ret);
  const int rc = g_pCardReader->iCaptureExtCard(option, ret);
  if (m_cardServices.sendDeviceStatusToApp) m_cardServices.sendDeviceStatusToApp(0, ret);
  if (rc != 0) {
    g_oError.vLogDevReturn(ret);
    g_oTrace.vPrintError("CARD CAPTURE ERROR:%d, RETURN.\n", ret[0].iLogicCode);
  } else {
    char number[sizeof m_szCardNo];
    memcpy(number, m_szCardNo, sizeof number);
    g_oTrace.vWriteCardCapturedRecord(number);
  }
  if (cardJamNotice) iShowCardJamScreens();
  return rc;
}

int OGeneric::iCheckNoCardMedia() {
  if (!OBufferMgr::GetInstance().bIsDoingNoCard() || !g_pCardReader) return 1;
  tCardReaderState state{};
  g_pCardReader->iReadStatus(nullptr, &state);
  return state.iMedia == kMediaNotPresent ? 0 : 1;
}

int OGeneric::iShowCardJamScreens() {
  const char* ini = g_oConfiguration.m_szCommonConfigPath;
  if (!g_pCardReader || !GetPrivateProfileIntA("CardJamPrintInfo", "IsPrint", 0, ini)) return 0;
  auto number = [ini](const char* key, int def) {
    return static_cast<int>(GetPrivateProfileIntA("CardJamPrintInfo", key, def, ini));
  };
  if (m_cardServices.showScreen) m_cardServices.showScreen(number("CardJamShowScreenError", 1204));
  Sleep(static_cast<DWORD>(number("CardJamShowScreenErrorSleepTime", 3000)));
  if (m_cardServices.cardJamPrint) std::thread(m_cardServices.cardJamPrint).detach();
  if (m_cardServices.showScreen) m_cardServices.showScreen(number("CardJamShowScreenNum", 1205));
  Sleep(static_cast<DWORD>(number("CardJamShowScreenNumSleepTime", 5000)));
  return 0;
}
