/*
 * Drives the external display program: each screen request becomes a fixed-size tScreenCommand
 * record sent by WM_COPYDATA to the front or rear display window, found by its title. iShowScreen
 * resolves the number through replay, control-app and language-base rules and passes a name to
 * iShowScreenName. That method sends a change notice, the rear settlement state, the ADA value and
 * the show command, then waits on named events that mark page load and processing end. Sending
 * checks the window's process, retries, and terminates and re-tries a display that stops
 * answering. One process-wide instance keeps the last window, display mode, default target and
 * events.
 */
#include "screen/OScreen.h"
#include "states/CStateManager.h"

#include <platform/path.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/AppGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "screen/ScreenFileText.h"

// Replay state that iShowScreen consults and advances on each screen change.
tAudioReplay g_tAudioReplay;

namespace {

// Buffer holding the wait flag as text; "1" makes screens wait for processing without a time
// limit.
constexpr int kBufWaitHtmlFlag = 8888;
// Buffer that receives the name or number of the screen last requested.
constexpr int kBufCurrentScreenNumber = 8890;
// Limit per send attempt; with two attempts and the pause, a failing send takes about 32 seconds.
constexpr UINT kSendTimeoutMs = 15000;
constexpr DWORD kRetryPauseMs = 1000;
constexpr DWORD kRestartWaitMs = 10000;
constexpr DWORD kLastTryWaitMs = 5000;
constexpr DWORD kLoadWaitMs = 10000;
constexpr DWORD kNumberLoadWaitMs = 5000;
constexpr int kUnitFlagIndex = 300;
constexpr int kMsgHtmlMode = 3129;

// atoi makes anything but a leading 1 (with non-numeric text giving 0) read as not set.
bool bWaitHtmlFlagSet() { return atoi(OBufferMgr::GetInstance().pszGetBuffer(kBufWaitHtmlFlag)) == 1; }

}  // namespace

// From iShowScreen: state 1 arms replay, 2 remembers a screen, 0 is idle.
void tAudioReplay::vReset() {
  iSpeechState = 0;
  iVoiceFileState = 0;
  memset(acSpeechText, 0, sizeof(acSpeechText));
  memset(acVoiceFile, 0, sizeof(acVoiceFile));
  memset(acVoiceBackup, 0, sizeof(acVoiceBackup));
}

// ---- the record -------------------------------------------------------------------

void tScreenCommand::vReset(int code, int reservedValue) {
  // The whole record is zeroed first, so unused payload bytes and text units are zero before
  // command and reserved are set.
  memset(this, 0, sizeof(*this));
  command = code;
  reserved = reservedValue;
}

// offset counts from the record start and the payload begins at offset 8, so vSetInt(12, v) writes
// payload bytes 4 to 7; offsets outside 8..16 are ignored.
void tScreenCommand::vSetInt(int offset, int32_t value) {
  if (offset < 8 || offset > 16) return;
  memcpy(payload + (offset - 8), &value, sizeof(value));
}

int32_t tScreenCommand::iGetInt(int offset) const {
  int32_t value = 0;
  if (offset >= 8 && offset <= 16) memcpy(&value, payload + (offset - 8), sizeof(value));
  return value;
}

void tScreenCommand::vSetText(int offset, const char* text) {
  if (offset < 8 || offset > 16) return;
  OScreen::vWidenText(pUnits(offset), text, uRoom(offset));
}


// ---- the object ---------------------------------------------------------------------

OScreen& OScreen::GetInstance() {
  // Allocated once and never deleted, so ~OScreen does not run for this instance.
  static OScreen* instance = new OScreen();
  return *instance;
}

// Manual-reset, initially unsignalled events, named so the display program can open the same
// objects and signal them.
OScreen::OScreen()
    : m_hProcessCompleted(CreateEventA(nullptr, TRUE, FALSE, "KIB_APP_HTML_PROCESS_COMPLETED")),
      m_hWaitEventCompleted(CreateEventA(nullptr, TRUE, FALSE, "KIB_APP_HTML_WAIT_EVENT_COMPLETED")),
      m_hWaitDeviceEventCompleted(CreateEventA(nullptr, TRUE, FALSE, "KIB_APP_HTML_WAIT_DEVICE_EVENT_COMPLETED")) {}

OScreen::~OScreen() {
  for (HANDLE h : {m_hProcessCompleted, m_hWaitEventCompleted, m_hWaitDeviceEventCompleted, m_hLoadCompleted})
    if (h) CloseHandle(h);
}

// destination must hold room + 1 units, because the terminator goes at index n; null or empty text
// gives an empty string.
void OScreen::vWidenText(char16_t* destination, const char* text, size_t room) {
  if (!destination) return;
  size_t n = 0;
  if (text && *text) {
    // Through the code page: a byte of 0x80 and above is never widened by its sign.
    const std::u16string wide = platform::ToWide(text, CP_ACP);
    n = wide.size() < room ? wide.size() : room;
    memcpy(destination, wide.data(), n * sizeof(char16_t));
  }
  destination[n] = 0;
}

// FindWindowA's hit is checked again with a case-sensitive strcmp on the title read back, so any
// difference rejects the window.
HWND OScreen::FindTopWindowByTitle(const char* title) {
  if (!title) return nullptr;
  HWND window = FindWindowA(nullptr, title);
  if (!window) return nullptr;
  char text[260] = {};
  GetWindowTextA(window, text, sizeof(text));
  return strcmp(text, title) == 0 ? window : nullptr;
}

// Accepts a window only when its process's module base name is Vistel.exe or Vistel, compared
// without case; an unopenable process counts as not the display program.
bool OScreen::bIsDisplayProgramWindow(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == 0) return false;
  // Only processes this terminal started can be opened.
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) return false;
  char name[260] = {};
  GetModuleBaseNameA(process, nullptr, name, sizeof(name));
  CloseHandle(process);
  return strcasecmp(name, "Vistel.exe") == 0 || strcasecmp(name, "Vistel") == 0;
}

// Target 0 means the default, 1 front and 2 rear; any other value finds no window and returns 0.
// When the window differs from the last one, m_hLastWindow is updated before the kept mode is
// re-applied.
int OScreen::iSendCopyData(tScreenCommand& record, int target, HWND* window) {
  if (target == 0) target = m_nDefaultTarget;
  HWND found = target == 1 ? FindTopWindowByTitle(kFrontTitle) : target == 2 ? FindTopWindowByTitle(kRearTitle) : nullptr;
  if (found && !bIsDisplayProgramWindow(found)) {
    g_oTrace.vPrint("DISPLAY WINDOW IS NOT THE DISPLAY PROGRAM'S, COMMAND %d NOT SENT\n", record.command);
    found = nullptr;
  }
  if (window) *window = found;
  if (!found) return 0;
  if (!m_hLastWindow) {
    m_hLastWindow = found;
  } else if (m_hLastWindow != found) {
    // A restarted display program, or the other instance: it gets the mode first.
    const int kept = m_nDisplayMode;
    m_nDisplayMode = -1;
    m_hLastWindow = found;
    if (kept != -1) vSetDisplayMode(kept, 0);
  }
  COPYDATASTRUCT cds{COPYDATA_SCREEN_COMMAND, sizeof(tScreenCommand), &record};
  const WPARAM sender = reinterpret_cast<WPARAM>(g_hMainWnd);
  // SendMessageA blocks until the window handles the message, so success is judged only by the
  // invalid-handle error.
  if (g_oConfiguration.ISSendScreenNoTimeOut == 1) {
    SetLastError(0);
    SendMessageA(found, WM_COPYDATA, sender, reinterpret_cast<LPARAM>(&cds));
    return GetLastError() == ERROR_INVALID_WINDOW_HANDLE ? 0 : 1;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(found, WM_COPYDATA, sender, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, kSendTimeoutMs,
                            &result))
      return 1;
    Sleep(kRetryPauseMs);
  }
  return 0;
}

// Returns 1 on success. When a window exists but both attempts failed, its process is terminated.
// The send is then retried after 10 seconds and, failing that, once more after another 5. Each
// retry looks the window up again.
int OScreen::iSendToDisplay(tScreenCommand& record, int target) {
  HWND window = nullptr;
  int rc = iSendCopyData(record, target, &window);
  if (rc) return rc;
  if (!window) {
    // No display program runs: nothing hung to end and nobody to wait for.
    g_oTrace.vPrint("NO DISPLAY WINDOW FOR COMMAND %d\n", record.command);
    return 0;
  }
  g_oTrace.vPrint("send message to screen failed,need restart Vistel\n");
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = pid ? OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid) : nullptr;
  if (process) {
    TerminateProcess(process, 0xFFFFFFFF);
    CloseHandle(process);
  } else {
    g_oTrace.vPrint("DISPLAY PROCESS %u CANNOT BE OPENED\n", static_cast<unsigned>(pid));
  }
  Sleep(kRestartWaitMs);
  rc = iSendCopyData(record, target, &window);
  if (rc) return rc;
  Sleep(kLastTryWaitMs);
  return iSendCopyData(record, target, &window);
}

// Action 0 closes the rear window and makes the front the default, returning SendMessage's result.
// Action 1 makes the rear the default and starts its program when absent, returning the existing
// handle or 1/0 for the start. Any other action only reports the rear handle. The process and
// thread handles are closed at once; just the id is kept.
intptr_t OScreen::iSwitchRearDisplay(int action) {
  HWND rear = FindTopWindowByTitle(kRearTitle);
  if (action == 0) {
    intptr_t rc = 0;
    if (rear) rc = static_cast<intptr_t>(SendMessageA(rear, WM_CLOSE, 0, 0));
    m_nDefaultTarget = 1;
    return rc;
  }
  if (action != 1) return reinterpret_cast<intptr_t>(rear);
  intptr_t rc = reinterpret_cast<intptr_t>(rear);
  if (!rear) {
    // A writable array because CreateProcessA may modify the command-line buffer; the relative
    // path depends on the current directory.
    char commandLine[] = "..\\Vistel\\Vistel.exe REAR";
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    if (started) {
      m_dwRearProcessId = pi.dwProcessId;
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    } else {
      g_oTrace.vPrint("START REAR DISPLAY FAILED\n");
    }
    rc = started;
  }
  m_nDefaultTarget = 2;
  return rc;
}

// ---- screens --------------------------------------------------------------------------

void OScreen::vReadLanguageIndependentScreens(const char* voiceIni) {
  // Example: "3, 12,,40" gives 3, 12 and 40; items are trimmed, empty ones skipped, and a
  // non-numeric item adds 0.
  m_vecLanguageIndependent.clear();
  if (!voiceIni) return;
  char text[2048] = {};
  GetPrivateProfileStringA("Speech", "sourceID", "", text, sizeof(text), voiceIni);
  std::string all(text);
  size_t at = 0;
  while (at <= all.size()) {
    size_t comma = all.find(',', at);
    std::string item = all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    item = screenfile::strTrimBlanks(item);
    if (!item.empty()) m_vecLanguageIndependent.push_back(atoi(item.c_str()));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
}

// Only numbers from 1000000 up and only outside DDC. The state name must be a capital letter and
// two digits, mapped as letter code * 100 + digits - 5500. Example: "B12" gives 66*100 + 12 - 5500
// = 1112, so names span 1000 ("A00") to 3599 ("Z99"). number is unchanged on false.
bool OScreen::bNamedScreenToNumber(int& number) {
  if (number < 1000000 || g_oConfiguration.bIsDDC()) return false;
  const std::string name = CStateManager::sStateNumToName(number);
  if (name.size() != 3 || name[0] < 'A' || name[0] > 'Z' || name[1] < '0' || name[1] > '9' || name[2] < '0' ||
      name[2] > '9')
    return false;
  number = name[0] * 100 + (name[1] - '0') * 10 + (name[2] - '0') - 5500;
  return true;
}

// 88888, 999, 3200 and the configured list skip both the name mapping and the language base.
// Example: 25 with base 1000 gives 1025, and text then reads "1025"; 7 with base 0 gives "007".
// text must hold 16 bytes.
int OScreen::iResolveScreenNumber(int number, char* text) {
  int resolved = number;
  bool independent = number == 88888 || number == 999 || number == 3200;
  for (int n : m_vecLanguageIndependent)
    if (n == number) independent = true;
  if (!independent) {
    bNamedScreenToNumber(resolved);
    resolved += g_oGeneric.iGetLanguageBase();
  }
  if (text) snprintf(text, 16, "%03d", resolved);
  return resolved;
}

bool OScreen::bScreensRequestedInAda() {
  return g_oGeneric.m_iAdaScreenRequested != 0 || g_oConfiguration.DisplayinADA == 1;
}

void OScreen::vPrepareScreenChange() {
  tScreenCommand record;
  record.vReset(SCREEN_CHANGE_FOLLOWS, 0);
  iSendToDisplay(record, 1);
}

namespace {
// Rear settlement of the device adapters.
bool bIsRearSetActive() {
  g_oTrace.vPrint("OAdditionalDevHandle::bIsRearSetActive NOT AVAILABLE\n");
  return false;
}
}  // namespace

void OScreen::vSendRearSettlementState() {
  if (!g_oConfiguration.RearSettlement) return;
  tScreenCommand record;
  record.vReset(SCREEN_REAR_SETTLEMENT, 0);
  record.vSetInt(8, bIsRearSetActive() ? 1 : 0);
  iSendToDisplay(record, 1);
}

// Sends the value at offset 8 and the language base at offset 12.
void OScreen::vSendAudioScreenNumber(int value) {
  if (g_oConfiguration.EnableADA != 1) return;
  tScreenCommand record;
  record.vReset(SCREEN_ADA_SCREEN_VALUE, 0);
  record.vSetInt(8, value);
  record.vSetInt(12, g_oGeneric.iGetLanguageBase());
  iSendToDisplay(record, 1);
}

void OScreen::vWaitProcessCompletedForever(const char* beginText) {
  g_oTrace.vPrint("%s\n", beginText);
  const DWORD rc = WaitForSingleObject(m_hProcessCompleted, INFINITE);
  g_oTrace.vPrint("Wait for html process completed dRet=%d\n", static_cast<int>(rc));
}

// In an ADA transaction, the first screen after arming is remembered. Showing that screen again
// re-speaks the saved text, or copies the voice backup over the voice file, while any other
// nonzero screen disarms; 0 leaves the state alone. The control app may then change the number or
// suppress the screen, which returns 0.
int OScreen::iShowScreen(int number, int waitMs, int flag) {
  if (g_oGeneric.bIsADATransaction()) {
    tAudioReplay& replay = g_tAudioReplay;
    if (replay.iSpeechState == 1) {
      m_nAudioReplayScreen = number;
      replay.iSpeechState = 2;
    } else if (replay.iSpeechState == 2 && number != 0) {
      if (number == m_nAudioReplayScreen) iAdaSpeechStr(9, replay.acSpeechText);
      else replay.iSpeechState = 0;
    }
    if (replay.iVoiceFileState == 1) {
      m_nAudioReplayScreen = number;
      replay.iVoiceFileState = 2;
    } else if (replay.iVoiceFileState == 2 && number != 0) {
      if (number == m_nAudioReplayScreen) CopyFileA(replay.acVoiceBackup, replay.acVoiceFile, FALSE);
      else replay.iVoiceFileState = 0;
    }
  }
  int suppress = 0;
  g_oGeneric.iCheckScreenWithControlApp(&number, &suppress);
  if (suppress) {
    g_oTrace.vPrint("IGNORE SHOW SCREEN NUMBER: %03d \n", number);
    return 0;
  }
  g_oGeneric.iReplaceScreenData(number);
  char name[16];
  iResolveScreenNumber(number, name);
  return iShowScreenName(name, waitMs, flag);
}

// waitMs -1 means no processing wait, unless the wait-flag buffer reads 1.
int OScreen::iShowImage(const char* file) { return iShowScreenName(file, -1, 0); }

// Both events are reset before sending, so a signal left from an earlier screen cannot end these
// waits. The load wait runs only in HTML mode, for at most 10 seconds. Afterwards, a set wait flag
// waits forever; waitMs 0 also waits forever; a positive waitMs is a limit; a negative one skips
// waiting. The result is WaitForSingleObject's code, e.g. 258 on timeout, else 0.
int OScreen::iShowScreenName(const char* name, int waitMs, int flag) {
  if (!name) return 0;
  OBufferMgr::GetInstance().vSetBufferStr(kBufCurrentScreenNumber, name);
  vPrepareScreenChange();
  vSendRearSettlementState();
  tScreenCommand record;
  record.vReset(SCREEN_SHOW_NAME, 0);
  record.vSetInt(8, m_bAudioPrivacy);
  record.vSetText(12, name);
  if (flag) record.pUnits(12)[kUnitFlagIndex] = u'1';
  // 999 replaces the ADA value whenever ADA screens are requested.
  vSendAudioScreenNumber(bScreensRequestedInAda() ? 999 : 0);
  ResetEvent(m_hLoadCompleted);
  ResetEvent(m_hProcessCompleted);
  // Release-file protection: CommonConfig.ini [CUSTOMIZE] CheckReleaseFiles
  // checks the page files first, UpdateReleaseHash records them afterwards.
  const char* common = g_oConfiguration.m_szCommonConfigPath;
  const bool protect = GetPrivateProfileIntA("CUSTOMIZE", "CheckReleaseFiles", 0, common) == 1;
  const bool recordHash = protect && GetPrivateProfileIntA("CUSTOMIZE", "UpdateReleaseHash", 0, common) == 1;
  if (protect) m_oUpdateHash.iCheckScreenFiles(name);
  iSendToDisplay(record, 1);
  g_oTrace.vPrint("SCREEN NAME: %s \n", CStateManager::sStateNumToName(atoi(name)).c_str());
  if (m_bHtmlMode == 1 && WaitForSingleObject(m_hLoadCompleted, kLoadWaitMs) == WAIT_TIMEOUT)
    g_oTrace.vPrint("Wait for html load complete event time out.\n");
  vSendRearSettlementState();
  int result = 0;
  if (bWaitHtmlFlagSet()) {
    vWaitProcessCompletedForever("Begin Wait for html process completed");
  } else if (waitMs >= 0) {
    g_oTrace.vPrint("%s. HtmlProcessTimeOut=%d\n", "Begin Wait for html process completed", waitMs);
    const DWORD rc = WaitForSingleObject(m_hProcessCompleted, waitMs == 0 ? INFINITE : static_cast<DWORD>(waitMs));
    g_oTrace.vPrint("Wait for html process completed dRet=%d\n", static_cast<int>(rc));
    result = static_cast<int>(rc);
  }
  if (recordHash) m_oUpdateHash.iUpdateScreenHash(name);
  return result;
}

// Numeric variant: the record carries the flag, the resolved number and the terminal mode, with
// the requested mode sent while in service. The load wait is 5 seconds and the result is always 0.
int OScreen::iShowScreenNumber(int number, int flag, int audioValue) {
  const int resolved = iResolveScreenNumber(number, nullptr);
  vPrepareScreenChange();
  vSendRearSettlementState();
  char text[16];
  snprintf(text, sizeof(text), "%d", resolved);
  OBufferMgr::GetInstance().vSetBufferStr(kBufCurrentScreenNumber, text);
  tScreenCommand record;
  record.vReset(SCREEN_SHOW_NUMBER, 0);
  record.vSetInt(8, flag);
  record.vSetInt(12, resolved);
  record.vSetInt(16, g_iTerminalMode == MODE_INSERVICE ? g_iRequestedMode : g_iTerminalMode);
  vSendAudioScreenNumber(bScreensRequestedInAda() ? 999 : audioValue);
  ResetEvent(m_hLoadCompleted);
  ResetEvent(m_hProcessCompleted);
  iSendToDisplay(record, 1);
  g_oTrace.vPrint("SCREEN NUMBER: %03d \n", resolved);
  if (m_bHtmlMode == 1 && WaitForSingleObject(m_hLoadCompleted, kNumberLoadWaitMs) == WAIT_TIMEOUT)
    g_oTrace.vPrint("Wait for html load complete event time out.\n");
  vSendRearSettlementState();
  if (bWaitHtmlFlagSet()) vWaitProcessCompletedForever("Begin Wait for html process completed");
  return 0;
}

// Created once. HTML mode turns on only when the named event already existed, that is, when
// another process had created it first.
void OScreen::vCreateLoadEvent() {
  if (m_hLoadCompleted) return;
  m_hLoadCompleted = CreateEventA(nullptr, TRUE, FALSE, "KIB_APP_HTML_LOAD_COMPLETED");
  if (m_hLoadCompleted && GetLastError() == ERROR_ALREADY_EXISTS) {
    m_bHtmlMode = 1;
    g_oTrace.vPrint("KIB_APP_HTML_LOAD_COMPLETED Already Exists\n");
  }
}

// Returns the wait flag read from the buffer. Only when it is 1 does this notify the control app
// and block until the process-completed event is set.
int OScreen::iEnterHtmlMode(const char* modeName) {
  const int flag = atoi(OBufferMgr::GetInstance().pszGetBuffer(kBufWaitHtmlFlag));
  if (flag != 1) return flag;
  ResetEvent(m_hProcessCompleted);
  g_oTrace.vPrint("%s%s\n", modeName ? modeName : "", "Enter Html Mode.");
  iNotifyHtmlMode();
  g_oTrace.vPrint("Enter Html Mode Begin Wait for html process completed...\n");
  const DWORD rc = WaitForSingleObject(m_hProcessCompleted, INFINITE);
  g_oTrace.vPrint("End Wait for html process completed dRet=%d\n", static_cast<int>(rc));
  return flag;
}

int OScreen::iNotifyHtmlMode() {
  char header[17];
  // Produces "0000312900000016"; 16 chars fit the 17-byte buffer with its terminator, and only
  // those 16 bytes are sent.
  snprintf(header, sizeof(header), "%08d%08d", kMsgHtmlMode, 16);
  return g_oGeneric.iSendControlAppBytes(IPC_PIPE_NAME_KIB_APP_FOR_VARNEL, header, 16);
}
