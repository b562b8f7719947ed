/*
 * Builds presenter commands for text, cursor, language, display mode, control and audio guidance
 * and hands each to iSendToDisplay, target 0 for the screen and 1 for speech. Screen text is first
 * checked against audio privacy, then kept in m_tLastScreen and exchanged with the control
 * application through g_oGeneric. iShowDynamicText and iShowScriptText send the text that comes
 * back. Records in g_tServerScreen go to the "server_screen" window, two buffer flags are read and
 * cleared, and direct audio text is written to a voice file.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/AppGlobals.h"
#include "app/OATMDlg.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "screen/CADATextSpeech.h"
#include "screen/OScreen.h"

namespace {

constexpr int kBufCurrentLanguage = 8899;
constexpr int kBufExitProcessFunction = 8891;
constexpr int kBufExitZeroState = 8941;
constexpr DWORD kClearSleepMs = 150;
constexpr DWORD kClearLoadWaitMs = 5000;
constexpr UINT kServerScreenTimeoutMs = 2000;
constexpr size_t kServerDataCleared = 1024;
constexpr const char kCursorTable[] = "@ABCDEFGHIJKLMNO0123456789:;<=>?PQRTUVWX";
constexpr char FF = 0x0C;
constexpr char SI = 0x0F;
constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;

// The record of the outside window "server_screen".
tScreenAppMsg g_tServerScreen{};

// Cell indexes 0 to 39 map into the 40-character table; anything outside, negatives included,
// gives '@'.
char cCursorChar(int index) { return index < 0 || index > 39 ? '@' : kCursorTable[index]; }

// Wraps text as ESC, kind, text, ESC, backslash; null text gives an empty body.
std::string strDeviceControl(const char* kind, const char* text) {
  std::string out;
  out += ESC;
  out += kind;
  out += text ? text : "";
  out += ESC;
  out += '\\';
  return out;
}

}  // namespace

void OScreen::vSendPlayText(const char* text) {
  tScreenCommand record;
  record.vReset(SCREEN_PLAY_TEXT, 0);
  record.vSetText(8, text);
  iSendToDisplay(record, 0);
}

void OScreen::vSendControl(int subCode) {
  tScreenCommand record;
  record.vReset(SCREEN_CONTROL, 0);
  record.vSetInt(8, subCode);
  iSendToDisplay(record, 0);
}

// Text is suppressed only when ADA is enabled, privacy is on, no screen was requested in ADA and
// DisplayinADA is not 1.
bool OScreen::bAudioPrivacyHolds() {
  return g_oConfiguration.EnableADA == 1 && m_bAudioPrivacy == 1 && g_oGeneric.m_iAdaScreenRequested == 0 &&
         g_oConfiguration.DisplayinADA != 1;
}

void OScreen::vSetLanguage(int index) {
  m_nLanguage = index;
  OBufferMgr::GetInstance().vSetBufferInt(kBufCurrentLanguage, index);
  tScreenCommand record;
  record.vReset(SCREEN_LANGUAGE, 0);
  record.vSetInt(8, index);
  iSendToDisplay(record, 0);
}

// m_nDisplayMode starts at -1, so the first call always sends. Repeating the current mode sends
// nothing, even with clear set, and only mode 1 with clear adds a form feed.
void OScreen::vSetDisplayMode(int mode, int clear) {
  if (mode == m_nDisplayMode) return;
  m_nDisplayMode = mode;
  tScreenCommand record;
  record.vReset(SCREEN_DISPLAY_MODE, 0);
  record.vSetInt(8, mode);
  iSendToDisplay(record, 0);
  if (mode == 1 && clear) {
    const char text[] = {FF, 0};
    vSendPlayText(text);
  }
}

int OScreen::vSendTrack1Data(const char* text) {
  tScreenCommand record;
  record.vReset(SCREEN_TRACK1, 0);
  record.vSetText(8, text);
  iSendToDisplay(record, 0);
  // The card data leaves no copy behind.
  volatile unsigned char* bytes = reinterpret_cast<volatile unsigned char*>(&record);
  // Writing through a volatile pointer keeps the compiler from dropping the wipe of a record never
  // read again.
  for (size_t i = 0; i < sizeof(record); ++i) bytes[i] = 0;
  return 0;
}

// Columns are 20 pixels and rows 30: x 100 gives index 5, 'E'; y 300 gives index 10, 'J'.
char OScreen::cColumnChar(int pixels) { return cCursorChar(pixels / 20); }
char OScreen::cRowChar(int pixels) { return cCursorChar(pixels / 30); }

void OScreen::vSetCursorPos(int x, int y) {
  // SI, row, column: the three-byte form that iGetScreenText and iFillNestedHtml skip.
  const char text[] = {SI, cRowChar(y), cColumnChar(x), 0};
  vSendPlayText(text);
}

void OScreen::vClearScreen() {
  // Resetting before the form feed keeps an earlier load signal from ending the wait. In HTML mode
  // the wait, after the 150 ms pause, lasts up to 5 s.
  ResetEvent(m_hLoadCompleted);
  const char text[] = {FF, 0};
  vSendPlayText(text);
  Sleep(kClearSleepMs);
  if (m_bHtmlMode == 1 && WaitForSingleObject(m_hLoadCompleted, kClearLoadWaitMs) == WAIT_TIMEOUT)
    g_oTrace.vPrint("vClearScreen Wait for html load complete event time out.\n");
}

namespace {
// Zeroes the whole record, dropping any earlier buffer name and values; text is cut at 4,095
// bytes.
void vKeepText(tLastScreenRecord& record, const char* text) {
  memset(&record, 0, sizeof(record));
  if (text) {
    const size_t n = strnlen(text, sizeof(record.acText) - 1);
    memcpy(record.acText, text, n);
  }
}
}  // namespace

int OScreen::iShowTextAt(int x, int y, const char* text) {
  // Under audio privacy nothing is kept or sent.
  if (bAudioPrivacyHolds()) return 0;
  vKeepText(m_tLastScreen, text);
  g_oGeneric.iExchangeScreenRecord(&m_tLastScreen, sizeof(m_tLastScreen));
  vSetCursorPos(x, y);
  vSendPlayText(text);
  return 0;
}

int OScreen::iShowPlainText(const char* text) {
  if (bAudioPrivacyHolds()) return 0;
  vKeepText(m_tLastScreen, text);
  g_oGeneric.iExchangeScreenRecord(&m_tLastScreen, sizeof(m_tLastScreen));
  vSendPlayText(text);
  return 0;
}

void OScreen::vSendPictureSequence(int number) {
  char text[32];
  // The number takes at least three digits, e.g. 7 gives ESC "PTEA007" ESC backslash.
  snprintf(text, sizeof(text), "%cPTEA%03d%c\\", ESC, number, ESC);
  iShowPlainText(text);
}

// value is in and out: it goes out in the record and comes back as the control application's
// reply.
int OScreen::iShowDynamicText(const char* text, int* value, int bufferId, int value2, int value3) {
  if (bAudioPrivacyHolds()) return 0;
  vKeepText(m_tLastScreen, text);
  const char* name = OBufferMgr::GetInstance().pszGetBufferName(bufferId);
  snprintf(m_tLastScreen.acBufferName, sizeof(m_tLastScreen.acBufferName), "%s", name ? name : "");
  if (value) m_tLastScreen.iValue = *value;
  m_tLastScreen.iValue2 = value2;
  m_tLastScreen.iValue3 = value3;
  g_oGeneric.iExchangeScreenRecord(&m_tLastScreen, sizeof(m_tLastScreen));
  // The returned record may fill all 4,096 text bytes, so the last is forced to zero.
  m_tLastScreen.acText[sizeof(m_tLastScreen.acText) - 1] = 0;
  if (value) *value = m_tLastScreen.iValue;
  vSendAudioDynamicHint();
  vSendDynamicText(m_tLastScreen.acText);
  return 0;
}

int OScreen::iShowScriptText(const char* text) {
  if (bAudioPrivacyHolds()) return 0;
  vKeepText(m_tLastScreen, text);
  g_oGeneric.iExchangeScreenRecord(&m_tLastScreen, sizeof(m_tLastScreen));
  m_tLastScreen.acText[sizeof(m_tLastScreen.acText) - 1] = 0;
  vSendText(m_tLastScreen.acText);
  return 0;
}

int OScreen::iShowEnhancedText(const char* text) {
  // 128 bytes: nine control bytes, at most 118 of text and the terminator.
  char composed[128];
  snprintf(composed, sizeof(composed), "%c%c@@%cPE%.*s%c\\", FF, SI, ESC, 118, text ? text : "", ESC);
  vSendPlayText(composed);
  return 0;
}

void OScreen::vSendDynamicText(const char* text) { vSendPlayText(strDeviceControl("PA", text).c_str()); }

void OScreen::vSendText(const char* text) { vSendPlayText(text); }

// Control sub-code 1 carries value at offset 12 and text at 16.
void OScreen::vSendScreenControlText(int value, const char* text) {
  tScreenCommand record;
  record.vReset(SCREEN_CONTROL, 0);
  record.vSetInt(8, 1);
  record.vSetInt(12, value);
  record.vSetText(16, text);
  iSendToDisplay(record, 0);
}

void OScreen::vClearScreenControlText() { vSendScreenControlText(0, ""); }
void OScreen::vSendScreenControl() { vSendControl(2); }
void OScreen::vUnlockDisplay() { vSendControl(3); }
void OScreen::vLockDisplay() { vSendControl(4); }
void OScreen::vSendScreenControl8() { vSendControl(8); }
void OScreen::vSendScreenControl11() { vSendControl(11); }

void OScreen::vSendCommand65() {
  tScreenCommand record;
  record.vReset(SCREEN_COMMAND_65, 0);
  iSendToDisplay(record, 0);
}

// Reads buffer 8891. A non-zero value goes to out and the buffer is reset to "0"; zero leaves out
// untouched.
bool OScreen::bGetExitProcessFunctionFlag(int* out) {
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  const int flag = atoi(buffers.pszGetBuffer(kBufExitProcessFunction));
  if (flag == 0) return false;
  if (out) *out = flag;
  buffers.vSetBufferStr(kBufExitProcessFunction, "0");
  return true;
}

// Unlike the exit-process flag, out receives the value even when it is zero.
bool OScreen::bTakeExitZeroStateFlag(int* out) {
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  const int flag = atoi(buffers.pszGetBuffer(kBufExitZeroState));
  if (out) *out = flag;
  if (flag == 0) return false;
  buffers.vSetBufferStr(kBufExitZeroState, "0");
  return true;
}

// Only the low byte of value goes out, as the first text byte under code 16.
int OScreen::iNotifyServerScreen(int value) {
  memset(g_tServerScreen.acText, 0, kServerDataCleared);
  g_tServerScreen.acText[0] = static_cast<char>(value & 0xFF);
  g_tServerScreen.iCode = 16;
  iSendServerScreenRecord();
  return 0;
}

void OScreen::vNotifyServerScreenPath() {
  memset(g_tServerScreen.acText, 0, kServerDataCleared);
  snprintf(g_tServerScreen.acText, kServerDataCleared, "%s", g_szRunFolder);
  g_tServerScreen.iCode = 11;
  iSendServerScreenRecord();
}

// Only prepares code 18; nothing is sent and 4 is always returned.
int OScreen::iResetServerScreenRecord(int value) {
  g_tServerScreen.iCode = 18;
  g_tServerScreen.iParam1 = value;
  return 4;
}

// Returns 1 only when no window has this exact title. The send waits up to 2 s, and its outcome
// does not change the result.
int OScreen::iSendServerScreenRecord() {
  HWND window = FindTopWindowByTitle("server_screen");
  if (!window) {
    OutputDebugStringA("Invalid Window Handle\n");
    return 1;
  }
  COPYDATASTRUCT cds{0, sizeof(g_tServerScreen), &g_tServerScreen};
  DWORD_PTR result = 0;
  SendMessageTimeoutA(window, WM_COPYDATA, reinterpret_cast<WPARAM>(g_hMainWnd), reinterpret_cast<LPARAM>(&cds),
                      SMTO_NORMAL, kServerScreenTimeoutMs, &result);
  char text[32];
  snprintf(text, sizeof(text), "send msg_%d ok\n", g_tServerScreen.iCode);
  OutputDebugStringA(text);
  return 0;
}

// ---- audio guidance ------------------------------------------------------------------

int OScreen::iAdaSpeechCmd(int type, int number, int value, int textFlag) {
  // With textFlag, value travels as decimal text at offset 16, e.g. 7 as "7"; otherwise that field
  // stays zero.
  if (g_oConfiguration.EnableADA != 1) return 0;
  tScreenCommand record;
  record.vReset(SCREEN_ADA_SPEECH, 0);
  record.vSetInt(8, type);
  record.vSetInt(12, number);
  if (textFlag) {
    char text[16];
    snprintf(text, sizeof(text), "%d", value);
    record.vSetText(16, text);
  }
  iSendToDisplay(record, 1);
  char trace[64];
  snprintf(trace, sizeof(trace), "AdaSpeech:cmdtype= %03d,cmdData%03d ok\n", type, number);
  OutputDebugStringA(trace);
  return 0;
}

int OScreen::iAdaSpeechStr(int type, const char* text) {
  if (g_oConfiguration.EnableADA != 1) return 0;
  const int length = text ? static_cast<int>(strlen(text)) : 0;
  tScreenCommand record;
  record.vReset(SCREEN_ADA_SPEECH, 0);
  record.vSetInt(8, type);
  // The byte length is counted before vSetText cuts the text to the room at offset 16.
  record.vSetInt(12, length);
  record.vSetText(16, text);
  iSendToDisplay(record, 1);
  char trace[64];
  snprintf(trace, sizeof(trace), "AdaSpeech:cmdtype= %03d,strData%d ok\n", type, length);
  OutputDebugStringA(trace);
  return 0;
}

void OScreen::vStopAdaSpeech() { iAdaSpeechCmd(5, 0, 0, 1); }

void OScreen::vSendAudioDynamicHint() {
  if (g_oConfiguration.EnableADA != 1 || m_bAudioPrivacy != 1) return;
  tScreenCommand record;
  record.vReset(SCREEN_ADA_DYNAMIC_HINT, 0);
  record.vSetInt(8, 1);
  iSendToDisplay(record, 1);
}

void OScreen::vSetAudioPrivacy(int on) { m_bAudioPrivacy = on; }

bool OScreen::bHasGroupSeparator(const char* text) { return text && strchr(text, GS) != nullptr; }

bool OScreen::bHasControlChars(const char* text) {
  if (!text) return false;
  // Bytes 11 to 27 count, which takes in VT, FF, CR, SO, SI and ESC but not FS or GS.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p >= 11 && *p <= 27) return true;
  return false;
}

// Returns 0 for a non-ADA transaction or text with control bytes, unchanged. Returns 1 when the
// whole text became audio and was emptied. Returns 2 when the part before the first GS became
// audio: "Hello<GS>123abc" then leaves "123abc" as the screen update.
int OScreen::iInterpretAudioScreenUpdate(char* text) {
  if (!text || g_oConfiguration.EnableADA != 1 || !g_oGeneric.bIsADATransaction()) return 0;
  g_oTrace.vPrint("ADA transaction, interpret the OAR screen update.\n");
  if (char* gs = strchr(text, GS)) {
    g_oTrace.vPrint("Write Direct Audio Text and Screen Update into files.\n");
    *gs = 0;
    iWriteDirectAudioText(text);
    // Moving length plus one carries the terminating zero.
    memmove(text, gs + 1, strlen(gs + 1) + 1);
    return 2;
  }
  if (bHasControlChars(text)) return 0;
  g_oTrace.vPrint("Write Direct Audio Text into files.\n");
  iWriteDirectAudioText(text);
  text[0] = 0;
  return 1;
}

int OScreen::iWriteDirectAudioText(const char* text) {
  char path[600];
  // With four-digit support the name is 88888 plus the language base, e.g. base 1000 gives
  // 89888.txt.
  if (CADATextSpeech::GetInstance().m_iSupport4Digit == 1)
    snprintf(path, sizeof(path), "%s\\Vistel\\voice\\000\\%04d.txt", g_szInstallRoot,
             88888 + g_oGeneric.iGetLanguageBase());
  else
    snprintf(path, sizeof(path), "%s\\Vistel\\voice\\000\\%03d.txt", g_szInstallRoot, 88888);
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  char header[32];
  // The header names the speech language, e.g. [engine2]. The result is 1 whether or not the file
  // opened.
  const int n = snprintf(header, sizeof(header), "[engine%1d]\r\n", CADATextSpeech::GetInstance().m_iSpeechLanguage);
  DWORD written = 0;
  WriteFile(file, header, static_cast<DWORD>(n), &written, nullptr);
  if (text) WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
  CloseHandle(file);
  return 1;
}
