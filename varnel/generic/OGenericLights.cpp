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
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"

namespace {

// SIU guidance light of each light type; -1 none, -2 the lightbox indicator.
constexpr int kLightIndex[12] = {13, 0, 4, 2, -2, -1, 6, 1, 8, 11, 3, 7};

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

void vParseTime(const char* text, int32_t* hour, int32_t* minute) {
  char part[3] = {};
  memcpy(part, text, strnlen(text, 2));
  *hour = atoi(part);
  memset(part, 0, sizeof part);
  if (strlen(text) > 2) memcpy(part, text + 2, strnlen(text + 2, 2));
  *minute = atoi(part);
}

}  // namespace

int OGeneric::iSetLightStatus(int type, int state, tDevReturn* ret) {
  if (m_iSiuHardwareError) return 1;
  if (type < 0 || type > 11 || type == 5) return 0;
  return SetLightStatus(type, type, state, ret);
}

int OGeneric::SetLightStatus(int type, int type2, int state, tDevReturn* ret) {
  (void)ret;
  try {
    if (type < 0 || type > 11 || kLightIndex[type] == -1) return 1;
    const int value = iLightValue(iMapLightFlashState(state));
    if (kLightIndex[type] == -2) return CSiuLight::GetInstance().iRequestIndicator(1, value == 1 ? 1 : 2, 0);
    return CSiuLight::GetInstance().iRequestLight(kLightIndex[type], value, 0);
  } catch (...) {
    g_oTrace.vPrintError("Exception in OGeneric::SetLightStatus(%d, %d, %d,...).\n", type, type2, state);
    return 1;
  }
}

int OGeneric::iGetGuideLightFlashState() {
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

int OGeneric::vSetLightOnOffTime(const char* onText, const char* offText) {
  if (!onText || !offText) return 0;
  const char* ini = g_oConfiguration.m_szCommonConfigPath;
  WritePrivateProfileStringA("lightctrl", "lighton", onText, ini);
  WritePrivateProfileStringA("lightctrl", "lightoff", offText, ini);
  vParseTime(onText, &m_iLightOnHour, &m_iLightOnMinute);
  vParseTime(offText, &m_iLightOffHour, &m_iLightOffMinute);
  return 0;
}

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
  const bool offPeriod = off > on ? !(on <= now && now <= off) : (off <= now && now <= on);
  const bool wantOn = !(offPeriod || bIsLightOffMode());
  if (wantOn == (m_iLightBoxOn != 0)) return 0;
  tDevReturn ret[8] = {};
  if (iSetLightStatus(4, wantOn ? 1 : 0, ret) == 0) {
    m_iLightBoxOn = wantOn ? 1 : 0;
    return 0;
  }
  g_oError.vLogDevReturn(ret);
  m_iLightBoxOn = 0;
  return 1;
}

char OGeneric::cGetHeatSeismicState() {
  if (GetPrivateProfileIntA("CUSTOMIZE", "HeatSeismicSensor", 1, g_oConfiguration.m_szCommonConfigPath) == 0)
    return '0';
  return m_tSiu.aiSensor[4] == 2 || m_tSiu.aiSensor[3] == 2 ? '1' : '0';
}

char OGeneric::cGetIndicator2State() { return m_tSiu.aiIndicator[2] == 2 ? '1' : '0'; }

char OGeneric::cGetCabinetDoorState() { return m_tSiu.aiDoor[0] == 2 ? '1' : '0'; }
