// Records from Varnel's window to HLX's by WM_COPYDATA, by code: the first
// byte picks the code, the rest is the record.
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "HLXApp.h"
#include "HLXDefs.h"
#include "hlx_support.h"

namespace {

const int kCodes[] = {TERM_INSERVICE, TERM_OFFLINE, TERM_OUTOFSERVICE, TERM_MAINTENANCE, TERM_EXITMAINTENANCE,
                      TERM_APPDIR, TERM_SENDREADY, TERM_DEVFAULT, TERM_TRANSREQ, TERM_EXITTRANSREQ,
                      TERM_ENTERZEROSTATE, TERM_EXITZEROSTATE, TERM_EEKCLOADED, TERM_CASSETTE_OPERATION,
                      TERM_CASSETTE_OPERATION + 1, TERM_CASSETTE_OPERATION + 2, TERM_SENDREADY_WINCOR,
                      TERM_CIMSTATUS_WINCOR, TERM_SAFEDOORCHANGE, TERM_RECYCLERSTATUS, TERM_NOTESDEFINITION,
                      TERM_RECYCLERSUPPLYCOUNTER, TERM_CMD_EXECUTE_RET, TERM_SENDREADY_RECYCLE,
                      TERM_SAFECAMERACHANGE, TERM_WINCOR_CASHINSTATUS, TERM_HOSTIPCHANGED, TERM_SENDSTATUS,
                      TERM_LOCALINSERVICE, TERM_LOCALOUTOFSERVICE, TERM_SENDREADY_ONLY, COPYDATA_EXIT};
constexpr size_t kCodeCount = sizeof(kCodes) / sizeof(kCodes[0]);

CHLXDlg* g_dialog = nullptr;
// Stands for Varnel's window: the only sender HLX takes records from.
const HWND kVarnel = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7ffe0001));

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::HlxApp();
  g_dialog = new CHLXDlg;
  CHLXApp::SetMainDlg(g_dialog);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string app = platform::ToWindowsPath(fuzzsupport::HlxApp());
  fuzzsupport::HlxTidyLogs();
  if (size < 1 || !g_dialog) return 0;
  // Codes past the table: any code, from the next byte.
  int code = data[0] < kCodeCount ? kCodes[data[0]] : (size > 1 ? data[1] * (data[0] & 1 ? 1 : 7) : 0);
  std::vector<char> record(data + 1, data + size);
  // The folder record comes from Varnel alone and names a folder of its own
  // tree: here a name beside the private one, so nothing lands outside it.
  if (code == TERM_APPDIR) {
    std::vector<char> folder(app.begin(), app.end());
    for (char c : record)
      if (isalnum(static_cast<unsigned char>(c)) || c == 0) folder.push_back(c);
    record.swap(folder);
  }
  COPYDATASTRUCT cds{static_cast<ULONG_PTR>(code), static_cast<DWORD>(record.size()),
                     record.empty() ? nullptr : record.data()};
  g_hVarnelWnd = kVarnel;
  CGlobal::SetTermMode(2);
  g_dialog->OnCopyDataFrom(kVarnel, &cds);
  // A folder record moves HLX's folder: back to the private one.
  if (code == TERM_APPDIR) {
    CGlobal::SetAppPath(app.c_str());
    CGlobal::ReadTerminalConfig();
    CGlobal::GetScriptFolder(app.c_str(), g_TermConfig.szScriptFolder, sizeof(g_TermConfig.szScriptFolder));
    HlxLog().SetLogPath(g_szComLogPath);
  }
  g_dialog->m_CntrToTerm.ClearHoldMsg();
  return 0;
}
