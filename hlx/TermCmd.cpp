// Terminal commands of the host.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CntrToTerm.h"
#include "Global.h"
#include "HLXDlg.h"
#include "Helper.h"
#include "Log.h"
#include "Mac.h"

namespace {

// Name passed as the function field of every error record written by Fail and by the MAC check
// inside UnpackTermCmdMsg.
const char kUnpack[] = "CCntrToTerm::CTermCmd::UnpackTermCmdMsg";

// Records the masked message, the event text and the error text for code, then returns code
// unchanged, so each caller can exit with a single `return Fail(...)`.
int Fail(const char* msg, const char* event, int code) {
  HLX_ERROR_RECORD(kUnpack, MaskHostMessage(msg).c_str(), event, CGlobal::GetErrorText(code));
  return code;
}

// The c check is needed because strchr also matches the terminating NUL of set, so a NUL character
// would otherwise count as a member.
bool OneOf(char c, const char* set) { return c && strchr(set, c) != nullptr; }

}  // namespace

// Expects the message to end with a separator and eight hex characters of MAC. The MAC is computed
// over everything before that tail. Example: a 30-byte message gives at = 21, so the MAC covers
// bytes 0..20, byte 21 must be HLX_FS, and bytes 22..29 are compared. Returns 0 on a match, -1
// when no MAC can be computed, and -10 when the message is too short or the MAC differs.
int CheckWholeMessageMac(char* msg, const char* function, const char* noMacText, const char* noMacEvent,
                         bool infoEntries) {
  int len = static_cast<int>(strlen(msg));
  std::string shown = MaskHostMessage(msg);
  // Nine bytes or fewer leave no room for the separator plus eight MAC characters, so this case is
  // reported as a mismatch.
  if (len <= 9) {
    HLX_ERROR_RECORD(function, shown.c_str(), "MAC Value mismatch", CGlobal::GetErrorText(-10));
    return -10;
  }
  int at = len - 9;
  unsigned char mac[20] = {0};
  if (CMac::GetMac(mac, sizeof(mac), msg, at) <= 0) {
    HLX_ERROR_RECORD(function, noMacText, noMacEvent, "E_UNKNOWN");
    return -1;
  }
  char hex[9];
  MacToHex(mac, hex);
  // With infoEntries set, the first four MAC bytes and the eight message characters are logged
  // before the comparison, whether or not they match.
  if (infoEntries) {
    char text[128];
    snprintf(text, sizeof(text), "EPP RETURN MAC VALUE:[%02x %02x %02x %02x]\n", mac[0], mac[1], mac[2], mac[3]);
    HLX_ERROR_RECORD(function, text, "Recv MAC from EPP", "E_UNKNOWN");
    snprintf(text, sizeof(text), "MAC IN MESSAGE:[%.8s]\n", msg + at + 1);
    HLX_ERROR_RECORD(function, text, "MAC IN MESSAGE", "E_UNKNOWN");
  }
  if (msg[at] != HLX_FS || strncmp(hex, msg + at + 1, 8) != 0) {
    HLX_ERROR_RECORD(function, shown.c_str(), "MAC Value mismatch", CGlobal::GetErrorText(-10));
    return -10;
  }
  // Zeroing the tail strips the MAC field, so later field parsing sees only the message body.
  memset(msg + at, 0, 9);
  return 0;
}

// Checks the message and takes the command code from the first character of the field after the
// third separator. The modifier defaults to '0'. data is filled only for code 'r'. On success it
// returns 0; otherwise it returns a negative code that Fail has already recorded.
int CCntrToTerm::CTermCmd::UnpackTermCmdMsg(char* msg, char* code, char* modifier, char* data, int checkMac) {
  if (!msg || !code || !modifier) return -1;
  try {
    // The MAC is checked only when the caller asks for it, MACing is on and OtherMsg("Cmds") is 1.
    // ProcTermCmd passes 0, so its messages skip this check.
    if (checkMac && CMac::Macing() && CMac::OtherMsg("Cmds") == 1) {
      int r = CheckWholeMessageMac(msg, kUnpack, "Can't get MAC value", "UnpackTermCmdMsg", false);
      if (r == -1) return -1;
      if (r < 0) return r;
    }
    // Any message whose first character is not '1' is refused with -17.
    if (msg[0] != '1') return Fail(msg, "", -17);
    size_t field0 = strcspn(msg, "\x1C");
    // The first field runs up to the first 0x1C byte or to the end of the message. If it is empty
    // or longer than 4095 bytes, the result is -13.
    if (field0 == 0 || field0 > 4095) return Fail(msg, "", -13);
    char* fs3 = CHelper::FindFS(msg, 3);
    if (!fs3) return Fail(msg, "", -14);
    char field[4096];
    // n is taken as the length of the command field. An empty or failed field gives -13.
    int n = CHelper::GetFSField(fs3, field, sizeof(field));
    if (n <= 0) return Fail(msg, "", -13);
    *code = field[0];
    *modifier = '0';
    char c = field[0];
    // These codes take no modifier. They return with '0' even if the field has more characters.
    if (OneOf(c, "1389:;<=>")) return 0;
    switch (c) {
      case '2':
        // For '2', '4' and '7' the modifier is optional and is set only by a two-character field.
        // Example: "2r" sets 'r', "2x" gives -21, and "2" or "2xy" keep '0'.
        if (n == 2) {
          if (!OneOf(field[1], "01r")) return Fail(msg, "", -21);
          *modifier = field[1];
        }
        return 0;
      case '4':
        if (n == 2) {
          if (!OneOf(field[1], "12r")) return Fail(msg, "", -21);
          *modifier = field[1];
        }
        return 0;
      case '7':
        if (n == 2) {
          if (!OneOf(field[1], "12345678r")) return Fail(msg, "", -21);
          *modifier = field[1];
        }
        return 0;
      case '5':
      case '6':
      case '?':
      case 'R': {
        // For these codes the field must be exactly two characters long.
        if (n != 2) return Fail(msg, "Getting Command Modifier", -13);
        char m = field[1];
        // Example: "5B" passes and "6D" fails. For 'R', any uppercase letter is accepted here;
        // ProcRemoteKeyCmd narrows the set later.
        bool ok = c == '5'   ? ((m >= 'A' && m <= 'O') || OneOf(m, "VY\\]"))
                  : c == '6' ? OneOf(m, "ABC")
                  : c == '?' ? OneOf(m, "01")
                             : (m >= 'A' && m <= 'Z');
        if (!ok) return Fail(msg, "", -21);
        *modifier = m;
        return 0;
      }
      case 'r': {
        // For 'r', any second character is accepted as the modifier. A null data pointer gives
        // -24.
        if (n < 2) return Fail(msg, "", -13);
        *modifier = field[1];
        if (!data) return Fail(msg, "", -24);
        // data is emptied first, so a message with no fourth field returns 0 with an empty string.
        data[0] = 0;
        char* fs4 = CHelper::FindFS(msg, 4);
        if (!fs4) return 0;
        char buf[1496];
        int dn = CHelper::GetFSField(fs4, buf, sizeof(buf));
        if (dn < 1) return Fail(msg, "", -13);
        // dn + 1 bytes are copied so the terminator comes too. data must therefore hold 1496
        // bytes; ProcTermCmd supplies 1500.
        memcpy(data, buf, static_cast<size_t>(dn) + 1);
        return 0;
      }
      default: return Fail(msg, "", -20);
    }
  } catch (...) {
    // Any exception during unpacking is recorded and returned as -1.
    HLX_ERROR_RECORD(kUnpack, "", "Exception", CGlobal::GetErrorText(-1));
    return -1;
  }
}

// A message that fails unpacking is answered with a reject that carries the negative code. The
// remaining codes are then dispatched. fromHold of 1 makes the service commands wait for their
// event.
void CCntrToTerm::ProcTermCmd(char* msg, int fromHold) {
  char code = 0, modifier = 0;
  char data[1500] = "";
  int r = m_TermCmd.UnpackTermCmdMsg(msg, &code, &modifier, data, 0);
  if (r < 0) {
    m_TermToCntr.SendReject(r);
    return;
  }
  switch (code) {
    case '1': {
      bool wait = fromHold == 1;
      if (wait) {
        // No wait is needed when the terminal mode is already 3.
        if (CGlobal::GetTermMode() == 3) wait = false;
        CSingleLock l(&InServiceLock(), TRUE);
        // The event is reset under its lock before the request is sent, so an earlier signal
        // cannot end the wait at once.
        ResetEvent(InServiceEvent());
      }
      if (CHLXDlg::IPCSendMsg(g_hVarnelWnd, CNTR_GOINSERVICE, nullptr, 0) == 0) {
        if (wait) {
          // The wait ends on the signal or after 300000 ms, whichever comes first. The mode
          // becomes 3 in both cases, but only if the send returned 0.
          WaitForSingleObject(InServiceEvent(), 300000);
          CSingleLock l(&InServiceLock(), TRUE);
          // The event is reset again so the next request starts unsignalled.
          ResetEvent(InServiceEvent());
        }
        CGlobal::SetTermMode(3);
      }
      return;
    }
    case '2': {
      if (fromHold == 1) {
        CSingleLock l(&OutOfServiceLock(), TRUE);
        ResetEvent(OutOfServiceEvent());
      }
      if (CHLXDlg::IPCSendMsg(g_hVarnelWnd, CNTR_GOOUTOFSERVICE, nullptr, 0) == 0) {
        if (fromHold == 1) {
          WaitForSingleObject(OutOfServiceEvent(), 300000);
          CSingleLock l(&OutOfServiceLock(), TRUE);
          ResetEvent(OutOfServiceEvent());
        }
      } else {
        // When the out-of-service request cannot be sent, the mode goes back to the one
        // GetLastMode reports.
        CGlobal::SetTermMode(CGlobal::GetLastMode());
      }
      return;
    }
    // 'R' and 'r' return here without any reply from this method.
    case 'R': ProcRemoteKeyCmd(code, modifier, data); return;
    case 'r':
      if (g_nEMVMode == 1)
        m_TermToCntr.SendNotesId(data);
      else
        ProcRecyclerCmd(code, modifier, data);
      return;
    default: break;
  }
  // Example replies: code '7' with modifier 'r' asks the window for the cash-in status, code '5'
  // sends the state message, and codes such as '9' or '?' get a ready reply.
  if (code == '7' && modifier == 'r') {
    CHLXDlg::IPCSendMsg(g_hVarnelWnd, CNTR_WINCOR_CASHINSTATUS, nullptr, 0);
  } else if (code == '4' && modifier == 'r') {
    m_TermToCntr.SendRecyclerTermState();
  } else if (code >= '3' && code <= '8') {
    m_TermToCntr.SendTerminalState(code, modifier);
  } else {
    m_TermToCntr.SendReady(0);
  }
}

int CCntrToTerm::ProcRemoteKeyCmd(char, char modifier, const char*) {
  // The narrower check for 'R': only C, I, K, P and V are accepted, and anything else is rejected
  // with -20.
  if (!OneOf(modifier, "CIKPV")) {
    m_TermToCntr.SendReject(-20);
    return -1;
  }
  tCntrKeyMsg& key = m_Customisation.m_keyMsg;
  // The shared key message in m_Customisation is cleared, so only the modifier is set in the
  // struct that is sent.
  memset(&key, 0, sizeof(key));
  key.modifier = modifier;
  return CHLXDlg::IPCSendMsg(g_hVarnelWnd, CNTR_RKL_CMD_WN, &key, sizeof(key));
}

int CCntrToTerm::ProcRecyclerCmd(char, char modifier, const char* data) {
  // Modifiers '1' to '5' map to window requests. Any other modifier returns -1 and sends no reply.
  // A null data pointer is treated as empty.
  switch (modifier) {
    case '1': return CHLXDlg::IPCSendMsg(g_hVarnelWnd, CNTR_KIB_RECYCLERSTATUS, nullptr, 0);
    case '2': return CashInNoteIDConfigure(data ? data : "");
    case '3': return CHLXDlg::IPCSendMsg(g_hVarnelWnd, CNTR_KIB_NOTECONFIGCHECK, nullptr, 0);
    case '4': {
      std::string text = data ? data : "";
      // The text is sent with its terminating NUL, hence size + 1.
      return CHLXDlg::IPCSendMsg(g_hVarnelWnd, CNTR_KIB_CASTYPECONFIG, text.data(),
                                 static_cast<int>(text.size()) + 1);
    }
    case '5': return CHLXDlg::IPCSendMsg(g_hVarnelWnd, CNTR_KIB_CASHINSUPPLY, nullptr, 0);
    default: return -1;
  }
}

// Parses data as fixed entries, reads at most 99 of them, logs them as a table and sends the raw
// record array.
int CCntrToTerm::CashInNoteIDConfigure(const char* data) {
  const int kMax = 99;
  std::vector<tNoteIdRecord> records;
  size_t len = strlen(data);
  // Only whole 19-character entries are read; an incomplete last entry is dropped.
  for (size_t at = 0; at + 18 <= len && data[at] && records.size() < static_cast<size_t>(kMax); at += 19) {
    // Entry layout: characters 0-1 hold the id, 2-4 the currency, 5-9 the value, 10-11 the code,
    // 12-16 the number and 17 the flag. The stride of 19 skips one character between entries.
    const char* e = data + at;
    tNoteIdRecord r;
    memset(&r, 0, sizeof(r));
    r.id = CHelper::DecToInt(e, 2);
    memcpy(r.currency, e + 2, 3);
    // A 'K' or 'M' anywhere in the value field scales it, and the last such letter wins. atoi
    // stops at the letter, so "005K0" gives 5 * 1000 = 5000.
    int unit = 1;
    for (int i = 0; i < 5; ++i) {
      if (e[5 + i] == 'K') unit = 1000;
      if (e[5 + i] == 'M') unit = 1000000;
    }
    // These six-byte zeroed buffers terminate the five copied characters for atoi.
    char value[6] = "";
    memcpy(value, e + 5, 5);
    r.value = atoi(value) * unit;
    memcpy(r.code, e + 10, 2);
    char number[6] = "";
    memcpy(number, e + 12, 5);
    r.number = atoi(number);
    r.flag = e[17];
    records.push_back(r);
  }
  std::string lines;
  for (const tNoteIdRecord& r : records) {
    char line[96];
    snprintf(line, sizeof(line), "\n%3d %5d %3.3s %6d %c %s", r.id, r.value, r.currency, r.number, r.flag, r.code);
    lines += line;
  }
  HLX_ERROR_RECORD("CashInNoteIDConfigure", lines.c_str(), "MESSAGE:", "E_UNKNOWN");
  // One extra zero byte is appended, so a single zero byte is still sent when there are no
  // records.
  std::vector<char> out(records.size() * sizeof(tNoteIdRecord) + 1, 0);
  if (!records.empty()) memcpy(out.data(), records.data(), records.size() * sizeof(tNoteIdRecord));
  return CHLXDlg::IPCSendMsg(g_hVarnelWnd, CNTR_KIB_NOTEIDCONFIG, out.data(), static_cast<int>(out.size()));
}
