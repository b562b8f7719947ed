#include "print/StatementPrinter.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "ipc/CIPCService.h"
#include "print/RptrBmpMode/CTextImage.h"

StatementPrinter g_oStatementPrinter;

namespace {

constexpr int kTimeoutMs = 180000;
constexpr const char* kSection = "statementprinter";

void vClear(tDevReturn* ret) { memset(ret, 0, sizeof(tDevReturn) * kDevReturnEntries); }

int iSptr(const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA("SPTR", key, def, g_oConfiguration.m_szCommonConfigPath));
}

std::string strSptr(const char* key, const char* def, size_t max) {
  char value[MAX_PATH] = {0};
  GetPrivateProfileStringA("SPTR", key, def, value, sizeof value, g_oConfiguration.m_szCommonConfigPath);
  return std::string(value).substr(0, max);
}

void vWriteStatus(const char* key, const std::string& value) {
  WritePrivateProfileStringA(kSection, key, value.c_str(), g_oConfiguration.m_szDevicePath);
}

bool bQuietMode() {
  const int mode = g_iTerminalMode;
  return mode == MODE_MAINTENANCE || mode == MODE_POWERUP || mode == MODE_OFFLINE;
}

}  // namespace

StatementPrinter::StatementPrinter()
    : m_iModuleStatus(0), m_iPreModuleStatus(0), m_szServiceName{}, m_iResetDone(0), m_iPrintMode(0),
      m_szFormName{}, m_szMediaName{}, m_atLastRet{} {}

StatementPrinter::~StatementPrinter() = default;

I_PTR* StatementPrinter::pDevice() { return g_pStatementPrinter; }
bool StatementPrinter::bConfigured() { return g_oConfiguration.m_iStatementPrinter != 0; }

void StatementPrinter::vLoadConfig() {
  GetPrivateProfileStringA("SPTR", "ServiceName", "", m_szServiceName, sizeof m_szServiceName,
                           g_oConfiguration.m_szXFSConfigPath);
  if (!m_szServiceName[0]) snprintf(m_szServiceName, sizeof m_szServiceName, "%s", "SPTR");
  GetPrivateProfileStringA("SPTR", "FormName", "", m_szFormName, sizeof m_szFormName,
                           g_oConfiguration.m_szCommonConfigPath);
  GetPrivateProfileStringA("SPTR", "Medianame", "", m_szMediaName, sizeof m_szMediaName,
                           g_oConfiguration.m_szCommonConfigPath);
  m_iPrintMode = iSptr("PrintMode", 0);
}

int StatementPrinter::iOpen(tDevReturn* result) {
  I_PTR* dev = pDevice();
  if (!bConfigured() || !dev) return 0;
  dev->SetLogInfo("SPTR", 1, 0, 0, nullptr);
  const int version = g_oConfiguration.iGetXFSVersion("SPTR", g_oConfiguration.m_iXFSVersion);
  dev->ExecuteCMD(3, nullptr, version, nullptr, nullptr, 0);
  char logFolder[MAX_PATH] = {0};
  GetPrivateProfileStringA("LOG", "LogXFSPath", "", logFolder, sizeof logFolder, g_oConfiguration.m_szCommonConfigPath);
  dev->ExecuteCMD(2, logFolder, 0, nullptr, nullptr, 1);
  dev->InitXFS(g_oConfiguration.m_iXFSVersion, nullptr, 1, 0);
  const int rc = dev->OpenDevice(result, m_szServiceName, kTimeoutMs, 0, 1, nullptr);
  dev->SetProcFun(vOnDeviceEvent);
  return rc;
}

int StatementPrinter::iClose() {
  I_PTR* dev = pDevice();
  if (!dev) return -15;
  const int rc = dev->CloseDevice(nullptr, kTimeoutMs, 0);
  dev->UninitXFS(kTimeoutMs);
  return rc;
}

int StatementPrinter::iGetStatus(tDevReturn* result, _ptr_status* status) {
  I_PTR* dev = pDevice();
  if (!bConfigured() || !dev) return 0;
  _ptr_status local;
  memset(&local, 0, sizeof local);
  const int rc = dev->GetStatus(result, &local, kTimeoutMs, 0);
  if (result) {
    if (local.fwDevice != 0) result[0].iLogicCode = -14;
    if (local.fwDevice == 6) result[0].iLogicCode = 0;
    result[0].iPhyCode = local.fwPaper[0];
    if (local.fwPaper[0] == 2) result[0].iLogicCode = PTR_ERR_PAPER_OUT;
  }
  if (status) memcpy(status, &local, sizeof local);
  return rc;
}

int StatementPrinter::iUpdateDevStatus(char transStatus) {
  if (!bConfigured()) {
    vWriteStatus("transstatus", "2");
    return 0;
  }
  tDevReturn ret[kDevReturnEntries];
  vClear(ret);
  g_oStatementPrinter.iGetStatus(ret, nullptr);
  vWriteStatus("transstatus", std::string(1, transStatus));
  const int paper = ret[0].iPhyCode;
  char severity;
  if (ret[0].iLogicCode != 0) severity = paper == 1 ? '2' : '4';
  else severity = paper == 0 ? '0' : paper == 2 ? '4' : '2';
  vWriteStatus("ErrSeverity", std::string(1, severity));
  char diag[32];
  g_oGeneric.vDiagStatus(ret[0].iType, paper == 2 ? "0548000000" : paper == 1 ? "0042000000" : "00", diag,
                         sizeof diag);
  vWriteStatus("DiagStatus", diag);
  vWriteStatus("SupplyStatus", std::string(1, paper == 2 ? '3' : paper == 1 ? '2' : '1') + "1111");
  return 0;
}

void StatementPrinter::vReportStatusChange(char status) {
  if (m_iModuleStatus == m_iPreModuleStatus) return;
  m_iPreModuleStatus = m_iModuleStatus;
  if (g_oConfiguration.bIsDDC()) return;
  iUpdateDevStatus(status);
  g_oGeneric.iSendDeviceFaultMsg("Protocol Window", 'V', status);
}

void StatementPrinter::vJournalLine(const char* what, const tDevReturn* result) {
  const char* text = result[0].acDevReturn;
  std::string fmt = std::string("STATEMENT PRINTER | ") + what + (*text ? "(%d/%d/%s)\n" : "(%d/%d/)\n");
  if (result[0].iType > 0) g_oGeneric.vJournalError(1, fmt.c_str(), result[0].iLogicCode, result[0].iType, text);
  else g_oGeneric.vJournalWarning(1, fmt.c_str(), result[0].iLogicCode, result[0].iType, text);
}

int StatementPrinter::iCheckStatus() {
  I_PTR* dev = pDevice();
  if (!bConfigured() || !dev) return 0;
  tDevReturn ret[kDevReturnEntries];
  vClear(ret);
  _ptr_status status;
  memset(&status, 0, sizeof status);
  int rc = iGetStatus(ret, &status);
  if ((rc != 0 || status.fwDevice == 4) && m_iResetDone == 0) {
    const int reset = dev->Reset(ret, nullptr, kTimeoutMs, nullptr);
    if (reset != 0) {
      rc = reset;
    } else {
      memset(&status, 0, sizeof status);
      vClear(ret);
      rc = iGetStatus(ret, &status);
      if (rc != 0 || status.fwDevice == 4) m_iResetDone = 1;
    }
  }
  int result = 0;
  if (rc != 0 || status.fwDevice != 0) {
    m_iModuleStatus = 3;
    result = 2;
  } else if (status.fwPaper[0] == 1) {
    m_iModuleStatus = 1;
    result = 1;
  } else if (status.fwPaper[0] == 2) {
    m_iModuleStatus = 2;
    result = 2;
  } else {
    m_iModuleStatus = 0;
  }
  if (m_iModuleStatus != 0) vJournalLine("PRINT", ret);
  g_oTrace.vPrint("CHECK Statement Printer, CurStatus[%d], PreStatus[%d]\n", m_iModuleStatus, m_iPreModuleStatus);
  if (!bQuietMode() && m_iModuleStatus != m_iPreModuleStatus) {
    if (!g_oConfiguration.bIsDDC()) vReportStatusChange(m_iModuleStatus >= 2 ? '1' : '0');
    m_iPreModuleStatus = m_iModuleStatus;
  }
  return result;
}

int StatementPrinter::iPrintForm(const char* media, const char* form, uint32_t mediaControl, const char* fields, int,
                                 int offsetX, int offsetY, int resolution, int alignment, int paperSource) {
  I_PTR* dev = pDevice();
  if (!dev) return -15;
  _ptr_print_form request;
  memset(&request, 0, sizeof request);
  snprintf(request.szFormName, sizeof request.szFormName, "%s", form ? form : "");
  snprintf(request.szMediaName, sizeof request.szMediaName, "%s", media ? media : "");
  request.wAlignment = static_cast<uint16_t>(alignment);
  request.wOffsetX = static_cast<uint16_t>(offsetX);
  request.wOffsetY = static_cast<uint16_t>(offsetY);
  request.wResolution = static_cast<uint16_t>(resolution);
  request.dwMediaControl = mediaControl;
  request.lpszFields = fields;
  request.wPaperSource = static_cast<uint16_t>(paperSource);
  vClear(m_atLastRet);
  return dev->PrintForm(m_atLastRet, &request, kTimeoutMs, 1, 1, 1, 5000, 1, nullptr);
}

int StatementPrinter::iPrintRaw(const char* text) {
  I_PTR* dev = pDevice();
  if (!dev || !text) return -15;
  vClear(m_atLastRet);
  return dev->RawData(m_atLastRet, text, static_cast<int>(strlen(text)), 0, nullptr, 0, kTimeoutMs, 1, 1, nullptr);
}

int StatementPrinter::iBuildImage(tPrintContent* lines, int count) {
  tTextStyle style = tPictureStyle("SPTR", g_oConfiguration.m_szCommonConfigPath);
  const std::string picture = strSptr("PictureName", "C:\\xfs\\Form\\RPTR\\content.bmp", 259);
  CTextImage canvas;
  canvas.iCreate(iSptr("MediaWidth", 576), iSptr("MediaHeigth", 676), 1, 1, iSptr("MinMediaHeigth", 0));
  for (int i = 0; lines && i < count; ++i) {
    const tPrintContent& line = lines[i];
    if (!line.pszText) continue;
    if (strcasecmp(line.pszText, "\r\n") == 0) {
      canvas.iDrawText("\n", style);
      continue;
    }
    if (line.pszFaceName && *line.pszFaceName) vSetFaceName(style, line.pszFaceName);
    if (line.iFontHeight > 0) style.lf.lfHeight = line.iFontHeight;
    if (line.iFontWidth > 0) style.lf.lfWidth = line.iFontWidth;
    if (line.iFontWeight > 0) style.lf.lfWeight = line.iFontWeight;
    if (line.iMaxWidth > 0) style.nMaxWidth = line.iMaxWidth;
    if (line.iWordSpace >= 0) style.nWordSpace = line.iWordSpace;
    if (*line.pszText) canvas.iDrawText(line.pszText, style);
  }
  canvas.iSaveToFile(picture.c_str(), iSptr("TextOffsetX", 0));
  return 0;
}

int StatementPrinter::iPrint(tPrintContent* lines, int count, int cut) {
  I_PTR* dev = pDevice();
  if (!bConfigured() || !dev || !lines || !lines[0].pszText || !*lines[0].pszText) return 1;
  tDevReturn ret[kDevReturnEntries];
  vClear(ret);
  _ptr_status status;
  memset(&status, 0, sizeof status);
  int rc = iGetStatus(ret, &status);
  if (rc != 0 || status.fwDevice == 4) {
    vJournalLine("GET STATUS", ret);
    return rc;
  }
  if (m_iPrintMode == 2) {
    iBuildImage(lines, count);
    // Media control 21: eject, cut and flush; 16: flush only.
    rc = iPrintForm(m_szMediaName, m_szFormName, cut == 1 ? 21 : 16, nullptr, kTimeoutMs, 0, 0, 2, 0, 1);
    if (rc != 0) vJournalLine("PRINT", m_atLastRet);
    return rc;
  }
  std::string text;
  for (int i = 0; i < count && text.size() < 2047; ++i) {
    if (!lines[i].pszText) continue;
    text += strcasecmp(lines[i].pszText, "\r\n") == 0 ? "\n" : lines[i].pszText;
  }
  if (text.size() > 2047) text.resize(2047);
  rc = iPrintRaw(text.c_str());
  if (cut == 1) {
    vClear(m_atLastRet);
    rc = dev->ControlMedia(m_atLastRet, PTR_CTRL_EJECT | PTR_CTRL_CUT, kTimeoutMs, 1, 5000, 1, nullptr);
  }
  if (rc != 0) vJournalLine("PRINT", m_atLastRet);
  return rc;
}

int StatementPrinter::iGetRetractBins() {
  I_PTR* dev = pDevice();
  if (!dev) return 0;
  _ptr_caps caps;
  memset(&caps, 0, sizeof caps);
  return dev->GetCaps(&caps, kTimeoutMs, 0) == 0 ? caps.usRetractBins : 0;
}

void StatementPrinter::vOnDeviceEvent(int event, void* data, int length) {
  if ((event >= 101 && event <= 107) || event == 109 || event == 110 || (event >= 113 && event <= 120))
    g_oGeneric.vBroadcastDeviceEventNoData(event, g_oIPCStatement.m_vecListeners);
  else if (event == 122)
    for (const std::string& pipe : g_oIPCStatement.m_vecListeners)
      g_oGeneric.iSendCommonIPCBuffer(pipe.c_str(), event, data, data ? length : 0);
  g_oStatementPrinter.vEventStatus(event);
}

void StatementPrinter::vEventStatus(int event) {
  const bool change = event == 101 || event == 102 || event == 103 || event == 104 || event == 105 || event == 106 ||
                      event == 107 || event == 115;
  if (event == 102) g_oTrace.vPrint("StatementPrinter receive PTR_WFS_SYSE_HARDWARE_ERROR Event iType.\r\n");
  tDevReturn ret[kDevReturnEntries];
  vClear(ret);
  _ptr_status status;
  memset(&status, 0, sizeof status);
  iGetStatus(ret, &status);
  char character = '0';
  if (status.fwDevice != 0 || event == 102) {
    m_iModuleStatus = 3;
    character = '1';
  } else if (status.fwPaper[0] == 1) {
    m_iModuleStatus = 1;
  } else if (status.fwPaper[0] == 2) {
    m_iModuleStatus = 2;
    character = '1';
  } else {
    m_iModuleStatus = 0;
  }
  if (bQuietMode() || !change || m_iModuleStatus == m_iPreModuleStatus || g_oConfiguration.bIsDDC()) return;
  vReportStatusChange(character);
}
