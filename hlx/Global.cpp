// What every part of the host link program shares.
#include "Global.h"

#include <afxmt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "CntrToTerm.h"
#include "ControlPipe.h"
#include "Helper.h"
#include "TermToCntr.h"
#include "Log.h"
#include "TermToCntr.h"

tTermConfig g_TermConfig;
// Starts all zero except byX25Flag, so the X.25 flag reads as set until ReadConnectionConfig runs;
// that function overwrites the flag only in connection mode 2.
tConnConfig g_ConnConfig = [] {
  tConnConfig c;
  memset(&c, 0, sizeof(c));
  c.byX25Flag = 1;
  return c;
}();
// Holds 5 only until ReadTerminalConfig stores the result of GetEMVMode, which gives 0 when
// neither EMV key is present.
int32_t g_nEMVMode = 5;
int32_t g_nSendreadyAmount = 0;
int32_t g_nAcceptAlphaScreenname = 0;
int32_t g_nNumberOfNotesDispenseUseBase36 = 0;
int32_t g_nStripTerminatingCharacter = 0;
int32_t g_nUMsgLastDispCntAsZero = 1;
int32_t g_nForceSolicited = 0;
int32_t g_nIgnoreHostEmvDataFlag = 0;
int32_t g_nStatelessMode = 0;

// All four stay 0 until ReadOptionLevels fills them from o69 and o70.
int CGlobal::s_nOptionLevel1 = 0;
int CGlobal::s_nOptionLevel2 = 0;
int CGlobal::s_nOptionLevel3 = 0;
int CGlobal::s_nOption70 = 0;

namespace {

// Each exchange buffer is 1048576 bytes. SendToControlApp caps a payload at this size minus its
// 16-byte header and accepts answers of up to this size minus one.
const int kPipeBuffer = 1048576;

// Each flag has its own lock in a function-local static, built on first call, so no lock depends
// on the order in which statics in other files start up.
CCriticalSection& ModeLock() {
  static CCriticalSection cs;
  return cs;
}
CCriticalSection& ReplyLock() {
  static CCriticalSection cs;
  return cs;
}
CCriticalSection& TransReqLock() {
  static CCriticalSection cs;
  return cs;
}
CCriticalSection& ZeroLock() {
  static CCriticalSection cs;
  return cs;
}

// Read and written only under ModeLock; SetTermMode shifts the current mode to last and last to
// pre.
int g_nTermMode = 0, g_nLastMode = 0, g_nPreMode = 0;
int g_nReplyInProcess = 0, g_nTransReqPending = 0, g_nZeroState = 0;

// Wipes the whole terminal configuration, then seeds the values that hold until ReadTerminalConfig
// runs; some differ from that function's ini defaults (reconnect interval 1 here, 3 there).
void InitTermConfig(const char* path) {
  memset(&g_TermConfig, 0, sizeof(g_TermConfig));
  if (path) snprintf(g_TermConfig.szAppPath, sizeof(g_TermConfig.szAppPath), "%s", path);
  g_TermConfig.nReconnectInterval = 1;
  strcpy(g_TermConfig.szLuno, "000");
  strcpy(g_TermConfig.szMachineNum, "000000");
  strcpy(g_TermConfig.szConfigId, "0000");
  g_TermConfig.nPowerFailureMode = 1;
  g_TermConfig.nPowerFailureType = 1;
  g_TermConfig.nDownloadMode = 1;
  g_TermConfig.nMaxDispenseCount = 40;
  g_TermConfig.nMaxCoinDispenseCount = 25;
  g_TermConfig.nNoteDispensedByteCount = 2;
}

// The profile call returns an unsigned value; casting back gives -1 for a default of -1, which
// GetEMVMode uses as its 'no value' mark.
int ReadInt(const char* section, const char* key, int def, const char* file) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, file));
}

// The two process-wide exchange buffers and the kept answer length. Each
// buffer is zero beyond its used count, so clearing touches only that part.
struct PipeBuffers {
  std::vector<char> out = std::vector<char>(kPipeBuffer);
  std::vector<char> in = std::vector<char>(kPipeBuffer);
  size_t outUsed = 0;
  size_t inUsed = 0;
  int keptLength = 0;
  std::mutex lock;
};
// Zeroes only the first used bytes (clamped to the size) and resets the count. Example: used 40
// zeroes 40 bytes, which is enough only because the rest is already zero.
void ClearUsed(std::vector<char>& buffer, size_t& used) {
  std::fill_n(buffer.begin(), std::min(used, buffer.size()), 0);
  used = 0;
}
// One buffer pair serves every caller. SendToControlApp holds its mutex for the whole exchange, so
// concurrent sends wait for each other, including the long receive wait.
PipeBuffers& Buffers() {
  static PipeBuffers b;
  return b;
}

// A reviewed message as the network library's log shows it: host and terminal messages masked.
std::string Shown(int code, const char* msg) {
  // Only codes 3301 and 3302 go through masking; any other code is logged as given.
  if (code == 3301) return MaskHostMessage(msg);
  if (code == 3302) return MaskTermMessage(msg);
  return msg;
}

// Force-kills every process whose image matches the pattern, then waits 3000 ms; nothing is
// started here.
void RestartVistel() {
  WriteNetworkLog("send IPC message to control fail. Restart Vistel");
  WinExec("taskkill /im Vistel* /f", SW_HIDE);
  Sleep(3000);
  WriteNetworkLog("Restart Vistel process.");
}

}  // namespace

// snprintf cuts a long path to size and terminates it; callers pass 400-byte buffers.
void CGlobal::ZepConfigPath(char* out, int size) {
  snprintf(out, static_cast<size_t>(size), "%s\\hlxconfig\\zepconfig.ini", AppPath());
}
void CGlobal::DeviceIniPath(char* out, int size) {
  snprintf(out, static_cast<size_t>(size), "%s\\hlxconfig\\device.ini", AppPath());
}
void CGlobal::CommonConfigPath(char* out, int size) {
  snprintf(out, static_cast<size_t>(size), "%s\\CommonConfig.ini", AppPath());
}

// Order matters. InitTermConfig wipes the configuration and SetTermMode(1) shifts the mode
// history. SetZeroState(0) leaves the mode alone, since only a nonzero value sets mode 3.
// SetReplyInProcess(0) clears g_bReplyArcRecv and writes cutreceipt supermode 0, because the mode
// is now 1.
void CGlobal::SetAppPath(const char* path) {
  InitTermConfig(path);
  SetTermMode(1);
  SetZeroState(0);
  SetTransReqPending(0);
  SetReplyInProcess(0);
}

// Reads .\hlx.ini relative to the current directory, not the application path. Dial-up keys are
// read only in mode 1 and X.25 keys only in mode 2; other modes keep earlier values. It always
// returns 1, so the caller's failure branch is never taken.
int CGlobal::ReadConnectionConfig() {
  const char* ini = ".\\hlx.ini";
  tConnConfig& c = g_ConnConfig;
  c.nConnectionMode = ReadInt("CONNECTION", "ConnectionMode", 0, ini);
  c.nIsNoConnectionHost = ReadInt("CONNECTION", "IsNoConnectionHost", 0, ini);
  if (c.nConnectionMode == 1) {
    c.nDialupMode = ReadInt("DIALUP", "DialupMode", 0, ini);
    c.nTimeDelayToDisconnect = ReadInt("DIALUP", "TimeDelayToDisconnect", 0, ini);
    GetPrivateProfileStringA("DIALUP", "DialCommand", "", c.szDialCommand, sizeof(c.szDialCommand), ini);
  }
  if (c.nConnectionMode == 2) {
    GetPrivateProfileStringA("x25", "localaddr", "0000000", c.szLocalAddr, sizeof(c.szLocalAddr), ini);
    GetPrivateProfileStringA("x25", "remoteaddr", "0000000", c.szRemoteAddr, sizeof(c.szRemoteAddr), ini);
    GetPrivateProfileStringA("x25", "userdata", "0000000", c.szUserData, sizeof(c.szUserData), ini);
    // Profile lookups ignore case, so the "x25" and "X25" sections are the same. A mode of 0, or a
    // missing key, gives flag 1; any other value gives 0.
    c.byX25Flag = ReadInt("X25", "mode", 0, ini) == 0 ? 1 : 0;
  }
  c.nNetHeaderType = ReadInt("netheader", "type", 0, ini);
  return 1;
}

// FORCEDEMVMODE wins whenever it is present and not -1. Example: FORCEDEMVMODE=2 with EMVMODE=4
// gives 2; without FORCEDEMVMODE it gives 4, and with neither key it gives 0.
int CGlobal::GetEMVMode() {
  char zep[400];
  ZepConfigPath(zep, sizeof(zep));
  int forced = ReadInt("Transaction", "FORCEDEMVMODE", -1, zep);
  if (forced != -1) return forced;
  return ReadInt("Transaction", "EMVMODE", 0, zep);
}

// Needs SetAppPath first, because all three ini paths are built from AppPath. Besides reading
// settings, it sends a control-pipe command carrying EnableSDKCaps.
int CGlobal::ReadTerminalConfig() {
  char zep[400], device[400], common[400];
  ZepConfigPath(zep, sizeof(zep));
  DeviceIniPath(device, sizeof(device));
  CommonConfigPath(common, sizeof(common));
  tTermConfig& t = g_TermConfig;
  g_nEMVMode = GetEMVMode();
  t.nSecurityData = ReadInt("atm", "securitydata", 0, zep);
  t.nReadyDelayTime = ReadInt("atm", "ReadyDelayTime", 0, zep);
  t.nEJUploadStopForLineDown = ReadInt("EJBLOCK", "EJUploadStopForLineDown", 0, device);
  GetPrivateProfileStringA("atm", "machinenum", "000000", t.szMachineNum, sizeof(t.szMachineNum), zep);
  t.nReconnectInterval = ReadInt("ReconnectInterval", "time", 3, zep);
  GetPrivateProfileStringA("CONFIGID", "configid", "0000", t.szConfigId, sizeof(t.szConfigId), zep);
  // Starts all zero, so a shorter local value such as "7" copies its terminator and zero padding
  // in the 3-byte memcpy below.
  char localLuno[16] = "";
  GetPrivateProfileStringA("atm", "DefaultLocalLUNO", "000", localLuno, sizeof(localLuno), zep);
  t.nEnableLuno = ReadInt("atm", "enableluno", 0, zep);
  if (t.nEnableLuno)
    GetPrivateProfileStringA("HLXENPARAM", "luno", "000", t.szLuno, sizeof(t.szLuno), zep);
  else
    memcpy(t.szLuno, localLuno, 3);  // a longer local LUNO keeps its first 3 characters
  t.nO12 = ReadInt("HLXENPARAM", "o12", 0, zep);
  // Keeps only bit 0: o01=5 gives 1 and o01=6 gives 0.
  t.nO01Bit0 = ReadInt("HLXENPARAM", "o01", 0, zep) & 1;
  t.nPowerFailureMode = ReadInt("powerfailure", "mode", 1, zep);
  t.nSendSuperChange = ReadInt("powerfailure", "SendSuperChange", 0, zep);
  t.nPowerFailureSuperMode = ReadInt("powerfailure", "supermode", 0, zep);
  t.nPowerFailureType = ReadInt("hlx", "powerfailuretype", 1, zep);
  t.nDownloadMode = ReadInt("download", "mode", 1, zep);
  t.nSendRdyToEekc = ReadInt("atm", "sendrdytoeekc", 0, zep);
  t.nMaxDispenseCount = ReadInt("atm", "maxdispensecount", 40, zep);
  g_ConnConfig.nLogMask = ReadInt("Options", "LogMask", 1, zep);
  t.nMaxCoinDispenseCount = ReadInt("atm", "maxdispensecount", 25, zep);
  t.nCIMProtocol = ReadInt("CIM", "Protocol", 1, common);
  g_nSendreadyAmount = ReadInt("CUSTOMIZE", "SendreadyAmount", 0, common);
  t.nSendZEPVersion = ReadInt("atm", "sendZEPVersion", 1, zep);
  t.nSendShortConfigInfo = ReadInt("atm", "sendShortConfigInfo", 0, zep);
  g_ConnConfig.nIs4DigitScrnTo3DigitScrn = ReadInt("Hlx", "Is4DigitScrnTo3DigitScrn", 0, zep);
  int bytes = ReadInt("atm", "NoteDispensedByteCount", 2, zep);
  // Clamped to 2..5: 1 gives 2, 9 gives 5 and 3 stays 3.
  t.nNoteDispensedByteCount = bytes < 2 ? 2 : bytes > 5 ? 5 : bytes;
  g_nAcceptAlphaScreenname = ReadInt("CUSTOMIZE", "AcceptAlphaScreenname", 0, common);
  g_nNumberOfNotesDispenseUseBase36 = ReadInt("CUSTOMIZE", "NumberOfNotesDispenseUseBase36", 0, common);
  g_nStripTerminatingCharacter = ReadInt("CUSTOMIZE", "StripTerminatingCharacter", 0, common);
  g_nUMsgLastDispCntAsZero = ReadInt("CUSTOMIZE", "UMsgLastDispCntAsZero", 1, common);
  ControlPipe().ExecuteCMD(2, nullptr, ReadInt("CUSTOMIZE", "EnableSDKCaps", 1, common));
  t.nReCreateNetworkForLineDown = ReadInt("CUSTOMIZE", "ReCreateNetworkForLineDown", 0, common);
  return 1;
}

// o69 maps to cumulative levels. o69=2 sets levels 1 and 2 and clears level 3; 0 or a negative
// value clears all three.
int CGlobal::ReadOptionLevels() {
  char zep[400];
  ZepConfigPath(zep, sizeof(zep));
  int o69 = ReadInt("HLXENPARAM", "o69", 0, zep);
  s_nOptionLevel1 = o69 >= 1;
  s_nOptionLevel2 = o69 >= 2;
  s_nOptionLevel3 = o69 >= 3;
  s_nOption70 = ReadInt("HLXENPARAM", "o70", 0, zep);
  return 1;
}

int CGlobal::GetTermMode() {
  CSingleLock l(&ModeLock(), TRUE);
  return g_nTermMode;
}
int CGlobal::GetLastMode() {
  CSingleLock l(&ModeLock(), TRUE);
  return g_nLastMode;
}
int CGlobal::GetPreMode() {
  CSingleLock l(&ModeLock(), TRUE);
  return g_nPreMode;
}
// All three fields change under one lock. Example: pre=0, last=1, term=3 followed by
// SetTermMode(2) gives pre=1, last=3, term=2. Setting the same mode again still shifts the
// history.
void CGlobal::SetTermMode(int mode) {
  CSingleLock l(&ModeLock(), TRUE);
  g_nPreMode = g_nLastMode;
  g_nLastMode = g_nTermMode;
  g_nTermMode = mode;
}

int CGlobal::IsReplyInProcess() {
  CSingleLock l(&ReplyLock(), TRUE);
  return g_nReplyInProcess;
}
// Every call rewrites cutreceipt supermode in zepconfig.ini: 1 when the mode is 2, else 0.
// ModeLock is taken while ReplyLock is held, so the locks are always taken in that order here.
void CGlobal::SetReplyInProcess(int on) {
  CSingleLock l(&ReplyLock(), TRUE);
  g_nReplyInProcess = on;
  if (on == 0) g_bReplyArcRecv = 0;
  char zep[400];
  ZepConfigPath(zep, sizeof(zep));
  CHelper::WriteIniInt("cutreceipt", "supermode", GetTermMode() == 2 ? 1 : 0, zep);
}
int CGlobal::IsTransReqPending() {
  CSingleLock l(&TransReqLock(), TRUE);
  return g_nTransReqPending;
}
void CGlobal::SetTransReqPending(int on) {
  CSingleLock l(&TransReqLock(), TRUE);
  g_nTransReqPending = on;
}
int CGlobal::IsZeroState() {
  CSingleLock l(&ZeroLock(), TRUE);
  return g_nZeroState;
}
// Nonzero also sets mode 3, and ZeroLock is released before SetTermMode so the two locks are never
// held together.
void CGlobal::SetZeroState(int on) {
  {
    CSingleLock l(&ZeroLock(), TRUE);
    g_nZeroState = on;
  }
  // The zero state is in service: the mode changes under its lock, with its history.
  if (on) SetTermMode(3);
}

// Returns 1 only for mode 3 with the zero state clear. The two values are read one after the
// other, each under its own lock.
int CGlobal::IsTransTakePlace() {
  HlxLog().WriteDebugLog("IsTransTakePlace.\n");
  int mode = GetTermMode(), zero = IsZeroState();
  if (mode == 3 && zero == 0) {
    HlxLog().WriteDebugLog("TERM MODE[%d], IsZeroState[%d].\n", mode, zero);
    return 1;
  }
  return 0;
}

// Any code not listed, including 0 and positive values, gives "E_UNKNOWN", a different text from
// that of -1.
const char* CGlobal::GetErrorText(int code) {
  switch (code) {
    case -72: return "Journal printer backup not supported";
    case -71: return "Required device not supported";
    case -70: return "Function not supported by the software ";
    case -61: return "Insufficient disk space";
    case -60: return "Encryption failure during key change message";
    case -44: return "Key exchange not accepted during a cardholder transaction";
    case -43: return "Message not accepted while processing transaction reply";
    case -42: return "Message not accepted while in In-Service mode";
    case -41: return "Message not accepted while in Out of Service or Maintenance mode";
    case -40: return "Transaction reply message is not accept at the current mode";
    case -28: return "Invalid encryption key size";
    case -27: return "Too many notes in a dispense function";
    case -26: return "Illegal FIT number";
    case -25: return "Invalid Message Co-Ordination Number";
    case -24: return "Data field value out of range";
    case -23: return "Data field contains non decimal digit";
    case -22: return "Illegal Transaction Reply Funciton Identifier";
    case -21: return "Illegal Terminal Command Modifier";
    case -20: return "Illegal Terminal Command Code";
    case -19: return "Illegal Load Key Message Modifier";
    case -18: return "Illegal Message Sub-Class";
    case -17: return "Illegal Message Class";
    case -16: return "Group Separator missing/not found";
    case -15: return "Too many print groups in transaction reply message";
    case -14: return "Field Separator missing/not found";
    case -13: return "Message length not correct";
    case -12: return "Security Terminal Number Mismatch";
    case -11: return "Time Variant Number mismatch";
    case -10: return "MAC failure";
    case -2: return "Operation timeout";
    case -1: return "Unknown error";
    default: return "E_UNKNOWN";
  }
}

// Rejects -72, -71, -70, -61 and -60, plus the ranges -44..-40, -38..-31 and -28..-10. So -25 is a
// reject, while -30, -2 and -1 are not.
int CGlobal::IsRejectCode(int code) {
  if (code == -72 || code == -71 || code == -70 || code == -61 || code == -60) return 1;
  if (code >= -44 && code <= -40) return 1;
  if (code >= -38 && code <= -31) return 1;
  if (code >= -28 && code <= -10) return 1;
  return 0;
}

// The frame is an ASCII header of an 8-digit code and an 8-digit length, then the payload.
// Example: code 3301 with 5 bytes gives "0000330100000005" followed by those bytes. A null msg or
// negative len returns 0 without sending.
int CGlobal::SendToControlApp(int code, char* msg, int len, int msgSize) {
  if (!msg || len < 0) return 0;
  PipeBuffers& b = Buffers();
  std::lock_guard<std::mutex> g(b.lock);
  ClearUsed(b.out, b.outUsed);
  ClearUsed(b.in, b.inUsed);
  b.keptLength = 0;
  // Caps the payload at 1048560 bytes so header and payload fit one buffer.
  if (len > kPipeBuffer - 16) len = kPipeBuffer - 16;
  char head[32];
  snprintf(head, sizeof(head), "%08d%08d", code, len);
  memcpy(b.out.data(), head, 16);
  memcpy(b.out.data() + 16, msg, static_cast<size_t>(len));
  b.outUsed = static_cast<size_t>(len) + 16;
  IControlPipe& pipe = ControlPipe();
  pipe.SetBufferParameter(kPipeBuffer, 60000);
  int got = pipe.SendAndRecv(HLX_PIPE_TO_CONTROL_APP, b.out.data(), len + 16, b.in.data(), kPipeBuffer - 1, 300000);
  // A failed exchange may have left anything in the answer buffer.
  b.inUsed = got >= 0 && got < kPipeBuffer ? static_cast<size_t>(got) : b.in.size();
  // In an answer, bytes 16..23 hold an 8-digit result and anything from byte 24 on is the kept
  // payload. A shorter answer returns 0, and its out buffer is cleared on the next call.
  if (got >= 24) {
    b.keptLength = got - 24;
    ClearUsed(b.out, b.outUsed);
    char result[9] = "";
    memcpy(result, b.in.data() + 16, 8);
    int r = atoi(result);
    // With result 2 the replacement runs to its first NUL within the kept length and is copied
    // into msg, cut to msgSize-1 plus a NUL. Example: msgSize 10 with a 15-character replacement
    // keeps 9 characters. If msgSize is 0 or less, msg is left unchanged.
    if (r == 2 && b.keptLength > 0) {
      const char* repl = b.in.data() + 24;
      size_t n = strnlen(repl, static_cast<size_t>(b.keptLength));
      WriteNetworkLog("From Html Modify Msg. old Msg");
      WriteNetworkLog(Shown(code, msg).c_str());
      WriteNetworkLog("New Msg");
      WriteNetworkLog(Shown(code, std::string(repl, n).c_str()).c_str());
      // A replacement longer than the caller's buffer is cut to it.
      if (msgSize > 0) {
        if (n > static_cast<size_t>(msgSize - 1)) n = static_cast<size_t>(msgSize - 1);
        memcpy(msg, repl, n);
        msg[n] = 0;
      }
    } else if (r == 1) {
      WriteNetworkLog("From Html Discard Msg.");
      WriteNetworkLog(Shown(code, msg).c_str());
    }
    return r;
  }
  // Only a result of -2 triggers the kill step; other failures just return 0.
  if (got == -2) RestartVistel();
  return 0;
}

// A one-way send with the same header that skips the shared buffers and their mutex. Text is cut
// at 1008 bytes, and the byte count is returned only when at least the header went out.
int CGlobal::NotifyControlApp(int code, const char* text) {
  if (!text) return 0;
  char frame[1024] = "";
  int len = static_cast<int>(strnlen(text, sizeof(frame) - 16));
  snprintf(frame, sizeof(frame), "%08d%08d", code, len);
  memcpy(frame + 16, text, static_cast<size_t>(len));
  int sent = ControlPipe().SendData(HLX_PIPE_TO_CONTROL_APP, frame, len + 16);
  if (sent >= 16) return sent;
  if (sent == -2) RestartVistel();
  return 0;
}

// Ends the process at once without running destructors or atexit handlers, so the filter never
// returns.
LONG WINAPI CGlobal::OnUnhandledException(PEXCEPTION_POINTERS) {
  std::_Exit(-1);
}
