// Alarm status and its MDS text, the camera's unsolicited status and the
// change between mains and UPS power, told to the host link program.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Hardware/CCardReader.h"
#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "Hardware/CCardReader.h"
#include "base/NotAvailable.h"

namespace {
int iCustomizeKey(const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA("CUSTOMIZE", key, def, g_oConfiguration.m_szCommonConfigPath));
}
}  // namespace

// Builds the alarm value as a sum of bits: a cabinet door in state 2 adds 8, a safe door in state
// 2 adds 2, and an anti-skimming alarm, auxiliary 3 or the audible alarm in state 2 adds 1. For
// example, both doors at 2 give 10, which is written as "A".
int OGeneric::iSendAlarmStatus() {
  const tSiuStates& siu = m_tSiu;
  const bool skimming = g_iAntiSkimmingAlarm == 1;
  int alarm = 0;
  if (siu.iCabinetDoor == 2) alarm += 8;
  if (siu.iSafeDoor == 2) alarm += 2;
  if (skimming || siu.iAuxiliary3 == 2 || siu.iAudibleAlarm == 2) alarm += 1;
  const char* file = g_oConfiguration.m_szDevicePath;
  char text[32];
  snprintf(text, sizeof text, "%X", alarm);
  WritePrivateProfileStringA("UNSOLICTEMSG", "Alarm", text, file);
  // d1 starts at 13, and each condition ANDs bits out of it. With skimming alone and the cabinet
  // door not at 2, it goes 13&5=5 and then 5&12=4. With the safe door not at 2, d2 is 1 and the
  // text is "AL01:3F:41:00".
  int d1 = 13;
  if (skimming) d1 &= 5;
  if (siu.iAuxiliary3 == 1) d1 &= 9;
  // Setting IgnorCabinetDoorEvent to 1 clears the low bit of d1, just as a cabinet door not in
  // state 2 does.
  if (siu.iCabinetDoor != 2 || iCustomizeKey("IgnorCabinetDoorEvent", 0) == 1) d1 &= 12;
  const int d2 = siu.iSafeDoor == 2 ? 0 : 1;
  snprintf(text, sizeof text, "AL01:3F:%X%X:00", d1, d2);
  WritePrivateProfileStringA("UNSOLICTEMSG", "AlarmMDS", text, file);
  // The protocol window is notified with code 19 only after both keys are in the device file. The
  // method returns 0 on every path.
  vNotifyProtocolWnd(19);
  return 0;
}

int OGeneric::iReportCameraStatus() {
  // Byte 9 of the camera report is the severity character. Any value other than '0', '2' or '4' is
  // traced and nothing is sent.
  const char severity = static_cast<char>(g_CameraReport[9]);
  if (severity != '0' && severity != '2' && severity != '4') {
    g_oTrace.vPrint("SEND CAMERA (UNSOLICITED) FAILED.  Do not support this Error Severity =%c \n", severity);
    return 0;
  }
  // The report text from offset 10, bounded by the record.
  const char* reportText = reinterpret_cast<const char*>(g_CameraReport + 10);
  // strnlen stops at the end of the record, so a report text without a terminator still ends at
  // kCameraReportSize-10 characters.
  const std::string body(reportText, strnlen(reportText, kCameraReportSize - 10));
  // The message is fields separated by 0x1C: "0", the severity, the report text and then byte 8.
  // For example, severity '2', text "LENS" and byte 8 'C' give "0␜2␜LENS␜C".
  std::string message = "0";
  message += '\x1C';
  message += severity;
  message += '\x1C';
  message += body;
  message += '\x1C';
  message += static_cast<char>(g_CameraReport[8]);
  if (!bSendTextMsg(message.c_str(), TERM_SAFECAMERACHANGE)) {
    g_oTrace.vPrint("SEND CAMERA (UNSOLICITED) FAILED.   Data=%s \n", message.c_str());
    return 0;
  }
  return 1;
}

namespace {
// AC counts as online when GetSystemPowerStatus fails, so a failed query never leads to the UPS
// message.
bool bAcOnline() {
  SYSTEM_POWER_STATUS power{};
  return !GetSystemPowerStatus(&power) || power.ACLineStatus != 0;
}
}  // namespace

int OGeneric::iSendMaintenanceChange(int code) {
  // The code travels in the dwData field of a copy-data record with no payload.
  COPYDATASTRUCT cds{static_cast<ULONG_PTR>(code), 0, nullptr};
  if (iSendIPCMsg(HOST_LINK_WINDOW, &cds) != 0)
    g_oTrace.vPrint("MAINTENANCE: iSendIPCMsg(\"Protocol Window\") Failed.\n");
  // A failed send is only traced; the method returns 1 on every path, so the power checks return 1
  // whenever they send.
  return 1;
}

int OGeneric::bCheckPowerFail() {
  // SystemPowerUPSFlag defaults to 1, and 0 turns the check off. No test of m_iPowerOnUps is made
  // here, so each call on UPS power sends the maintenance message again.
  if (!iCustomizeKey("SystemPowerUPSFlag", 1) || bAcOnline()) return 0;
  vJournalMsg(0, "POWER BY UPS\n");
  g_oTrace.vPrint("POWER BY UPS");
  m_iPowerOnUps = 1;
  return iSendMaintenanceChange(TERM_MAINTENANCE);
}

int OGeneric::bCheckPowerBack() {
  // The back-to-AC message goes out only after a UPS message has set m_iPowerOnUps. Clearing the
  // flag first makes a second call return 0.
  if (!m_iPowerOnUps || !bAcOnline()) return 0;
  m_iPowerOnUps = 0;
  vJournalMsg(0, "AC POWER COME BACK\n");
  g_oTrace.vPrint("AC POWER COME BACK");
  return iSendMaintenanceChange(TERM_EXITMAINTENANCE);
}

int OGeneric::iSendAlarmSensorMsg(char mode) {
  // A terminal mode of 5 puts '1' in position 1 of every message built here; any other mode puts
  // '0'.
  const char maintenance = g_iTerminalMode == 5 ? '1' : '0';
  std::string text;
  if (mode == '2') {
    text = std::string("2") + maintenance;
  } else if (mode == '1' || mode == '3' || mode == '5') {
    // Modes '1' and '3' build 13 characters of '0' and mode '5' builds 19. Positions 0 to 3 and 7
    // are filled here, and the rest by vFillCashSensors.
    text.assign(mode == '5' ? 19 : 13, '0');
    text[0] = mode;
    text[1] = maintenance;
    // The audible alarm and the safe door count as '1' for any state other than 0 or 1.
    const bool audible = m_tSiu.iAudibleAlarm != 0 && m_tSiu.iAudibleAlarm != 1;
    g_oTrace.vPrint(audible ? "WOSA_WFS_SIU_AUDIBLE_ALARM on\n" : "WOSA_WFS_SIU_AUDIBLE_ALARM off\n");
    text[2] = audible ? '1' : '0';
    text[3] = m_tSiu.iSafeDoor != 0 && m_tSiu.iSafeDoor != 1 ? '1' : '0';
    if (g_pCardReader) {
      tCardReaderState state{};
      // Position 7 becomes '1' when iReadStatus returns 0 and stays '0' when there is no card
      // reader.
      text[7] = g_pCardReader->iReadStatus(nullptr, &state) == 0 ? '1' : '0';
    }
    // Positions 6 and 8-12: the cash-in module, the reject box and the units.
    vFillCashSensors(&text[0]);
    // Mode '5' fills the text but returns 1 without sending it.
    if (mode == '5') return 1;
  } else {
    g_oTrace.vPrint("SEND ALARM SENSOR MESSAGE FAILED.  Do not support this mode=%c \n", mode);
    return 0;
  }
  if (!bSendTextMsg(text.c_str(), TERM_SAFEDOORCHANGE)) {
    g_oTrace.vPrint("SEND ALARM SENSOR MESSAGE FAILED.   Data=%s \n", text.c_str());
    return 0;
  }
  return 1;
}

// out must hold 20 bytes: 19 status characters and a terminator. A null out returns 0 with nothing
// written.
int OGeneric::vBuildTiSensors(char* out) {
  if (!out) return 0;
  char text[20];
  memset(text, '0', 19);
  text[19] = 0;
  text[1] = g_iTerminalMode == 5 ? '1' : '0';
  text[2] = cGetHeatSeismicState();
  text[3] = m_tSiu.iSafeDoor == 2 ? '1' : '0';
  text[4] = cGetIndicator2State();
  text[5] = cGetCabinetDoorState();
  vFillTamperSensors(text);
  // Positions 0, 7 and 18 are set to '0' after vFillTamperSensors, so anything it wrote there is
  // replaced.
  text[0] = text[7] = text[18] = '0';
  text[19] = 0;
  memcpy(out, text, 20);
  return 0;
}

int OGeneric::vWriteTiSensors(const char* text, int build) {
  // With build set, the freshly built text is written. Otherwise a copy of text cut to 19
  // characters is written, and with neither, the key becomes empty.
  char sensors[20] = {};
  if (build)
    vBuildTiSensors(sensors);
  else if (text)
    snprintf(sensors, sizeof sensors, "%s", text);
  WritePrivateProfileStringA("TiSensors", "TiSensorsStatus", sensors, g_oConfiguration.m_szDevicePath);
  // Host option 24 equal to 2 also passes the same 19 characters to vWriteTiIdentifiers.
  if (g_oConfiguration.m_aiHostOption[24] == 2) vWriteTiIdentifiers(sensors);
  return 0;
}

// The cash positions need the cash and coin devices' unit records of the
// host device information, which the cash subsystem keeps.
void OGeneric::vFillCashSensors(char*) { vNotAvailable("OGeneric::vFillCashSensors"); }
void OGeneric::vFillTamperSensors(char*) { vNotAvailable("OGeneric::vFillTamperSensors"); }
void OGeneric::vWriteTiIdentifiers(const char*) { vNotAvailable("OGeneric::vWriteTiIdentifiers"); }
