/*
 * Routes journal lines by category to a log file and to the journal printer. Three TBaseJournalLog
 * objects (EJDATA, EJFILE, EJ) are each driven by one TJournalLog global. bLoadSwitches reads the
 * on/off switches per key from [EJ_LOG] and [journalprinter_log]. Each vWriteLog call then locks
 * the base log, clears its shared record, picks the file and printer switches for the category,
 * stamps them into the base object and writes. Only the base log named EJ hands the record to
 * g_oGeneric for a round trip before output, and any line the printer cannot take is queued with
 * g_oGeneric.
 */
#include "base/LOGMODULE/TJournalLog.h"

#include <platform/path.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Hardware/OJournalDev.h"
#include "XStringTools.h"
#include "generic/OGeneric.h"

TBaseJournalLog g_oEJData("EJDATA", 0, 0, 0, 0);
TBaseJournalLog g_oEJFile("EJFILE", 0, 0, 0, 0);
TBaseJournalLog g_oEJ("EJ", 0, 0, 0, 0);
TJournalLog g_oJournalEJData(&g_oEJData);
TJournalLog g_oJournalEJFile(&g_oEJFile);
TJournalLog g_oJournal(&g_oEJ);

namespace {

constexpr DWORD kJournalMutexWaitMs = 180000;
// One less than the record's text field, so a copied text always keeps its terminator.
constexpr size_t kRecordTextMax = sizeof(tJournalRecord::acText) - 1;

// The switch keys; -1: the section has no such key.
struct tSwitchKey {
  const char* pszKey;
  int iEjDefault;
  int iPrinterDefault;
};

enum {
  kAtmMode, kDeviceErr, kMaintenance, kCardInsert, kHostJournal, kDispenseDetail, kDispenseResult,
  kCardCapture, kAtmBootup, kCashDepositDetail, kCashDepositResult, kPinEnter, kCardTaken, kBarcodeDetail,
  kRfReader, kCheque, kBunchCheque, kAmountEnter, kTransactionInfo, kTransactionReply, kKibAppControlInfo,
  kFuncCmd, kHostDispenseData, kStateFlow, kEmvData, kNcrFormat, kPmInfo, kTransBuf, kOthers, kKeyData,
  kSwitchCount
};

// The entries have to follow the enum order, since the enum values index this table; the
// static_assert checks only the count.
const tSwitchKey kSwitchKeys[kSwitchCount] = {
    {"LOG_ATM_MODE", 1, 1},           {"LOG_DEVICE_ERR", 1, 1},          {"LOG_MANTENANCE", 1, 1},
    {"LOG_CARD_INSERT", 1, 1},        {"LOG_HOST_JOURNAL", 1, 1},        {"LOG_DISPENSE_DETAIL", 1, 1},
    {"LOG_DISPENSE_RESULT", 1, 1},    {"LOG_CARD_CAPTRUE", 1, 1},        {"LOG_ATM_BOOTUP", 1, 1},
    {"LOG_CASHDEPOSIT_DETAIL", 1, 1}, {"LOG_CASHDEPOSIT_RESULT", 1, 1},  {"LOG_PIN_ENTER", 1, 1},
    {"LOG_CARD_TAKEN", 1, 1},         {"LOG_BARCODE_DETAIL", 1, 1},      {"LOG_RFREADER", 1, 1},
    {"LOG_CHEQUE", 1, 1},             {"LOG_BUNCHCHEQUE", 1, 1},         {"LOG_AMOUNT_ENTER", 1, 1},
    {"LOG_TRANSACTION_INFO", 1, 1},   {"LOG_TRANSACTION_REPLY", 1, 1},   {"LOG_KIBAPP_CONTROL_INFO", 1, 1},
    {"LOG_FUNC_CMD", 0, 0},           {"LOG_HOST_DISPENSE_DATA", 1, 0},  {"LOG_STATE_FLOW", 0, 0},
    {"LOG_EMV_DATA", 1, 0},           {"LOG_NCR_FORMAT", 0, 0},          {"LOG_PM_INFO", 0, 0},
    {"LOG_TRANS_BUF", 1, -1},         {"LOG_OTHERS", 0, -1},             {"_LOG_%KEY%_DATA_", 0, -1},
};
static_assert(sizeof(kSwitchKeys) / sizeof(kSwitchKeys[0]) == kSwitchCount);

// Negative so these markers can never match a switch index, which runs from 0 to kSwitchCount - 1.
constexpr int kOn = -1;
constexpr int kOff = -2;

// Category -> file switch key, printer switch key, and whether printing is off by mode.
struct tCategoryRoute {
  int iCategory;
  int iFileKey;
  int iPrinterKey;
  // Forces journal mode 0 for the category, which makes bIsPrinterOn false for categories 8 and 14
  // whatever their printer switch says.
  bool bModeZero;
};

const tCategoryRoute kRoutes[] = {
    {0, kAtmMode, kAtmMode, false},
    {1, kDeviceErr, kDeviceErr, false},
    {2, kMaintenance, kMaintenance, false},
    {3, kCardInsert, kCardInsert, false},
    {4, kStateFlow, kStateFlow, false},
    {5, kTransBuf, kOff, false},
    {6, kFuncCmd, kFuncCmd, false},
    {7, kHostDispenseData, kHostDispenseData, false},
    {8, kHostJournal, kHostJournal, true},
    {9, kDispenseResult, kDispenseResult, false},
    {10, kCardCapture, kCardCapture, false},
    {11, kAtmBootup, kAtmBootup, false},
    {13, kKeyData, kOff, false},
    {14, kOthers, kOff, true},
    {15, kEmvData, kEmvData, false},
    {16, kCashDepositDetail, kCashDepositDetail, false},
    {18, kOn, kOn, false},
    {19, kBarcodeDetail, kBarcodeDetail, false},
    {20, kOn, kOn, false},
    {21, kNcrFormat, kNcrFormat, false},
    {30, kPinEnter, kPinEnter, false},
    {31, kAmountEnter, kAmountEnter, false},
    {32, kCardTaken, kCardTaken, false},
    {33, kRfReader, kRfReader, false},
    {34, kCheque, kCheque, false},
    {35, kBunchCheque, kBunchCheque, false},
    {36, kTransactionInfo, kTransactionInfo, false},
    {38, kPmInfo, kPmInfo, false},
    {39, kKibAppControlInfo, kKibAppControlInfo, false},
};

std::string strFormatV(const char* fmt, va_list args) {
  XStringTools text;
  text.FormatV(fmt, args, 1);
  return text;
}

void vCopyText(char* dst, size_t size, const std::string& src) {
  // Copies at most size - 1 bytes and always terminates; size has to be at least 1.
  const size_t n = src.size() < size - 1 ? src.size() : size - 1;
  memcpy(dst, src.data(), n);
  dst[n] = 0;
}

// A text field of a record that the control application may have rewritten.
std::string strField(const char* field, size_t size) { return std::string(field, strnlen(field, size - 1)); }

}  // namespace

TBaseJournalLog::TBaseJournalLog(const char* name, int journalMode, int printerPermission, int printerOn, int fileOn)
    : TPrintLog(name),
      m_iJournalMode(journalMode),
      m_iPrinterPermission(printerPermission),
      m_iPrinterOn(printerOn),
      m_iFileOn(fileOn),
      m_iStamp(1) {}

TBaseJournalLog::~TBaseJournalLog() = default;

// Copies the switches into the shared record too, since vWrite decides file and printer output
// from the record's fields.
void TBaseJournalLog::vSetSwitches(int fileOn, int journalMode, int printerOn, int stamp) {
  m_iFileOn = fileOn;
  m_iJournalMode = journalMode;
  m_iPrinterOn = printerOn;
  m_iStamp = stamp;
  m_iPrinterPermission = 1;
  m_tJournalRecord.iPrinterOn = printerOn;
  m_tJournalRecord.iFileOn = fileOn;
  m_tJournalRecord.iStamp1Present = stamp;
  m_tJournalRecord.iStamp2Present = stamp;
}

// Printing needs journal mode, printer permission and the printer switch all nonzero.
bool TBaseJournalLog::bIsPrinterOn() { return m_iJournalMode && m_iPrinterPermission && m_iPrinterOn; }

void TBaseJournalLog::vWriteDebug(const char* fmt, va_list args) {
  char dir[MAX_PATH] = {0};
  // The debug file lives in the log folder beside the current directory: a current directory
  // C:\app\bin gives C:\app\log\DEBUG_EJ_DONT_EDIT.log for the log named EJ.
  GetCurrentDirectoryA(MAX_PATH, dir);
  std::string base(dir);
  const size_t cut = base.find_last_of("\\/");
  if (cut != std::string::npos) base.erase(cut);
  XStringTools debugFile;
  debugFile.Format("%s\\log\\DEBUG_%s_DONT_EDIT.log", base.c_str(), GetName());
  std::error_code ec;
  // The error_code overload keeps a missing file from throwing.
  std::filesystem::remove(platform::MapPath(debugFile), ec);
  if (m_iFileOn) vPrintV(fmt, args, m_iStamp ? 0 : 1);
}

void TBaseJournalLog::vSendToPrinter(const std::string& text) {
  tDevReturn status[kDevReturnEntries];
  memset(status, 0, sizeof(status));
  bool usable = false;
  if (g_pJournalDev) {
    g_pJournalDev->iGetStatus(status);
    // The printer counts as usable only with logic code 0 and physical code 0 or 1; no device
    // counts as unusable.
    usable = status[0].iLogicCode == 0 && (status[0].iPhyCode == 0 || status[0].iPhyCode == 1);
  }
  // The fault flag is refreshed on every print attempt.
  g_bJournalPrinterFault = usable ? 0 : 1;
  if (usable) {
    tDevReturn ret[kDevReturnEntries];
    memset(ret, 0, sizeof(ret));
    // A zero return means the print succeeded; any other result falls through to the queue.
    if (g_pJournalDev->iPrintStr(0, text.c_str(), ret) == 0) return;
  }
  // The line is kept for printing once the printer works again.
  g_oGeneric.vAddJournalRecord(text.c_str());
}

void TBaseJournalLog::vPrintFormatted(const char* fmt, va_list args) {
  if (!bIsPrinterOn()) return;
  std::string text = strFormatV(fmt, args);
  if (m_iStamp) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    XStringTools stamp;
    // A short "yymmdd hh:mm:ss " stamp, the same form vWrite uses for printer lines.
    stamp.Format("%02d%02d%02d %02d:%02d:%02d ", st.wYear % 100, st.wMonth, st.wDay, st.wHour, st.wMinute,
                 st.wSecond);
    text = stamp + text;
  }
  vSendToPrinter(text);
}

void TBaseJournalLog::vWriteFile(const std::string& text) {
  if (m_iFileOn && !text.empty()) vWriteText(text.c_str());
}

void TBaseJournalLog::vPrintToPrinter(const std::string& text) {
  if (bIsPrinterOn() && !text.empty()) vSendToPrinter(text);
}

void TBaseJournalLog::vWrite(const char* fmt, va_list args, int printFlag) {
  std::string text = strFormatV(fmt, args);
  tJournalRecord& record = m_tJournalRecord;
  std::string stamp1, stamp2;
  SYSTEMTIME st;
  GetLocalTime(&st);
  if (m_iStamp) {
    XStringTools s;
    // The file stamp prints the full year and milliseconds ("yyyy-mm-dd hh:mm:ss.mmm "); the next
    // Format gives the short printer form.
    s.Format("%02d-%02d-%02d %02d:%02d:%02d.%03d ", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
             st.wMilliseconds);
    stamp1 = s;
    s.Format("%02d%02d%02d %02d:%02d:%02d ", st.wYear % 100, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    stamp2 = s;
    vCopyText(record.acStamp1, sizeof(record.acStamp1), stamp1);
    vCopyText(record.acStamp2, sizeof(record.acStamp2), stamp2);
    record.iStamp1Present = record.iStamp2Present = 1;
  }
  // Only the log named EJ fills the record and makes the round trip; the other logs write their
  // text unchanged.
  if (strcmp(GetName(), "EJ") == 0) {
    record.tTime = st;
    vCopyText(record.acLogName, sizeof(record.acLogName), GetName());
    vCopyText(record.acFileName, sizeof(record.acFileName), GetFileName());
    vCopyText(record.acFullPath, sizeof(record.acFullPath), GetFullPath());
    // The text is cut to the record's capacity, so a long EJ line reaches the file and printer
    // shortened.
    if (text.size() > kRecordTextMax) text.resize(kRecordTextMax);
    vCopyText(record.acText, sizeof(record.acText), text);
    g_oGeneric.iJournalRoundTrip(record);
    // The control application may have rewritten the entry.
    stamp1 = strField(record.acStamp1, sizeof(record.acStamp1));
    stamp2 = strField(record.acStamp2, sizeof(record.acStamp2));
    text = strField(record.acText, sizeof(record.acText));
  }
  // The file gets the long stamp and the printer the short one; vWriteFile and vPrintToPrinter
  // check their own switches again.
  if (record.iFileOn) vWriteFile(stamp1 + text);
  if (printFlag && record.iPrinterOn) vPrintToPrinter(stamp2 + text);
}

// The print flag defaults to 1 and the KibApp control switch to on, so that category logs even
// before bLoadSwitches.
TJournalLog::TJournalLog(TBaseJournalLog* base)
    : m_pBase(base), m_bPrinterFitted(0), m_bJournalMode(0), m_bPrintFlag(1) {
  memset(m_abEj, 0, sizeof(m_abEj));
  memset(m_abPrinter, 0, sizeof(m_abPrinter));
  m_abEj[kKibAppControlInfo] = 1;
  m_abPrinter[kKibAppControlInfo] = 1;
}

TJournalLog::~TJournalLog() = default;

int TJournalLog::bLoadSwitches(const char* iniFile, int printerFitted, int printFlag) {
  if (!iniFile) return 0;
  // Any nonzero Mode is stored as 1.
  m_bJournalMode = GetPrivateProfileIntA("Journal", "Mode", 0, iniFile) != 0;
  for (int i = 0; i < kSwitchCount; ++i) {
    const tSwitchKey& key = kSwitchKeys[i];
    // Keys marked -1 for a section are skipped, so their switch keeps its constructor value.
    if (key.iEjDefault >= 0)
      m_abEj[i] = GetPrivateProfileIntA("EJ_LOG", key.pszKey, key.iEjDefault, iniFile) != 0;
    if (key.iPrinterDefault >= 0)
      m_abPrinter[i] = GetPrivateProfileIntA("journalprinter_log", key.pszKey, key.iPrinterDefault, iniFile) != 0;
  }
  m_bPrinterFitted = printerFitted != 0;
  // The printer permission reaches the base log here, before any write.
  if (m_pBase) m_pBase->vSetPrinterPermission(printerFitted);
  m_bPrintFlag = printFlag != 0;
  return 1;
}

// A category missing from kRoutes writes to the file only, with the configured mode: category 12
// gives file 1, printer 0. Category 5 takes its file switch from LOG_TRANS_BUF and never prints.
void TJournalLog::vSwitchesFor(int category, int& fileOn, int& printerOn, int& mode) const {
  fileOn = 1;
  printerOn = 0;
  mode = m_bJournalMode;
  for (const tCategoryRoute& route : kRoutes) {
    if (route.iCategory != category) continue;
    fileOn = route.iFileKey == kOn ? 1 : m_abEj[route.iFileKey];
    printerOn = route.iPrinterKey == kOn ? 1 : route.iPrinterKey == kOff ? 0 : m_abPrinter[route.iPrinterKey];
    if (route.bModeZero) mode = 0;
    return;
  }
}

void TJournalLog::vWriteLog(int severity, int category, int stamp, const char* fmt, va_list args) {
  if (!m_pBase || !fmt) return;
  const DWORD wait = m_pBase->dwLockLog();
  tJournalRecord& record = m_pBase->GetRecord();
  // The shared record is cleared each time, so no field of the previous entry carries over.
  memset(&record, 0, sizeof(record));
  record.iSeverity = severity;
  record.iCategory = category;
  int fileOn = 0, printerOn = 0, mode = 0;
  vSwitchesFor(category, fileOn, printerOn, mode);
  m_pBase->vSetSwitches(fileOn, mode, printerOn, stamp);
  XStringTools format;
  // fmt becomes part of the new format string, so its own directives still consume args: "Card %s"
  // at severity 1 becomes "###ERROR: Card %s".
  format.Format(severity == 1 ? "###ERROR: %s" : severity == 2 ? "###WARNING: %s" : "%s", fmt);
  m_pBase->vWrite(format.c_str(), args, m_bPrintFlag);
  // Unlocked only when the wait gave ownership, signalled or abandoned.
  if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) m_pBase->vUnlockLog();
}

void TJournalLog::vLog(int category, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vWriteLog(0, category, 1, fmt, args);
  va_end(args);
}

// Stamp 0 leaves both stamp fields empty, so the line is written without a time.
void TJournalLog::vLogRaw(int category, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vWriteLog(0, category, 0, fmt, args);
  va_end(args);
}

void TJournalLog::vLogError(int category, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vWriteLog(1, category, 1, fmt, args);
  va_end(args);
}

void TJournalLog::vLogWarning(int category, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vWriteLog(2, category, 1, fmt, args);
  va_end(args);
}

// Bypasses the category switches and the log lock; output depends only on the base log's current
// file switch.
void TJournalLog::vWriteDebug(const char* fmt, ...) {
  if (!m_pBase || !fmt) return;
  va_list args;
  va_start(args, fmt);
  m_pBase->vWriteDebug(fmt, args);
  va_end(args);
}
