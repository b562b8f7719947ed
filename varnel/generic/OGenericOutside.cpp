// Outside windows: the check-out program's print file and form, and the
// countdown clock.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "DevReturn.h"
#include "app/AppGlobals.h"
#include "app/OError.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "app/DeviceGlobals.h"

namespace {

constexpr int kLinesPerPrint = 101;
// The printer's text buffer holds 4,096 bytes with the terminator.
constexpr size_t kPrintBuffer = 4096;
constexpr int kClockRecordSize = 5144;

}  // namespace

void OGeneric::vPrintCheckOutFile() {
  char path[400];
  snprintf(path, sizeof path, "%s\\Checkout\\PrintInfo.txt", g_szRunFolder);
  g_oTrace.vPrint("l_acCheckOutFile= %s", path);
  errno = 0;
  FILE* file = fopen(path, "r");
  if (!file) {
    g_oTrace.vPrint("Open CheckOutFile failed");
    return;
  }
  g_oTrace.vPrint("Open CheckOutFile Success");
  // Sends one block of text in pieces of at most 4,095 characters; e.g. 9,000 characters go out as
  // 4,095, 4,095 and 810. Nothing is printed when no receipt printer is set.
  auto print = [this](const std::string& text) {
    // Text beyond the printer's buffer goes out in further parts.
    for (size_t at = 0; at < text.size(); at += kPrintBuffer - 1) {
      tDevReturn result[kDevReturnEntries] = {};
      if (g_pReceiptPrinter) g_pReceiptPrinter->iPrintStrEx(0, text.substr(at, kPrintBuffer - 1).c_str(), result, 0);
    }
  };
  std::string text;
  int lines = 0;
  char line[4096];
  // A line longer than 4,095 characters comes back from fgets in parts, and each part is counted
  // and printed as its own line.
  while (fgets(line, sizeof line, file)) {
    std::string one = line;
    if (!one.empty() && one.back() == '\n') one.pop_back();
    if (!one.empty() && one.back() == '\r') one.pop_back();
    text += one + "\n";
    // Every 101 lines are sent as one block; a shorter remainder goes out after the loop.
    if (++lines == kLinesPerPrint) {
      print(text);
      text.clear();
      lines = 0;
    }
  }
  // On a read error the file is closed and kept, with no cut and no deletion.
  if (ferror(file)) {
    const char* error = strerror(errno);
    g_oTrace.vPrint("OFileStream::iReadFile= %s", error);
    g_oError.vLogException("OFileStream::iReadFile", error, 2);
    fclose(file);
    return;
  }
  if (!text.empty()) print(text);
  fclose(file);
  tDevReturn result[kDevReturnEntries] = {};
  if (g_pReceiptPrinter) g_pReceiptPrinter->iCutRight(result);
  // The file is deleted only after the whole file has been printed and the cut requested.
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) DeleteFileA(path);
}

void OGeneric::vHideCheckOutForm() {
  if (g_oConfiguration.IsEnableCheckOut != 1) return;
  Sleep(100);
  HWND form = FindWindowA(nullptr, "CheckOutFormWnd");
  if (!form) return;
  // The form first gets a WM_COPYDATA with code 101 and no data, waited on for at most 2 s. Then
  // the text "HideForm2" goes over the check-out socket when one is open.
  COPYDATASTRUCT cds{101, 0, nullptr};
  DWORD_PTR result = 0;
  SendMessageTimeoutA(form, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 2000, &result);
  static const char kHide[] = "HideForm2";
  if (m_sockCheckOut != INVALID_SOCKET) send(m_sockCheckOut, kHide, static_cast<int>(strlen(kHide)), 0);
  g_oTrace.vPrint("send SenddisappearForm2 success!");
}

int OGeneric::iSendClockMsg(int code, int value) {
  int32_t sent = 0;
  int32_t sentValue = 0;
  // Codes 91 and 92 both send 91 with value 0, code 93 sends its value, and any other code sends 0
  // and 0.
  if (code == 91 || code == 92) {
    sent = 91;
  } else if (code == 93) {
    sent = 93;
    sentValue = value;
  }
  unsigned char record[kClockRecordSize] = {};
  memcpy(record, &sent, sizeof sent);
  memcpy(record + 4, &sentValue, sizeof sentValue);
  HWND clock = FindWindowA(nullptr, "zep_clock");
  if (!clock) {
    g_oTrace.vPrint("Invalid Window Handle\n");
    return 0;
  }
  // The value also sets how many record bytes are sent, clamped to 0 to 5,144. For example, code
  // 93 with 300 sends 300 bytes, while codes 91 and 92 send none.
  const DWORD length = sentValue < 0 ? 0 : static_cast<DWORD>(sentValue > kClockRecordSize ? kClockRecordSize : sentValue);
  COPYDATASTRUCT cds{static_cast<ULONG_PTR>(sent), length, record};
  // Up to three tries of 2 s each; the result is 0 whether or not one succeeded.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(clock, WM_COPYDATA, reinterpret_cast<WPARAM>(g_hMainWnd), reinterpret_cast<LPARAM>(&cds),
                            SMTO_NORMAL, 2000, &result))
      break;
  }
  g_oTrace.vPrint("send msg_%d ok\n", sent);
  return 0;
}
