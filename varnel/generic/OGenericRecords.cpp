// The hub's records of the last transaction in the protocol configuration
// file, the flags of the status file and the agent information file.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "cash/CLogicalCassetteMgr.h"
#include "generic/AppReplyRecord.h"
#include "generic/OGeneric.h"
#include "aux/OPicPoints.h"
#include "trans/TransRecords.h"
#include "emv/OEMVHandler.h"

namespace {

// Receipt state shared only by iGetReceiptState and vSetReceiptState; it starts at 0 and is not
// stored in any file.
int32_t g_iReceiptState = 0;

// The transaction records live in the configuration file at m_szZEPConfigPath. Writes use section
// TRANSACTION and reads use transaction, which name the same section because profile section names
// ignore case.
const char* pszTransFile() { return g_oConfiguration.m_szZEPConfigPath; }

bool bWriteTrans(const char* key, const char* value) {
  return WritePrivateProfileStringA("TRANSACTION", key, value, pszTransFile()) != 0;
}

int iReadTransInt(const char* key) {
  return static_cast<int>(GetPrivateProfileIntA("transaction", key, 0, pszTransFile()));
}

// The agent file's path is read from the common configuration; when that path is empty nothing is
// written.
void vAgentInfo(const char* section, const char* key, const char* value) {
  char path[260] = {};
  GetPrivateProfileStringA("DovraAgent", "ATMCInfo", "", path, sizeof path, g_oConfiguration.m_szCommonConfigPath);
  if (path[0]) WritePrivateProfileStringA(section, key, value, path);
}

}  // namespace

int OGeneric::iSetLastDispenseRecord() {
  // Forces a terminator into the last byte so the written value cannot run past the buffer.
  m_szLastDispense[sizeof m_szLastDispense - 1] = 0;
  bWriteTrans("LASTDISPENSE", m_szLastDispense);
  g_oTrace.vPrint("iSetLastDispenseRecord LAST NOTES DISPENSED: %s.\n", m_szLastDispense);
  iRefreshSupplyCounters();
  return 0;
}

int OGeneric::iSetLastCoinDispenseRecord() {
  m_szLastCoinDispense[sizeof m_szLastCoinDispense - 1] = 0;
  bWriteTrans("LASTCOINDISPENSE", m_szLastCoinDispense);
  vSetCoinSupplyCounters();
  return 0;
}

int OGeneric::iGetLastCoinDispenseRecord(char* out) {
  if (!out) return 0;
  GetPrivateProfileStringA("transaction", "LASTCOINDISPENSE", "00000000000000000000", out, 255, pszTransFile());
  return 0;
}

void OGeneric::vClearLastDispenseRecord() {
  // Record lengths follow the cassette counts: 35 characters for 7 note cassettes and 40 for 8
  // coin cassettes, otherwise 20. Each record becomes that many '0' characters and is then
  // written, which also refreshes the counters.
  const int notes = CLogicalCassetteMgr::GetInstance().iGetNoteCassetteCount() == 7 ? 35 : 20;
  const int coins = CLogicalCassetteMgr::GetInstance().iGetCoinCassetteCount() == 8 ? 40 : 20;
  memset(m_szLastDispense, 0, sizeof m_szLastDispense);
  memset(m_szLastCoinDispense, 0, sizeof m_szLastCoinDispense);
  memset(m_szLastDispense, '0', static_cast<size_t>(notes));
  memset(m_szLastCoinDispense, '0', static_cast<size_t>(coins));
  iSetLastDispenseRecord();
  iSetLastCoinDispenseRecord();
}

int OGeneric::iSetLastTransSerialNo(int serial) {
  char text[16];
  // Zero-padded to four digits, e.g. 42 is stored as "0042".
  snprintf(text, sizeof text, "%04d", serial);
  bWriteTrans("lasttransactionsn", text);
  return 0;
}

int OGeneric::iGetLastTransSerialNo() {
  char text[32] = {};
  GetPrivateProfileStringA("transaction", "lasttransactionsn", "0000", text, sizeof text, pszTransFile());
  // Only a four-character value is accepted; otherwise the value cached by the last good read is
  // returned.
  if (strlen(text) != 4) {
    g_oTrace.vPrintError("GETLASTTXNSN: LEN(%s)!=4.\n", text);
    return m_iLastTransSerialNo;
  }
  m_iLastTransSerialNo = atoi(text);
  return m_iLastTransSerialNo;
}

int OGeneric::iSetLastSendReady(int value) {
  try {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    if (!bWriteTrans("lastsendready", text)) {
      g_oTrace.vPrintError("iSetLastSendReady(%s) FAILED.\n", text);
      return 1;
    }
    return 0;
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE iGetLastSendReady.\n");
    return 1;
  }
}

// 0 when the key is missing or not a number.
int OGeneric::iGetLastSendReady() { return iReadTransInt("lastsendready"); }

void OGeneric::vSetLastRetractOperation(int value) {
  try {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    if (!bWriteTrans("lastRetractOperation", text))
      g_oTrace.vPrintError("vSetLastRetractOperation(%s) FAILED.\n", text);
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE vSetLastRetractOperation.\n");
  }
}

int OGeneric::iGetLastRetractOperation() { return iReadTransInt("lastRetractOperation"); }

int OGeneric::iGetMachineSequence(char* out) {
  char text[128] = {};
  GetPrivateProfileStringA("ATM", "MachineSequence", "default-0", text, sizeof text, pszTransFile());
  g_oTrace.vPrint("The machine sequence No.: %s\n\n", text);
  // Copies the text with its terminator, up to 128 bytes, so out must have that much room.
  if (out) memcpy(out, text, strlen(text) + 1);
  return 0;
}

void OGeneric::vSetPowerFailFlag(bool flag) {
  WritePrivateProfileStringA("PowerFailLog", "PowerFailFalg", flag ? "1" : "0", pszTransFile());
  g_oTrace.vPrint(flag ? "Set Power Fail Flag: TRUE" : "Set Power Fail Flag: FALSE");
}

void OGeneric::vSetRecycleFlag(bool flag) {
  WritePrivateProfileStringA("RECYCLE", "RecycleFlag", flag ? "1" : "0", g_oConfiguration.m_szDevicePath);
}

void OGeneric::vSetRunNetStatus(int run, int net) {
  char text[16];
  snprintf(text, sizeof text, "%1d", run);
  vAgentInfo("ATMC", "RunStatus", text);
  snprintf(text, sizeof text, "%1d", net);
  vAgentInfo("ATMC", "NetStatus", text);
}

int OGeneric::vSetAddCashTime() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  char text[32];
  snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
           st.wSecond);
  vAgentInfo("Others", "AddCashTime", text);
  return 1;
}

void OGeneric::vSaveOperationCode() {
  const char* op = OBufferMgr::GetInstance().pszGetBuffer(8892);
  // Keeps up to eight characters of the operation code, padded with spaces: "AB" becomes "AB"
  // followed by six spaces, with the terminator at index 8.
  const size_t n = strnlen(op, 8);
  memset(m_szSavedOpCode, ' ', 8);
  memcpy(m_szSavedOpCode, op, n);
  m_szSavedOpCode[8] = 0;
}

int OGeneric::iGetTransTypeFromOpCode() {
  static const struct {
    const char* code;
    int type;
  } kTypes[] = {{"AA ", 1}, {"AB ", 1}, {"AC ", 1}, {"AF ", 1}, {"AG ", 1}, {"AH ", 1}, {"AI ", 1},
                {"B  ", 1}, {"I  ", 31}, {"D  ", 40}, {"H  ", 53}, {"C  ", 54}, {"F  ", 55}, {"G  ", 56},
                {"BBB", 57}};
  // Matches characters 2 to 4 of the saved code; e.g. "xxI" followed by spaces gives 31, "xxBBB"
  // gives 57 and no match gives 0.
  for (const auto& t : kTypes)
    if (memcmp(m_szSavedOpCode + 2, t.code, 3) == 0) return t.type;
  return 0;
}

int OGeneric::getTxnId(int advance) {
  // With advance 0 the cached id is returned without touching the store.
  if (!advance) return m_iTxnId;
  try {
    char date[9] = {};
    int number = 0;
    OPicPoints::GetInstance().vReadTxnStore(date, &number);
    m_iTxnId = number;
    SYSTEMTIME st;
    GetLocalTime(&st);
    char today[16];
    snprintf(today, sizeof today, "%04d%02d%02d", st.wYear, st.wMonth, st.wDay);
    // A stored date other than today restarts the count at 1 with today's date; on the same day
    // the count goes up by one (a stored 41 gives 42), and the new value is written back.
    if (strncmp(today, date, 8) != 0) {
      m_iTxnId = 1;
      memcpy(date, today, 8);
    } else {
      ++m_iTxnId;
    }
    memcpy(m_szTxnDate, date, 8);
    OPicPoints::GetInstance().vWriteTxnStore(date, m_iTxnId);
    return m_iTxnId;
  } catch (...) {
    g_oTrace.vPrint("EXCEPTION WHILE getTxnId().\n");
    return m_iTxnId;
  }
}

char* OGeneric::sGetTimeVariantNumber(char* out) {
  if (!out) return out;
  // Reseeded from the clock on every call, so calls within the same second give the same digits;
  // out needs nine bytes, for eight hex digits and the terminator.
  srand(static_cast<unsigned>(time(nullptr)));
  for (int i = 0; i < 4; ++i) snprintf(out + 2 * i, 3, "%02X", rand() & 0xFF);
  return out;
}

int OGeneric::iGetReceiptState() { return g_iReceiptState; }
void OGeneric::vSetReceiptState(int value) { g_iReceiptState = value; }

namespace {
// 16-character units (a shorter rest dropped), each cut by pick, joined by 0x1D.
std::string sScriptUnits(const std::string& results, std::string (*pick)(const std::string& unit)) {
  std::string record;
  // Only whole 16-character units are used: 40 characters give two units, and the last 8 are
  // dropped.
  for (size_t i = 0; i + 16 <= results.size(); i += 16) {
    if (!record.empty()) record += '\x1D';
    record += pick(results.substr(i, 16));
  }
  return record;
}
}  // namespace

std::string OGeneric::strScriptResultRecord(const std::string& results, int emvMode) {
  // Mode 1 keeps characters 0 to 1 and 8 to 15 of each unit, e.g. "AABBCCDDEEFFGGHH" becomes
  // "AAEEFFGGHH"; any other mode keeps units whole.
  if (emvMode == 1) return sScriptUnits(results, [](const std::string& unit) { return unit.substr(0, 2) + unit.substr(8, 8); });
  return sScriptUnits(results, [](const std::string& unit) { return unit; });
}

int OGeneric::iSaveEmvCompletionData() {
  OEMVHandler& emv = OEMVHandler::GetInstance();
  const std::string completion = emv.strGetCompletionData();
  const std::string results = emv.strGetScriptResult();
  std::string record = strScriptResultRecord(results, 0);
  bWriteTrans("LASTCOMPLETIONDATA", completion.c_str());
  bWriteTrans("LASTSCRIPTRESULT", record.c_str());
  // In EMV mode 1 the full-unit record just written is replaced by the shortened one, which is
  // also the record that gets traced.
  if (emv.iGetEmvMode() == 1) {
    record = strScriptResultRecord(results, 1);
    bWriteTrans("LASTSCRIPTRESULT", record.c_str());
  }
  g_oTrace.vPrint("EMV GetScriptResult=%s, LASTSCRIPTRESULT=%s", results.c_str(), record.c_str());
  return 0;
}

void OGeneric::ConvertReplyToAppRecord(const tTransReplyRecord* from, tAppTransReply* to) {
  // Ties the record's size to kTransReplyRecordBytes, so the byte view passed on covers exactly
  // one record.
  static_assert(sizeof(tTransReplyRecord) == kTransReplyRecordBytes);
  vConvertReplyBytesToAppRecord(reinterpret_cast<const unsigned char*>(from), to->acData);
}
