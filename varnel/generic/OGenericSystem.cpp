// System control: shutdown, shell file operations, outside programs, overdue
// logs, whole-file writes, simulated keys, pending mode requests and flags.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <platform/path.h>

#include "app/AppGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "DevReturn.h"
#include "generic/OGeneric.h"
#include "app/DeviceGlobals.h"
#include "app/OVarnel.h"
#include "screen/OScreen.h"
#include "states/OInService.h"

#ifndef WM_KEYDOWN
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#endif
#ifndef KEYEVENTF_KEYUP
#define KEYEVENTF_KEYUP 0x0002
#endif

namespace {

std::string sFolderOf(const std::string& path) {
  // With no backslash the folder is empty, and vecExpand returns bare names.
  const size_t cut = path.find_last_of('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

bool bIsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // A missing path reads as not a folder, so callers treat it as a file.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The entries a source path names: a wildcard pattern in its last part, else
// the path itself. Each is a full path.
std::vector<std::string> vecExpand(const std::string& source) {
  std::vector<std::string> entries;
  const std::string folder = sFolderOf(source);
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(source.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    // The "." and ".." entries are skipped so that recursion never walks back into the same folder
    // or its parent.
    if (!strcmp(data.cFileName, ".") || !strcmp(data.cFileName, "..")) continue;
    entries.push_back(folder.empty() ? std::string(data.cFileName) : folder + "\\" + data.cFileName);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return entries;
}

int iCopyTree(const std::string& from, const std::string& to) {
  // The copy overwrites an existing target (FALSE means do not fail if it exists). The result is
  // 0, or the system error code.
  if (!bIsFolder(from)) return CopyFileA(from.c_str(), to.c_str(), FALSE) ? 0 : static_cast<int>(GetLastError());
  // The destination folder is created only when missing. Creation does not make parent folders, so
  // the parent of `to` must already exist.
  if (!bIsFolder(to) && !CreateDirectoryA(to.c_str(), nullptr)) return static_cast<int>(GetLastError());
  int result = 0;
  for (const std::string& entry : vecExpand(from + "\\*")) {
    const int one = iCopyTree(entry, to + "\\" + entry.substr(entry.find_last_of('\\') + 1));
    // Copying goes on after a failure, and only the first error code is kept.
    if (one && !result) result = one;
  }
  return result;
}

int iDeleteTree(const std::string& path) {
  // A folder's contents are deleted first, because RemoveDirectoryA removes only empty folders.
  if (!bIsFolder(path)) return DeleteFileA(path.c_str()) ? 0 : static_cast<int>(GetLastError());
  int result = 0;
  for (const std::string& entry : vecExpand(path + "\\*")) {
    const int one = iDeleteTree(entry);
    if (one && !result) result = one;
  }
  // An earlier error from a child entry takes priority over the folder's own removal error.
  if (!RemoveDirectoryA(path.c_str()) && !result) result = static_cast<int>(GetLastError());
  return result;
}

// The shell's silent copy or delete (no dialogs, no recycle bin): 0, or the
// first system error code; 2 when nothing matches the source.
int iShellFileOperation(const char* source, const char* destination) {
  const std::vector<std::string> entries = vecExpand(source);
  if (entries.empty()) return ERROR_FILE_NOT_FOUND;
  // A wildcard source, or a destination that is an existing folder, makes each entry keep its own
  // name inside the destination. "C:\\a\\*.log" to "D:\\b" copies x.log to "D:\\b\\x.log".
  // Otherwise the destination is the full target path.
  const bool wildcard = strpbrk(source, "*?") != nullptr;
  int result = 0;
  for (const std::string& entry : entries) {
    int one;
    // A null destination means delete.
    if (!destination) {
      one = iDeleteTree(entry);
    } else {
      std::string target = destination;
      if (wildcard || bIsFolder(target)) target += "\\" + entry.substr(entry.find_last_of('\\') + 1);
      one = iCopyTree(entry, target);
    }
    if (one && !result) result = one;
  }
  return result;
}

// Days since 1970-01-01 of a Gregorian date, and back.
int64_t iDaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is shifted to start in March, so February's leap day falls at the end of a year.
  // January and February count in the previous year.
  y -= m <= 2;
  // An era is 400 years, 146097 days. The subtraction makes the division round down for negative
  // years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: y is 1969, era is 4, yoe is 369, doy is 306 and doe is 135080. Then 584388 +
  // 135080 − 719468 gives 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void vCivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The inverse works back from days: the year of the era, then the day of a March-based year,
  // then the month, with the year increased again for January and February.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (*month <= 2));
}

// The terminal's own programs are ended, then Varnel leaves through its exit
// sequence (the main window's code 999).
void vEndTerminalPrograms(UINT) {
  DWORD ids[1024];
  DWORD bytes = 0;
  if (EnumProcesses(ids, sizeof ids, &bytes)) {
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
      // The current process is skipped, so it survives to send itself the exit request below.
      if (ids[i] == GetCurrentProcessId()) continue;
      HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, ids[i]);
      if (!process) continue;
      TerminateProcess(process, 1);
      CloseHandle(process);
    }
  }
  if (g_hMainWnd) {
    COPYDATASTRUCT cds{999, 0, nullptr};
    DWORD_PTR result = 0;
    // The sender waits at most 10 seconds for the main window to handle code 999.
    SendMessageTimeoutA(g_hMainWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 10000, &result);
  }
}

}  // namespace

// This default handler is what vShutdownSystem passes on when no other handler has been set in
// m_pfnShutdownHandler.
void (*const OGeneric::kDefaultShutdownHandler)(UINT) = vEndTerminalPrograms;

void OGeneric::vShutdownSystem() {
  // Any exception ends the shutdown attempt silently. The caller gets no result.
  try {
    g_oTrace.vPrint("SHUT DOWNE\n");
    // The shutdown privilege is the machine's; the layer records the request.
    platform::SetShutdownHandler(m_pfnShutdownHandler);
    ExitWindowsEx(EWX_SHUTDOWN | EWX_FORCE, 0);
  } catch (...) {
  }
}

int OGeneric::iCopyFiles(const char* source, const char* destination) {
  try {
    // A null path gives 1. Otherwise the result is 0 or the first system error code.
    if (!source || !destination) return 1;
    return iShellFileOperation(source, destination);
  } catch (...) {
    return 1;
  }
}

int OGeneric::iDeleteFiles(const char* path) {
  try {
    if (!path) return 1;
    return iShellFileOperation(path, nullptr);
  } catch (...) {
    return 1;
  }
}

int OGeneric::iExecuteAnotherProcessWithoutWindow(const char* commandLine, int32_t waitMs) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessA takes a writable command-line buffer, so the text is copied into a local string
  // first. A null command line becomes empty.
  std::string line = commandLine ? commandLine : "";
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
    g_oTrace.vPrintError("iExecuteAnotherProcessWithoutWindow FAILED:%d.\n", static_cast<int>(GetLastError()));
    return 1;
  }
  // A negative wait means no limit. The result is 0 even if the wait times out, and the child's
  // exit code is not read.
  WaitForSingleObject(pi.hProcess, waitMs < 0 ? INFINITE : static_cast<DWORD>(waitMs));
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return 0;
}

// Returns the child's exit code after waiting with no limit. If the start fails or the exit code
// cannot be read, it returns `failure` and stores the system error when lastError is given.
int OGeneric::iRunHidden(const char* commandLine, int failure, DWORD* lastError) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  std::string line = commandLine ? commandLine : "";
  DWORD code = static_cast<DWORD>(failure);
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    if (lastError) *lastError = GetLastError();
    return failure;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  if (!GetExitCodeProcess(pi.hProcess, &code)) {
    if (lastError) *lastError = GetLastError();
    code = static_cast<DWORD>(failure);
  }
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return static_cast<int>(code);
}

// Failure is reported as 3, and the system error is kept in m_dwLastProcessError.
int OGeneric::iRunProcessHidden(const char* commandLine) { return iRunHidden(commandLine, 3, &m_dwLastProcessError); }

// The thread owns the block and frees it at the end. The text is split at '|', and each full group
// of three pieces starts one run. For "a|b|c|d", one run gets "a|b|c|" and "d" is dropped.
DWORD WINAPI OGeneric::DvrProgramThread(LPVOID param) {
  char* block = static_cast<char*>(param);
  bKillProcessByName("Retavio.exe");
  Sleep(1000);
  std::vector<std::string> pieces;
  for (const char* at = block;;) {
    const char* bar = strchr(at, '|');
    pieces.emplace_back(at, bar ? static_cast<size_t>(bar - at) : strlen(at));
    if (!bar) break;
    at = bar + 1;
  }
  for (size_t i = 0; i + 3 <= pieces.size(); i += 3) {
    char command[2400];
    snprintf(command, sizeof command, "%s\\%s %s|%s|%s|", g_oConfiguration.strRunFolder().c_str(), "Retavio.exe",
             pieces[i].c_str(), pieces[i + 1].c_str(), pieces[i + 2].c_str());
    WinExec(command, SW_HIDE);
    // Each run gets up to 120 seconds for event 3 to be signalled. Then it is killed and the event
    // is reset before the next group.
    WaitForSingleObject(g_hHostMsgEvents[3], 120000);
    bKillProcessByName("Retavio.exe");
    ResetEvent(g_hHostMsgEvents[3]);
    Sleep(1000);
  }
  delete[] block;
  return 0;
}

void OGeneric::vStartDvrProgram(const char* command) {
  if (g_hHostMsgEvents[3]) ResetEvent(g_hHostMsgEvents[3]);
  // The block is zero-filled and copied to at most 2047 bytes, so it always ends in a terminator.
  char* block = new char[2048]();
  if (command) strncpy(block, command, 2047);
  HANDLE thread = CreateThread(nullptr, 0, DvrProgramThread, block, 0, nullptr);
  if (thread) {
    CloseHandle(thread);
  } else {
    // The thread never started, so it cannot free the block; it is freed here instead.
    delete[] block;
  }
}

int OGeneric::RemoveOverDueLog(const char* folder, uint32_t days) {
  try {
    if (!folder) return 0;
    const std::string base = folder;
    SYSTEMTIME now;
    GetSystemTime(&now);
    int year = 0, month = 0, day = 0;
    // The cutoff is today in UTC (GetSystemTime) minus `days`, worked out through day numbers so
    // that month and year borders are handled.
    vCivilFromDays(iDaysFromCivil(now.wYear, now.wMonth, now.wDay) - static_cast<int64_t>(days), &year, &month, &day);
    // The cutoff is a six-digit yymmdd number. It is compared with the six characters that follow
    // a file's prefix.
    const uint32_t cutOff = static_cast<uint32_t>((year - 2000) * 10000 + month * 100 + day);
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((base + "\\*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    static const struct {
      const char* prefix;
      const char* extension;
    } kKinds[] = {{"EJ", ".log"}, {"com", ".txt"}, {"TRACE", ".log"}};
    do {
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const char* dot = strrchr(data.cFileName, '.');
      if (!dot) continue;
      for (const auto& kind : kKinds) {
        const size_t skip = strlen(kind.prefix);
        // The prefix and extension are matched without regard to case. The first matching kind
        // decides, and the break below stops the search.
        if (_strnicmp(data.cFileName, kind.prefix, skip) != 0 || _stricmp(dot, kind.extension) != 0) continue;
        char digits[7] = {};
        strncpy(digits, data.cFileName + skip, 6);
        const uint32_t number = static_cast<uint32_t>(atoi(digits));
        // A name with no digits after the prefix gives 0 and is never deleted. Failed deletions
        // are only traced, and the result is still 1.
        if (number != 0 && number < cutOff) {
          const std::string path = base + "\\" + data.cFileName;
          if (!DeleteFileA(path.c_str()))
            g_oTrace.vPrintError("[OGeneric::RemoveOverDueLog]DeleteFile (%s) failed\n", path.c_str());
        }
        break;
      }
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return 1;
  } catch (...) {
    g_oTrace.vPrintError("Exception in OGeneric::RemoveOverdueLog.\n");
    return 0;
  }
}

namespace {

// Text mode: every line feed is stored as carriage return + line feed.
std::string TextModeBytes(const void* data, int32_t length) {
  std::string text;
  text.reserve(static_cast<size_t>(length > 0 ? length : 0) + 64);
  const char* bytes = static_cast<const char*>(data);
  for (int32_t i = 0; i < length; ++i) {
    // Every "\n" gains a "\r" before it, so the 3 bytes "a\nb" become the 4 bytes "a\r\nb".
    if (bytes[i] == '\n') text += '\r';
    text += bytes[i];
  }
  return text;
}

}  // namespace

bool OGeneric::bHoldsWholeFile(const char* path, const void* data, int32_t length) {
  if (!path || (!data && length > 0)) return false;
  FILE* file = fopen(path, "rb");
  if (!file) return false;
  const std::string text = TextModeBytes(data, length);
  // One byte more than expected tells a longer file.
  std::string held(text.size() + 1, '\0');
  // If fewer bytes come back than expected, the file is shorter. If one extra byte comes back, the
  // file is longer. Either way the result is false.
  const size_t n = fread(held.data(), 1, held.size(), file);
  const bool same = !ferror(file) && n == text.size() && held.compare(0, n, text) == 0;
  fclose(file);
  return same;
}

int OGeneric::iWriteWholeFile(const char* path, const void* data, int32_t length) {
  if (!path || (!data && length > 0)) return -1;
  FILE* file = fopen(path, "wb");
  if (!file) return -1;
  const std::string text = TextModeBytes(data, length);
  size_t done = 0;
  errno = 0;
  // Partial writes are retried until everything is written or a write returns 0.
  while (done < text.size()) {
    const size_t n = fwrite(text.data() + done, 1, text.size() - done, file);
    if (n == 0) break;
    done += n;
  }
  if (done == text.size() && fflush(file) == 0) {
    if (fclose(file) == 0) return 0;
    // A full disk (ENOSPC) gives -61, any other failure gives -1, and success gives 0. Errors from
    // the final flush and close are checked as well, because buffered data may only fail there.
    return errno == ENOSPC ? -61 : -1;
  }
  const int error = errno;
  fclose(file);
  return error == ENOSPC ? -61 : -1;
}

void OGeneric::iGetKeyOfPair(const char* text, char* destination) {
  // Only the key bytes are copied and no terminator is added. A leading ';' is dropped, so
  // ";Name=1" yields "Name".
  if (!text || !destination || !text[0]) return;
  const char* equals = strchr(text, '=');
  if (!equals) return;
  const char* from = text[0] == ';' ? text + 1 : text;
  if (from < equals) memcpy(destination, from, static_cast<size_t>(equals - from));
}

int OGeneric::iSendKeyToScreenWindow(const char* target, BYTE key, BYTE scan, DWORD flags, DWORD extra) {
  // Target "2" sends nothing. Target "1" selects one window title, and any other value selects the
  // other.
  if (target && !strcmp(target, "2")) return 0;
  const char* title = target && !strcmp(target, "1") ? "Vistel - Front" : "Adobe Flash Player 9";
  HWND window = FindWindowA(nullptr, title);
  if (window) PostMessageA(window, WM_USER + 123, 0, 0);
  // The key events go to the target window (the focus window on the terminal).
  auto keyEvent = [&](UINT message, BYTE code, DWORD lParam) {
    if (window) PostMessageA(window, message, code, static_cast<LPARAM>(lParam));
  };
  // Key code 32 gets one extra key-down before the normal sequence.
  if (key == 32) {
    keyEvent(WM_KEYDOWN, key, 0);
    Sleep(100);
  }
  keyEvent(WM_KEYDOWN, key, 0);
  Sleep(100);
  // The scan code goes in bits 16 to 23 with a repeat count of 1. Any flag also sets the top two
  // bits, the previous-state and transition bits that a key-up message carries.
  const DWORD keyData = (static_cast<DWORD>(scan) << 16) | (flags ? 0xC0000001u : 1u);
  keyEvent((flags & KEYEVENTF_KEYUP) ? WM_KEYUP : WM_KEYDOWN, key, keyData);
  (void)extra;
  return 0;
}

void OGeneric::iSendSimulatedKey(const char* target, int index) {
  // Only slots 0 to 13 exist. A configured code of 0 means there is no key for that slot, so
  // nothing is sent.
  if (index < 0 || index > 13) return;
  const bool front = target && !strcmp(target, "1");
  const int32_t code = front ? g_oConfiguration.m_aiHtmlSimKey[index] : g_oConfiguration.m_aiSimKey[index];
  if (code != 0) iSendKeyToScreenWindow(target, static_cast<BYTE>(code), 0, KEYEVENTF_KEYUP, 0);
}

int OGeneric::vSetPendingModeRequest(int type) {
  // Type 1 marks going in service, type 2 marks going out of service, and other types mark
  // nothing. The type is returned unchanged.
  if (type == 1) m_iPendingGoInService = 1;
  if (type == 2) m_iPendingGoOutOfService = 1;
  return type;
}

void OGeneric::vApplyPendingModeRequests() {
  // Each request is carried out and cleared only in its matching terminal mode. Otherwise it stays
  // pending for a later call.
  if (m_iPendingGoInService && g_iTerminalMode == 2) {
    OInService::GetInstance().vSendOutOfServiceToHost();
    OInService::GetInstance().vSendReadyToHost();
    OInService::GetInstance().vSetExitRequest(0, 1);
    m_iPendingGoInService = 0;
  }
  if (m_iPendingGoOutOfService && g_iTerminalMode == 3) {
    OInService::GetInstance().vSendReadyToHost();
    m_iPendingGoOutOfService = 0;
  }
}

int OGeneric::iMapLightFlashState(int state) {
  // Outside DDC, any state other than 0 or 5 is replaced by a state chosen by host option 25.
  // Values not listed give 3.
  if (g_oConfiguration.bIsDDC() || state == 0 || state == 5) return state;
  switch (g_oConfiguration.m_aiHostOption[25]) {
    case 1:
    case 2:
      return 3;
    case 3:
    case 4:
      return 2;
    case 5:
      return 5;
    default:
      return 3;
  }
}

int OGeneric::iNotifyCameraAgent(const char* eventName) {
  try {
    // With reporting off the result is 1, the same as a delivered event. An empty name or a
    // missing agent window gives 0.
    if (!g_oConfiguration.bCameraStatusReport()) return 1;
    if (!eventName || !eventName[0]) return 0;
    unsigned char record[708] = {};
    // Text fields are copied without terminators. The record starts zero-filled, so every byte not
    // written stays zero.
    auto put = [&](int offset, const char* text) { memcpy(record + offset, text, strlen(text)); };
    put(0, "0");
    SYSTEMTIME st;
    GetLocalTime(&st);
    char text[32];
    snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
             st.wSecond);
    put(32, text);
    snprintf(text, sizeof text, "%04d", 0);
    put(47, text);
    for (int offset : {56, 88, 120, 152, 664}) put(offset, "0");
    const int32_t one = 1;
    memcpy(record + 696, &one, sizeof one);
    HWND agent = FindWindowA(nullptr, "Ocuvell");
    if (!agent) return 0;
    COPYDATASTRUCT cds{53, sizeof record, record};
    DWORD_PTR result = 0;
    // The record is sent as copy-data code 53 with the main window as sender, and the call waits
    // at most 3 seconds.
    SendMessageTimeoutA(agent, WM_COPYDATA, reinterpret_cast<WPARAM>(g_hMainWnd), reinterpret_cast<LPARAM>(&cds),
                        SMTO_NORMAL, 3000, &result);
    return 1;
  } catch (...) {
    return 0;
  }
}

void OGeneric::vShowDiagnosticMessage(const char* text) {
  if (!text) return;
  const int rearMode = g_oConfiguration.m_iRearScreenMode;
  // Mode 0 shows nothing. Mode 1 uses the text terminal. Any other mode shows the text on the main
  // screen, but only in terminal mode 5.
  if (rearMode == 0) return;
  if (rearMode == 1) {
    // The text is shown also after a failed clear; the first failure is journalled.
    tDevReturn result[kDevReturnEntries] = {};
    tDevReturn shown[kDevReturnEntries] = {};
    const char* step = nullptr;
    if (!g_pTextTerminal) return;
    if (g_pTextTerminal->ClearScreen(result) != 0) step = "CLEAR SCREEN";
    // The result of the first failing step is kept, so a display failure after a failed clear does
    // not overwrite it.
    if (g_pTextTerminal->ShowString(text, 2, 2, false, shown) != 0 && !step) {
      step = "DISPLAY";
      memcpy(result, shown, sizeof result);
    }
    if (step) g_pTextTerminal->GetError(result);
    if (!step) return;
    // The buffer is one byte longer than the code text, so it always ends in a terminator.
    char description[sizeof result[0].acDevReturn + 1] = {};
    memcpy(description, result[0].acDevReturn, sizeof result[0].acDevReturn);
    // A positive result type is journalled as an error. Zero or below is journalled as a warning.
    auto journal = result[0].iType > 0 ? &OGeneric::vJournalError : &OGeneric::vJournalWarning;
    if (description[0])
      (this->*journal)(1, "DIAGNOSTIC UNIT | %s(%d/%d/%s)\n", step, result[0].iLogicCode, result[0].iType, description);
    else
      (this->*journal)(1, "DIAGNOSTIC UNIT | %s(%d/%d/)\n", step, result[0].iLogicCode, result[0].iType);
    return;
  }
  if (g_iTerminalMode == 5) {
    OScreen& screen = OScreen::GetInstance();
    screen.vClearScreen();
    screen.iShowTextAt(10, 20, text);
  }
}
