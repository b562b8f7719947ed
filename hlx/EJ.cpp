// The electronic journal upload ("61" blocks, acknowledged by the host) and
// the host's journal commands and options.
#include "EJ.h"

#include <afxmt.h>
#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "CntrToTerm.h"
#include "Global.h"
#include "Helper.h"
#include "Log.h"

char g_szEJPath[512] = "";
// Replaced by option 60 of the host's options command when that value lies in 10..350. BuildBlock
// falls back to 200 when this is below 1.
int g_nEJBlockSize = 200;
// WaitThread treats 0 as no limit on resends. Option 61 sets it, and the RetryThreshold key
// overrides it when a wait thread starts.
int g_nEJRetryThreshold = 0;
// Seconds WaitThread waits for an acknowledgement before it resends. 0 waits without a bound, and
// the ACKTimer key overrides it.
int g_nEJAckTime = 255;

namespace {

const char kProcEJ[] = "CCntrToTerm::ProcEJCmd";
const char kEJOptions[] = "CCntrToTerm::CEJCmd::UnpackEJOptionsLoad";

// Handle of the acknowledgement-wait thread, read and written only under ThreadLock. It stays set
// after the thread ends until EnsureWaitThread or WaitThreadEnd closes it.
HANDLE g_hWaitThread = nullptr;
// A function-local static, so the critical section exists before any caller first uses it, the
// wait thread included.
CCriticalSection& ThreadLock() {
  static CCriticalSection cs;
  return cs;
}

// Fetched anew on every call, so each INI read or write uses the path CGlobal gives at that
// moment.
std::string DeviceIni() {
  char ini[400];
  CGlobal::DeviceIniPath(ini, sizeof(ini));
  return ini;
}

// Reads an integer key of section EJBLOCK in the device INI. def is returned when the key is
// missing.
int DeviceInt(const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA("EJBLOCK", key, def, DeviceIni().c_str()));
}

// Six digits: two-digit year, then month, then day. Within one century, string comparison orders
// these as time does, and FileDate, CheckAllSent and FindUploadFile rely on this with <, > and ==.
std::string TodayDate() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  char d[16];
  snprintf(d, sizeof(d), "%02d%02d%02d", st.wYear % 100, st.wMonth, st.wDay);
  return d;
}

// Gives the 12-character form, EJ plus six digits plus .log, that SaveOrLoad accepts from the INI
// file.
std::string TodayName() { return "EJ" + TodayDate() + ".log"; }

}  // namespace

// The one uploader shared by ProcEJCmd, SendEJData and WaitThread, created on first call.
CEJUpload& EJUpload() {
  static CEJUpload u;
  return u;
}

// Both events are manual-reset and start unsignalled, so each stays set until ResetEvent.
// positionText starts as 000000, which GetLastPosition reads as no block built yet.
CEJUpload::CEJUpload() {
  ackEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  memcpy(positionText, "000000", 7);
}

// Takes the six characters after EJ. A name shorter than 8 gives an empty string, which compares
// below any date from TodayDate.
std::string CEJUpload::FileDate() const {
  std::string n = fileName;
  return n.size() >= 8 ? n.substr(2, 6) : std::string();
}

// Plain concatenation, so g_szEJPath must already end with its backslash.
std::string CEJUpload::FullPath(const char* name) const { return std::string(g_szEJPath) + name; }

int CEJUpload::Read(const char* name, int start, int count, char* out, int* eof) const {
  std::string path = FullPath(name);
  return CHelper::ReadEJBlock(path.c_str(), start, count, out, eof);
}

// out must hold 260 characters. A short name, or one whose date CHelper::GetNextDate refuses,
// yields today's name, so stepping always gets a name. The result is always 1.
int CEJUpload::NextFileName(const char* name, char* out) {
  char next[8] = "";
  std::string n = name ? name : "";
  if (n.size() < 8 || !CHelper::GetNextDate(n.c_str() + 2, next)) {
    snprintf(out, 260, "%s", TodayName().c_str());
    return 1;
  }
  snprintf(out, 260, "EJ%.6s.log", next);
  return 1;
}

// Builds 61, four HLX_FS characters, the machine number (000000 when nSecurityData is 0), the
// local time as twelve digits and the position modulo 1000000 as six digits. A nine-character tail
// and up to size journal characters follow. buf is zeroed first, so it stays terminated for the
// strlen callers use.
int CEJUpload::BuildBlock(char* buf, int bufSize, int useGiven, int givenSize) {
  memset(buf, 0, static_cast<size_t>(bufSize));
  SYSTEMTIME st;
  GetLocalTime(&st);
  char head[128];
  const std::string fs(4, HLX_FS);
  snprintf(head, sizeof(head), "61%s%.6s%02d%02d%02d%02d%02d%02d%06u", fs.c_str(),
           g_TermConfig.nSecurityData ? g_TermConfig.szMachineNum : "000000", st.wYear % 100, st.wMonth, st.wDay,
           st.wHour, st.wMinute, st.wSecond, position % 1000000u);
  // Size choice: useGiven 1 with givenSize 120 reads 120, and givenSize 500 is cut to kEJMaxBlock,
  // 350. With useGiven 0 and g_nEJBlockSize 0 the size becomes 200.
  int size = g_nEJBlockSize;
  if (useGiven && givenSize > 0) size = givenSize;
  if (size > kEJMaxBlock) size = kEJMaxBlock;  // a saved length edited by hand
  if (size < 1) size = 200;
  unsigned start = position;
  // A move to another file by StepDays or WaitThread sets dayChanged. The new file is then read
  // from 0 and the position state cleared.
  if (dayChanged) {
    start = 0;
    position = blockLength = dayChanged = 0;
  }
  char data[kEJMaxBlock + 50] = "";
  int eof = 0;
  int n = Read(fileName, static_cast<int>(start), size, data, &eof);
  // Kept for Advance and CheckAllSent, which use it to step to the next file or to judge whether
  // everything was sent.
  endOfFile = eof ? 1 : 0;
  if (n < 1) n = 0;
  if (n > size) n = size;
  snprintf(buf, static_cast<size_t>(bufSize), "%s", head);
  // Nothing was read, so buf holds the header alone and 0 tells callers to send nothing.
  if (n == 0) return 0;
  // At end of file the last character read is left out of the block.
  if (endOfFile) n -= 1;
  // Padding applies only to a file dated before today, a short block, a non-zero padChar (the
  // Padding key) and at least one character. Example with n 100 and size 200: data[99] becomes a
  // newline, 140/141 and 180/181 become CR LF, the rest up to 197 takes padChar, 198/199 become CR
  // LF, and n becomes 200.
  if (FileDate() < TodayDate() && n < size && padChar != 0 && n >= 1) {
    data[n - 1] = '\n';
    for (int i = n; i <= size - 3; ++i) {
      if (i > n && (i - n) % 40 == 0) {
        data[i] = '\r';
        data[i + 1] = '\n';
        ++i;
      } else {
        data[i] = padChar;
      }
    }
    // A CR left at size-3 by the 40-character rhythm would stand right before the closing CR LF,
    // so it is replaced with @.
    if (data[size - 3] == '\r') data[size - 3] = '@';
    data[size - 2] = '\r';
    data[size - 1] = '\n';
    n = size;
  }
  char tail[32];
  // The tail is the end position modulo 1000000 as six digits and the length as three: start 1000
  // and n 200 give 001200200. Its first six characters become positionText, the value a host
  // acknowledgement must match.
  snprintf(tail, sizeof(tail), "%06u%03d", (start + static_cast<unsigned>(n)) % 1000000u, n);
  memcpy(positionText, tail, 6);
  positionText[6] = 0;
  // Advance adds this to position once the host acknowledges the block.
  blockLength = static_cast<uint32_t>(n);
  size_t at = strlen(buf);
  // Header, nine-character tail, data and terminator must fit in bufSize. Otherwise 0 is returned
  // with the header alone in buf.
  if (at + 9 + static_cast<size_t>(n) >= static_cast<size_t>(bufSize)) return 0;
  memcpy(buf + at, tail, 9);
  memcpy(buf + at + 9, data, static_cast<size_t>(n));
  return 1;
}

// Before any block is built, positionText is 000000, so the last acknowledged position saved under
// LASTPOS is used, cut to six digits like the tail. A block whose end position wraps to exactly
// 000000 also takes this path.
int CEJUpload::GetLastPosition() {
  if (strcmp(positionText, "000000") != 0) return atoi(positionText);
  return DeviceInt("LASTPOS", 0) % 1000000;
}

// With FindNextFile not 1 (its default), position moves by blockLength, or goes to 0 after a day
// change when TurnToNextFileFromZero is 1 (its default), and nothing is saved. With FindNextFile
// 1, an end of file moves to the next day's file at 0, otherwise position moves by blockLength,
// and the state is saved under NAME, POS, LEN and END.
void CEJUpload::Advance() {
  int findNext = DeviceInt("FindNextFile", 0), fromZero = DeviceInt("TurnToNextFileFromZero", 1);
  if (findNext != 1) {
    if (dayChanged == 0) {
      position += blockLength;
      ackedLength = blockLength;
    } else if (fromZero != 1) {
      position += blockLength;
    } else {
      position = 0;
    }
    return;
  }
  if (endOfFile) {
    char next[260];
    NextFileName(fileName, next);
    snprintf(fileName, sizeof(fileName), "%s", next);
    position = endOfFile = ackedLength = 0;
  } else {
    position += blockLength;
    ackedLength = blockLength;
  }
  SaveOrLoad(0);
}

// Steps day by day from the current file toward today: 0 data found, 1 today reached without data.
int CEJUpload::StepDays(bool resetAll) {
  const std::string today = TodayDate();
  // Bounded to 4000 steps. NextFileName always yields a name, and a name dated today or later ends
  // the walk sooner.
  for (int guard = 0; guard < 4000; ++guard) {
    char next[260];
    NextFileName(fileName, next);
    snprintf(fileName, sizeof(fileName), "%s", next);
    char data[kEJMaxBlock + 50];
    int eof = 0;
    int n = Read(fileName, 0, g_nEJBlockSize, data, &eof);
    // More than one character read counts as data. resetAll clears position and blockLength and
    // leaves dayChanged 0; otherwise dayChanged 1 makes the next BuildBlock start at 0.
    if (n > 1) {
      if (resetAll) position = blockLength = 0;
      ackedLength = endOfFile = 0;
      dayChanged = resetAll ? 0 : 1;
      return 0;
    }
    // Reaching today without data parks the uploader at that file, position 0, and returns 1.
    if (FileDate() >= today) {
      position = ackedLength = endOfFile = 0;
      dayChanged = 1;
      return 1;
    }
  }
  return 1;
}

// Returns 1 when nothing is left to send now and 0 when a block can follow; it checks only after a
// block that reached end of file. A file date later than today moves to today's file from 0, and
// an earlier one walks on to a later file with data.
int CEJUpload::CheckAllSent() {
  if (endOfFile == 0) return 0;
  const std::string date = FileDate(), today = TodayDate();
  if (date > today) {
    position = ackedLength = blockLength = endOfFile = 0;
    snprintf(fileName, sizeof(fileName), "%s", TodayName().c_str());
    return 0;
  }
  if (date < today) return StepDays(false) == 0 ? 0 : 1;
  char data[kEJMaxBlock + 50];
  int eof = 0;
  // In today's file, more data at the position, or no end of file, means sending goes on.
  int n = Read(fileName, static_cast<int>(position), g_nEJBlockSize, data, &eof);
  if (!eof || n > 1) return 0;
  // All of today's file was sent, so the state is advanced and saved. The saved LASTPOS keeps the
  // advanced value, while position in memory is moved back by blockLength.
  endOfFile = 1;
  Advance();
  SaveAcknowledged();
  position -= blockLength;
  return 1;
}

// Returns 1 and changes nothing when data lies at the position or the file is today's. A file
// dated later than today gives way to today's file from 0 and returns 0. An earlier one walks
// forward with StepDays(true): 0 when a later file holds data, 1 when today was reached without
// any.
int CEJUpload::FindUploadFile() {
  char data[kEJMaxBlock + 50];
  int eof = 0;
  if (Read(fileName, static_cast<int>(position), g_nEJBlockSize, data, &eof) > 1) return 1;
  const std::string date = FileDate(), today = TodayDate();
  if (date == today) return 1;
  if (date > today) {
    position = ackedLength = blockLength = endOfFile = 0;
    snprintf(fileName, sizeof(fileName), "%s", TodayName().c_str());
    return 0;
  }
  return StepDays(true) == 0 ? 0 : 1;
}

// load 1 restores the acknowledged state from LASTNAME, LASTPOS and LASTLEN, lets FindUploadFile
// move past a finished or stale file, and returns 1. load 0 writes the current state under the
// other keys NAME, POS, LEN and END, returning 0 at the first failed write. A CDeviceIniLock is
// held for the whole call.
int CEJUpload::SaveOrLoad(int load) {
  CDeviceIniLock lock;
  const std::string ini = DeviceIni();
  if (load) {
    char name[260] = "";
    GetPrivateProfileStringA("EJBLOCK", "LASTNAME", "", name, sizeof(name), ini.c_str());
    // Only a journal file name of this form is taken from the file.
    std::string n = name;
    // The form is EJ, six decimal digits and .log, 2 + 6 + 4 = 12 characters. Any other value
    // falls back to today's name.
    if (n.size() != 12 || n.compare(0, 2, "EJ") != 0 || n.compare(8, 4, ".log") != 0 ||
        CHelper::DecToInt(n.c_str() + 2, 6) < 0)
      n = TodayName();
    snprintf(fileName, sizeof(fileName), "%s", n.c_str());
    // Loaded as saved, without the six-digit cut GetLastPosition applies.
    position = static_cast<uint32_t>(DeviceInt("LASTPOS", 0));
    ackedLength = static_cast<uint32_t>(DeviceInt("LASTLEN", 0));
    loaded = 1;
    FindUploadFile();
    return 1;
  }
  if (!CHelper::WriteIniString("EJBLOCK", "NAME", fileName, ini.c_str())) return 0;
  if (!CHelper::WriteIniInt("EJBLOCK", "POS", static_cast<int>(position), ini.c_str())) return 0;
  if (!CHelper::WriteIniInt("EJBLOCK", "LEN", static_cast<int>(ackedLength), ini.c_str())) return 0;
  if (!CHelper::WriteIniInt("EJBLOCK", "END", endOfFile ? 1 : 0, ini.c_str())) return 0;
  return 1;
}

// Writes the keys that SaveOrLoad(1), GetLastPosition and RestoreNameIfEmpty read back. Returns 0
// at the first failed write.
int CEJUpload::SaveAcknowledged() {
  CDeviceIniLock lock;
  const std::string ini = DeviceIni();
  if (!CHelper::WriteIniString("EJBLOCK", "LASTNAME", fileName, ini.c_str())) return 0;
  if (!CHelper::WriteIniInt("EJBLOCK", "LASTPOS", static_cast<int>(position), ini.c_str())) return 0;
  return CHelper::WriteIniInt("EJBLOCK", "LASTLEN", static_cast<int>(ackedLength), ini.c_str());
}

// Only fills an empty fileName, with LASTNAME or with today's name when that key is missing or
// empty. Unlike SaveOrLoad(1), it does not check the stored name's form.
void CEJUpload::RestoreNameIfEmpty() {
  if (fileName[0]) return;
  char name[260] = "";
  GetPrivateProfileStringA("EJBLOCK", "LASTNAME", TodayName().c_str(), name, sizeof(name), DeviceIni().c_str());
  snprintf(fileName, sizeof(fileName), "%s", name[0] ? name : TodayName().c_str());
}

// Runs after a block was sent. Each timed-out wait resends the block at the unchanged position,
// since position moves only on acknowledgement. sends starts at 1 for the block already sent, so a
// threshold of 3 allows two resends. An acknowledgement or the stop event ends it, and every path
// returns 1.
DWORD WINAPI CEJUpload::WaitThread(LPVOID) {
  CEJUpload& u = EJUpload();
  // -1 marks a missing key. A present key replaces the global for this thread and later ones.
  int retry = DeviceInt("RetryThreshold", -1), ack = DeviceInt("ACKTimer", -1);
  if (retry != -1) g_nEJRetryThreshold = retry;
  if (ack != -1) g_nEJAckTime = ack;
  const unsigned maxSends = g_nEJRetryThreshold == 0 ? UINT_MAX : static_cast<unsigned>(g_nEJRetryThreshold);
  const DWORD wait = g_nEJAckTime == 0 ? INFINITE : static_cast<DWORD>(g_nEJAckTime) * 1000;
  HANDLE handles[2] = {u.ackEvent, u.stopEvent};
  CTermToCntr sender;
  for (unsigned sends = 1; sends < maxSends;) {
    DWORD r = WaitForMultipleObjects(2, handles, FALSE, wait);
    // ackEvent is index 0, so it wins when both events are set.
    if (r == WAIT_OBJECT_0) {
      ResetEvent(u.ackEvent);
      return 1;
    }
    // The stop event or a failed wait ends the thread. The stop event is reset so the next thread
    // starts unsignalled.
    if (r != WAIT_TIMEOUT) {
      ResetEvent(u.stopEvent);
      return 1;
    }
    int mode = CGlobal::GetTermMode();
    // While a transaction takes place, or the terminal mode is 4 or 5, a timeout resends nothing
    // and is not counted.
    if (CGlobal::IsTransTakePlace() || mode == 4 || mode == 5) continue;
    char buf[1024];
    // BuildBlock with useGiven 0 takes the block size from g_nEJBlockSize.
    if (u.BuildBlock(buf, sizeof(buf), 0, 0)) {
      sender.iSendData(0, 0, 258, buf, static_cast<int>(strlen(buf)), 2000, sizeof(buf));
      HlxLog().WriteComLog(buf, 0);
      ++sends;
    } else if (u.FileDate() != TodayDate()) {
      char next[260];
      NextFileName(u.fileName, next);
      snprintf(u.fileName, sizeof(u.fileName), "%s", next);
      u.dayChanged = 1;
    }
  }
  return 1;
}

// Returns 0 without starting anything while the previous thread still runs, so at most one wait
// thread exists. A finished thread's handle is closed first.
int CEJUpload::EnsureWaitThread() {
  CSingleLock l(&ThreadLock(), TRUE);
  if (g_hWaitThread) {
    DWORD code = 0;
    GetExitCodeThread(g_hWaitThread, &code);
    if (code == STILL_ACTIVE) return 0;
    CloseHandle(g_hWaitThread);
    g_hWaitThread = nullptr;
    // ackEvent is reset only when the previous exit code was not 1. WaitThread returns 1 on each
    // path and resets the event it woke on.
    if (code != 1) ResetEvent(ackEvent);
  }
  g_hWaitThread = CreateThread(nullptr, 0, &CEJUpload::WaitThread, nullptr, 0, nullptr);
  if (!g_hWaitThread) {
    HLX_ERROR_RECORD("CTermToCntr::SendEJData()", "", "CreateThread_WaitForACK failed", "E_UNKNOWN");
    return 0;
  }
  return 1;
}

// True while a handle is held, including a thread that has ended but has not yet been collected.
bool CEJUpload::ThreadRuns() {
  CSingleLock l(&ThreadLock(), TRUE);
  return g_hWaitThread != nullptr;
}

// The stop event makes WaitThread reset it and return. WaitThreadEnd then waits for the thread and
// closes the handle.
void CEJUpload::StopWaitThread() {
  if (!ThreadRuns()) return;
  SetEvent(stopEvent);
  Sleep(100);
  WaitThreadEnd();
}

// The handle is copied under the lock and waited on outside it, so ThreadRuns and EnsureWaitThread
// are not held up meanwhile. Afterwards it is closed only if no other caller replaced or closed
// it.
void CEJUpload::WaitThreadEnd() {
  HANDLE h;
  {
    CSingleLock l(&ThreadLock(), TRUE);
    h = g_hWaitThread;
  }
  if (!h) return;
  // A signalled thread ends at once; the bound only guards against a stuck send.
  WaitForSingleObject(h, 30000);
  CSingleLock l(&ThreadLock(), TRUE);
  if (g_hWaitThread == h) {
    CloseHandle(h);
    g_hWaitThread = nullptr;
  }
}

// The wait thread is started before the send. While an earlier one still runs, nothing is sent and
// that thread's own resends carry on.
void CTermToCntr::SendEJData(int useGiven, int givenSize) {
  CEJUpload& u = EJUpload();
  if (!u.EnsureWaitThread()) return;
  char buf[1024];
  if (u.BuildBlock(buf, sizeof(buf), useGiven, givenSize)) {
    iSendData(0, 0, 0, buf, static_cast<int>(strlen(buf)), 2000, sizeof(buf));
    HlxLog().WriteComLog(buf, 0);
  }
}

// Sends nothing itself: it only makes sure a wait thread runs, which resends after its first
// timeout.
void CTermToCntr::SendEJData() { EJUpload().EnsureWaitThread(); }

// Takes the field after the third FS, up to the next FS. One character means position 0, and seven
// characters hold a six-digit decimal position after the first, so a field ending in 001200 gives
// 1200. No FS gives -14, another length -13, a non-decimal position -23 and an exception -1.
int CCntrToTerm::CEJCmd::ReadAck(const char* msg, int* position, const char* function) {
  if (!msg || !position) return -1;
  try {
    const char* fs = CHelper::FindFS(msg, 3);
    if (!fs) {
      HLX_ERROR_RECORD(function, MaskHostMessage(msg).c_str(), "", CGlobal::GetErrorText(-14));
      return -14;
    }
    std::string f(fs + 1, strcspn(fs + 1, "\x1C"));
    if (f.size() != 1 && f.size() != 7) {
      HLX_ERROR_RECORD(function, MaskHostMessage(msg).c_str(), "", CGlobal::GetErrorText(-13));
      return -13;
    }
    *position = f.size() == 1 ? 0 : CHelper::DecToInt(f.c_str() + 1, 6);
    if (*position < 0) {
      HLX_ERROR_RECORD(function, MaskHostMessage(msg).c_str(), "", CGlobal::GetErrorText(-23));
      return -23;
    }
    return 0;
  } catch (...) {
    HLX_ERROR_RECORD(function, "", "Exception", CGlobal::GetErrorText(-1));
    return -1;
  }
}

// Both acknowledgement commands share one layout; only the function name in the error record
// differs.
int CCntrToTerm::CEJCmd::ProcAckAndEnable(const char* msg, int* position) {
  return ReadAck(msg, position, "CCntrToTerm::CEJCmd::ProcAckAndEnable");
}

int CCntrToTerm::CEJCmd::ProcAckAndStop(const char* msg, int* position) {
  return ReadAck(msg, position, "CCntrToTerm::CEJCmd::ProcAckAndStop");
}

// The field after the third FS may be empty or 1, 6 or 11 characters. Its first character is
// skipped, then each five-character group is a two-digit option number and a three-digit value.
// 60150 sets the block size to 150 and 60500 to 200. 61 sets the retry threshold, a negative value
// becoming 0. Any other number gives -29, with earlier groups already applied.
int CCntrToTerm::CEJCmd::UnpackEJOptionsLoad(const char* msg) {
  if (!msg) return -1;
  const std::string shown = MaskHostMessage(msg);
  auto fail = [&](const char* event, int code) {
    HLX_ERROR_RECORD(kEJOptions, shown.c_str(), event, CGlobal::GetErrorText(code));
    return code;
  };
  const char* fs3 = CHelper::FindFS(msg, 3);
  if (!fs3) return fail("", -14);
  std::string options(fs3 + 1, strcspn(fs3 + 1, "\x1C"));
  if (options.size() >= 12 || (options.size() != 1 && options.size() != 6 && options.size() != 11 && !options.empty()))
    return fail("", -13);
  for (size_t at = 1; at + 5 <= options.size(); at += 5) {
    int number = CHelper::DecToInt(options.c_str() + at, 2);
    int value = CHelper::DecToInt(options.c_str() + at + 2, 3);
    if (number == 60) {
      g_nEJBlockSize = value >= 10 && value <= 350 ? value : 200;
    } else if (number == 61) {
      g_nEJRetryThreshold = value < 0 ? 0 : value;
    } else {
      return fail("Getting Option Number", -29);
    }
  }
  // The field after the fourth FS holds the timer. Missing or empty resets the acknowledgement
  // time to 255 seconds. Otherwise it must be 2 or 5 characters starting with 60, and only 60xxx
  // with xxx in 0..255 sets another time.
  const char* fs4 = CHelper::FindFS(msg, 4);
  std::string timer = fs4 ? std::string(fs4 + 1, strcspn(fs4 + 1, "\x1C")) : std::string();
  if (timer.empty()) {
    g_nEJAckTime = 255;
    return 0;
  }
  if (timer.size() != 2 && timer.size() != 5) return fail("", -13);
  if (CHelper::DecToInt(timer.c_str(), 2) != 60) return fail("Getting Timer  Number", -30);
  int value = timer.size() == 5 ? CHelper::DecToInt(timer.c_str() + 2, 3) : -1;
  g_nEJAckTime = value >= 0 && value <= 255 ? value : 255;
  return 0;
}

// Padding and SendReadyAfterEJCmd are read on every command. An empty Padding leaves padChar 0,
// which turns padding off in BuildBlock.
void CCntrToTerm::ProcEJCmd(char* msg) {
  if (!msg) return;
  const std::string shown = MaskHostMessage(msg);
  const std::string ini = DeviceIni();
  const int readyAfterStop = static_cast<int>(GetPrivateProfileIntA("EJBLOCK", "SendReadyAfterEJCmd", 0, ini.c_str()));
  char pad[4] = "";
  GetPrivateProfileStringA("EJBLOCK", "Padding", "", pad, sizeof(pad), ini.c_str());
  CEJUpload& u = EJUpload();
  u.padChar = pad[0];
  int code = GetCmdCode(msg);
  if (code < 0) {
    HLX_ERROR_RECORD(kProcEJ, shown.c_str(), "Get command code", CGlobal::GetErrorText(code));
    m_TermToCntr.SendReject(code);
    return;
  }
  int position = 0;
  if (code == 61) {
    int r = m_EJCmd.ProcAckAndEnable(msg, &position);
    if (r < 0) {
      HLX_ERROR_RECORD(kProcEJ, shown.c_str(), "ProcAckAndEnable", CGlobal::GetErrorText(r));
      m_TermToCntr.SendReject(r);
      return;
    }
    // A position other than the last block's end is dropped with no reply and no send. On a match,
    // if all was sent, only the wait thread is ensured. Otherwise the running thread is woken
    // through ackEvent, the state is advanced and saved, and the next block is sent, sized by
    // g_nEJBlockSize since useGiven is 0.
    if (position != 0) {
      if (position != u.GetLastPosition()) return;
      if (m_nEJFlag == 0) u.RestoreNameIfEmpty();
      if (u.CheckAllSent() == 1) {
        m_TermToCntr.SendEJData();
        return;
      }
      if (u.ThreadRuns()) {
        SetEvent(u.ackEvent);
        Sleep(100);
      }
      u.Advance();
      u.SaveAcknowledged();
      m_TermToCntr.SendEJData(0, 200);
    } else if (u.fileName[0] && u.ackedLength > 0 && u.position >= u.ackedLength) {
      if (u.ThreadRuns()) {
        SetEvent(u.ackEvent);
        Sleep(100);
      }
      u.FindUploadFile();
      m_TermToCntr.SendEJData(1, static_cast<int>(u.ackedLength));
    } else {
      // Otherwise the state is loaded from the INI file and the first block is sent. m_nEJFlag 1
      // then keeps later acknowledgements from calling RestoreNameIfEmpty.
      u.SaveOrLoad(1);
      m_TermToCntr.SendEJData(0, 200);
      m_nEJFlag = 1;
    }
    return;
  }
  if (code == 62) {
    int r = m_EJCmd.ProcAckAndStop(msg, &position);
    if (r < 0) {
      HLX_ERROR_RECORD(kProcEJ, shown.c_str(), "ProcAckAndStop", CGlobal::GetErrorText(r));
      m_TermToCntr.SendReject(r);
      return;
    }
    // The acknowledged block counts only when a wait thread runs and the position matches the last
    // block's end. The thread is stopped and its end awaited before the optional ready reply.
    if (u.ThreadRuns()) {
      SetEvent(u.stopEvent);
      Sleep(100);
      if (position == u.GetLastPosition()) {
        u.Advance();
        u.SaveAcknowledged();
      }
    }
    u.WaitThreadEnd();
    if (readyAfterStop == 1) m_TermToCntr.SendReady(0);
    return;
  }
  if (code == 63) {
    int r = m_EJCmd.UnpackEJOptionsLoad(msg);
    if (r < 0) {
      HLX_ERROR_RECORD(kProcEJ, shown.c_str(), "UnpackEJOptionsLoad", CGlobal::GetErrorText(r));
      m_TermToCntr.SendReject(r);
      return;
    }
    // With the options in place, the saved state is loaded and a block sent, as for the first
    // command 61.
    u.SaveOrLoad(1);
    m_TermToCntr.SendEJData(0, 200);
  }
}
