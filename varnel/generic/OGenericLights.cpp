// The hub's guidance lights and lightbox indicator through the SIU light
// queue, the lightbox by time of day and terminal mode, and the SIU state
// readers of the tamper-indicator string.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Hardware/CSiuLight.h"
#include "app/AppGlobals.h"
#include "app/OError.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "Hardware/DeviceAdapters.h"
#include "app/DeviceGlobals.h"
#include "app/OPowerUp.h"
#include "aux/OPicPoints.h"
#include "ipc/CIPCService.h"
#include "states/OInService.h"

namespace {

// SIU guidance light of each light type; -1 none, -2 the lightbox indicator.
constexpr int kLightIndex[12] = {13, 0, 4, 2, -2, -1, 6, 1, 8, 11, 3, 7};

// Maps a light flash state to the value sent to the SIU. States 1 and 3 both give 8; state 0 and
// any unknown state give 1.
int iLightValue(int state) {
  switch (state) {
    case 0: return 1;
    case 1: return 8;
    case 2: return 4;
    case 3: return 8;
    case 4: return 16;
    case 5: return 128;
    default: return 1;
  }
}

// Reads "HHMM" as two 2-digit numbers: "0600" gives 6 and 0, and "1930" gives 19 and 30. A text of
// two characters or fewer gives minute 0, and atoi reads non-digits as 0.
void vParseTime(const char* text, int32_t* hour, int32_t* minute) {
  char part[3] = {};
  memcpy(part, text, strnlen(text, 2));
  *hour = atoi(part);
  memset(part, 0, sizeof part);
  if (strlen(text) > 2) memcpy(part, text + 2, strnlen(text + 2, 2));
  *minute = atoi(part);
}

}  // namespace

// Returns 1 while the SIU reports a hardware error, which vLightBoxControl counts as a failure.
// Types outside 0..11, and type 5 (which has no light), return 0 without sending a request.
int OGeneric::iSetLightStatus(int type, int state, tDevReturn* ret) {
  if (m_iSiuHardwareError) return 1;
  if (type < 0 || type > 11 || type == 5) return 0;
  return SetLightStatus(type, type, state, ret);
}

int OGeneric::SetLightStatus(int type, int type2, int state, tDevReturn* ret) {
  (void)ret;
  try {
    // kLightIndex maps type 1 to guidance light 0 and type 4 to the lightbox indicator. type2 and
    // ret are used only in the log line.
    if (type < 0 || type > 11 || kLightIndex[type] == -1) return 1;
    const int value = iLightValue(iMapLightFlashState(state));
    // The indicator takes 1 when the light value is 1, and 2 otherwise.
    if (kLightIndex[type] == -2) return CSiuLight::GetInstance().iRequestIndicator(1, value == 1 ? 1 : 2, 0);
    return CSiuLight::GetInstance().iRequestLight(kLightIndex[type], value, 0);
  } catch (...) {
    g_oTrace.vPrintError("Exception in OGeneric::SetLightStatus(%d, %d, %d,...).\n", type, type2, state);
    return 1;
  }
}

int OGeneric::iGetGuideLightFlashState() {
  // Host option 25 selects the guidance-light flash state. Options 1 and 2 share state 3, options
  // 3 and 4 share state 2, and unknown values fall back to 4, as for 0.
  switch (g_oConfiguration.m_aiHostOption[25]) {
    case 0: return 4;
    case 1:
    case 2: return 3;
    case 3:
    case 4: return 2;
    case 5: return 5;
    default: return 4;
  }
}

// Reloads the on/off times (defaults "1900" and "0600") and LightOffMode (default 3) from the
// common ini into the members that vLightBoxControl reads. Any output pointer may be null.
int OGeneric::vGetLightOnOffTime(int* onHour, int* onMinute, int* offHour, int* offMinute) {
  const char* ini = g_oConfiguration.m_szCommonConfigPath;
  char on[16] = {}, off[16] = {};
  GetPrivateProfileStringA("lightctrl", "lighton", "1900", on, sizeof on, ini);
  GetPrivateProfileStringA("lightctrl", "lightoff", "0600", off, sizeof off, ini);
  m_iLightOffMode = static_cast<int32_t>(GetPrivateProfileIntA("lightctrl", "LightOffMode", 3, ini));
  vParseTime(on, &m_iLightOnHour, &m_iLightOnMinute);
  vParseTime(off, &m_iLightOffHour, &m_iLightOffMinute);
  if (onHour) *onHour = m_iLightOnHour;
  if (onMinute) *onMinute = m_iLightOnMinute;
  if (offHour) *offHour = m_iLightOffHour;
  if (offMinute) *offMinute = m_iLightOffMinute;
  return 0;
}

// Writes the new times to the ini and to the members that vLightBoxControl reads; LightOffMode
// keeps its last read value.
int OGeneric::vSetLightOnOffTime(const char* onText, const char* offText) {
  if (!onText || !offText) return 0;
  const char* ini = g_oConfiguration.m_szCommonConfigPath;
  WritePrivateProfileStringA("lightctrl", "lighton", onText, ini);
  WritePrivateProfileStringA("lightctrl", "lightoff", offText, ini);
  vParseTime(onText, &m_iLightOnHour, &m_iLightOnMinute);
  vParseTime(offText, &m_iLightOffHour, &m_iLightOffMinute);
  return 0;
}

// LightOffMode is a bit mask over terminal modes: 1 for mode 4, 2 for mode 2, 4 for mode 5 and 8
// for mode 3. The default 3 keeps the lightbox off in modes 4 and 2, and other modes match no bit.
bool OGeneric::bIsLightOffMode() {
  int bit = 0;
  switch (g_iTerminalMode) {
    case 4: bit = 1; break;
    case 2: bit = 2; break;
    case 5: bit = 4; break;
    case 3: bit = 8; break;
    default: break;
  }
  return (m_iLightOffMode & bit) != 0;
}

int OGeneric::vLightBoxControl() {
  const double on = m_iLightOnHour + m_iLightOnMinute / 60.0;
  const double off = m_iLightOffHour + m_iLightOffMinute / 60.0;
  SYSTEMTIME st;
  GetLocalTime(&st);
  const double now = st.wHour + st.wMinute / 60.0;
  // With on 19:00 and off 06:00, off < on, so the off period is 6.0..19.0 inclusive: the box is
  // off at 12:30 (12.5) and on at 22:00. With on 08:00 and off 20:00, the box is on only between
  // those times.
  const bool offPeriod = off > on ? !(on <= now && now <= off) : (off <= now && now <= on);
  const bool wantOn = !(offPeriod || bIsLightOffMode());
  // A request is sent only when the wanted state differs from the last state set, so repeated
  // calls send nothing.
  if (wantOn == (m_iLightBoxOn != 0)) return 0;
  tDevReturn ret[8] = {};
  if (iSetLightStatus(4, wantOn ? 1 : 0, ret) == 0) {
    m_iLightBoxOn = wantOn ? 1 : 0;
    return 0;
  }
  g_oError.vLogDevReturn(ret);
  // After a failed request the box counts as off, so a wanted on state is requested again on the
  // next call.
  m_iLightBoxOn = 0;
  return 1;
}

char OGeneric::cGetHeatSeismicState() {
  // HeatSeismicSensor defaults to 1; setting it to 0 forces '0'. Otherwise sensor 4 or sensor 3 in
  // state 2 gives '1'.
  if (GetPrivateProfileIntA("CUSTOMIZE", "HeatSeismicSensor", 1, g_oConfiguration.m_szCommonConfigPath) == 0)
    return '0';
  return m_tSiu.aiSensor[4] == 2 || m_tSiu.aiSensor[3] == 2 ? '1' : '0';
}

char OGeneric::cGetIndicator2State() { return m_tSiu.aiIndicator[2] == 2 ? '1' : '0'; }

char OGeneric::cGetCabinetDoorState() { return m_tSiu.aiDoor[0] == 2 ? '1' : '0'; }

namespace {
// SIU states 0 and 1 count as closed; any other value, 2 included, counts as open.
bool bClosed(int state) { return state == 0 || state == 1; }
// Parses at most 15 characters of a state text as a decimal. Null data or a length of 0 or less
// gives 0.
int iStateOf(const void* text, int length) {
  if (!text || length <= 0) return 0;
  char digits[16] = {};
  memcpy(digits, text, static_cast<size_t>(length < 15 ? length : 15));
  return atoi(digits);
}
}  // namespace

void OGeneric::vSiuStore(int32_t& field, int value) {
  // bCheckSupervisorRequest holds m_mtxSiu while it reads the door states, so a stored value
  // cannot overlap that read.
  std::lock_guard<std::mutex> lock(m_mtxSiu);
  field = value;
}

void OGeneric::vSiuPicture(int point) {
  OPicPoints::GetInstance().iSendPicPoint(point, 0, 0);
}

// "<what> CLOSED" to the journal, or "<what> OPEN" and the picture point.
void OGeneric::vSiuOpenClose(int state, const char* what, int picture) {
  if (bClosed(state)) {
    vJournalMsg(2, "%s CLOSED\n", what);
  } else {
    vJournalMsg(2, "%s OPEN\n", what);
    vSiuPicture(picture);
  }
}

void OGeneric::vSiuDvr(int action) {
  if (g_pDVR) g_pDVR->vSetAction(action);
}

int OGeneric::iHandleSiuEvent(int event, const void* data, int length) {
  const int ignoreCabinet =
      static_cast<int>(GetPrivateProfileIntA("CUSTOMIZE", "IgnorCabinetDoorEvent", 0, g_oConfiguration.m_szCommonConfigPath));
  // Events 810-814 carry an index and a state; the others a state text.
  const int index = static_cast<int>(reinterpret_cast<intptr_t>(data));
  // For events 810..814, data carries an integer index rather than a pointer, and length carries
  // the new state. The broadcast record holds event, index and state as three 16-bit words, with
  // the rest zero. Event 813 with index 0 is not broadcast.
  if (event >= 810 && event <= 814 && !(event == 813 && index == 0)) {
    unsigned char record[262] = {};
    const uint16_t words[3] = {static_cast<uint16_t>(event), static_cast<uint16_t>(index),
                               static_cast<uint16_t>(length)};
    memcpy(record, words, sizeof words);
    vBroadcastDeviceEvent(event, record, sizeof record, g_oIPCSensor.m_vecListeners);
  }
  tSiuStates& siu = m_tSiu;
  switch (event) {
    case 800: {
      vSiuStore(siu.iOperatorSwitch, iStateOf(data, length));
      iSendSensorsChangeMsg(1, 29);
      vSiuOpenClose(siu.iOperatorSwitch, "OPERATOR SWITCH", 12);
      return 0;
    }
    case 810:
      if (index != 3) return 0;
      siu.iAuxiliary3 = length;
      if (g_oConfiguration.bIsDDC()) iSendAlarmStatus();
      if (length == 2 && g_pSiuAuxiliary) g_pSiuAuxiliary->SetSiuAuxiliaryState(3, 2, 30000, 1);
      return 0;
    case 811:
      if (index != 5) return 0;
      // Safe door 2 feeds the safe door state. Its opening forces the safe door to 2, and its
      // closing returns a safe door held at 2 to 1; each change sends the alarm status and a DVR
      // action.
      vSiuStore(siu.iSafeDoor2, length);
      if (length == 2 && siu.iSafeDoor != 2) {
        vSiuStore(siu.iSafeDoor, 2);
        iSendAlarmStatus();
        vSiuDvr(3);
        vJournalMsg(2, "SAFE DOOR2 OPEN\n");
        vSiuPicture(11);
      } else if (length == 1 && siu.iSafeDoor == 2) {
        vSiuStore(siu.iSafeDoor, 1);
        iSendAlarmStatus();
        vJournalMsg(2, "SAFE DOOR2 CLOSED\n");
        vSiuDvr(4);
      }
      return 0;
    case 840:
      vSiuStore(siu.iCabinetDoor, iStateOf(data, length));
      siu.aiDoor[0] = siu.iCabinetDoor;
      iSendSensorsChangeMsg(1, 29);
      if (!ignoreCabinet) iSendAlarmStatus();
      vSiuOpenClose(siu.iCabinetDoor, "CABINET DOOR", 10);
      return 0;
    case 841: {
      const int state = iStateOf(data, length);
      vSiuStore(siu.iSafeDoor, state);
      iSendSensorsChangeMsg(1, 29);
      // A closing safe door is held at 2 while safe door 2 is open, so the check below still
      // treats it as open.
      if (state == 1 && siu.iSafeDoor2 == 2) {
        vJournalMsg(2, "SAFE DOOR CLOSED BUT SAFE DOOR2 OPEN\n");
        vSiuStore(siu.iSafeDoor, 2);
        iSendAlarmStatus();
      }
      if (!bClosed(siu.iSafeDoor)) {
        vSiuDvr(3);
        vJournalMsg(2, "SAFE DOOR OPEN\n");
        vSiuPicture(11);
      } else {
        vJournalMsg(2, "SAFE DOOR CLOSED\n");
        vSiuDvr(4);
      }
      return 0;
    }
    case 842:
      vSiuStore(siu.iVandalShield, iStateOf(data, length));
      if (!ignoreCabinet) iSendAlarmStatus();
      vSiuOpenClose(siu.iVandalShield, "VANDAL SHIELD", 10);
      return 0;
    case 843:
      vSiuStore(siu.iHeadset, iStateOf(data, length));
      if (siu.iHeadset == 1) g_oTrace.vPrint(">>>>> Headset pluged IN\n");
      if (siu.iHeadset == 2) g_oTrace.vPrint("<<<<< Headset pluged OUT\n");
      return 0;
    case 860:
      vSiuStore(siu.iUps, iStateOf(data, length));
      if (siu.iUps == 8) vJournalMsg(2, "POWER OFF,UPS POWERING.\n");
      if (siu.iUps == 2) vJournalMsg(2, "UPS POWER LOW.\n");
      if (siu.iUps == 4) vJournalMsg(2, "POWER ON.UPS POWER STOP.\n");
      m_bUpsRead = true;
      return 0;
    case 861:
      siu.iAudibleAlarm = iStateOf(data, length);
      if (g_oConfiguration.bIsDDC())
        iSendAlarmStatus();
      else
        iSendAlarmSensorMsg('3');
      return 0;
    case 880:
      g_oTrace.vPrint("SIU HardWare Error!");
      vJournalMsg(1, "SIU HardWare Error!\n");
      // While this flag is set, iSetLightStatus sends nothing and returns 1.
      m_iSiuHardwareError = 1;
      return 0;
    case 881:
      if (!m_iSiuHardwareError) return 0;
      g_oTrace.vPrint("SIU Online!");
      vJournalMsg(1, "SIU Online!\n");
      m_iSiuHardwareError = 0;
      OPowerUp::GetInstance().iInitSiu();
      // Clearing m_iLightBoxOn makes the next vLightBoxControl send the wanted lightbox state
      // again after the SIU is re-initialised.
      m_iLightBoxOn = 0;
      g_iZeroStateLightRefresh = 1;
      return 0;
    default:
      return 0;
  }
}

int OGeneric::iGetUpsState() {
  // Once event 860 or an earlier call has set m_bUpsRead, the stored iUps is returned. The first
  // call queries the auxiliary state instead: bit 2 gives 2, else bit 8 gives 8, else 4. For
  // example aux 10 gives 2, and 0 (also when there is no auxiliary object) gives 4.
  if (m_bUpsRead) return m_tSiu.iUps;
  m_bUpsRead = true;
  int aux = 0;
  if (g_pSiuAuxiliary) g_pSiuAuxiliary->GetSiuAuxiliaryState(1, &aux, 180000);
  return (aux & 2) ? 2 : (aux & 8) ? 8 : 4;
}

// Fills a supervisor record and returns 1 when supervisor mode is requested. Byte 184 always holds
// the rear settlement value. Byte 12 marks the key sequence and byte 16 the hot key, while offsets
// 20..36 hold the door, switch and UPS states. Byte 180 marks all closed while not on mains, and
// byte 40 a signalled mode-record event.
int OGeneric::bCheckSupervisorRequest(unsigned char* record) {
  if (!record) return 0;
  auto put = [record](int offset, int32_t value) { memcpy(record + offset, &value, sizeof value); };
  record[184] = static_cast<unsigned char>(g_oConfiguration.RearSettlement);
  // The key sequence is checked before the hot key, and the hot key is cleared once taken, so each
  // request is reported once.
  if (bCheckDoorOpenKeySequence()) {
    record[12] = 1;
    return 1;
  }
  if (m_iSupervisorHotKey == 1) {
    record[16] = 1;
    m_iSupervisorHotKey = 0;
    return 1;
  }
  tSiuStates& siu = m_tSiu;
  // The door and switch states are read from the devices only on the first call; after that, SIU
  // events keep the stored values current.
  if (!m_bSiuDoorsRead) {
    m_bSiuDoorsRead = true;
    std::lock_guard<std::mutex> lock(m_mtxSiu);
    if (g_pSiuDoor) {
      g_pSiuDoor->GetSiuDoorState(0, &siu.iCabinetDoor, 180000);
      g_pSiuDoor->GetSiuDoorState(1, &siu.iSafeDoor, 180000);
      g_pSiuDoor->GetSiuDoorState(5, &siu.iVandalShield, 180000);
      g_pSiuDoor->GetSiuDoorState(2, &siu.iSafeDoor2, 180000);
    }
    if (g_pSiuSensor) g_pSiuSensor->GetSiuSensorState(0, &siu.iOperatorSwitch, 180000);
  }
  put(20, siu.iCabinetDoor);
  put(24, siu.iSafeDoor);
  put(28, siu.iVandalShield);
  put(32, siu.iOperatorSwitch);
  put(36, siu.iUps);
  // The safe door is included only when SuperEntryWhenSafeOpen is set. Example: a cabinet door in
  // state 2 makes closed false, and the call returns 1. UPS states 2 (power low) and 8 (UPS
  // powering) do not count as mains.
  const bool closed = bClosed(siu.iOperatorSwitch) && bClosed(siu.iCabinetDoor) && bClosed(siu.iVandalShield) &&
                      (!g_oConfiguration.SuperEntryWhenSafeOpen || bClosed(siu.iSafeDoor));
  const bool onMains = siu.iUps != 2 && siu.iUps != 8;
  if (closed && onMains) return 0;
  if (closed) record[180] = 23;
  // When the mode-record event is signalled it is reset, and buffer 8942 decides: 0 means no
  // request; otherwise byte 40 is set.
  if (g_oIPCATM.m_hModeRecordEvent && WaitForSingleObject(g_oIPCATM.m_hModeRecordEvent, 0) == WAIT_OBJECT_0) {
    ResetEvent(g_oIPCATM.m_hModeRecordEvent);
    if (atoi(OBufferMgr::GetInstance().pszGetBuffer(8942)) == 0) return 0;
    record[40] = 1;
    return 1;
  }
  return 1;
}
