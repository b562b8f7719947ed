// Host message reception and dispatch, the hold queue and the stores of the
// host-to-terminal converter.
#include "CntrToTerm.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <Markup.h>

#include "Global.h"
#include "Helper.h"
#include "Log.h"
#include "Mac.h"

// 1 outside a run of the held messages and 0 while ProcHoldMsg runs them; ProcMsg holds a refused
// message only while it is 1, so a message refused during that run is rejected instead.
volatile int g_nRecvEnabled = 1;

namespace {

const char kProcMsg[] = "CCntrToTerm::ProcMsg";
// A message held again this many times in one run of the held messages waits for the next run.
const int kMaxHeldAgain = 3;

// One held message: text is owned by the entry (made by CopyText, freed by FreeEntry), heldAgain
// counts how often it was held again in the current run, and next points toward the tail.
struct HoldEntry {
  char* text;
  int heldAgain;
  HoldEntry* next;
};

// One queue shared by all instances, its lock guarding head and runningCount; a critical section
// can be entered again by the thread that owns it, so ProcHoldMsg keeps it while ProcMsg calls
// HoldQueueSize and TryHoldMsg.
struct HoldQueue {
  HoldQueue() { InitializeCriticalSection(&lock); }
  CRITICAL_SECTION lock;
  HoldEntry* head = nullptr;
  int runningCount = -1;  // held-again count of the entry being processed, -1 outside a run
};

// Made on first use, so the critical section is initialized before any QueueLock enters it.
HoldQueue& Queue() {
  static HoldQueue q;
  return q;
}

struct QueueLock {
  QueueLock() { EnterCriticalSection(&Queue().lock); }
  ~QueueLock() { LeaveCriticalSection(&Queue().lock); }
};

void FreeEntry(HoldEntry* e) {
  delete[] e->text;
  delete e;
}

// The trailing () zero-fills the copy, so it always ends in a terminator; null on allocation
// failure, and callers then drop the message.
char* CopyText(const char* msg) {
  size_t n = strlen(msg);
  char* t = new (std::nothrow) char[n + 1]();
  if (t) memcpy(t, msg, n);
  return t;
}

// Read from hlx.ini in the current folder: holding is on when the key is missing, filtering off.
int HoldMsgSetting() { return static_cast<int>(GetPrivateProfileIntA("TermCfg", "HoldMSG", 1, ".\\hlx.ini")); }
int FilterExistSetting() {
  return static_cast<int>(GetPrivateProfileIntA("TermCfg", "FilterExistMsg", 0, ".\\hlx.ini"));
}

// Field 3 of a terminal command of at most 2 characters that begins "1" or "2".
bool IsServiceCommand(const char* msg) {
  if (!msg || msg[0] != '1') return false;
  char* fs = CHelper::FindFS(msg, 3);
  if (!fs) return false;
  char field[8];
  int n = CHelper::GetFSField(fs, field, sizeof(field));
  return n >= 1 && n <= 2 && (field[0] == '1' || field[0] == '2');
}

void ZepPath(char* out, int size) { CGlobal::ZepConfigPath(out, size); }

void MaskRange(std::string& s, size_t from, size_t to) {
  for (size_t i = from; i < to && i < s.size(); ++i) s[i] = '*';
}

}  // namespace

// Manual-reset and set from the start; ProcHoldMsg and ClearHoldMsg reset it on entry and set it
// on exit, so it is unset only while one of them runs.
HANDLE HoldDoneEvent() {
  static HANDLE h = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  return h;
}

// The queue is static, so making any CCntrToTerm frees what was held before.
CCntrToTerm::CCntrToTerm() {
  QueueLock l;
  // Construction empties the hold queue.
  while (Queue().head) {
    HoldEntry* e = Queue().head;
    Queue().head = e->next;
    FreeEntry(e);
  }
}

CCntrToTerm::~CCntrToTerm() = default;

CCntrToTerm::CCustomisation::CCustomisation() {
  memset(&m_keyMsg, 0, sizeof(m_keyMsg));
  m_keyMsg.length1 = 8;
  m_keyMsg.length2 = 8;
}

// Maps a message to a command code by its class, the first character: class 1 by the unpacked
// command and modifier, classes 3, 6 and 7 by field 3, class 8 by field 2, class 4 by field 5.
// Negative results are reject codes, -14 when the field is missing.
int CCntrToTerm::GetCmdCode(char* msg) {
  if (!msg) return -1;
  char cls = msg[0];
  if (cls == '1') {
    char c = 0, m = 0;
    char data[1500] = "";
    int r = m_TermCmd.UnpackTermCmdMsg(msg, &c, &m, data, m_nFromHold ? 0 : 1);
    if (r < 0) return r;
    switch (c) {
      case '1': return 1;
      case '2': return 2;
      case '3': return 3;
      case '4': return 4;
      case '5': return 5;
      case '6': return 6;
      // Modifier r turns command 7 into 94; command r with modifier 1 to 5 gives 88 to 92, e.g.
      // modifier 3 gives 90.
      case '7': return m == 'r' ? 94 : 7;
      case '8': return 8;
      case '>': return 9;
      case '?': return 10;
      case 'R': return 16;
      case 'r': return (m >= '1' && m <= '5') ? 88 + (m - '1') : -1;
      default: return -1;
    }
  }
  if (cls != '3' && cls != '4' && cls != '6' && cls != '7' && cls != '8') return -1;
  int fieldNo = cls == '4' ? 5 : cls == '8' ? 2 : 3;
  char* fs = CHelper::FindFS(msg, fieldNo);
  if (!fs) return -14;
  if (cls == '4') {
    const char* f = fs + 1;
    // Length of field 5 up to the next FS: five or more characters with 4 as the fifth give 26,
    // anything else 25, e.g. 1234 gives 25 and 00014 gives 26.
    size_t n = strcspn(f, "\x1C");
    return n >= 5 && f[4] == '4' ? 26 : 25;
  }
  char field[50] = "";
  // A field that cannot be read counts as empty, which gives -18 below.
  if (CHelper::GetFSField(fs, field, sizeof(field)) < 0) field[0] = 0;
  if (cls == '3') {
    static const struct {
      const char* id;
      int code;
    } kIds[] = {{"11", 12}, {"12", 11}, {"13", 13}, {"14", 20}, {"15", 15}, {"16", 18},
                {"1A", 19}, {"1B", 22}, {"1C", 21}, {"1E", 24}, {"1G", 23}, {"1I", 27},
                {"1V", 27}};
    // Identifiers 1x come from the table, e.g. 1C gives 21, while 11 and 12 give 12 and 11; any
    // other 1x gives -1.
    if (field[0] == '1') {
      for (const auto& e : kIds)
        if (strncmp(field, e.id, 2) == 0) return e.code;
      return -1;
    }
    if (field[0] == '2') return 14;
    if (field[0] == '3') return 16;
    if (field[0] == '4') return 17;
    if (field[0] == 'e' && field[1] == 'A') return 86;
    return -18;
  }
  // The field digit is added to a base: class 6 with 2 gives 62, class 8 with 4 gives 84.
  if (cls == '6') return field[0] >= '1' && field[0] <= '3' ? 60 + (field[0] - '0') : -18;
  if (cls == '7') return field[0] == '1' ? 93 : -18;
  return field[0] >= '1' && field[0] <= '5' ? 80 + (field[0] - '0') : -18;
}

// The accept-table column CheckAccept uses for that mode, so mode 7 can judge as the mode it came
// from.
int CCntrToTerm::GetPreModeColumn(int preMode) {
  switch (preMode) {
    case 2: return 1;
    case 3: return 3;
    case 5: return 2;
    default: return 1;
  }
}

// The reject codes CheckAccept gives per mode, picked by the previous mode.
int CCntrToTerm::GetPreModeRejectCode(int msgId) {
  switch (CGlobal::GetPreMode()) {
    case 2:
    case 5: return -41;
    case 3:
      if (msgId == 25 || msgId == 26) return -40;
      if (msgId == 16 || msgId == 17) return -44;
      return -42;
    default: return -1;
  }
}

// Returns 1 to accept, 2 to hold or a negative reject code. Each row holds a code and an action
// for columns 1 to 3, chosen by mode: 0 refuse, 1 accept, 2 accept only while a transaction
// request is pending, 3 refuse while a transaction takes place, 4 hold while one does, 5 hold, 6
// hold if the last mode was 3. Codes not in the table and modes outside 2 to 5 and 7 are accepted.
int CCntrToTerm::CheckAccept(int code) {
  static const int kTable[][4] = {
      {11, 1, 1, 0}, {12, 1, 1, 0}, {27, 1, 1, 0}, {13, 1, 1, 0}, {14, 0, 0, 2}, {15, 1, 1, 0}, {16, 1, 1, 3},
      {17, 1, 1, 3}, {18, 1, 1, 0}, {19, 1, 1, 0}, {20, 1, 1, 0}, {21, 1, 1, 1}, {22, 1, 1, 0}, {23, 1, 1, 0},
      {24, 1, 1, 0}, {1, 1, 5, 1},  {2, 1, 5, 4},  {3, 1, 1, 1},  {7, 1, 1, 1},  {4, 1, 5, 1},  {5, 1, 5, 0},
      {6, 1, 5, 0},  {8, 1, 5, 0},  {9, 1, 1, 0},  {26, 1, 6, 2}, {25, 0, 1, 2}, {61, 1, 5, 4}, {62, 1, 5, 4},
      {63, 1, 5, 4}, {81, 1, 1, 0}, {82, 1, 1, 0}, {83, 1, 1, 0}, {84, 1, 1, 0}, {85, 1, 1, 0}, {87, 1, 1, 0},
      {88, 1, 0, 3}, {89, 1, 0, 0}, {90, 1, 0, 0}, {91, 1, 0, 0}, {92, 1, 0, 3}, {94, 1, 1, 3}};
  char zep[400];
  ZepPath(zep, sizeof(zep));
  int o01 = static_cast<int>(GetPrivateProfileIntA("HLXENPARAM", "o01", 0, zep));
  // A set 2 bit in o01 forces the previous mode's column in mode 7; otherwise autoRetPremode
  // decides, 1 when the key is missing.
  int autoRet = (o01 & 2) ? 1 : static_cast<int>(GetPrivateProfileIntA("ATM", "autoRetPremode", 1, zep)) == 1;
  int mode = CGlobal::GetTermMode();
  int column;
  switch (mode) {
    case 2:
    case 4: column = 1; break;
    case 5: column = 2; break;
    case 3: column = 3; break;
    case 7:
      HlxLog().WriteDebugLog("CURRENT Mode[%d], PRE MODE[%d].\n", mode, CGlobal::GetPreMode());
      column = autoRet == 1 ? GetPreModeColumn(CGlobal::GetPreMode()) : 1;
      break;
    default: return 1;
  }
  int row = -1;
  for (size_t i = 0; i < sizeof(kTable) / sizeof(kTable[0]); ++i) {
    if (kTable[i][0] == code) {
      row = static_cast<int>(i);
      break;
    }
  }
  if (row < 0) return 1;
  int action = kTable[row][column];
  HlxLog().WriteDebugLog("AcceptTable[%d][%d]=[%d].\n", row, column, action);
  bool refuse = false;
  switch (action) {
    case 0: refuse = true; break;
    case 1: return 1;
    case 2: refuse = !CGlobal::IsTransReqPending(); break;
    case 3: refuse = CGlobal::IsTransTakePlace() != 0; break;
    case 4: return CGlobal::IsTransTakePlace() ? 2 : 1;
    case 5: return 2;
    case 6:
      if (CGlobal::GetLastMode() == 3) return 2;
      refuse = true;
      break;
    default: return 1;
  }
  if (!refuse) return 1;
  // Worked case: code 25 in mode 3 reads action 2; with no pending request it is refused, and mode
  // 3 turns that into -40.
  switch (mode) {
    case 2:
    case 5: return -41;
    case 3:
      if (code == 25 || code == 26) return -40;
      if (code == 16 || code == 17) return -44;
      return -42;
    case 7: return GetPreModeRejectCode(code);
    default: return -1;
  }
}

// Returns -1 when the message is held or dropped instead of held, 0 otherwise; every log line
// shows the masked copy.
int CCntrToTerm::ProcMsg(char* msg, int fromHold) {
  if (!msg) return 0;
  HlxLog().WriteDebugLog("get message\n");
  std::string masked = MaskHostMessage(msg);
  // m_nFromHold is set only around GetCmdCode, so the calls after it see 0.
  m_nFromHold = fromHold;
  int code = GetCmdCode(msg);
  m_nFromHold = 0;
  if (code < 0) {
    HLX_ERROR_RECORD(kProcMsg, masked.c_str(), "Get command identifier", CGlobal::GetErrorText(code));
    m_TermToCntr.SendReject(code);
    return 0;
  }
  HlxLog().WriteDebugLog("get message, iCmdcode=%d\n", code);
  if (m_nLastCmdCode == 2) Sleep(100);
  m_nLastCmdCode = code;
  int r = CheckAccept(code);
  // An accepted terminal command other than code 3 is held while a transaction takes place.
  if (r == 1 && msg[0] == '1' && code != 3 && CGlobal::IsTransTakePlace()) {
    HlxLog().WriteDebugLog("Transaction is Taken, Hold the Terminal Command iCmdcode=%d\n", code);
    r = 2;
  }
  if (r < 0) {
    // A refused message is held instead only with holding on, others already waiting and no run of
    // the held messages going; otherwise it is rejected.
    if (HoldMsgSetting() != 0 && HoldQueueSize() > 0 && g_nRecvEnabled == 1) {
      HLX_ERROR_RECORD(kProcMsg, masked.c_str(), "Message Hold(No NULL)", "E_UNKNOWN");
      HlxLog().WriteDebugLog("hold message:%s\n", masked.c_str());
      TryHoldMsg(msg);
      return -1;
    }
    HLX_ERROR_RECORD(kProcMsg, masked.c_str(), "Message not accepted", CGlobal::GetErrorText(r));
    m_TermToCntr.SendReject(r);
    // A refused code 25 still stores ready state 3 and, when its serial number can be read, that
    // number with the last dispense cleared.
    if (code == 25) {
      SetLastSendReady(3);
      int serial = 0;
      if (m_TransReply.GetLastSerialNumber(msg, &serial) == 0) {
        SetLastTransactionSn(serial);
        ClearLastDispense();
      }
    }
    return 0;
  }
  HlxLog().WriteDebugLog("get message, iCmdcode=%d, accept this message\n", code);
  // With holding off the message is only logged and dropped, yet -1 is still returned.
  if (r == 2) {
    if (HoldMsgSetting() != 0) {
      HLX_ERROR_RECORD(kProcMsg, masked.c_str(), "Message Hold", "E_UNKNOWN");
      HlxLog().WriteDebugLog("hold message:%s\n", masked.c_str());
      TryHoldMsg(msg);
    } else {
      HLX_ERROR_RECORD(kProcMsg, masked.c_str(), "Message Not Hold", "E_UNKNOWN");
    }
    return -1;
  }
  switch (msg[0]) {
    case '1': ProcTermCmd(msg, fromHold); break;
    case '3': ProcCustDataCmd(msg); break;
    case '4':
      CGlobal::SetReplyInProcess(1);
      ProcTransReply(msg);
      break;
    case '6': ProcEJCmd(msg); break;
    case '7': ProcEncashment(msg); break;
    case '8': ProcEMVCfgCmd(msg); break;
    default: break;
  }
  return 0;
}

// heldAgain is 0 outside a run; inside one it is one more than the count of the entry being
// processed, so re-holding an entry that had 2 gives 3.
void CCntrToTerm::TryHoldMsg(const char* msg) {
  if (!msg || !*msg) return;
  QueueLock l;
  std::string shown = MaskHostMessage(msg);
  HlxLog().WriteDebugLog("Try to hold message[%s].\n", shown.c_str());
  HoldQueue& q = Queue();
  int heldAgain = q.runningCount >= 0 ? q.runningCount + 1 : 0;
  if (!q.head) {
    char* t = CopyText(msg);
    if (!t) return;
    q.head = new (std::nothrow) HoldEntry{t, heldAgain, nullptr};
    if (!q.head) {
      delete[] t;
      return;
    }
    HlxLog().WriteDebugLog("Successful[1].\n");
    return;
  }
  int filter = FilterExistSetting();
  for (HoldEntry* e = q.head; e; e = e->next) {
    // An entry without text stops the walk, and the message is not held.
    if (!e->text) return;
    // With filtering on, an equal message is dropped and a newer service command replaces the
    // older one at its place in the queue; otherwise the message goes to the tail.
    if (filter) {
      if (strcmp(e->text, msg) == 0) {
        HlxLog().WriteDebugLog("Message exist, ignored.\n");
        return;
      }
      if (IsServiceCommand(msg) && IsServiceCommand(e->text)) {
        HlxLog().WriteDebugLog("more than one commands, keep the last one.\n");
        char* t = CopyText(msg);
        if (!t) return;
        delete[] e->text;
        e->text = t;
        e->heldAgain = heldAgain;
        return;
      }
    }
    if (!e->next) {
      char* t = CopyText(msg);
      if (!t) return;
      e->next = new (std::nothrow) HoldEntry{t, heldAgain, nullptr};
      if (!e->next) {
        delete[] t;
        return;
      }
      HlxLog().WriteDebugLog("Successful.\n");
      return;
    }
  }
}

// Each entry is unlinked before ProcMsg runs it, so holding it again appends a fresh entry at the
// tail. Worked case: a message refused each time goes 0, 1, 2, 3, and the run stops at 3 after
// three tries, leaving it at the head with every count back at 0.
void CCntrToTerm::ProcHoldMsg() {
  QueueLock l;
  HoldQueue& q = Queue();
  g_nRecvEnabled = 0;
  ResetEvent(HoldDoneEvent());
  HlxLog().WriteDebugLog("Proc hold message.\n");
  while (q.head) {
    HoldEntry* e = q.head;
    if (e->heldAgain >= kMaxHeldAgain) {
      // Held again too often in this run: it and those behind it wait for the next run.
      for (HoldEntry* x = q.head; x; x = x->next) x->heldAgain = 0;
      break;
    }
    q.head = e->next;
    std::string shown = MaskHostMessage(e->text ? e->text : "");
    if (e->text && *e->text) {
      HlxLog().WriteDebugLog("Proc hold message[%s].\n", shown.c_str());
      q.runningCount = e->heldAgain;
      ProcMsg(e->text, 1);
      q.runningCount = -1;
    }
    HlxLog().WriteDebugLog("Delete hold message[%s].\n", shown.c_str());
    FreeEntry(e);
  }
  HlxLog().WriteDebugLog("Exit proc hold message.\n");
  g_nRecvEnabled = 1;
  SetEvent(HoldDoneEvent());
}

// Frees every held message without processing it.
void CCntrToTerm::ClearHoldMsg() {
  QueueLock l;
  HoldQueue& q = Queue();
  ResetEvent(HoldDoneEvent());
  HlxLog().WriteDebugLog("Clear hold message.\n");
  while (q.head) {
    HoldEntry* e = q.head;
    q.head = e->next;
    std::string shown = MaskHostMessage(e->text ? e->text : "");
    if (e->text && *e->text) HlxLog().WriteDebugLog("Clear hold message[%s].\n", shown.c_str());
    HlxLog().WriteDebugLog("Delete hold message[%s].\n", shown.c_str());
    FreeEntry(e);
  }
  HlxLog().WriteDebugLog("Exit Clear hold message.\n");
  SetEvent(HoldDoneEvent());
}

int CCntrToTerm::HoldQueueSize() {
  QueueLock l;
  int n = 0;
  for (HoldEntry* e = Queue().head; e; e = e->next) ++n;
  return n;
}

void CCntrToTerm::SetLastSendReady(int n) {
  char zep[400];
  snprintf(zep, sizeof(zep), "%s\\hlxconfig\\ZEPConfig.ini", CGlobal::AppPath());
  CHelper::WriteIniInt("transaction", "lastsendready", n, zep);
}

// The serial gets at least four digits, 7 as 0007, in both files; only the ZEPConfig.ini write's
// result is returned.
int CCntrToTerm::SetLastTransactionSn(int n) {
  char zep[400], device[400], text[16];
  snprintf(zep, sizeof(zep), "%s\\hlxconfig\\ZEPConfig.ini", CGlobal::AppPath());
  snprintf(device, sizeof(device), "%s\\hlxconfig\\device.ini", CGlobal::AppPath());
  snprintf(text, sizeof(text), "%04d", n);
  CHelper::WriteIniString("SupplyCounters", "tsn", text, device);
  return CHelper::WriteIniString("transaction", "LastTransactionSn", text, zep);
}

int CCntrToTerm::ClearLastDispense() {
  const char* zeros = "00000000000000000000";
  char zep[400], device[400];
  snprintf(zep, sizeof(zep), "%s\\hlxconfig\\ZEPConfig.ini", CGlobal::AppPath());
  snprintf(device, sizeof(device), "%s\\hlxconfig\\device.ini", CGlobal::AppPath());
  CHelper::WriteIniString("TRANSACTION", "LASTDISPENSE", zeros, zep);
  CHelper::WriteIniString("TRANSACTION", "LASTCOINDISPENSE", zeros, zep);
  CHelper::WriteIniString("SupplyCounters", "lastcoinsdispensed", zeros, device);
  CHelper::WriteIniString("SupplyCounters", "LastNotesDispensed", zeros, device);
  return 0;
}

void CCntrToTerm::SetOption(int number, int value, const char* file) {
  char key[16];
  // Key o plus at least two digits: 5 gives o05, 123 gives o123.
  snprintf(key, sizeof(key), "o%02d", number);
  CHelper::WriteIniInt("HLXENPARAM", key, value, file);
}

void CCntrToTerm::SetTimer(int number, int value, const char* file, int inSeconds) {
  char key[16];
  snprintf(key, sizeof(key), "t%02d", number);
  // Values not in seconds are scaled by 0.8 and cut toward zero: 25 gives 20, 3 gives 2.
  if (inSeconds == 0) value = static_cast<int>(value * 0.8);
  CHelper::WriteIniInt("HLXENPARAM", key, value, file);
}

// Copies count tag names from hex text into out and returns the bytes read. Tags starting 9F, 5F,
// BF or DF take four characters, others two; odd-length text or text shorter than two characters
// per tag gives 0. Worked case: 9F2657 with count 2 gives 9F26 then 57 and returns 3.
int CCntrToTerm::CEMVCmd::ReadTagList(int count, const char* text, std::string& out) {
  if (!text || count <= 0) return 0;
  size_t len = strlen(text);
  if (len < 2 * static_cast<size_t>(count) || len % 2 != 0) return 0;
  size_t at = 0;
  for (int i = 0; i < count && at < len; ++i) {
    size_t n = 2;
    if (strncmp(text + at, "9F", 2) == 0 || strncmp(text + at, "5F", 2) == 0 || strncmp(text + at, "BF", 2) == 0 ||
        strncmp(text + at, "DF", 2) == 0)
      n = 4;
    if (at + n > len) n = len - at;
    out.append(text + at, n);
    at += n;
  }
  return static_cast<int>(at / 2);
}

namespace {

// A parameter name or value from the list that would break the INI line is passed over.
bool IsIniSafe(const std::string& name, const std::string& value) {
  return !name.empty() && name.find_first_of("=[]\r\n") == std::string::npos &&
         value.find_first_of("\r\n") == std::string::npos;
}

// Every Param child of the main element as <prefix><name> = value.
void WriteParams(CMarkup& xml, char prefix, const char* zep) {
  // Restarts the child scan, so each call sees every Param child of the current element.
  xml.ResetChildPos();
  while (xml.FindChildElem("Param")) {
    std::string name = xml.GetChildAttrib("Name"), value = xml.GetChildAttrib("Value");
    if (!IsIniSafe(name, value)) continue;
    // One-character names get a leading zero, so 5 under prefix t becomes t05.
    if (name.size() == 1) name = "0" + name;
    CHelper::WriteIniString("HLXENPARAM", (std::string(1, prefix) + name).c_str(), value.c_str(), zep);
  }
}

}  // namespace

// Option is read only after an enabled Timer; a missing or disabled Timer leaves both unwritten,
// and Enable must be exactly 1.
void CCntrToTerm::ProcStatelessParam() {
  char xmlPath[400], zep[400];
  snprintf(xmlPath, sizeof(xmlPath), "%s\\Stateless\\download\\StatelessParamLoad.xml", CGlobal::AppPath());
  snprintf(zep, sizeof(zep), "%s\\HLXConfig\\ZEPConfig.ini", CGlobal::AppPath());
  CMarkup xml;
  if (!xml.Load(xmlPath)) return;
  if (!xml.FindElem("ParamList") || !xml.IntoElem()) return;
  if (!xml.FindElem("Timer")) return;
  if (xml.GetAttrib("Enable") != "1") return;
  WriteParams(xml, 't', zep);
  if (!xml.FindElem("Option")) return;
  if (xml.GetAttrib("Enable") != "1") return;
  WriteParams(xml, 'o', zep);
}

int ResetReplyState(int lastSendReady, int transactionSerial) {
  CCntrToTerm::SetLastSendReady(lastSendReady);
  CCntrToTerm::SetLastTransactionSn(transactionSerial);
  CCntrToTerm::ClearLastDispense();
  return 0;
}

// Returns a copy for the logs. In class 4, fields after the seventh FS that start with 5 or e have
// their EMV tag data masked after the first 4 or 2 characters, and p fields are starred after
// their first 6. Class 3 key loads are starred after the fourth FS.
std::string MaskHostMessage(const char* msg) {
  std::string s = msg ? msg : "";
  if (s.empty()) return s;
  // Fields: the positions of every FS.
  std::vector<size_t> fs;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == HLX_FS) fs.push_back(i);
  auto fieldEnd = [&](size_t k) { return k + 1 < fs.size() ? fs[k + 1] : s.size(); };
  if (s[0] == '4') {
    for (size_t k = 6; k < fs.size(); ++k) {
      size_t from = fs[k] + 1, to = fieldEnd(k);
      if (from >= to) continue;
      char id = s[from];
      if (id == '5' || id == 'e') {
        size_t start = from + (id == '5' ? 4 : 2);
        if (start < to) {
          std::string part = s.substr(start, to - start);
          MaskEMVTagData(part.data(), static_cast<int>(part.size()));
          // The masked part keeps its length, so the FS positions found above stay valid.
          s.replace(start, part.size(), part);
        }
      } else if (id == 'p') {
        MaskRange(s, from + 6, to);
      }
    }
  } else if (s[0] == '3' && fs.size() >= 4) {
    // Key loads carry key material after their identifier.
    size_t idAt = fs[2] + 1;
    if (idAt < s.size() && (s[idAt] == '3' || s[idAt] == '4')) MaskRange(s, fs[3] + 1, s.size());
  }
  // The MAC trailer.
  if (!fs.empty() && s.size() - fs.back() == 9 && CMac::Macing()) MaskRange(s, fs.back() + 1, s.size());
  return s;
}

// Key material only: for class 3 with 3 or 4 just after FindFS's third separator, everything after
// its fourth is starred.
std::string MaskKeyData(const char* msg) {
  std::string s = msg ? msg : "";
  if (s.empty() || s[0] != '3') return s;
  const char* fs3 = CHelper::FindFS(s.c_str(), 3);
  const char* fs4 = CHelper::FindFS(s.c_str(), 4);
  if (fs3 && fs4 && (fs3[1] == '3' || fs3[1] == '4'))
    MaskRange(s, static_cast<size_t>(fs4 - s.c_str()) + 1, s.size());
  return s;
}

// With nLogMask set the whole message is masked, otherwise only key material.
std::string ComLogText(const char* msg) {
  return g_ConnConfig.nLogMask ? MaskHostMessage(msg) : MaskKeyData(msg);
}

// The number is the file name: A01 gives the app path plus \hlxconfig\state\A01.txt, cut to size.
void StateFilePath(const char* number, char* out, int size) {
  snprintf(out, static_cast<size_t>(size), "%s\\hlxconfig\\state\\%s.txt", CGlobal::AppPath(), number);
}

void FitFilePath(const char* number, char* out, int size) {
  snprintf(out, static_cast<size_t>(size), "%s\\hlxconfig\\fit\\%s.txt", CGlobal::AppPath(), number);
}
