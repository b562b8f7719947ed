/*
 * Drives a PIN pad device held in m_oKey: it starts key, PIN, password, key-part and data entries,
 * turns the device's key events into internal key letters, and hands them to callers waiting in
 * cGetKey, cGetPinKey, cGetDataEntryKey and cGetPasswordKey. Keys arrive through vHandleDevEvent
 * and vOnKey, are queued under a mutex, and wake a waiter through an event; cWaitKey pops the
 * queue or blocks, and the program's stop event also ends the wait. Each entry start first passes
 * bPrepareStart, which checks readiness, empties the queue and resets m_dwStartTicks, the base of
 * the overall timeout. Device faults are journaled and sent to the host only when the reported
 * status changes.
 */
#include "emv/OEPPKey.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/AppGlobals.h"
#include "app/OATMDlg.h"
#include "XStringTools.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "maint/OMaintenance.h"
#include "screen/OVoice.h"
#include "states/CVoiceCtrlState.h"
#include "states/OKey.h"

// Set to 1 by vHandleDevEvent on event 4003 with a zero, non-empty payload; cGetPinKey clears it
// when step 2 starts a PIN entry.
volatile int32_t g_bEnterComplete = 0;

namespace {

constexpr double kEndless = 4294967295.0;

// Seconds to milliseconds for the waits, e.g. 2.5 gives 2500. Zero or less gives 0, and huge
// values are capped at INFINITE - 1 so that a finite timeout never turns into an endless wait.
DWORD dwMs(double seconds) {
  if (seconds <= 0) return 0;
  const double ms = seconds * 1000.0;
  return ms >= 4294967294.0 ? INFINITE - 1 : static_cast<DWORD>(ms);
}

// Waits for the event or the program's stop; true when the event came.
bool bWaitKeyEvent(HANDLE event, DWORD ms) {
  HANDLE both[2] = {event, g_hModeThreadStop};
  // With no stop handle, only the key event is waited on. A signalled stop handle returns
  // WAIT_OBJECT_0 + 1, which counts as no key.
  const DWORD n = g_hModeThreadStop ? 2 : 1;
  return WaitForMultipleObjects(n, both, FALSE, ms) == WAIT_OBJECT_0;
}

}  // namespace

// Auto-reset and initially unsignalled, so each SetEvent in vOnKey releases one wait.
OEPPKey::OEPPKey() : m_evKey(CreateEventA(nullptr, FALSE, FALSE, nullptr)) { vClearDevReturn(); }

OEPPKey::~OEPPKey() {
  if (m_evKey) CloseHandle(m_evKey);
}

void OEPPKey::vDestroyKeyStore() { m_oKey.CloseDevice(180000, nullptr); }

// Device calls are made only when the configured keyboard type is 2; for other types, several
// methods return success without touching the device.
bool OEPPKey::bKindIsEpp() const { return g_oConfiguration.m_iKeyboardType == 2; }

void OEPPKey::vClearDevReturn() { memset(m_tDevReturn, 0, sizeof m_tDevReturn); }

void OEPPKey::vPushKey(char key) {
  std::lock_guard<std::mutex> lock(m_csKeys);
  m_dqKeys.push_back(key);
}

bool OEPPKey::bPopKey(char* key) {
  std::lock_guard<std::mutex> lock(m_csKeys);
  if (m_dqKeys.empty()) return false;
  *key = m_dqKeys.front();
  m_dqKeys.pop_front();
  return true;
}

bool OEPPKey::bIsKeyQueueEmpty() {
  std::lock_guard<std::mutex> lock(m_csKeys);
  return m_dqKeys.empty();
}

void OEPPKey::vClearKeyQueue() {
  std::lock_guard<std::mutex> lock(m_csKeys);
  m_dqKeys.clear();
}

// Clearing after reading makes sure the same key is not handed out twice.
char OEPPKey::cTakeKey() {
  const char k = m_cKey;
  m_cKey = 0;
  return k;
}

// Code 4 becomes '?', which waiters take as a timeout, and code 28 becomes 4. Letters are matched
// case-insensitively by position: 'd' goes to 'D', index 3, giving '!' (ENTER), and 'P' gives '%'
// (CANCEL). A NUL is kept out of strchr, which would otherwise match the terminator. Unknown codes
// give 1, which cGetPinKey skips.
char OEPPKey::cMapDeviceKey(char letter) {
  if (letter == 4) return '?';
  if (letter == 28) return 4;
  const char up = static_cast<char>(toupper(static_cast<unsigned char>(letter)));
  static const char* const kFrom = "ABCDEFGHIJKLMNOPQRSTUVWX<";
  static const char* const kTo = "0.+!123 456@789%BIAHCDFG ";
  const char* at = up ? strchr(kFrom, up) : nullptr;
  return at ? kTo[at - kFrom] : 1;
}

char OEPPKey::cMapDdcFdk(char key) {
  if (!g_oConfiguration.bIsDDC()) return key;
  if (GetPrivateProfileIntA("CUSTOMIZE", "IsUserHlxLayout", 0, g_oConfiguration.m_szCommonConfigPath) == 1)
    return key;
  switch (key) {
    case 'F': return 'I';
    case 'I': return 'F';
    case 'G': return 'H';
    case 'H': return 'G';
  }
  return key;
}

// Maps ENTER, CANCEL and CLEAR letters to 'J', 'E' and 'K'; any other key is returned unchanged.
char OEPPKey::cMapDdcControlKey(char key) {
  switch (key) {
    case '!': return 'J';
    case '%': return 'E';
    case '@': return 'K';
  }
  return key;
}

// A null input leaves out untouched. For a length outside 1..1024, or exactly 4, the input is
// copied as a C string. Otherwise the first length bytes are copied with NULs dropped, e.g. "1\0"
// "2" with length 3 gives "12".
void OEPPKey::vGetActiveKeyString(const char* keys, int length, std::string* out) {
  if (!keys) return;
  out->clear();
  if (length > 1024 || length < 1 || length == 4) {
    *out = keys;
    return;
  }
  for (int i = 0; i < length; ++i)
    if (keys[i]) out->push_back(keys[i]);
}

// Each letter, after the DDC swap, adds ",NAME", and unknown letters add nothing, so "1!" becomes
// ",1,ENTER". bKeysEnabled relies on this exact text to compare two key sets.
void OEPPKey::vBuildKeyNameList(const char* keys, std::string* out) {
  for (const char* c = keys; c && *c; ++c) {
    const char k = cMapDdcFdk(*c);
    const char* name = nullptr;
    switch (k) {
      case ' ': name = ",HELP"; break;
      case '!': name = ",ENTER"; break;
      case '%': name = ",CANCEL"; break;
      case '+': name = ",00"; break;
      case '.': name = ",."; break;
      case '0': name = ",0"; break;
      case '1': name = ",1"; break;
      case '2': name = ",2"; break;
      case '3': name = ", 3"; break;
      case '4': name = ", 4"; break;
      case '5': name = ", 5"; break;
      case '6': name = ", 6"; break;
      case '7': name = ", 7"; break;
      case '8': name = ", 8"; break;
      case '9': name = ", 9"; break;
      case '@': name = ",CLEAR"; break;
      case 'A': name = ",F2"; break;
      case 'B': name = ",F4"; break;
      case 'C': name = ",F6"; break;
      case 'D': name = ",F8"; break;
      case 'F': name = ",F7"; break;
      case 'G': name = ",F5"; break;
      case 'H': name = ",F3"; break;
      case 'I': name = ",F1"; break;
    }
    if (name) *out += name;
  }
}

// The key's position in "IAHBGCFD" picks the name. 'F' gives FDK7 in the default table and FDK1 on
// DDC. A key not in the list leaves out unchanged.
void OEPPKey::vKeyToFdkName(char key, bool ddc, std::string* out) {
  static const char* const kKeys = "IAHBGCFD";
  static const char* const kHlx[] = {"FDK1", "FDK2", "FDK3", "FDK4", "FDK5", "FDK6", "FDK7", "FDK8"};
  static const char* const kDdc[] = {"FDK7", "FDK2", "FDK5", "FDK4", "FDK3", "FDK6", "FDK1", "FDK8"};
  const char* at = key ? strchr(kKeys, key) : nullptr;
  if (at) *out = (ddc ? kDdc : kHlx)[at - kKeys];
}

// "FDK3" gives 'H' through the default table only. Other text gives its first character, and null
// or empty text gives 0.
char OEPPKey::cFdkTextToKey(const char* text) {
  if (!text || !*text) return 0;
  static const char* const kKeys = "IAHBGCFD";
  for (int i = 0; i < 8; ++i) {
    char name[8];
    snprintf(name, sizeof name, "FDK%d", i + 1);
    if (strcmp(text, name) == 0) return kKeys[i];
  }
  return text[0];
}

// Mode 1 beeps. Mode 0 plays ding.wav only when voice is allowed and the file exists. Any other
// mode stays silent.
void OEPPKey::vPlayKeyTone(int toneMode) {
  if (toneMode == 1) {
    OVoice::GetInstance().iBeep(500, 12);
  } else if (toneMode == 0 && CVoiceCtrlState::GetInstance().bCanPlayVoice()) {
    const std::string ding = g_oConfiguration.strRunFolder() + "\\audio\\ding.wav";
    if (GetFileAttributesA(ding.c_str()) != INVALID_FILE_ATTRIBUTES)
      OVoice::GetInstance().iPlaySound(ding.c_str(), false, false, 2);
  }
}

void OEPPKey::vOnKey(char letter) {
  const char key = cMapDeviceKey(letter);
  // In maintenance mode the key is offered to maintenance first. A result of 0 means it was
  // consumed there, so it is neither queued nor signalled.
  if (g_iTerminalMode == MODE_MAINTENANCE && OMaintenance::GetInstance().iSendMaintKey(key) == 0) return;
  vPushKey(key);
  m_cKey = key;
  g_cScreenKey = key;
  g_bScreenKeyArrived = 1;
  if (g_KeyEvent) SetEvent(g_KeyEvent);
  // Both events are set because cWaitKey waits on g_KeyEvent in modes 1 to 6 and on m_evKey
  // otherwise.
  SetEvent(m_evKey);
}

char OEPPKey::cWaitKey(double a, double b) {
  // b is the overall limit counted from m_dwStartTicks and a is the limit for this single wait.
  // Both are in seconds, and b equal to kEndless makes the wait infinite. '?' means time ran out
  // or the program is stopping.
  const bool endless = std::fabs(b - kEndless) < 0.000001;
  // DWORD subtraction stays correct when the tick count wraps. A limit of zero or less returns '?'
  // here, even with a key queued.
  if (!endless && GetTickCount() - m_dwStartTicks >= dwMs(b)) return '?';
  // The queue is emptied when an input starts, so what it holds came in
  // this input: a key that arrived before the wait began is not lost.
  char k = 0;
  if (bPopKey(&k)) {
    m_cKey = k;
    // vOnKey already signalled g_KeyEvent for the key popped here. Resetting it keeps that signal
    // from waking a later wait that would find an empty queue.
    if (g_KeyEvent) ResetEvent(g_KeyEvent);
    return k;
  }
  m_cKey = 0;
  const DWORD ms = endless ? INFINITE : dwMs(a);
  bool got;
  if (m_iMode >= 1 && m_iMode <= 6 && g_KeyEvent) {
    got = bWaitKeyEvent(g_KeyEvent, ms);
  } else {
    got = bWaitKeyEvent(m_evKey, ms);
  }
  if (!got) return '?';
  // If the queue is empty after waking, the key vOnKey stored in m_cKey is returned; callers loop
  // when it is 0.
  if (bPopKey(&k)) m_cKey = k;
  return m_cKey;
}

// Logic code 0 means ready. Code 3 reports status '1' on DDC and '2' otherwise, and other non-6
// codes report '1'; both return 1. For code 6 it waits 200 ms, cancels and rereads the status; if
// it is still 6, a second cancel decides the result: 1 if that cancel returned more than 0, else
// 0.
int OEPPKey::iCheckReady() {
  if (!bKindIsEpp()) return 0;
  vClearDevReturn();
  iGetDevStatus(m_tDevReturn);
  for (int round = 0;; ++round) {
    const int code = m_tDevReturn[0].iLogicCode;
    if (code == 0) return 0;
    if (code == 3) {
      vSendDevStatusToHost('L', g_oConfiguration.bIsDDC() ? '1' : '2');
      return 1;
    }
    if (code != 6) {
      vSendDevStatusToHost('L', '1');
      return 1;
    }
    Sleep(200);
    const int rc = iCancel(m_tDevReturn, nullptr);
    if (round >= 1) return rc > 0 ? 1 : 0;
    iGetDevStatus(m_tDevReturn);
  }
}

namespace {
// The PIN pad's key names of an enabled key text.
std::string strEnabledKeyNames(const char* keys, int length, std::string* active) {
  OEPPKey::vGetActiveKeyString(keys, length, active);
  // ADA transactions also enable the HELP, "." and "00" keys.
  if (g_oGeneric.bIsADATransaction()) *active += " .+";
  std::string names;
  OEPPKey::vBuildKeyNameList(active->c_str(), &names);
  return names;
}
}  // namespace

bool OEPPKey::bKeysEnabled(const char* keys, int length) {
  std::string active;
  const std::string names = strEnabledKeyNames(keys, length, &active);
  // True only after a successful iEnableKey for the same key names, with no bPrepareStart since,
  // which clears them.
  return !m_strEnabledKeys.empty() && names == m_strEnabledKeys;
}

int OEPPKey::iEnableKey(const char* keys, int length) {
  vClearDevReturn();
  // The readiness check runs before anything else, so a device not ready leaves the queue and the
  // enabled names as they were.
  if (iCheckReady() != 0) return 1;
  std::string active;
  const std::string names = strEnabledKeyNames(keys, length, &active);
  // A key taken by an input still open for the same keys belongs to this one.
  if (names != m_strEnabledKeys) vClearKeyQueue();
  m_strEnabledKeys.clear();
  m_dwStartTicks = GetTickCount();
  // These limits fail the call after the enabled names have already been cleared.
  if (active.size() > 511 || names.size() > 255) return 1;
  // Without the device, success is returned but no names are stored, so bKeysEnabled stays false.
  if (!bKindIsEpp()) return 0;
  const int rc = m_oKey.iStartDataEntry(m_tDevReturn, names.c_str());
  if (rc > 0 || rc < 0) return 1;
  m_strEnabledKeys = names;
  m_iStatus = 4;
  return 0;
}

char OEPPKey::cGetKey(const char* keys, double seconds, int toneMode, int) {
  char key = 0;
  for (;;) {
    m_dwStartTicks = GetTickCount();
    // Only values that truncate to -1, such as -1 or -1.5, mean endless. Otherwise seconds is both
    // the per-wait and the total limit.
    if (seconds < 0.00000001 && static_cast<long long>(seconds) == -1)
      key = cWaitKey(seconds, kEndless);
    else
      key = cWaitKey(seconds, seconds);
    // The DDC swap is applied before filtering, so the filter must use the swapped letters.
    key = cMapDdcFdk(key);
    if (key == '?') return '?';
    // m_dwStartTicks is reset at the top of each pass, so every rejected or empty key restarts the
    // timeout.
    if (key == 0) continue;
    if (!keys || !*keys || strchr(keys, key)) {
      vPlayKeyTone(toneMode);
      break;
    }
  }
  Sleep(0);
  return key;
}

int OEPPKey::iStartPinEntry(int minLength, int maxLength, const char* extraFdks) {
  if (!bPrepareStart()) return 1;
  _pin_getpin_ex request;
  memset(&request, 0, sizeof request);
  request.usMinLen = static_cast<uint16_t>(minLength);
  request.usMaxLen = static_cast<uint16_t>(maxLength);
  // On DDC the entry does not end by itself when the maximum length is reached.
  request.bAutoEnd = g_oConfiguration.bIsDDC() ? 0 : 1;
  const char* pinKeys = g_oConfiguration.m_szPinKeyConfigPath;
  GetPrivateProfileStringA("INPUT_PIN", "ActiveKeys", "0,1,2,3,4,5,6,7,8,9,ENTER,CANCEL,CLEAR", request.szActiveKeys,
                           sizeof request.szActiveKeys, pinKeys);
  GetPrivateProfileStringA("INPUT_PIN", "TerminateKeys", "ENTER,CANCEL", request.szTerminateKeys,
                           sizeof request.szTerminateKeys, pinKeys);
  char fdks[1024] = {}, terminate[1024] = {};
  GetPrivateProfileStringA("INPUT_PIN", "ActiveFDKs", "", fdks, sizeof fdks, pinKeys);
  GetPrivateProfileStringA("INPUT_PIN", "TerminateFDKs", "", terminate, sizeof terminate, pinKeys);
  // The caller's FDKs are appended to the configured lists, both to those that are active and to
  // those that end the entry; snprintf truncates the result to the request field.
  snprintf(request.szActiveFDKs, sizeof request.szActiveFDKs, "%s%s", fdks, extraFdks ? extraFdks : "");
  snprintf(request.szTerminateFDKs, sizeof request.szTerminateFDKs, "%s%s", terminate, extraFdks ? extraFdks : "");
  const int rc = m_oKey.GetPin(m_tDevReturn, &request, nullptr, 1, 180000, nullptr);
  if (rc != 0) return 1;
  m_iMode = 2;
  m_iStatus = 1;
  vClearDevReturn();
  return 0;
}

int OEPPKey::iGetData(const char* activeKeys, const char* fdks) {
  try {
    if (!bPrepareStart()) return 1;
    _pin_getdata_ex request;
    memset(&request, 0, sizeof request);
    // Both the active and the terminating FDKs get the same list, and m_iMode is left unchanged.
    request.usMaxLen = 0;
    request.bAutoEnd = 1;
    snprintf(request.szActiveKeys, sizeof request.szActiveKeys, "%s", activeKeys ? activeKeys : "");
    snprintf(request.szActiveFDKs, sizeof request.szActiveFDKs, "%s", fdks ? fdks : "");
    snprintf(request.szTerminateFDKs, sizeof request.szTerminateFDKs, "%s", fdks ? fdks : "");
    // A refusal of either sign is a failure.
    if (m_oKey.GetData(m_tDevReturn, &request, nullptr, nullptr, nullptr, 1, 0, nullptr) != 0) return 1;
    m_iStatus = 4;
    return 0;
  } catch (...) {
    return 1;
  }
}

// The capability's extra field holds NUL-separated "name=value" entries ending with an empty one.
// After a GetCaps failure, *scheme is 0 and the result is 1; an absent entry gives 0 and a result
// of 0.
int OEPPKey::iGetRemoteKeyScheme(int* scheme) {
  _pin_caps_ex caps;
  if (m_oKey.GetCaps(&caps, 180000, 1) != 0) {
    if (scheme) *scheme = 0;
    return 1;
  }
  // The extra list, read within its field even when its end is missing.
  const char* at = caps.szExtra;
  const char* const end = caps.szExtra + sizeof caps.szExtra;
  bool found = false;
  XStringTools value;
  while (at < end && *at) {
    const std::string entry(at, strnlen(at, static_cast<size_t>(end - at)));
    // Skips the entry and its NUL. An entry that reached the field's end moves past end, which
    // stops the loop.
    at += entry.size() + 1;
    const size_t equals = entry.find('=');
    std::string name = entry.substr(0, equals);
    const size_t first = name.find_first_not_of(" \t\r\n");
    const size_t last = name.find_last_not_of(" \t\r\n");
    name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
    if (name != "REMOTE_KEY_SCHEME") continue;
    found = true;
    if (equals != std::string::npos) value.assign(entry.substr(equals + 1));
    break;
  }
  int result = 0;
  if (found) {
    // Drops two leading characters such as a prefix: "0x3" becomes "3", giving bits 3 and so
    // result 3. With neither of the low bits set, the caller's value is kept.
    if (value.size() > 2) value.erase(0, 2);
    const uint32_t bits = value.HexToInt();
    result = scheme ? *scheme : 0;
    if ((bits & 3) == 3) result = 3;
    else if (bits & 1) result = 1;
    else if (bits & 2) result = 2;
  }
  if (scheme) *scheme = result;
  return 0;
}

char OEPPKey::cGetPinKey(int, int minLength, int maxLength, double seconds, int toneMode, int step,
                         const char* extraFdks) {
  // Step 2 starts the device PIN entry. Resetting g_KeyEvent keeps an earlier signal from ending
  // the first wait.
  if (step == 2 && bKindIsEpp()) {
    g_bEnterComplete = 0;
    if (iStartPinEntry(minLength, maxLength, extraFdks) != 0) return 1;
    if (g_KeyEvent) ResetEvent(g_KeyEvent);
  }
  char key = '?';
  if (step != 6) {
    for (;;) {
      // m_dwStartTicks is not reset in this loop, so the total limit counts from the start of the
      // entry. Each single wait is one second longer than that limit.
      key = cWaitKey(seconds + 1, seconds);
      if (key == '?') break;
      if (key == 0) {
        key = '0';
        g_oTrace.vPrint("EPP: m_iStatus=%d, m_iMode=%d, l_cKey=%d", m_iStatus, m_iMode, 0);
        break;
      }
      // Code 1 marks an unmapped device letter and is skipped.
      if (key == 1) continue;
      break;
    }
    vPlayKeyTone(toneMode);
    Sleep(0);
  }
  // Step 6 does not wait; it only ends the data entry and returns '?', or 1 if ending fails.
  if (step == 6 && bKindIsEpp() && iEndDataEntry(m_tDevReturn) > 0) return 1;
  return key;
}

bool OEPPKey::bPrepareStart() {
  vClearDevReturn();
  if (iCheckReady() != 0) return false;
  // Clearing the enabled names makes bKeysEnabled false until iEnableKey runs again.
  m_strEnabledKeys.clear();
  vClearKeyQueue();
  m_dwStartTicks = GetTickCount();
  // Cleared again because iCheckReady filled it with the status it read.
  vClearDevReturn();
  return true;
}

int OEPPKey::iStartKeyEntry() {
  try {
    if (!bPrepareStart() || m_oKey.iStartKeyEntry(m_tDevReturn) > 0) return 1;
    m_iMode = 1;
    m_iStatus = 4;
    return 0;
  } catch (...) {
    return 1;
  }
}

int OEPPKey::iStartPasswordEntry() {
  // A password entry already running is kept rather than restarted.
  if (m_iMode == 3) return 0;
  if (!bPrepareStart()) return 1;
  int rc = m_oKey.iStartPasswordEntry(m_tDevReturn);
  // On any nonzero result the device is re-initialised once and the start is tried again.
  if (rc > 0 || rc < 0) {
    tDevReturn local[kDevReturnEntries] = {};
    if (iInitDev(local) != 0) return 1;
    rc = m_oKey.iStartPasswordEntry(m_tDevReturn);
    if (rc != 0) return 1;
  }
  m_iMode = 3;
  m_iStatus = 2;
  return 0;
}

// Used for a second password entry: there is no readiness check and no clearing of the enabled
// names, only a fresh queue and timer.
int OEPPKey::iStartPasswordReentry() {
  vClearKeyQueue();
  m_dwStartTicks = GetTickCount();
  if (m_oKey.iStartPasswordReentry(m_tDevReturn) != 0) return 1;
  m_iMode = 3;
  m_iStatus = 2;
  return 0;
}

int OEPPKey::iStartKeyPartEntry() {
  if (!bPrepareStart() || m_oKey.iStartKeyPartEntry(m_tDevReturn) != 0) return 1;
  m_iMode = 5;
  m_iStatus = 3;
  return 0;
}

// Returns to key-part mode without calling the device.
void OEPPKey::vResumeKeyPartEntry() {
  vClearDevReturn();
  m_iMode = 5;
  m_iStatus = 3;
}

// Step 2 starts a key-part entry, step 3 resumes one, and any other step fails with 1.
int OEPPKey::iKeyPartEntry(int step) {
  try {
    if (step == 2) return iStartKeyPartEntry();
    if (step == 3) {
      vResumeKeyPartEntry();
      return 0;
    }
    return 1;
  } catch (...) {
    return 1;
  }
}

char OEPPKey::cGetDataEntryKey(const char* keys, double seconds, int toneMode, int step) {
  // Key entry restarts on steps 1 and 2, or whenever the mode is no longer 1, for example after
  // iCancel or iImportKey set it to 0.
  if ((step == 1 || step == 2 || m_iMode != 1) && iStartKeyEntry() != 0) return 1;
  m_iMode = 1;
  char key = '?';
  if (step != 6) {
    for (;;) {
      m_dwStartTicks = GetTickCount();
      key = cWaitKey(seconds + 1, seconds);
      if (key == '?') break;
      if (key == 0) continue;
      if (!keys || !*keys || strchr(keys, key)) break;
    }
    // The tone plays even when the wait timed out with '?'.
    vPlayKeyTone(toneMode);
  }
  // Steps 1, 4 and 6 end with the keys disabled; step 6 returns '?' without waiting.
  if ((step == 1 || step == 4 || step == 6) && bKindIsEpp()) iDisableKey(m_tDevReturn);
  return key;
}

char OEPPKey::cGetPasswordKey(int, int, int, int toneMode, int step) {
  if (bKindIsEpp()) {
    // A start failure returns 0, which callers cannot tell apart from no key.
    if (step == 2 && iStartPasswordEntry() != 0) return 0;
    if (step == 3 && iStartPasswordReentry() != 0) return 0;
    if ((step == 2 || step == 3) && g_KeyEvent) ResetEvent(g_KeyEvent);
  }
  // The 59-second total limit counts from the start tick set by the entry start on step 2 or 3.
  char key = cWaitKey(60, 59);
  if (key == 0) key = '0';
  vPlayKeyTone(toneMode);
  Sleep(0);
  return key;
}

int OEPPKey::iStopKeyInput() {
  if (!bKindIsEpp()) return 0;
  // A local buffer keeps m_tDevReturn as it was.
  tDevReturn local[kDevReturnEntries] = {};
  return iDisableKey(local);
}

int OEPPKey::iCancel(tDevReturn* ret, int* cancelFlag) {
  // With mode 0, the next wait uses m_evKey and cGetDataEntryKey restarts key entry. A non-null
  // flag cancels the pending request, and its value is not read.
  m_iMode = 0;
  if (cancelFlag) return m_oKey.CancleRequest(nullptr, -1);
  return iDisableKey(ret);
}

int OEPPKey::iGetPinBlock(const char* keyName, char format, char pad, const char* customerData, char* block,
                          tDevReturn* ret) {
  // The block is emptied before the call and again on failure, so a caller never sees a partial
  // block.
  if (block) block[0] = 0;
  if (!bKindIsEpp()) return 1;
  const int rc = m_oKey.iGetPinBlock(keyName, format, pad, customerData, block, ret ? ret : m_tDevReturn);
  if (rc != 0 && block) block[0] = 0;
  return rc;
}

int OEPPKey::iImportKey(const char* keyName, const char* encKey, unsigned char use, const unsigned char* value,
                        uint16_t length, char* kcv, tDevReturn* ret) {
  const int rc = m_oKey.iImportKey(keyName, encKey, use, value, length, kcv, ret ? ret : m_tDevReturn);
  // Mode 0 makes the next data-entry read restart key entry.
  m_iMode = 0;
  return rc;
}

int OEPPKey::iCryptData(const char* keyName, unsigned char mode, const unsigned char* data, uint16_t length,
                        unsigned char* out, int* outLength, tDevReturn* ret) {
  return m_oKey.iCryptData(keyName, mode, nullptr, nullptr, 0, data, length, out, outLength,
                           ret ? ret : m_tDevReturn);
}

void OEPPKey::vEventReport(const tDevReturn& r) {
  // A positive iType is journaled as an error and anything else as a warning; the description is
  // included only when it is non-empty.
  if (r.acDescription[0]) {
    if (r.iType > 0) g_oGeneric.vJournalError(1, "EPP KEYPAD | EVENT REPORT(%d/%d/%s)\n", r.iLogicCode, r.iType, r.acDescription);
    else g_oGeneric.vJournalWarning(1, "EPP KEYPAD | EVENT REPORT(%d/%d/%s)\n", r.iLogicCode, r.iType, r.acDescription);
  } else if (r.iType > 0) {
    g_oGeneric.vJournalError(1, "EPP KEYPAD | EVENT REPORT(%d/%d/)\n", r.iLogicCode, r.iType);
  } else {
    g_oGeneric.vJournalWarning(1, "EPP KEYPAD | EVENT REPORT(%d/%d/)\n", r.iLogicCode, r.iType);
  }
}

void OEPPKey::vSendDevStatusToHost(char deviceId, char status) {
  try {
    if (GetPrivateProfileIntA("CUSTOMIZE", "SupportMDSStatus", 1, g_oConfiguration.m_szCommonConfigPath) == 0) return;
    // Only a change of status is reported; repeats are dropped. SupportMDSStatus set to 0 turns
    // all reporting off.
    if (status == m_cLastHostStatus) return;
    vEventReport(m_tDevReturn[0]);
    m_cLastHostStatus = status;
    g_oGeneric.bUpdateDevFitnessToFile(deviceId, status, nullptr, nullptr, 0);
    // On DDC the host message uses device id 'J', while the fitness file keeps the given id.
    g_oGeneric.iSendDeviceFaultMsg("Protocol Window", g_oConfiguration.bIsDDC() ? 'J' : deviceId, status);
  } catch (...) {
    g_oGeneric.vJournalError(1, "OEPPKey::vSendDevStatusToHost EXCEPTION");
  }
}

void OEPPKey::vHandleDevEvent(int event, void* data, int length) {
  if (event < 4001 || event > 4007) return;
  char text[256] = {};
  // At most 255 bytes are copied, so text stays NUL-terminated for atoi and text[0].
  if (data && length > 0) memcpy(text, data, static_cast<size_t>(length < 255 ? length : 255));
  const int number = atoi(text);
  const bool quietMode = g_iTerminalMode == MODE_POWERUP || g_iTerminalMode == MODE_MAINTENANCE;
  switch (event) {
    case 4001: {
      // Numbers 0, 4 and 5 query the status and report '0' for 0 and '1' otherwise, except during
      // power-up or maintenance. Any other number reports '1' in every mode.
      if (number == 0 || number == 4 || number == 5) {
        if (quietMode) return;
        tDevReturn local[kDevReturnEntries] = {};
        iGetDevStatus(local);
        g_oGeneric.vJournalMsg(1, number == 0 ? "EPP MODULE STATUS OK!!!" : "EPP MODULE STATUS ERROR!!!");
        vEventReport(local[0]);
        vSendDevStatusToHost('L', number == 0 ? '0' : '1');
      } else {
        g_oGeneric.vJournalMsg(1, "EPP MODULE STATUS ERROR!!!");
        vEventReport(tDevReturn{});
        vSendDevStatusToHost('L', '1');
      }
      break;
    }
    case 4002: {
      if (quietMode) return;
      tDevReturn local[kDevReturnEntries] = {};
      iGetDevStatus(local);
      vEventReport(local[0]);
      // Logic code 50 is reported as '2' and anything else as '1'.
      vSendDevStatusToHost('L', local[0].iLogicCode == 50 ? '2' : '1');
      break;
    }
    case 4003:
    case 4005:
      // -14 is journaled and then injected as 'P', which maps to '%' (CANCEL) and so ends a
      // waiting input.
      if (number == -14) {
        tDevReturn r{};
        r.iLogicCode = r.iType = -14;
        vEventReport(r);
        vOnKey('P');
      } else if (event == 4003 && number == 0 && text[0]) {
        g_bEnterComplete = 1;
      }
      break;
    case 4004:
      // A nonzero number injects 'H', which maps to ' ' (HELP).
      if (number != 0) vOnKey('H');
      break;
    case 4006:
      // Here the first character goes to OKey unmapped, while 4007 sends it through vOnKey and its
      // mapping.
      if (text[0]) OKey::vInjectKey(text[0]);
      break;
    case 4007:
      if (text[0]) vOnKey(text[0]);
      break;
  }
}
