#include "screen/OScreen.h"

#include <cstdio>
#include <cstring>

#include "app/AppGlobals.h"
#include "app/OATMDlg.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "generic/OGeneric.h"

namespace {

constexpr int kBufLanguage = 8899;
constexpr UINT kSendTimeoutMs = 2000;
constexpr int kRunFolderCode = 11;

bool bSend(const char* title, ULONG_PTR code, const void* data, DWORD size) {
  HWND target = FindWindowA(nullptr, title);
  if (!target) return false;
  COPYDATASTRUCT cds{code, size, const_cast<void*>(data)};
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(target, WM_COPYDATA, reinterpret_cast<WPARAM>(g_hMainWnd),
                             reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, kSendTimeoutMs, &result) != 0;
}

}  // namespace

OScreen& OScreen::GetInstance() {
  static OScreen instance;
  return instance;
}

OScreen::OScreen()
    : m_hHtmlProcessCompleted(hHtmlProcessCompletedEvent()),
      m_hHtmlWaitEventCompleted(CreateEventA(nullptr, TRUE, FALSE, "KIB_APP_HTML_WAIT_EVENT_COMPLETED")),
      m_hHtmlWaitDeviceEventCompleted(CreateEventA(nullptr, TRUE, FALSE, "KIB_APP_HTML_WAIT_DEVICE_EVENT_COMPLETED")) {}

void OScreen::vCreateLoadCompletedEvent() {
  if (m_hHtmlLoadCompleted) return;
  m_hHtmlLoadCompleted = CreateEventA(nullptr, TRUE, FALSE, "KIB_APP_HTML_LOAD_COMPLETED");
  if (m_hHtmlLoadCompleted && GetLastError() == ERROR_ALREADY_EXISTS) {
    m_bLoadCompletedExisted = true;
    g_oTrace.vPrint("KIB_APP_HTML_LOAD_COMPLETED Already Exists\n");
  }
}

void OScreen::vReportRunFolder() {
  tScreenAppMsg record{};
  record.iCode = kRunFolderCode;
  snprintf(record.acText, sizeof(record.acText), "%s", g_szRunFolder);
  if (!bSend("server_screen", 0, &record, sizeof(record))) OutputDebugStringA("server_screen not reached\n");
}

void OScreen::vSetLanguage(int index) {
  m_iLanguage = index;
  OBufferMgr::GetInstance().vSetBufferInt(kBufLanguage, index);
  char text[16];
  snprintf(text, sizeof(text), "%d", index);
  bSendCommand(7, 0, text);
}

void OScreen::vSendScreenControl11() { bSendCommand(63, 11, ""); }

bool OScreen::bSendCommand(int command, int param, const char* text) {
  tScreenCommand record{};
  record.iCommand = command;
  record.iParam = param;
  const size_t length = text ? strnlen(text, 4096) : 0;
  for (size_t i = 0; i < length; ++i) record.acText[i] = static_cast<unsigned char>(text[i]);
  return bSend("Vistel - Front", kPresenterCommand, &record, sizeof(record));
}
