// The terminal-to-host sender.
#include "TermToCntr.h"

#include <cstdio>
#include <cstring>

#include "Global.h"
#include "HLXDefs.h"
#include "HLXDlg.h"
#include "Log.h"

int g_bChipDataSent = 0;
int g_bReplyChipDataRecv = 0;
int g_bReplyArcRecv = 0;
int g_bChipDataNotRequired = 0;
char g_cLastTopOfReceipt = 0;
char g_cLastMCN = 0;

namespace {

// The review lock shared with the network thread's review of host messages.
CMutex& ReviewLock() {
  static CMutex m;
  return m;
}

std::string SolicitedHeader(char descriptor) {
  std::string s = "22";
  s += HLX_FS;
  s += CTermToCntr::LunoField();
  s += HLX_FS;
  s += HLX_FS;
  s += descriptor;
  return s;
}

std::string UnsolicitedHeader() {
  std::string s = "12";
  s += HLX_FS;
  s += CTermToCntr::LunoField();
  s += HLX_FS;
  s += HLX_FS;
  return s;
}

void CopyOut(const std::string& s, char* buf, int size) {
  memset(buf, 0, static_cast<size_t>(size));
  snprintf(buf, static_cast<size_t>(size), "%s", s.c_str());
}

}  // namespace

CMutex& HlxReviewLock() { return ReviewLock(); }

std::string CTermToCntr::LunoField() {
  std::string f(g_TermConfig.szLuno, strnlen(g_TermConfig.szLuno, 3));
  if (g_TermConfig.nSecurityData) f.append(g_TermConfig.szMachineNum, strnlen(g_TermConfig.szMachineNum, 6));
  return f;
}

int CTermToCntr::iSendData(int r1, int r2, int r3, char* msg, int len, int timeoutMs, int bufSize) {
  if (!msg || msg[0] < '0' || msg[0] > '9') {
    HLX_ERROR_RECORD("CTermToCntr::iSendData", msg ? msg : "", "The first data is not digital, return fail",
                     "E_UNKNOWN");
    return 1;
  }
  if (len > 0) {
    CSingleLock lock(&ReviewLock(), TRUE);
    int r = CGlobal::SendToControlApp(3302, msg, len, bufSize);
    if (r == 1) return 0;
    if (r == 2) len = static_cast<int>(strlen(msg));
  }
  if (g_nNonstandardConnection == 1) return 0;
  ONetworkItf* net = CHLXDlg::m_poNetwork;
  if (!net) return -1;
  return net->SendData(r1, r2, r3, msg, len, timeoutMs);
}

void CTermToCntr::SendAndLog(char* buf, int size) {
  iSendData(0, 0, 0, buf, static_cast<int>(strlen(buf)), 2000, size);
  // A text the control application put in place may carry card data.
  HlxLog().WriteComLog(g_ConnConfig.nLogMask ? MaskTermMessage(buf).c_str() : buf, 0);
}

void CTermToCntr::SendReady(int) {
  char buf[4096];
  CopyOut(SolicitedHeader('9'), buf, sizeof(buf));
  if (g_TermConfig.nReadyDelayTime > 0) Sleep(static_cast<DWORD>(g_TermConfig.nReadyDelayTime) * 1000);
  SendAndLog(buf, sizeof(buf));
  g_bChipDataSent = 0;
  g_bReplyChipDataRecv = 0;
  g_bReplyArcRecv = 0;
}

void CTermToCntr::SendReadyOnly(int variant) {
  char buf[4096];
  CopyOut(SolicitedHeader(variant && g_TermConfig.nO01Bit0 ? 'B' : '9'), buf, sizeof(buf));
  if (g_TermConfig.nReadyDelayTime > 0) Sleep(static_cast<DWORD>(g_TermConfig.nReadyDelayTime) * 1000);
  SendAndLog(buf, sizeof(buf));
}

int CTermToCntr::GetRejectQualifier(int code, char* qualifier, int* value) {
  static const struct {
    int code;
    char q;
    int v;
  } kTable[] = {{-72, 'E', 5},  {-71, 'E', 2},  {-70, 'E', 1},  {-61, 'D', 6},  {-60, 'D', 1},  {-44, 'C', 15},
                {-43, 'C', 10}, {-42, 'C', 4},  {-41, 'C', 3},  {-40, 'C', 1},  {-38, 'W', 0},  {-37, 'B', 98},
                {-36, 'B', 97}, {-35, 'B', 95}, {-34, 'B', 94}, {-33, 'B', 93}, {-32, 'B', 92}, {-31, 'B', 91},
                {-28, 'B', 22}, {-27, 'B', 11}, {-26, 'B', 10}, {-25, 'B', 9},  {-24, 'B', 8},  {-23, 'B', 7},
                {-22, 'B', 6},  {-21, 'B', 5},  {-20, 'B', 4},  {-19, 'B', 3},  {-18, 'B', 2},  {-17, 'B', 1},
                {-16, 'A', 4},  {-15, 'A', 3},  {-14, 'A', 2},  {-13, 'A', 1},  {-12, '3', 0},  {-11, '2', 0},
                {-10, '1', 0}};
  for (const auto& e : kTable) {
    if (e.code == code) {
      *qualifier = e.q;
      *value = e.v;
      return 1;
    }
  }
  *qualifier = 0;
  *value = 0;
  return 0;
}

void CTermToCntr::SendSolicitedStatus(int code, const char* text) {
  std::string msg;
  if (code == -10 || (CGlobal::IsRejectCode(code) && g_TermConfig.nO12)) {
    msg = SolicitedHeader('C');
    msg += HLX_FS;
    if (text) {
      msg += text;
    } else {
      char q = 0;
      int v = 0;
      GetRejectQualifier(code, &q, &v);
      if (q) {
        msg += q;
        if (code != -10 && code != -11 && code != -12) {
          char two[8];
          snprintf(two, sizeof(two), "%02d", v);
          msg += two;
        }
      }
    }
  } else {
    msg = SolicitedHeader('A');
  }
  char buf[100];
  CopyOut(msg, buf, sizeof(buf));
  SendAndLog(buf, sizeof(buf));
}

void CTermToCntr::SendPowerUp() {
  std::string msg = UnsolicitedHeader() + 'B';
  if (g_TermConfig.nPowerFailureType) msg.append(g_TermConfig.szConfigId, strnlen(g_TermConfig.szConfigId, 4));
  char buf[30];
  CopyOut(msg, buf, sizeof(buf));
  SendAndLog(buf, sizeof(buf));
}

void CTermToCntr::SendSupervisorModeChange(int entered) {
  std::string msg = UnsolicitedHeader() + "P2";
  msg += entered ? '1' : '0';
  char buf[100];
  CopyOut(msg, buf, sizeof(buf));
  SendAndLog(buf, sizeof(buf));
  g_bChipDataSent = 0;
}

void CTermToCntr::SendTerminalState(char statusId, char modifier) {
  // The terminal state reply is built from the device table; until that
  // builder exists the command is only traced.
  HlxLog().WriteDebugLog("SendTerminalState(%c, %c): no terminal state builder.\n", statusId, modifier);
}

void CTermToCntr::SendRecyclerTermState() { HlxLog().WriteDebugLog("SendRecyclerTermState: no builder.\n"); }

void CTermToCntr::SendNotesId(const char* text) {
  if (!text) return;
  int r = CHLXDlg::IPCSendMsg(g_hVarnelWnd, CNTR_NOTESID, const_cast<char*>(text), static_cast<int>(strlen(text)) + 1);
  if (r != 0) SendReady(0);
}

void CTermToCntr::SendEncashment() { HlxLog().WriteDebugLog("SendEncashment: no builder.\n"); }

void CTermToCntr::SendDataLoadStatus(int code) { SendSolicitedStatus(code == -60 ? -60 : 0, nullptr); }

int CTermToCntr::IsEncryptorReady() { return 1; }
