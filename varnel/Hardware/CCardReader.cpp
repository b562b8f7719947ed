// The card reader adapter. Only this file includes the card reader
// library's headers: its result record has the layout of the device
// libraries' record (8 entries of 272 bytes), checked below.
#include "Hardware/CCardReader.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "OCardDev.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "app/AppGlobals.h"
#include "app/OModeThread.h"
#include "base/OBufferMgr.h"
#include "cash/CashUnits.h"
#include "generic/OGeneric.h"
#include "states/CZeroState.h"
#include "states/OInService.h"
#include "trans/OTransTools.h"
#include "Dscreen/IDScreen.h"
#include "cash/OHostUMsgMgr.h"
#include "ipc/CIPCService.h"

// Every copy below uses sizeof of a tDevReturn array. These checks stop the build if the library's
// record size or entry count differ from the adapter's constants.
static_assert(sizeof(tDevReturn) == CCardReader::kResultBytes);
static_assert(DEV_RETURN_COUNT == CCardReader::kResultEntries);


// Card status, previous status, read result and read-done flag are shared with the event handler.
// The status and read result are written under g_csCardStatus.
volatile int32_t g_iDevCardStatus = 0;
volatile int32_t g_iPreDevCardStatus = 0;
volatile int32_t g_iCardReadResult = 0;
volatile int32_t g_bCardReadDone = 0;
volatile int32_t g_bAntiSkimmingActive = 0;
// Another name for g_bAntiSkimmingActive; both read and write the same variable.
volatile int32_t& g_iAntiSkimmingAlarm = g_bAntiSkimmingActive;
CRITICAL_SECTION g_csCardStatus;
tCardDataRecord g_tPrimaryCardData;
// tCardDataRecord must be the library's card data list plus the szName field, with nothing else.
static_assert(sizeof(tCardDataRecord) - sizeof(g_tPrimaryCardData.szName) == sizeof(tIdcCardDataList));

namespace {
// The handler given to vSetProcFun. The trampoline turns the library's integer data into a pointer
// and forwards it, and does nothing while no handler is set.
DevEventProc g_pfnCardEventProc = nullptr;
void vCardEventTrampoline(int event, uintptr_t data, int length) {
  if (g_pfnCardEventProc) g_pfnCardEventProc(event, reinterpret_cast<void*>(data), length);
}
// The constructor of this file-scope object initialises the card status lock during static
// initialisation.
struct CardStatusLockInit {
  CardStatusLockInit() { InitializeCriticalSection(&g_csCardStatus); }
} g_cardStatusLockInit;
}  // namespace

// Both events are auto-reset and start unsignalled. Each SetEvent below therefore wakes one wait
// and then clears itself. The adapter owns the device object.
CCardReader::CCardReader()
    : m_iIntakeFlag(0), m_iCardStatusFlag(0), m_evOnline(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_evCardRead(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_pDev(new OCardDev()) {
  memset(m_abRet, 0, sizeof(m_abRet));
}

CCardReader::~CCardReader() {
  delete m_pDev;
  m_pDev = nullptr;
  if (m_evOnline) CloseHandle(m_evOnline);
  if (m_evCardRead) CloseHandle(m_evCardRead);
}

IIDC* CCardReader::pGetDev() { return m_pDev; }

// Keeps the whole result record of the last call; iGetStatus returns its first four bytes as the
// logical code.
void CCardReader::vKeep(const void* ret) { memcpy(m_abRet, ret, sizeof(m_abRet)); }

int CCardReader::iGetStatus(tDevReturn* ret) {
  if (ret) memcpy(ret, m_abRet, sizeof(m_abRet));
  int32_t logical = 0;
  memcpy(&logical, m_abRet, sizeof(logical));
  return logical;
}

// Reads status with a 180000 timeout. If the read fails, the reported device state is 4 and the
// other fields are copied as the library left them.
int CCardReader::iReadStatus(tDevReturn* ret, tCardReaderState* state) {
  tDevReturn local[DEV_RETURN_COUNT];
  memset(local, 0, sizeof(local));
  _idc_status status;
  const int rc = m_pDev->GetStatus(local, &status, 180000, 1);
  vKeep(local);
  if (ret) memcpy(ret, local, sizeof(local));
  if (state) {
    state->iDevice = rc == 0 ? status.fwDevice : 4;
    state->iMedia = status.fwMedia;
    state->iRetainBin = status.fwRetainBin;
    state->iCards = status.usCards;
  }
  return rc;
}

int CCardReader::iGetCardReaderType() { return m_pDev->iGetCardReaderType(); }

int CCardReader::iReturn() {
  tDevReturn local[DEV_RETURN_COUNT];
  memset(local, 0, sizeof(local));
  const int rc = m_pDev->iReturn(local);
  vKeep(local);
  // -201 from the library is reported as success.
  return rc == -201 ? 0 : rc;
}

int CCardReader::iClose() { return m_pDev->iCloseDev(0); }

int CCardReader::iStopIntakeCard() {
  tDevReturn local[DEV_RETURN_COUNT];
  memset(local, 0, sizeof(local));
  const int rc = m_pDev->iStopIntakeCard(local);
  m_iIntakeFlag = 0;
  // The intake flag is cleared whatever the library returns, and -39 is reported as success.
  return rc == -39 ? 0 : rc;
}

namespace {
// Shared path for the calls below: zero a local record, run the call, keep the record, copy it out
// if ret is given and return the library's code.
template <typename Call>
int iRunKept(Call call, tDevReturn* ret, void (CCardReader::*keep)(const void*), CCardReader* self) {
  tDevReturn local[DEV_RETURN_COUNT];
  memset(local, 0, sizeof(local));
  const int rc = call(local);
  (self->*keep)(local);
  if (ret) memcpy(ret, local, sizeof(local));
  return rc;
}
}  // namespace

int CCardReader::iCaptureExtCard(int option, tDevReturn* ret) {
  return iRunKept([&](tDevReturn* r) { return m_pDev->iCaptureExtCard(option, r); }, ret, &CCardReader::vKeep, this);
}

int CCardReader::iICCDeactAndRelease(tDevReturn* ret) {
  return iRunKept([&](tDevReturn* r) { return m_pDev->iICCDeactAndRelease(r); }, ret, &CCardReader::vKeep, this);
}

int CCardReader::iResetDevice(tDevReturn* ret) {
  return iRunKept(
      [&](tDevReturn* r) {
        unsigned short action = 1;
        _idc_status status;
        return m_pDev->Reset(r, &action, 180000, 0, &status);
      },
      ret, &CCardReader::vKeep, this);
}

int CCardReader::iResetCount(tDevReturn* ret) {
  return iRunKept(
      [&](tDevReturn* r) {
        _idc_status status;
        return m_pDev->ResetCount(r, 180000, 0, &status);
      },
      ret, &CCardReader::vKeep, this);
}

int CCardReader::iReleaseAntifishing(tDevReturn* ret) {
  return iRunKept(
      [&](tDevReturn* r) {
        _idc_status status;
        return m_pDev->ReleaseAntifishing(r, 180000, 0, &status);
      },
      ret, &CCardReader::vKeep, this);
}

int CCardReader::iUpdateMDSStatus(int mdsCode, const char* text) {
  // Does nothing when misc parameter 15 is 0.
  if (OTransTools::iGetMiscParam(15) == 0) return 0;
  static const char* const kFixed[] = {"CR01:00:00:00", "CR01:23:00:00", "CR01:38:00:00", "CR01:3D:58:60",
                                       "CR01:3E:44:40", "CR01:3E:48:40", "CR01:3F:40:41", "CR01:3F:40:60"};
  const char* file = g_oConfiguration.m_szDevicePath;
  const char* status = "CR01:38:00:00";
  // Codes 1 to 8 select a fixed string from kFixed. Any other code reads the status; if that read
  // fails, the default "CR01:38:00:00" is kept.
  if (mdsCode >= 1 && mdsCode <= 8) {
    status = kFixed[mdsCode - 1];
  } else {
    tDevReturn local[DEV_RETURN_COUNT];
    memset(local, 0, sizeof(local));
    _idc_status st;
    if (m_pDev->GetStatus(local, &st, 180000, 0) == 0) {
      const int device = st.fwDevice;
      // For a device state other than 0 or 6 with type 1217 or 1218, the AntiskimmingActive flag
      // is set. For states 0 and 6 a set flag is cleared once and reported with its own string.
      if (device != 0 && device != 6) {
        if (local[0].iType == 1217 || local[0].iType == 1218) {
          status = "CR01:3F:80:02";
          WritePrivateProfileStringA("CARDREADER", "AntiskimmingActive", "1", file);
        }
      } else if (GetPrivateProfileIntA("CARDREADER", "AntiskimmingActive", 0, file) == 1) {
        status = "CR01:3F:80:01";
        WritePrivateProfileStringA("CARDREADER", "AntiskimmingActive", "0", file);
      } else {
        status = "CR01:00:00:00";
      }
      // These checks run last, so media 3 and then retain bin 3 override the earlier choice;
      // retain bin wins if both hold.
      if (st.fwMedia == 3) status = "CR01:3D:58:60";
      if (st.fwRetainBin == 3) status = "CR01:3E:44:40";
    }
  }
  // A non-empty text replaces the status, including the fixed ones.
  if (text && *text) status = text;
  char code[16];
  snprintf(code, sizeof(code), "%03d", deviceStatusCode);
  WritePrivateProfileStringA("CARDREADER", "StatusCodes", code, file);
  WritePrivateProfileStringA("CARDREADER", "MDSStatus", status, file);
  return 0;
}

// The library always gets the trampoline, so changing the handler needs no new registration.
void CCardReader::vSetProcFun(DevEventProc proc) {
  g_pfnCardEventProc = proc;
  m_pDev->vSetProcFun(&vCardEventTrampoline);
}

int CCardReader::iInit(tDevReturn* ret, unsigned action, int flag) {
  tDevReturn local[DEV_RETURN_COUNT];
  memset(local, 0, sizeof(local));
  const int rc = m_pDev->iInit(local, action, flag);
  vKeep(local);
  if (ret) memcpy(ret, local, sizeof(local));
  // Failures are traced and passed to IsError only while the recover count is below 1.
  // m_bInitialised is set even when the open fails.
  if (rc != 0 && g_iCardRecoverCount < 1) {
    g_oTrace.vPrint("CardReader::iInit return:%d\n", rc);
    IsError(local);
  }
  // The library drops its event procedure on open: register it again.
  if (g_pfnCardEventProc) m_pDev->vSetProcFun(&vCardEventTrampoline);
  m_bInitialised = 1;
  return rc;
}

int CCardReader::iIntakeExMag(tDevReturn* ret, unsigned timeoutMs, unsigned short readOption) {
  int rc = 0;
  bool called = false;
  try {
    CZeroState& zero = CZeroState::GetInstance();
    // A pending chip power delay is cleared before the intake starts.
    if (zero.m_iChipPowerDelayMs > 0 && zero.m_iChipPowerDelaySet) {
      zero.m_iChipPowerDelayMs = 0;
      zero.vUpdateDelayChipPower();
    }
    tDevReturn local[DEV_RETURN_COUNT];
    memset(local, 0, sizeof(local));
    rc = m_pDev->iIntakeExMag(local, timeoutMs, readOption);
    called = true;
    vKeep(local);
    if (ret) memcpy(ret, local, sizeof(local));
    if (rc != 0) g_oTrace.vPrint("CardReader::iIntakeExMag return:%d.\n", rc);
    // The intake flag is 1 only after a successful start.
    m_iIntakeFlag = rc == 0 ? 1 : 0;
  } catch (...) {
    g_oTrace.vPrint("Exception: CCardReader::iIntakeExMag!\n");
    // An exception before the library call returns 0. After the call, the library's code is kept.
    if (!called) rc = 0;
  }
  return rc;
}

// Like the overload without ret, but a -39 result is not traced. Any exception returns -1.
int CCardReader::iStopIntakeCard(tDevReturn* ret) {
  try {
    tDevReturn local[DEV_RETURN_COUNT];
    memset(local, 0, sizeof(local));
    const int rc = m_pDev->iStopIntakeCard(local);
    if (ret) memcpy(ret, local, sizeof(local));
    m_iIntakeFlag = 0;
    if (rc != 0 && rc != -39) g_oTrace.vPrint("CardReader::iStopIntakeCard return:%d\n", rc);
    return rc == -39 ? 0 : rc;
  } catch (...) {
    return -1;
  }
}

int CCardReader::iReturn(tDevReturn* ret, int forceReset) {
  tDevReturn local[DEV_RETURN_COUNT];
  memset(local, 0, sizeof(local));
  int rc = m_pDev->iReturn(local);
  if (rc != 0 && rc != -201) {
    g_oTrace.vPrint("CardReader::iReturn return:%d\n", rc);
    // On -56, -50 or a forced reset, the device is reset once and the return is retried. IsError
    // and the kept record then reflect the retry. Example: -50, reset, retry -201 returns 0.
    if (rc == -56 || rc == -50 || forceReset) {
      unsigned short action = 1;
      _idc_status status;
      m_pDev->Reset(local, &action, 180000, 0, &status);
      rc = m_pDev->iReturn(local);
    }
    IsError(local);
  }
  vKeep(local);
  if (ret) memcpy(ret, local, sizeof(local));
  return rc == -201 ? 0 : rc;
}

int CCardReader::iGetTrackInfo(int track, char* text, int size, unsigned* length, tDevReturn* ret) {
  // The caller's text is emptied first, so a failed read leaves an empty string. The copy is cut
  // to size-1 characters.
  if (text && size > 0) text[0] = 0;
  char area[128] = {};
  unsigned len = 0;
  tDevReturn local[DEV_RETURN_COUNT];
  memset(local, 0, sizeof(local));
  const int rc = m_pDev->iGetTrackInfo(track, area, &len, local);
  if (ret) memcpy(ret, local, sizeof(local));
  if (text && size > 0) snprintf(text, static_cast<size_t>(size), "%s", area);
  if (length) *length = len;
  // The track data is wiped from the stack before returning.
  memset(area, 0, sizeof(area));
  return rc;
}

int CCardReader::iGetTrackMask() {
  int code = 0;
  tDevReturn local[DEV_RETURN_COUNT];
  memset(local, 0, sizeof(local));
  m_pDev->iGetTrackInfoExt(code, nullptr, local);
  // Codes 3 and 4 swap to 4 and 3; 1, 2, 5, 6 and 7 pass through; anything else gives 0.
  switch (code) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 3;
    case 5: return 5;
    case 6: return 6;
    case 7: return 7;
  }
  return 0;
}

// Works on a copy, so the caller's record is untouched. Nothing is reported in power-up or
// maintenance.
int CCardReader::IsError(tDevReturn* ret) {
  try {
    tDevReturn copy[DEV_RETURN_COUNT];
    memcpy(copy, ret, sizeof(copy));
    if (m_iLastResetError == 0)
      g_oTrace.vPrint("****** the currence device status, device:%d  media:%d\n", copy[0].iLogicCode, copy[0].iPhyCode);
    if (g_iTerminalMode == MODE_POWERUP || g_iTerminalMode == MODE_MAINTENANCE) return 0;
    // Physical codes 3 and 5 are reported with logical code 4. The physical code itself becomes
    // the module state.
    if (copy[0].iPhyCode == 3 || copy[0].iPhyCode == 5) copy[0].iLogicCode = 4;
    vUpdateModuleStatus(copy[0].iPhyCode, copy);
  } catch (...) {
    g_oTrace.vPrint("****** CardReader::IsError exception");
  }
  return 0;
}

void CCardReader::vUpdateModuleStatus(int state, tDevReturn* ret) {
  // Repeats of the same state do nothing. State 0 journals OK and clears the list of reported
  // codes.
  if (state == m_iModuleState) return;
  if (state == 0) {
    g_oGeneric.vJournalMsg(1, "CARD READER MODULE STATUS OK!!!");
    m_lstReportedCodes.clear();
  } else if (ret) {
    int code = ret[0].iType;
    // A type code is journalled only when bAddReportedCode returns false. Positive types are
    // errors; zero or negative types are warnings.
    if (!OInService::bAddReportedCode(&m_lstReportedCodes, &code)) {
      g_oGeneric.vJournalMsg(1, "CARD READER MODULE STATUS ERROR!!!");
      const char* text = ret[1].acDevDesc;
      if (ret[0].iType > 0)
        g_oGeneric.vJournalError(1, "CARD READER | (%d/%d/%s)\n", ret[0].iLogicCode, ret[0].iType, text);
      else
        g_oGeneric.vJournalWarning(1, "CARD READER | (%d/%d/%s)\n", ret[0].iLogicCode, ret[0].iType, text);
    }
  }
  m_iModuleState = state;
  // Each state change updates rear-screen row 1 and sends the system information page.
  IDScreen* rear = ODScreen::oGetInstance();
  rear->vSetDevStatus(1, state, ret);
  rear->vSendSystemInfo(1);
}

void CCardReader::vJournalEventReport(const tDevReturn* ret) {
  // The description of the first element, as the module status lines print it.
  if (ret[0].iType > 0)
    g_oGeneric.vJournalError(1, "CARD READER | EVENT REPORT(%d/%d/%s)\n", ret[0].iLogicCode, ret[0].iType,
                             ret[1].acDevDesc);
  else
    g_oGeneric.vJournalWarning(1, "CARD READER | EVENT REPORT(%d/%d/%s)\n", ret[0].iLogicCode, ret[0].iType,
                               ret[1].acDevDesc);
}

void CCardReader::vSendDevStatusToHost(char deviceId, char status, int form) {
  try {
    // Statuses '1' and '2' are always sent. Any other status is sent only when it differs from the
    // last one sent.
    if (status != '1' && status != '2' && status == m_cLastHostStatus) return;
    m_cLastHostStatus = status;
    g_oGeneric.bUpdateDevFitnessToFile(deviceId, status, nullptr, nullptr, 0);
    if (form == 1) g_oGeneric.iSendDeviceFaultMsg("Protocol Window", deviceId, status, '1');
    else g_oGeneric.iSendDeviceFaultMsg("Protocol Window", deviceId, status);
  } catch (...) {
    g_oGeneric.vJournalError(1, "CCardReader::vSendDevStatusToHost EXCEPTION");
  }
}

void CCardReader::vSaveCardData(const void* record, int length, tCardDataRecord* out) {
  if (!out) return;
  // A null or short record only sets the name. A list with hResult -4 returns before the name is
  // set.
  if (record && length >= static_cast<int>(sizeof(tIdcCardDataList))) {
    const auto* list = static_cast<const tIdcCardDataList*>(record);
    if (list->hResult == -4) return;
    out->iReadResult = list->hResult;
    out->iCount = list->iCount;
    for (int i = 0; i < 16; ++i) {
      const _idc_card_data& from = list->aCardData[i];
      tCardDataEntry& to = out->aData[i];
      to.usDataSource = from.wDataSource;
      to.usStatus = from.wStatus;
      to.ulDataLength = from.ulDataLength;
      memcpy(to.abData, from.abData, sizeof(to.abData));
      to.usWriteMethod = from.fwWriteMethod;
    }
  }
  snprintf(out->szName, sizeof(out->szName), "PRIMARY_CARD");
}

void CCardReader::HandleDevEventFunc(int event, void* data, int length) {
  char text[256] = {};
  // Data is copied as text, at most 255 bytes and NUL-terminated by the zeroed buffer. Event 218
  // is skipped here, and its data goes to vSaveCardData below.
  if (data && length > 0 && event != 218) memcpy(text, data, static_cast<size_t>(length < 255 ? length : 255));
  if (event == 2013) {
    const int result = atoi(text);
    EnterCriticalSection(&g_csCardStatus);
    g_iCardReadResult = result;
    LeaveCriticalSection(&g_csCardStatus);
    // The card entry has ended.
    m_iIntakeFlag = 0;
    // A read result of -4 still ends the intake but does not mark the read done or signal
    // m_evCardRead.
    if (result != -4) {
      g_oTrace.vPrint("CardReader::IDC_CARDREAD Event szRecvData:%d\n", result);
      g_bCardReadDone = 1;
      m_bCardInserted = 0;
      SetEvent(m_evCardRead);
    }
  }
  const std::vector<std::string>& listeners = g_oIPCCardReader.m_vecListeners;
  // Insert, remove, 213 and 218 are broadcast to the IPC listeners and handled no further.
  switch (event) {
    case 210:
      m_bCardInserted = 1;
      g_oTrace.vPrint("Card Insert Event!");
      g_oGeneric.vBroadcastDeviceEventNoData(event, listeners);
      return;
    case 211:
      m_bCardInserted = 0;
      g_oTrace.vPrint("Card Remove Event!");
      g_oGeneric.vBroadcastDeviceEventNoData(event, listeners);
      return;
    case 213:
      g_oGeneric.vBroadcastDeviceEventNoData(event, listeners);
      return;
    case 218:
      g_oGeneric.vBroadcastDeviceEvent(event, data, length, listeners);
      vSaveCardData(data, length, &g_tPrimaryCardData);
      return;
  }
  // Only 2001, 2002, 2007 and 2013 reach the status handling. Only 2001 and 2002 change the status
  // there.
  if (event != 2001 && event != 2002 && event != 2007 && event != 2013) return;
  try {
    m_bStatusChanged = 0;
    tDevReturn local[DEV_RETURN_COUNT];
    memset(local, 0, sizeof(local));
    const bool quiet = g_iTerminalMode == MODE_POWERUP || g_iTerminalMode == MODE_MAINTENANCE;
    if (event == 2001) {
      g_iPreDevCardStatus = g_iDevCardStatus;
      EnterCriticalSection(&g_csCardStatus);
      g_iDevCardStatus = atoi(text);
      LeaveCriticalSection(&g_csCardStatus);
      // The event report is journalled only when the parsed status differs from the previous one.
      if (g_iPreDevCardStatus != g_iDevCardStatus) {
        m_pDev->iGetStatus(local);
        vJournalEventReport(local);
      }
      // The anti-skimming condition from a fresh status read.
      const int32_t before = g_bAntiSkimmingActive;
      tDevReturn query[DEV_RETURN_COUNT];
      memset(query, 0, sizeof(query));
      m_pDev->GetStatus(query, nullptr, 180000, 0);
      int32_t skimming = 0;
      // Physical codes 0 and 6 clear the anti-skimming flag. Types 1217 and 1218 set it. Otherwise
      // the flag keeps its value.
      if (query[0].iPhyCode == 0 || query[0].iPhyCode == 6) {
        g_bAntiSkimmingActive = 0;
      } else if (query[0].iType == 1217 || query[0].iType == 1218) {
        skimming = 1;
        g_bAntiSkimmingActive = 1;
      }
      // With DDC, the alarm status is sent when the skimming result differs from the flag before
      // this event, outside power-up and offline.
      if (g_oConfiguration.bIsDDC() && g_iTerminalMode != MODE_POWERUP && g_iTerminalMode != MODE_OFFLINE &&
          skimming != before)
        g_oGeneric.iSendAlarmStatus();
      // Status 0 signals m_evOnline even in the quiet modes, before the return below.
      if (g_iDevCardStatus == 0) SetEvent(m_evOnline);
      if (quiet) return;
      g_oTrace.vPrint("LOGTEST CCardReader::HandleDevEventFunc IDC_DEVSTATUSCHANGED g_iPreDevCardStatus(%d),DevCardStatus(%d)",
                      g_iPreDevCardStatus, g_iDevCardStatus);
      m_bStatusChanged = 1;
    } else if (event == 2002) {
      EnterCriticalSection(&g_csCardStatus);
      // Event 2002 forces status 4. The module is updated only if the previous status saved by a
      // 2001 event differs.
      g_iDevCardStatus = 4;
      LeaveCriticalSection(&g_csCardStatus);
      if (g_iDevCardStatus != g_iPreDevCardStatus) {
        m_pDev->iGetStatus(local);
        vJournalEventReport(local);
        m_bStatusChanged = 1;
      }
    }
    // Outside power-up and maintenance, a changed status updates the module state and rear screen
    // and queues a host message.
    if (m_bStatusChanged && !quiet) {
      g_oTrace.vPrint("LOGTEST CCardReader::HandleDevEventFunc CurrentMode(%d),DevCardStatus(%d)", g_iTerminalMode,
                      g_iDevCardStatus);
      vUpdateModuleStatus(g_iDevCardStatus, local);
      OHostUMsgMgr::oGetInstance()->vInsertMsg(1, 0, "");
    }
  } catch (...) {
    g_oGeneric.vJournalError(1, "CCardReader::HandleDevEventFunc EXCEPTION");
  }
}
