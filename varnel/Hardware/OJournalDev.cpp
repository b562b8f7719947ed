/*
 * Wraps the library journal printer: most calls forward one to one, and iPrintText sends text to
 * the DDC picture parser when that option is on. Device events reach vHandleDevEvent through
 * JournalDevEventProc and g_pJournalDev, which drops them while null; the constructor,
 * iShutdownDev and vSetProcFun always register that procedure. Each event is broadcast, and the
 * status read is turned into a paper state and the fault flag. Changes go to the host, and
 * vReportEvent logs the event and updates the rear screen.
 */
#include "Hardware/OJournalDev.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "Dscreen/IDScreen.h"
#include "app/AppGlobals.h"
#include "base/ODDCCfg.h"
#include "base/OConfiguration.h"
#include "cash/OHostUMsgMgr.h"
#include "generic/OGeneric.h"
#include "ipc/CIPCService.h"
#include "states/OInService.h"

OJournalDev* g_pJournalDev = nullptr;
uint8_t g_bJournalPrinterFault = 0;

namespace {

constexpr int kStatusTimeoutMs = 180000;
constexpr int kJournalDeviceKey = 2;

void vClear(tDevReturn* ret) { memset(ret, 0, sizeof(tDevReturn) * kDevReturnEntries); }

}  // namespace

void JournalDevEventProc(int event, void*, int) {
  if (g_pJournalDev) g_pJournalDev->vHandleDevEvent(event);
}

// Both states start at 0, so the first non-normal paper state counts as a change.
OJournalDev::OJournalDev() : m_iPaperState(0), m_iReportedState(0) {
  m_oPicJournal.vConfigure("JPrnTypePic", this);
  m_oJournal.vSetProcFun(JournalDevEventProc);
}

OJournalDev::~OJournalDev() = default;

int OJournalDev::iShutdownDev(int value) {
  m_oJournal.vSetProcFun(JournalDevEventProc);
  return m_oJournal.iShutdown(value);
}

int OJournalDev::iDevCall1(int value) { return m_oJournal.iDevCall1(value); }
int OJournalDev::iGetStatus(tDevReturn* ret) { return m_oJournal.iGetStatus(ret); }
int OJournalDev::iInit(tDevReturn* ret) { return m_oJournal.iInit(ret); }
int OJournalDev::iGetVersion(char* text) { return m_oJournal.iGetVersion(text); }
int OJournalDev::iGetDevVersion(char* text) { return m_oJournal.iGetDevVersion(text); }
int OJournalDev::iChangeLines(int lines, tDevReturn* ret) { return m_oJournal.iChangeLines(lines, ret); }
int OJournalDev::iPrintStr(int mode, const char* text, tDevReturn* ret) { return m_oJournal.iPrintStr(mode, text, ret); }
int OJournalDev::iCloseDev(int flag) { return m_oJournal.iCloseDev(flag); }
// The passed procedure is ignored; JournalDevEventProc is always registered.
void OJournalDev::vSetProcFun(PtrEventProc) { m_oJournal.vSetProcFun(JournalDevEventProc); }
int OJournalDev::iResumeJournal(int flag) { return m_oJournal.ResumeJournal(flag); }
int OJournalDev::iSaveJournal(int flag) { return m_oJournal.SaveJournal(flag); }

int OJournalDev::iPrintJournalForm(const char* form, const char* media) {
  tDevReturn ret[kDevReturnEntries];
  vClear(ret);
  return m_oJournal.PrintForm(ret, form, media, nullptr, kStatusTimeoutMs, 0, 0, 21, 1, 0, 1);
}

// With picture mode off the text prints as it is. Otherwise one trailing newline is dropped
// ("A\n\n" becomes "A\n"), the shared parser runs under m_csPic and ret is left unfilled. Null
// text returns 0.
int OJournalDev::iPrintText(int mode, const char* text, tDevReturn* ret) {
  if (ODDCCfg::GetInstance().iGetOptionIntDef("JPrnTypePic", "enable", "0") == 0)
    return m_oJournal.iPrintStr(mode, text, ret);
  if (!text) return 0;
  std::lock_guard<std::mutex> lock(m_csPic);
  std::string t = text;
  if (!t.empty() && t.back() == '\n') t.pop_back();
  m_oPicJournal.iParseText(t.c_str(), 0);
  m_oPicJournal.iPrintPicture();
  return 0;
}

void OJournalDev::vSendStatus(char status) {
  g_oGeneric.bUpdateDevFitnessToFile('H', status, nullptr, nullptr, 0);
  g_oGeneric.iSendDeviceFaultMsg("Protocol Window", 'H', status);
}

void OJournalDev::vHandleDevEvent(int event) {
  g_oGeneric.vBroadcastDeviceEventNoData(event, g_oIPCJournal.m_vecListeners);
  bool report = true;
  int kind = 0;
  switch (event) {
    // Events 101-103 and 105-107 report as kind 0, 104 as kind 1 and 115 as kind 2; other events
    // only update the state and the fault flag.
    case 101: case 102: case 103: case 105: case 106: case 107: break;
    case 104: kind = 1; break;
    case 115: kind = 2; break;
    default: report = false;
  }
  tDevReturn ret[kDevReturnEntries];
  vClear(ret);
  _ptr_status status;
  memset(&status, 0, sizeof status);
  m_oJournal.GetStatus(ret, &status, kStatusTimeoutMs, 0);
  // State 3 when the device is not online. Otherwise paper value 1 means low, 2 means out and any
  // other value normal; states 2 and 3 set the fault flag.
  if (status.fwDevice != 0) {
    m_iPaperState = 3;
  } else {
    if (report) OInService::GetInstance().m_iJournalFault = 0;
    m_iPaperState = status.fwPaper[0] == 1 ? 1 : status.fwPaper[0] == 2 ? 2 : 0;
  }
  const char character = m_iPaperState >= 2 ? '1' : '0';
  g_bJournalPrinterFault = character == '1' ? 1 : 0;
  if (!report) return;
  const int mode = g_iTerminalMode;
  // Host status goes out only outside maintenance, power-up and offline, and only when the state
  // differs from the last one reported. When bIsHLX holds, a fault sends '1' and then '6' a second
  // later, and '0' goes out on return to normal or to paper low. The reported state is updated
  // either way.
  if (mode != MODE_MAINTENANCE && mode != MODE_POWERUP && mode != MODE_OFFLINE && m_iPaperState != m_iReportedState) {
    if (g_oConfiguration.bIsHLX()) {
      if (character == '1') {
        vSendStatus('1');
        Sleep(1000);
        vSendStatus('6');
      }
      if (m_iReportedState != 0 && m_iPaperState == 0) vSendStatus('0');
      else if (character == '0' && m_iPaperState == 1) vSendStatus('0');
    }
    m_iReportedState = m_iPaperState;
  }
  vReportEvent(&status, kind);
  OHostUMsgMgr::oGetInstance()->vInsertMsg(kJournalDeviceKey, 0, "");
}

// Logs from a fresh status read, not from the passed status. For kind 2, a physical code of 1 is
// paper low, and 0 or 2 with logic code 0 is normal or out. Other cases log an error when the type
// is at least 1 and a warning otherwise, leaving out an empty description.
void OJournalDev::vReportEvent(const _ptr_status* status, int kind) {
  tDevReturn ret[kDevReturnEntries];
  vClear(ret);
  iGetStatus(ret);
  const int code1 = ret[0].iLogicCode, code2 = ret[0].iPhyCode, type = ret[0].iType;
  const char* text = ret[0].acDescription;
  const char* name = "JOURNAL PRINTER";
  const char* what = "EVENT REPORT";
  if (kind == 2 && code2 == 1) g_oGeneric.vJournalError(1, "%s|%s PAPER LOW", name, what);
  else if (kind == 2 && code2 == 0 && code1 == 0) g_oGeneric.vJournalError(1, "%s|%s PAPER NORMAL", name, what);
  else if (kind == 2 && code2 == 2 && code1 == 0) g_oGeneric.vJournalError(1, "%s|%s PAPER OUT", name, what);
  else if (kind == 1 && status && status->fwDevice != 0)
    g_oGeneric.vJournalError(1, "%s | %s STATUS CHANGE (%d/%d/)", name, what, code1, type);
  else if (kind == 1 && status) g_oGeneric.vJournalError(1, "%s | %s STATUS CHANGE OK", name, what);
  else if (type >= 1)
    g_oGeneric.vJournalError(1, *text ? "JOURNAL PRINTER | EVENT REPORT(%d/%d/%s)\n" : "JOURNAL PRINTER | EVENT REPORT(%d/%d/)\n",
                             code1, type, text);
  else
    g_oGeneric.vJournalWarning(1, *text ? "JOURNAL PRINTER | EVENT REPORT(%d/%d/%s)\n" : "JOURNAL PRINTER | EVENT REPORT(%d/%d/)\n",
                               code1, type, text);
  const int mode = g_iTerminalMode;
  if (mode != MODE_MAINTENANCE && mode != MODE_POWERUP) {
    IDScreen* screen = ODScreen::oGetInstance();
    screen->vSetDevStatus(3, code1, ret);
    screen->vSendSystemInfo(1);
  }
}
