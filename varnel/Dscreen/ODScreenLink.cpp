/*
 * Links Varnel to the rear-screen library through one lazily created instance. That instance holds
 * the library object, the device table, two command XML buffers and a queue that a detached thread
 * sends in order, pausing after each item. dwInit must run first: it configures the library, ends
 * screen programs left from an earlier run, marks the fitted devices and registers the key and
 * command callbacks. Each message is built by resetting a form, setting attributes and inserting a
 * body, then queued. vDoMaintenance lets the queue drain before the library takes the screen.
 */
#include "Dscreen/ODScreenLink.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "Dscreen/CommandXml.h"
#include "Dscreen/IDScreen.h"
#include "app/AppGlobals.h"
#include "app/OVarnel.h"
#include "aux/CImageQueryLocal.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "maint/OMaintenance.h"
#include "screen/OScreen.h"
#include "states/OKey.h"

// This buffer is shared with the library through vSetProcFunc. Its first four bytes are read as
// the result after registration and after maintenance, and bIsDialogYes reads its param1
// attribute.
char g_szDScreenCmdBuf[OMScreenImp::kBufferSize];
// Set once the callbacks are registered, so later dwInit calls do not register them again.
int32_t g_bDScreenProcSet = 0;

namespace {

// Names of the pages, in GB2312.
constexpr const char* kNameTextInfo = "\xCE\xC4\xB1\xBE\xD0\xC5\xCF\xA2";
constexpr const char* kNameSystemInfo = "\xCF\xB5\xCA\xFD\xD0\xC5\xCF\xA2";
constexpr int kDevInfoPauseMs = 150;
constexpr int kStatusPauseMs = 600;

// Deletes the folder with its files (read-only ones too) and subfolders.
void vDeleteFolder(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = folder + "\\" + name;
      // Clearing the attributes first lets DeleteFileA and RemoveDirectoryA remove read-only
      // entries.
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      // Subfolders are emptied recursively before their own RemoveDirectoryA, which only removes
      // empty folders.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        vDeleteFolder(path);
      else
        DeleteFileA(path.c_str());
    } while (FindNextFileA(find, &found));
    FindClose(find);
  }
  RemoveDirectoryA(folder.c_str());
}

}  // namespace

char cOnScreenGetKey() {
  // The encrypting PIN pad is the key device: the supervisor's key reading.
  if (g_oConfiguration.m_iKeyboardType == 2) return OMaintenance::GetInstance().cGetMaintKey(-1, 2);
  // The library sees 13 (carriage return) for '!' and 27 (escape) for '%' or '?'; every other key
  // passes through unchanged.
  const char key = OKey::cUserGetKey(180, 0, "0123456789ABCDFGHI!%.", 0);
  if (key == '!') return 13;
  if (key == '%' || key == '?') return 27;
  return key;
}

// Commands from the library go to whichever screen object oGetInstance picked.
void vOnScreenCommand(int command) { ODScreen::oGetInstance()->vProcessCommand(command); }

ODScreenLink& ODScreenLink::GetInstance() {
  // The instance is never destroyed, so the detached sender's this stays valid for the whole
  // process.
  static ODScreenLink* link = new ODScreenLink();
  return *link;
}

ODScreenLink::ODScreenLink() {
  // Both buffers start as the reset form, so the dialog copy between them never handles an empty
  // text.
  ResetCommandXml(m_strRetXml);
  ResetCommandXml(m_strDlgXml);
  m_sender = std::thread([this] { vSendLoop(); });
  m_sender.detach();
}

void ODScreenLink::vSendLoop() {
  // The mutex is held except while sending. This lets vPush enqueue during a send and its pause.
  std::unique_lock<std::mutex> lock(m_mtxPush);
  for (;;) {
    m_cvPush.wait(lock, [this] { return !m_queue.empty(); });
    std::pair<std::string, int> push = std::move(m_queue.front());
    m_queue.pop_front();
    // The flag is set before unlocking so that bWaitPushed does not treat the empty queue as
    // finished while a text is still in flight.
    m_bSending = true;
    lock.unlock();
    m_oScreenImp.vStatusUpdate(push.first.c_str());
    if (push.second > 0) Sleep(static_cast<DWORD>(push.second));
    lock.lock();
    m_bSending = false;
    // Wakes bWaitPushed, whose predicate is checked again after each send.
    m_cvPush.notify_all();
  }
}

void ODScreenLink::vPush(const std::string& xml, int pauseMs) {
  std::lock_guard<std::mutex> lock(m_mtxPush);
  m_queue.emplace_back(xml, pauseMs);
  m_cvPush.notify_all();
}

// True once the queue is empty and nothing is in flight; false if waitMs runs out first.
bool ODScreenLink::bWaitPushed(int waitMs) {
  std::unique_lock<std::mutex> lock(m_mtxPush);
  return m_cvPush.wait_for(lock, std::chrono::milliseconds(waitMs),
                           [this] { return m_queue.empty() && !m_bSending; });
}

uint32_t ODScreenLink::dwInit() {
  const OConfiguration& cfg = g_oConfiguration;
  // An empty language falls back to "000", and only "000" counts as the default language for
  // ConfigXml and vInit.
  const char* language = cfg.Language[0] ? cfg.Language : "000";
  const bool defaultLanguage = std::strcmp(language, "000") == 0;
  char path[1024];
  if (cfg.m_iTextTerminal)
    std::snprintf(path, sizeof path, "%s\\xmlconfig\\DoubleScr.xml", cfg.strInstallRoot().c_str());
  else
    std::snprintf(path, sizeof path, "%s\\Solvane\\HTML\\xml\\%s\\DoubleScr.xml", cfg.strInstallRoot().c_str(),
                  language);
  m_oScreenImp.ConfigXml(path, defaultLanguage ? 1 : 0);

  // The screen programs of an earlier run leave the rear screen; a moment
  // for them to go, only when one was running.
  bool ended = false;
  // The kill comes before the || so that every name is tried; with ended first, the first success
  // would skip the remaining kills.
  for (const char* name : {"Quillo", "ZEPTwinScreen", "Solvane"}) ended = bKillProcessByName(name) || ended;
  if (cfg.m_iTextTerminal) ended = bKillProcessByName("Terminal") || ended;
  if (ended) Sleep(1000);

  // One entry per device row, in row order; a non-zero configuration value marks the row enabled,
  // and rows left out of the list stay zero and disabled.
  const int32_t fitted[OHardwareInfo::kRows] = {
      cfg.m_iCashDispenser, cfg.m_iCardReaderType, cfg.m_iKeyboardType, cfg.m_iJournalPrinterType,
      cfg.m_iReceiptPrinterType, cfg.m_iEnvelope, cfg.m_iCashIn, cfg.m_iCoinDispenser,
      0,  // no single-item deposit device in this terminal's configuration
      cfg.m_iBarcode, cfg.m_iContactless,
      0,  // the safe deposit row is never shown
      cfg.m_iFingerprint, cfg.m_iCoinDeposit, cfg.m_iChequeType};
  for (int row = 0; row < OHardwareInfo::kRows; ++row) m_oHardInfo.vSetEnabled(row, fitted[row] != 0);

  uint32_t result = 0;
  if (!g_bDScreenProcSet) {
    m_oScreenImp.vSetProcFunc(cOnScreenGetKey, vOnScreenCommand, g_szDScreenCmdBuf);
    // Only the first call registers the callbacks and reads a result; later calls return 0.
    std::memcpy(&result, g_szDScreenCmdBuf, sizeof result);
    g_bDScreenProcSet = 1;
  }
  vLoadHopperLimits();
  g_oTrace.vPrint("Enter m_oHardInfo.vInit()\n");
  m_oHardInfo.vInit(m_oScreenImp, defaultLanguage);
  g_oTrace.vPrint("Exit m_oHardInfo.vInit()\n");
  return result;
}

void ODScreenLink::vLoadHopperLimits() {
  const char* xfs = g_oConfiguration.m_szXFSConfigPath;
  // HopperMinCount1 to HopperMinCount8 and MinControl come from the CDM section of the XFS
  // configuration file, with 0 when a key is missing.
  for (int i = 0; i < 8; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "HopperMinCount%d", i + 1);
    m_aiHopperMinCount[i] = static_cast<int32_t>(GetPrivateProfileIntA("CDM", key, 0, xfs));
  }
  m_iMinControl = static_cast<int32_t>(GetPrivateProfileIntA("CDM", "MinControl", 0, xfs));
}

int ODScreenLink::vDoMaintenance(int passwordTimeout) {
  // The start and status pages go first: the library owns the screen from here.
  bWaitPushed(10000);
  ImageQuery::CImageQueryLocal::Start();
  vDeleteFolder("c:\\OCRImages");
  m_oScreenImp.vDoMaintenance(passwordTimeout);
  int32_t result = 0;
  // The library leaves its answer in the shared buffer's first four bytes.
  std::memcpy(&result, g_szDScreenCmdBuf, sizeof result);
  ImageQuery::CImageQueryLocal::Stop();
  return result;
}

void ODScreenLink::vSetDevStatus(int row, int code, const tDevReturn* ret) { m_oHardInfo.vSetDevResult(row, code, ret); }

// Records the result for every row but sends only enabled rows; vSetDevStatus records without
// sending.
void ODScreenLink::vUpdateDevStatus(int row, int code, const tDevReturn* ret) {
  vSetDevStatus(row, code, ret);
  tDevRow info;
  if (m_oHardInfo.bGetRow(row, &info) && info.bEnabled) vSendDevInfo(row);
}

void ODScreenLink::vSendDevInfo(int row) {
  tDevRow info;
  if (!m_oHardInfo.bGetRow(row, &info)) return;
  char body[256];
  ResetCommandXml(m_strRetXml);
  SetXmlAttribute(m_strRetXml, "screenType", "Start");
  SetXmlAttribute(m_strRetXml, "cmd", "D10003");
  // Each row has its own sid: row 3 gives sid 53.
  SetXmlAttributeInt(m_strRetXml, "sid", row + 50);
  SetXmlAttribute(m_strRetXml, "name", kNameTextInfo);
  SetXmlAttribute(m_strRetXml, "retCode", "0");
  SetXmlAttribute(m_strRetXml, "retContext", info.szName);
  std::snprintf(body, sizeof body, "<Info  content=\"%s\"></Info>", info.szName);
  InsertCommandBody(m_strRetXml, body);
  vPush(m_strRetXml, kDevInfoPauseMs);

  ResetCommandXml(m_strRetXml);
  int32_t atByte4 = 0;
  // Reads the int32 at byte offset 4 of the first record. Example: iCode 5, physical code 12 and 0
  // there give ErrCode="(5|12)" type="0", and 1 there gives type="1".
  std::memcpy(&atByte4, reinterpret_cast<const char*>(&info.aRet[0]) + 4, sizeof atByte4);
  if (atByte4 == 1 || info.iCode != 0)
    std::snprintf(body, sizeof body, "<Info  ErrCode=\"(%d|%d)\" type=\"%d\"></Info>", info.iCode, info.aRet[0].iPhyCode,
                  atByte4 == 1 ? 1 : 0);
  else
    std::snprintf(body, sizeof body, "<Info  ErrCode=\"%d\" type=\"%d\"></Info>", 0, 0);
  InsertCommandBody(m_strRetXml, body);
  SetXmlAttribute(m_strRetXml, "screenType", "Start");
  SetXmlAttribute(m_strRetXml, "cmd", "D10003");
  SetXmlAttribute(m_strRetXml, "sid", "");
  SetXmlAttribute(m_strRetXml, "name", "info");
  SetXmlAttribute(m_strRetXml, "retCode", info.iCode == 0 ? "1" : "0");
  SetXmlAttribute(m_strRetXml, "retContext", info.iCode == 0 ? "ok" : "error");
  vPush(m_strRetXml, kDevInfoPauseMs);
}

// The mutex keeps status builds from overlapping; nothing is sent during power-up or maintenance.
void ODScreenLink::vSendSystemInfo(int wait) {
  std::lock_guard<std::mutex> lock(m_oStatusMutex);
  if (g_iTerminalMode == MODE_POWERUP || g_iTerminalMode == MODE_MAINTENANCE) return;
  std::string xml;
  InitCommandXml(xml, 1);
  SetXmlAttribute(xml, "screenType", "Normal");
  SetXmlAttribute(xml, "cmd", "D0001");
  SetXmlAttribute(xml, "sid", "");
  SetXmlAttribute(xml, "name", kNameSystemInfo);
  InsertCommandBody(xml, pszBuildStatusBody());
  vPush(xml, wait ? kStatusPauseMs : 0);
}

// In service with requested mode 6 reports 4, the same as mode 6; unknown modes report 2, like out
// of service.
int ODScreenLink::iGetNetState(int) {
  switch (g_iTerminalMode) {
    case MODE_OUTOFSERVICE: return 2;
    case MODE_INSERVICE: return g_iRequestedMode == 6 ? 4 : 1;
    case MODE_OFFLINE: return 0;
    case MODE_MAINTENANCE: return 3;
    case 6: return 4;
    case 7: return 5;
    case 8: return 6;
    default: return 2;
  }
}

void ODScreenLink::vLockFrontScreen(bool lock) {
  // When DisableCursorInRearSettlement is non-zero, the front display is neither locked nor
  // unlocked.
  if (g_oConfiguration.DisableCursorInRearSettlement != 0) return;
  if (lock)
    OScreen::GetInstance().vLockDisplay();
  else
    OScreen::GetInstance().vUnlockDisplay();
}

void ODScreenLink::vSendLockFlash(const char* cmd, const char* retContext, int sid, const char* retCode,
                                  const char* screenType) {
  std::string xml;
  InitCommandXml(xml, 1);
  SetXmlAttribute(xml, "screenType", screenType);
  SetXmlAttribute(xml, "cmd", cmd);
  SetXmlAttribute(xml, "retCode", retCode);
  SetXmlAttribute(xml, "retContext", retContext);
  SetXmlAttributeInt(xml, "sid", sid);
  SetXmlAttribute(xml, "name", "lock flash");
  vPush(xml, 0);
  // The front screen is locked once the text is queued, not once it has been sent.
  vLockFrontScreen(true);
}

void ODScreenLink::vSendUnlockFlash(const char* cmd, const char* retContext, int sid) {
  std::string xml;
  InitCommandXml(xml, 1);
  SetXmlAttribute(xml, "screenType", "Maintenance");
  SetXmlAttribute(xml, "cmd", cmd);
  SetXmlAttributeInt(xml, "sid", sid);
  SetXmlAttribute(xml, "name", "unlock flash");
  SetXmlAttribute(xml, "retCode", "104");
  SetXmlAttribute(xml, "retContext", retContext);
  vPush(xml, 0);
  vLockFrontScreen(false);
}

void ODScreenLink::vSendUnlockFlashSuccess(const char* cmd) { vSendUnlockFlash(cmd, "Success", 1); }

void ODScreenLink::vShowDialog(const char* cmd, const char* text, int, DialogProc proc, const char* retCode, int sid) {
  // The current text is saved, and the dialog form keeps that text's body and any other
  // attributes.
  m_strDlgXml = m_strRetXml;
  SetXmlAttribute(m_strRetXml, "screenType", "Maintenance");
  SetXmlAttributeInt(m_strRetXml, "sid", sid);
  SetXmlAttribute(m_strRetXml, "name", "Dialog flash");
  SetXmlAttribute(m_strRetXml, "cmd", cmd);
  SetXmlAttribute(m_strRetXml, "retCode", retCode);
  SetXmlAttribute(m_strRetXml, "retContext", text);
  m_pfnDlgProc = proc;
}

void ODScreenLink::vProcFlashType2() {
  // Restores the text from before the dialog, then runs the stored procedure if one is set.
  m_strRetXml = m_strDlgXml;
  if (m_pfnDlgProc) m_pfnDlgProc();
}

bool ODScreenLink::bIsDialogYes() {
  std::string param1;
  // strnlen keeps the read inside the buffer; a missing param1 or any other value gives false.
  OXStr(std::string(g_szDScreenCmdBuf, strnlen(g_szDScreenCmdBuf, sizeof g_szDScreenCmdBuf)))
      .GetAttribute("param1", &param1);
  g_oTrace.vPrint("DLG Press: %s\n", param1.c_str());
  return param1 == "FUNCTION_YES";
}
