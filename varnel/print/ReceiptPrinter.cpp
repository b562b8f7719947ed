/*
 * Wraps the consumer printer device m_oDev: most calls forward to it and trace a non-zero return
 * through iTraced. When picture mode is on, text goes to the DDC parser m_oParser, which draws it
 * into a canvas. A cut then prints that canvas through the parser instead of cutting on the
 * device. iPrintForm can set pictures aside while the host controls the cut and join them on the
 * next real print. Device events reach vOnDeviceEvent, which passes reported ones to the main
 * window. vCheckStatusAfterEvent turns a status read into a module status from 0 to 3 and journals
 * and reports its changes.
 */
#include "print/ReceiptPrinter.h"

#include <platform/path.h>
#include <windows.h>

#include <cstring>
#include <filesystem>

#include "Dscreen/IDScreen.h"
#include "Hardware/CRcptSiuManager.h"
#include "app/AppGlobals.h"
#include "app/OVarnel.h"
#include "base/LOGMODULE/TLog.h"
#include "base/ODDCCfg.h"
#include "base/OConfiguration.h"
#include "cash/OHostUMsgMgr.h"
#include "generic/OGeneric.h"
#include "ipc/CIPCService.h"
#include "print/RptrBmpMode/CTextImage.h"
#include "states/OInService.h"

namespace {

// These timeouts are in milliseconds: 30 minutes for a form print, 3 minutes for a status read and
// 5 minutes for the application's review of a form record.
constexpr int kFormTimeoutMs = 1800000;
constexpr int kStatusTimeoutMs = 180000;
constexpr DWORD kReviewTimeoutMs = 300000;
constexpr int kMsgFormReview = 3144;
constexpr int kMsgFormPrinted = 3158;
constexpr int kReceiptDeviceKey = 3;

int iCommonInt(const char* section, const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, g_oConfiguration.m_szCommonConfigPath));
}

// ret must have room for kDevReturnEntries entries.
void vClear(tDevReturn* ret) { memset(ret, 0, sizeof(tDevReturn) * kDevReturnEntries); }

// "<prefix>(%d/%d/%s)\n" from entry 0's logic and type codes and entry 1's short text.
void vJournalCodes(const char* prefix, const tDevReturn* ret) {
  const char* text = ret[1].acDevReturn;
  std::string fmt = std::string(prefix) + (*text ? "(%d/%d/%s)\n" : "(%d/%d/)\n");
  // A type code above 0 journals as an error, anything else as a warning. Logic 5, type 2 and an
  // empty short text give "<prefix>(5/2/)".
  if (ret[0].iType > 0) g_oGeneric.vJournalError(1, fmt.c_str(), ret[0].iLogicCode, ret[0].iType, text);
  else g_oGeneric.vJournalWarning(1, fmt.c_str(), ret[0].iLogicCode, ret[0].iType, text);
}

}  // namespace

// 576 by 676 is the size of the canvas that joins deferred pictures. The parser reads its settings
// from "RPrnTypePic" and prints back through this object.
ReceiptPrinter::ReceiptPrinter()
    : m_iPrintMode(0),
      m_iMediaWidth(576),
      m_iMediaHeight(676),
      m_iPrinted(0),
      m_iTextOffsetX(0),
      m_iModuleStatus(0),
      m_iPreModuleStatus(0),
      m_cLastStatus('0'),
      m_tLastEvent{0, 0, 0} {
  vClear(m_atLastRet);
  m_oParser.vConfigure("RPrnTypePic", this);
  m_oDev.vSetProcFun(vDeviceEventProc);
}

ReceiptPrinter::~ReceiptPrinter() = default;

// rc passes through unchanged, so tracing never alters a result. ret may be null.
int ReceiptPrinter::iTraced(const char* operation, int rc, const tDevReturn* ret) {
  if (rc != 0)
    g_oTrace.vPrint("ReceiptPrinter %s RETURN:[%d] , LogicCode:[%d], DESC:[%s]\n", operation, rc,
                    ret ? ret[0].iLogicCode : 0, ret ? ret[0].acDescription : "");
  return rc;
}

bool ReceiptPrinter::bPictureMode() const {
  // Read on each call, so the choice between parser and device follows the current configuration.
  return g_oConfiguration.bIsDDC() && ODDCCfg::GetInstance().iGetOptionIntDef("RPrnTypePic", "enable", "0") != 0;
}

int ReceiptPrinter::UnInit(tDevReturn* ret) { return iTraced("UnInit", m_oDev.UnInit(ret), ret); }
int ReceiptPrinter::iGetStatus(tDevReturn* ret) { return iTraced("iGetStatus", m_oDev.iGetStatus(ret), ret); }
int ReceiptPrinter::iTest(tDevReturn* ret) { return iTraced("iTest", m_oDev.iTest(ret), ret); }

int ReceiptPrinter::iInit(tDevReturn* ret) {
  m_iPrinted = 0;
  // The event procedure is registered again on the underlying printer before each init.
  m_oDev.pGetPtr()->SetProcFun(vDeviceEventProc);
  return iTraced("iInit", m_oDev.iInit(ret), ret);
}

int ReceiptPrinter::iPrintStr(unsigned mode, const char* text, tDevReturn* ret, uint8_t font, int flag) {
  m_iPrinted = 1;
  return iTraced("iPrintStr", m_oDev.iPrintStr(mode, text, ret, font, flag), ret);
}

int ReceiptPrinter::iPrintStrEx(unsigned mode, const char* text, tDevReturn* ret, uint8_t font) {
  m_iPrinted = 1;
  // In picture mode the text is only drawn. ret and the device are untouched, the parser's result
  // is dropped and 0 is returned.
  if (bPictureMode()) {
    m_oParser.iParseText(text, 0);
    return 0;
  }
  return iTraced("iPrintStrEx", m_oDev.iPrintStrEx(mode, text, ret, font), ret);
}

int ReceiptPrinter::iSetCommPara(tDevReturn* ret) { return iTraced("iSetCommPara", m_oDev.iSetCommPara(ret), ret); }
int ReceiptPrinter::iRetractReceipt(tDevReturn* ret) {
  return iTraced("iRetractReceipt", m_oDev.iRetractReceipt(ret), ret);
}

int ReceiptPrinter::iPrint(tPrintContent* lines, int count, tDevReturn* ret) {
  m_iPrinted = 1;
  return iTraced("iPrint", m_oDev.iPrint(lines, count, ret), ret);
}

int ReceiptPrinter::iBmpFilePrint(int x, int y, const char* path, tDevReturn* ret, int flag) {
  return iTraced("iBmpFilePrint", m_oDev.iBmpFilePrint(x, y, path, ret, flag), ret);
}

int ReceiptPrinter::bGetRetractBin() {
  tDevReturn none[kDevReturnEntries];
  vClear(none);
  // The device call takes no return array, so a cleared one goes to the trace.
  return iTraced("bGetRetractBin", m_oDev.bGetRetractBin(), none);
}

// In picture mode every cut kind prints the canvas in the same way, and ret stays untouched. Only
// iCut marks the receipt state. A failure is journaled with m_atLastRet, the codes that iPrintForm
// and iPrintFormDirect keep.
int ReceiptPrinter::iCutAs(const char* operation, int (OConsumerPrnDev::*cut)(tDevReturn*), tDevReturn* ret,
                           bool clearDeferred, bool setReceiptState) {
  // iCut and iCutRight drop any deferred pictures; the other two cut kinds keep them.
  if (clearDeferred) m_vecDeferred.clear();
  m_iPrinted = 0;
  if (!bPictureMode()) return iTraced(operation, (m_oDev.*cut)(ret), ret);
  if (setReceiptState) g_oGeneric.vSetReceiptState(1);
  const int rc = m_oParser.iPrintPicture();
  if (rc != 0) vJournalCodes("RECEIPT PRINTER | PRINT", m_atLastRet);
  return rc;
}

int ReceiptPrinter::iCut(tDevReturn* ret) { return iCutAs("iCut", &OConsumerPrnDev::iCut, ret, true, true); }
int ReceiptPrinter::iCutRight(tDevReturn* ret) {
  return iCutAs("iCutRight", &OConsumerPrnDev::iCutRight, ret, true, false);
}
int ReceiptPrinter::iCutAndRetract(tDevReturn* ret) {
  return iCutAs("iCutAndRetract", &OConsumerPrnDev::iCutAndRetract, ret, false, false);
}
int ReceiptPrinter::iCutBottom(tDevReturn* ret) {
  return iCutAs("iCutBottom", &OConsumerPrnDev::iCutBottom, ret, false, false);
}

std::string ReceiptPrinter::strPictureName() const {
  char name[MAX_PATH] = {0};
  GetPrivateProfileStringA("RPTR", "PictureName", "C:\\xfs\\Form\\RPTR\\content.bmp", name, sizeof name,
                           g_oConfiguration.m_szCommonConfigPath);
  return name;
}

int ReceiptPrinter::iPrintForm(const char* form, const char* media, int, int value1, int value2, int mediaControl,
                               int, int, int, int withoutCurrentPicture, int printNow) {
  m_iPrinted = 0;
  const std::string picture = strPictureName();
  // With ControlCutByHost at 1, media control 16 and printNow 0, the current picture is copied
  // aside and nothing prints. For "C:\xfs\Form\RPTR\content.bmp" with two pictures already
  // deferred, the copy is "content_3.bmp". The name is split at the first '.' in the whole path. A
  // path without a dot, or a failed copy, still returns 0 but defers nothing.
  if (iCommonInt("RPTR", "ControlCutByHost", 0) == 1 && printNow == 0 && mediaControl == 16) {
    const size_t dot = picture.find('.');
    if (dot == std::string::npos) return 0;
    char copy[MAX_PATH + 16];
    snprintf(copy, sizeof copy, "%s_%d%s", picture.substr(0, dot).c_str(), static_cast<int>(m_vecDeferred.size()) + 1,
             picture.c_str() + dot);
    std::error_code ec;
    std::filesystem::copy_file(platform::MapPath(picture), platform::MapPath(copy),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) m_vecDeferred.push_back(copy);
    return 0;
  }
  if (!m_vecDeferred.empty()) {
    // Deferred pictures are added to a new one-bit canvas of media size in the order they were set
    // aside. The current picture follows unless withoutCurrentPicture is 1 or combined receipt
    // printing is on. The result overwrites the current picture file.
    CTextImage joined;
    joined.iCreate(m_iMediaWidth, m_iMediaHeight, 1, 1, 0);
    for (const std::string& path : m_vecDeferred) joined.iAddPicture(path.c_str(), 0, 1);
    if (withoutCurrentPicture != 1 && !OInService::GetInstance().m_iCombinedReceiptPrint)
      joined.iAddPicture(picture.c_str(), 0, 1);
    joined.iSaveToFile(picture.c_str(), m_iTextOffsetX);
  }
  // Media control 0 is taken as 21.
  if (mediaControl == 0) mediaControl = 21;
  auto record = std::make_unique<tPrintFormRecord>();
  memset(record.get(), 0, sizeof(*record));
  snprintf(record->szFormName, sizeof record->szFormName, "%s", form ? form : "");
  snprintf(record->szMediaName, sizeof record->szMediaName, "%s", media ? media : "");
  record->wValue1 = static_cast<uint16_t>(value1);
  record->wValue2 = static_cast<uint16_t>(value2);
  record->iMediaControl = mediaControl;
  // The application may change the record during review, which can take up to the review timeout.
  g_oGeneric.iReviewRecordWithApp(kMsgFormReview, record.get(), sizeof(*record), kReviewTimeoutMs);
  // The reviewed texts come from outside: keep each within its field.
  record->szFormName[sizeof record->szFormName - 1] = 0;
  record->szMediaName[sizeof record->szMediaName - 1] = 0;
  record->szFields[sizeof record->szFields - 1] = 0;
  vClear(m_atLastRet);
  const int rc = m_oDev.PrintForm(m_atLastRet, record->szFormName, record->szMediaName, record->szFields,
                                  kFormTimeoutMs, record->wValue1, record->wValue2, record->iMediaControl, 1, 0, 1);
  iTraced("iPrintForm", rc, m_atLastRet);
  // The printed message goes out whatever PrintForm returned. The deferred list is then emptied
  // after every real print attempt.
  g_oGeneric.iSendCommonIPCString(IPC_PIPE_NAME_KIB_APP_FOR_VARNEL, kMsgFormPrinted, "");
  m_vecDeferred.clear();
  return rc;
}

// Goes straight to the device, with no deferral, review, trace or message. Only the last return
// codes are kept.
int ReceiptPrinter::iPrintFormDirect(const char* form, const char* media, const char* fields, int value1, int value2,
                                     int mediaControl, int a, int b, int c) {
  m_iPrinted = 0;
  vClear(m_atLastRet);
  return m_oDev.PrintForm(m_atLastRet, form, media, fields, kFormTimeoutMs, value1, value2, mediaControl, a, b, c);
}

void ReceiptPrinter::vOnDeviceEvent(int eventCode, void*, int) {
  // Events 101 to 120 are broadcast to the receipt listeners, except 108, 111 and 112.
  if (eventCode >= 101 && eventCode <= 120 && eventCode != 108 && eventCode != 111 && eventCode != 112)
    g_oGeneric.vBroadcastDeviceEventNoData(eventCode, g_oIPCReceipt.m_vecListeners);
  tPrinterEventRecord record{0, 0, eventCode};
  // Events 101 to 107 and 115 are reported, with 104 as kind 1 and 115 as kind 2. Event 114 only
  // marks the SIU manager done.
  switch (eventCode) {
    case 101: case 102: case 103: case 105: case 106: case 107: record.iReport = 1; break;
    case 104: record.iReport = 1; record.iKind = 1; break;
    case 115: record.iReport = 1; record.iKind = 2; break;
    case 114: CRcptSiuManager::GetInstance()->vSetDone(); break;
    default: break;
  }
  // Every event is kept as the last one, whether reported or not.
  m_tLastEvent = record;
  if (!record.iReport) return;
  COPYDATASTRUCT data;
  data.dwData = 1001;
  data.cbData = sizeof(record);
  data.lpData = &record;
  // SendMessageA waits for the main window to handle the message, so the record on this stack
  // frame stays valid meanwhile. Without a main window, nothing is sent.
  if (g_hMainWnd) SendMessageA(g_hMainWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

void ReceiptPrinter::vCheckStatusAfterEvent(const tPrinterEventRecord& record) {
  tDevReturn ret[kDevReturnEntries];
  vClear(ret);
  _ptr_status status;
  memset(&status, 0, sizeof status);
  // A read that returns no status leaves everything as it was. An all-normal read returns early
  // only when the module status is already 0; otherwise it goes on and resets it to 0.
  if (m_oDev.pGetPtr()->GetStatus(ret, &status, kStatusTimeoutMs, 1) == PTR_ERR_NO_STATUS) return;
  // Nothing to classify when every field read is normal (the receipt paper among them).
  if (status.fwDevice == 0 && status.fwMedia == 0 && status.fwPaper[0] == 0 && status.fwToner == 0 &&
      status.fwInk == 0 && status.fwLamp == 0 && status.usMediaOnStacker == 0 && m_iModuleStatus == 0)
    return;
  // A device fault or event 102 gives 3. Otherwise paper state 1 gives 1 only while
  // SendReceiptPaperLowStatus is 1 (its default), and keeps the previous status when it is 0.
  // Paper state 2 gives 2 and any other value gives 0.
  if (status.fwDevice != 0 || record.iEvent == 102) {
    m_iModuleStatus = 3;
  } else {
    if (record.iReport) OInService::GetInstance().m_iReceiptReinitMark = 0;
    if (status.fwPaper[0] == 1) {
      if (iCommonInt("CUSTOMIZE", "SendReceiptPaperLowStatus", 1) == 1) m_iModuleStatus = 1;
    } else {
      m_iModuleStatus = status.fwPaper[0] == 2 ? 2 : 0;
    }
  }
  // A change is journaled only for a reported event outside power-up, offline and maintenance. The
  // previous status moves only then, so a change seen in those modes is journaled with a later
  // reported event.
  const int mode = g_iTerminalMode;
  if (mode != MODE_POWERUP && mode != MODE_OFFLINE && mode != MODE_MAINTENANCE && record.iReport &&
      m_iModuleStatus != m_iPreModuleStatus) {
    // Levels 2 and 3 journal as an error with the codes of this status read; 0 and 1 journal as
    // OK.
    if (m_iModuleStatus == 2 || m_iModuleStatus == 3) {
      g_oGeneric.vJournalMsg(1, "RECEIPT PRINTER MODULE STATUS ERROR!!!");
      g_oTrace.vPrint("RECEIPT PRINTER MODULE STATUS ERROR!!!");
      vJournalCodes("RECEIPT PRINTER | ", ret);
    } else {
      g_oGeneric.vJournalMsg(1, "RECEIPT PRINTER MODULE STATUS OK!!!");
      g_oTrace.vPrint("RECEIPT PRINTER MODULE STATUS OK!!!");
    }
    m_iPreModuleStatus = m_iModuleStatus;
  }
  if (record.iReport) {
    vReportEvent(&status, record.iKind);
    OHostUMsgMgr::oGetInstance()->vInsertMsg(kReceiptDeviceKey, 0, "");
  }
}

// The status is read again without tracing, and the journal line is chosen from the kind and
// codes. For kind 2, physical 1 means paper low, and physical 0 or 2 with logic 0 means normal or
// out. For kind 1 with a device fault, the codes are shown. Anything else journals the raw codes.
void ReceiptPrinter::vReportEvent(const _ptr_status* status, int kind) {
  tDevReturn ret[kDevReturnEntries];
  vClear(ret);
  iGetStatusNoTrace(ret);
  const char* name = "RECEIPT PRINTER";
  const char* what = "EVENT REPORT";
  if (kind == 2 && ret[0].iPhyCode == 1) g_oGeneric.vJournalError(1, "%s|%s PAPER LOW", name, what);
  else if (kind == 2 && ret[0].iPhyCode == 0 && ret[0].iLogicCode == 0)
    g_oGeneric.vJournalError(1, "%s|%s PAPER NORMAL", name, what);
  else if (kind == 2 && ret[0].iPhyCode == 2 && ret[0].iLogicCode == 0)
    g_oGeneric.vJournalError(1, "%s|%s PAPER OUT", name, what);
  else if (kind == 1 && status && status->fwDevice != 0)
    g_oGeneric.vJournalError(1, "%s | %s STATUS CHANGE (%d/%d/)", name, what, ret[0].iLogicCode, ret[0].iType);
  else if (kind == 1 && status)
    g_oGeneric.vJournalError(1, "%s | %s STATUS CHANGE OK", name, what);
  else
    vJournalCodes("RECEIPT PRINTER | EVENT REPORT", ret);
  const int mode = g_iTerminalMode;
  // The screen is updated in every mode but maintenance and power-up, offline included.
  if (mode != MODE_MAINTENANCE && mode != MODE_POWERUP) {
    IDScreen* screen = ODScreen::oGetInstance();
    screen->vSetDevStatus(4, ret[0].iLogicCode, ret);
    screen->vSendSystemInfo(1);
  }
}

void ReceiptPrinter::vNotifyDevStatusChange(char deviceId, char status) {
  // Only a change from the last status goes on, whatever the device id. A first call with '0' is
  // dropped, since '0' is the start value.
  if (status == m_cLastStatus) return;
  m_cLastStatus = status;
  try {
    g_oGeneric.bUpdateDevFitnessToFile(deviceId, status, nullptr, nullptr, 0);
    g_oGeneric.iSendDeviceFaultMsg("Protocol Window", deviceId, status);
  } catch (...) {
    g_oGeneric.vJournalError(1, "ReceiptPrinter::ReceiptPrinter EXCEPTION");
  }
}

void ReceiptPrinter::vNotifyDevStatus(char deviceId, char status) {
  g_oGeneric.bUpdateDevFitnessToFile(deviceId, status, nullptr, nullptr, 0);
  // The status file gets the given status, while the fault message always carries '1'.
  g_oGeneric.iSendDeviceFaultMsg("Protocol Window", deviceId, '1');
}
