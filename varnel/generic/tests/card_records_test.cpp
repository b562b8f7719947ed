// The hub's card identification (FIT match, language digit, track-1 name),
// the retained-card record, the counters and the last-transaction records.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "CIHoldwell.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "aux/OPicPoints.h"
#include "generic/OGeneric.h"
#include "screen/OVoice.h"
#include "platform/path.h"
#include "test_support.h"
#include "base/tests/trace_text.h"

namespace fs = std::filesystem;

namespace {

// Shorthand for the buffer singleton that the card functions read tracks from and write results
// into.
OBufferMgr& Buffers() { return OBufferMgr::GetInstance(); }

// Clears the entry before filling it, so the strncpy calls, limited to one byte less than each
// field, always leave a terminating NUL. As the first test shows, pmxpn becomes the maximum PIN
// length (capped at 12) and the low digit of pstdx becomes the FIT state digit.
void SetFit(int index, const char* id, int offset, const char* ref3, int pmxpn, int pstdx, int languageIndex) {
  tFitRecord& f = g_oConfiguration.m_aFit[index];
  memset(&f, 0, sizeof f);
  strncpy(f.szInstitutionId, id, sizeof f.szInstitutionId - 1);
  f.iFirst = offset;
  strncpy(f.sz3ByteField, ref3, sizeof f.sz3ByteField - 1);
  f.aiByteFields[0] = pstdx;
  f.aiByteFields[2] = pmxpn;
  strcpy(f.szPEKEY, "PEKEYTEXT");
  f.aiTwoFields[0] = languageIndex;
}

class CardInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before every test, but the shared memory server and the buffers are created only
    // once per process.
    static bool store = false;
    if (!store) {
      g_oHoldwell.CreateServer(16 * 1024 * 1024, "ZEP_WOSA_SHARE_MEMORY_NAME");
      Buffers().vInitBuffers();
      store = true;
    }
    // Each test gets its own scratch run folder, so the configuration files it writes do not carry
    // over to the next test.
    const fs::path run = atm_test::MakeScratchDir("cardinfo");
    fs::create_directories(run / "VARNEL" / "HLXConfig");
    g_oConfiguration.vSetRunFolder((run / "VARNEL").string().c_str());
    g_oConfiguration.vSetConfigPaths();
    // The FIT table is emptied so that entries set by an earlier test cannot match.
    memset(g_oConfiguration.m_aFit, 0, sizeof g_oConfiguration.m_aFit);
    g_oConfiguration.m_aiHostOption[7] = 0;
    // Buffers 88 and 90 hold tracks 1 and 3 (see the language cases), so only the track 2 that a
    // test sets is read.
    Buffers().vSetBufferStr(88, "");
    Buffers().vSetBufferStr(90, "");
  }
  void TearDown() override {
    memset(g_oConfiguration.m_aFit, 0, sizeof g_oConfiguration.m_aFit);
  }
};

TEST_F(CardInfo, MagneticCardMatchesTheLowestFitEntryAndSetsItsFields) {
  // With offset 1 the card number 9451234567890123 shows "4512". Entry 3 matches it with '?' in
  // the second place, and entry 5 matches it exactly.
  SetFit(3, "4?12", 1, "0000", 0x06, 0x1A, 0);
  SetFit(5, "4512", 1, "0000", 0x3F, 0x05, 0);
  Buffers().vSetBufferStr(89, ";;9451234567890123=2512");
  EXPECT_EQ(g_oGeneric.iGetCardInfo(1000, 0), 0);
  EXPECT_EQ(g_oGeneric.m_sFitIndex, 3) << "two entries match: the lower index wins";
  EXPECT_STREQ(g_oGeneric.m_szCardNo, "9451234567890123");
  EXPECT_STREQ(Buffers().pszGetBuffer(8906), "9451234567890123");
  // The matched FIT index comes back as three digits.
  EXPECT_STREQ(Buffers().pszGetBuffer(8897), "003");
  EXPECT_STREQ(Buffers().pszGetBuffer(8907), "PEKEYTEXT");
  EXPECT_EQ(g_oGeneric.m_iMaxPinLen, 6);
  EXPECT_EQ(g_oGeneric.m_iMinPinLen, 4);
  EXPECT_EQ(g_oGeneric.m_iFitStateDigit, 0xA);
  EXPECT_EQ(g_oGeneric.m_cCardReadMarker, 'R');
  EXPECT_EQ(std::string(g_oGeneric.m_szDispCardNo).find("4567890"), std::string::npos) << "display copy masked";
  EXPECT_NE(TraceText().find("FIT Table matches, index=3."), std::string::npos);
  // A first field of 130 with a reference '0' compares track 3 from offset 2.
  memset(g_oConfiguration.m_aFit, 0, sizeof g_oConfiguration.m_aFit);
  SetFit(7, "777", 130, "0000", 0x3F, 0, 0);
  // A first field of 130 with offset 2 skips "01" and compares "777".
  Buffers().vSetBufferStr(90, "01777=1");
  EXPECT_EQ(g_oGeneric.iGetCardInfo(2000, 0), 0);
  EXPECT_EQ(g_oGeneric.m_sFitIndex, 7);
  // A pmxpn of 0x3F is 63, which is cut down to 12.
  EXPECT_EQ(g_oGeneric.m_iMaxPinLen, 12) << "at most 12";
}

TEST_F(CardInfo, ShortNumbersNoMatchAndOtherSourcesFail) {
  SetFit(0, "1234", 0, "0000", 6, 0, 0);
  // Seven characters come before the '=', one fewer than the minimum of eight.
  Buffers().vSetBufferStr(89, "1234567=99");
  EXPECT_EQ(g_oGeneric.iGetCardInfo(1000, 0), 1);
  EXPECT_NE(TraceText().find("PANLEN BELOW 8, RETURN."), std::string::npos);
  Buffers().vSetBufferStr(89, "12345678=99");
  EXPECT_EQ(g_oGeneric.iGetCardInfo(1000, 0), 0) << "eight characters are searched";
  // No entry starts with "9999", so the call fails and asks the voice for prompt 11.
  Buffers().vSetBufferStr(89, "99995678=99");
  const size_t before = TraceText().size();
  // Prompts are enabled and the prompt number is reset, so the check below sees only the prompt
  // this call asks for.
  OVoice::GetInstance().vEnablePrompts();
  OVoice::GetInstance().m_iPromptNumber = 0;
  EXPECT_EQ(g_oGeneric.iGetCardInfo(1000, 0), 1);
  const std::string noMatch = TraceText().substr(before);
  EXPECT_NE(noMatch.find("NON-MATCHED FIT FOUND FOR THE CARD."), std::string::npos);
  EXPECT_EQ(OVoice::GetInstance().m_iPromptNumber, 11) << "prompt 11 asked of the voice";
  EXPECT_EQ(g_oGeneric.iGetCardInfo(5, 0), 1);
  // A track-2 text far longer than the card number field is cut, not overrun.
  Buffers().vSetBufferStr(89, std::string(200, '1').c_str());
  g_oGeneric.iGetCardInfo(1000, 0);
  // The number is cut to the field's size minus one, which leaves room for the terminator.
  EXPECT_EQ(strlen(g_oGeneric.m_szCardNo), sizeof g_oGeneric.m_szCardNo - 1);
}

TEST_F(CardInfo, LanguageDigitByTrackAndReferencePoint) {
  struct Case {
    char selector;
    int index;
    const char* track1;
    const char* track2;
    const char* track3;
    int expected;
  } cases[] = {
      {'0', 2, "", ";;123456", "", 3},           // track 2 from the start, ';' dropped
      {'4', 1, "", "1234=789", "", 7},           // behind the first '='
      {'8', 0, "", "1234=785", "", 5},           // the end
      {'6', 1, "B1^5SMITH^", "", "", 5},         // track 1, behind the first '^'
      {'9', 1, "", "", "55=1234", 3},            // track 3, end minus 1
  };
  for (const Case& c : cases) {
    // The selector goes in the fifth place of the reference text and picks the track and the
    // reference point. The FIT index is then the distance from that point. For example, '4' with
    // index 1 on "1234=789" lands one place past the first '=' and gives 7.
    char ref[6] = "0000";
    ref[4] = c.selector;
    SetFit(0, "1", 0, ref, 6, 0, c.index);
    g_oGeneric.m_sFitIndex = 0;
    Buffers().vSetBufferStr(88, c.track1);
    Buffers().vSetBufferStr(89, c.track2);
    Buffers().vSetBufferStr(90, c.track3);
    // Set to -1 so that the check after the call shows the call stored the digit itself.
    g_oGeneric.m_iLanguageCode = -1;
    EXPECT_EQ(g_oGeneric.iGetLanguageCode(), 0);
    EXPECT_EQ(g_oGeneric.m_iLanguageCode, c.expected) << c.selector;
  }
}

TEST_F(CardInfo, Track1NameByLayout) {
  struct Case {
    int layout;
    const char* track1;
    const char* name;
    int result;
  } cases[] = {
      {1, "B4000^SMITH/JOHN MR^2512", "MR JOHN SMITH", 0},
      {2, "B4000^SMITH/JOHN MR^2512", "JOHN MR SMITH", 0},
      {2, "B4000^SMITH/JOHN.DR^2512", "DR JOHN SMITH", 0},
      {1, "B4000^SMITH/JOHN  ^", "JOHN SMITH", 0},
      {1, "B4000^SMITH^2512", "SMITH", 0},
      {1, "ASMITH/ANN", "ANN SMITH", 0},
      {4, "B1^DOE/ MRS ^", "MRS DOE", 0},
      {4, "B1^DOE/JANE.MS^", "MS JANE DOE", 0},
      {3, "B1^DOE/JANE.^", "JANE DOE", 0},
      {1, "B1^ABCDEFGHIJKLMNOPQRSTUVWXYZ/ABCDEF^", "", 0},  // 33 characters: empty
      {1, "C1^SMITH^", "", 1},
  };
  for (const Case& c : cases) {
    // Host option 7 chooses the name layout, and the same name is also written into buffer 78.
    g_oConfiguration.m_aiHostOption[7] = c.layout;
    Buffers().vSetBufferStr(88, c.track1);
    EXPECT_EQ(g_oGeneric.iGetTrack1Name(), c.result) << c.track1;
    EXPECT_STREQ(g_oGeneric.m_szTrack1Name, c.name) << c.track1 << " layout " << c.layout;
    EXPECT_STREQ(Buffers().pszGetBuffer(78), c.name);
  }
}

TEST_F(CardInfo, RetainedCardRecordAndCounters) {
  const char* base = "SOFTWARE\\Tessmar\\Distribution\\Mirovant\\RetainCard";
  HKEY key = nullptr;
  // The key is opened only to probe for it. The outcome is not used, and the next call returns 1
  // even though the key is missing.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, base, 0, KEY_READ, &key) == ERROR_SUCCESS) RegCloseKey(key);
  EXPECT_EQ(g_oGeneric.bSetRetainCardRecord(1, "4512345678901234"), 1) << "missing key: nothing written";
  HKEY root = nullptr;
  DWORD disp = 0;
  // The key is created so that the next call has somewhere to write the record.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, base, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, &disp),
            ERROR_SUCCESS);
  // Builds a YYYYMMDDhhmmss text from local time, the form the record's subkey name is compared
  // with.
  auto stamp = [] {
    SYSTEMTIME st;
    GetLocalTime(&st);
    char text[40];
    snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
             st.wSecond);
    return std::string(text);
  };
  const std::string before = stamp();
  EXPECT_EQ(g_oGeneric.bSetRetainCardRecord(3, "4512345678901234"), 1);
  const std::string after = stamp();
  HKEY sub = nullptr;
  // Named by the capture time: the second before or after the call.
  if (RegOpenKeyExA(root, before.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) {
    ASSERT_EQ(RegOpenKeyExA(root, after.c_str(), 0, KEY_READ, &sub), ERROR_SUCCESS);
  }
  char value[256] = {};
  DWORD size = sizeof value;
  ASSERT_EQ(RegQueryValueExA(sub, "Cause", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
  // Cause 3 is stored as the two-digit text "03".
  EXPECT_STREQ(value, "03");
  size = sizeof value;
  RegQueryValueExA(sub, "CardNo", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
  EXPECT_STREQ(value, "4512345678901234");
  RegCloseKey(sub);
  RegCloseKey(root);

  // The counters live in the [COUNTER] section of the common configuration file. As read back
  // below, type 4 is Cash_Deposited and type 5 is Cash_Retract.
  const char* ini = g_oConfiguration.m_szCommonConfigPath;
  g_oGeneric.iIncreaseCounter(4);
  g_oGeneric.iIncreaseCounter(4);
  g_oGeneric.iIncreaseCounter(5);
  EXPECT_EQ(GetPrivateProfileIntA("COUNTER", "CounterType_Cash_Deposited", -1, ini), 2u);
  EXPECT_EQ(GetPrivateProfileIntA("COUNTER", "CounterType_Cash_Retract", -1, ini), 1u);
  g_oGeneric.iResetCounter(4);
  EXPECT_EQ(GetPrivateProfileIntA("COUNTER", "CounterType_Cash_Deposited", -1, ini), 0u);
  int wide = 0;
  // The five bytes contain one two-byte pair, so they count as 4 characters, 1 of them wide.
  EXPECT_EQ(OGeneric::iCountMbcsChars("ab\xB0\xA1" "c", &wide), 4);
  EXPECT_EQ(wide, 1);
}

TEST_F(CardInfo, LastTransactionRecords) {
  OGeneric& hub = g_oGeneric;
  const char* zep = g_oConfiguration.m_szZEPConfigPath;
  // The run folder is new, so nothing is stored yet and the value reads 0.
  EXPECT_EQ(hub.iGetLastSendReady(), 0);
  hub.iSetLastSendReady(3);
  EXPECT_EQ(hub.iGetLastSendReady(), 3);
  hub.vSetLastRetractOperation(2);
  EXPECT_EQ(hub.iGetLastRetractOperation(), 2);
  hub.iSetLastTransSerialNo(42);
  EXPECT_EQ(hub.iGetLastTransSerialNo(), 42);
  // A stored text shorter than four characters is rejected with a trace, and the member keeps its
  // value.
  WritePrivateProfileStringA("TRANSACTION", "lasttransactionsn", "12", zep);
  EXPECT_EQ(hub.iGetLastTransSerialNo(), 42) << "a stored text of two digits keeps the member";
  EXPECT_NE(TraceText().find("GETLASTTXNSN: LEN(12)!=4."), std::string::npos);
  hub.vSetPowerFailFlag(true);
  EXPECT_EQ(GetPrivateProfileIntA("PowerFailLog", "PowerFailFalg", 9, zep), 1u);
  char seq[128];
  hub.iGetMachineSequence(seq);
  EXPECT_STREQ(seq, "default-0");
  char coins[256];
  strcpy(hub.m_szLastCoinDispense, "00001000020000300004");
  hub.iSetLastCoinDispenseRecord();
  hub.iGetLastCoinDispenseRecord(coins);
  EXPECT_STREQ(coins, "00001000020000300004");

  struct {
    const char* op;
    int type;
  } ops[] = {{"  AA    ", 1}, {"  B     ", 1}, {"  BBB   ", 57}, {"  I     ", 31}, {"  ZZ    ", 0}, {"", 0}};
  for (const auto& o : ops) {
    Buffers().vSetBufferStr(8892, o.op);
    hub.vSaveOperationCode();
    EXPECT_EQ(hub.iGetTransTypeFromOpCode(), o.type) << "[" << o.op << "]";
  }

  // The day's transaction number: 1 on a new day, then counting.
  // The picture-point object keeps the stored date and number.
  OPicPoints::GetInstance().vWriteTxnStore("19990101", 77);
  // Argument 1 counts up, 0 only reads. The stored 1999 date counts as an old day, so counting
  // restarts at 1.
  EXPECT_EQ(hub.getTxnId(1), 1);
  EXPECT_EQ(hub.getTxnId(1), 2);
  EXPECT_EQ(hub.getTxnId(0), 2);
  char storedDate[9] = {};
  int storedNumber = 0;
  OPicPoints::GetInstance().vReadTxnStore(storedDate, &storedNumber);
  EXPECT_EQ(storedNumber, 2);
  EXPECT_NE(std::string(storedDate), "19990101");

  // Nine bytes hold the 8 hex digits plus the terminator.
  char a[9] = {}, b[9] = {};
  const time_t before = time(nullptr);
  OGeneric::sGetTimeVariantNumber(a);
  OGeneric::sGetTimeVariantNumber(b);
  const time_t after = time(nullptr);
  EXPECT_EQ(strlen(a), 8u);
  EXPECT_EQ(std::string(a).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // The value depends on the time, so the two results are compared only when both calls fell
  // within the same second.
  if (before == after) {
    EXPECT_STREQ(a, b) << "drawn in the same second";
  }
}

}  // namespace

namespace {

TEST_F(CardInfo, EmvScriptResultsInUnitsOfSixteen) {
  const std::string results = std::string("AABBCCDD11223344") + "EEFFGGHH55667788" + "12345678";
  // 40 characters make two full units of 16 and 8 left over. The units are joined by 0x1D and the
  // remainder is dropped.
  EXPECT_EQ(OGeneric::strScriptResultRecord(results, 0), "AABBCCDD11223344\x1D" "EEFFGGHH55667788")
      << "the last 8 characters are dropped";
  // In mode 1 each unit keeps its first 2 and last 8 characters, so "AABBCCDD11223344" becomes
  // "AA11223344".
  EXPECT_EQ(OGeneric::strScriptResultRecord(results, 1), "AA11223344\x1D" "EE55667788");
  // The texts come from the EMV handler and kernel: no application selected, no results.
  const size_t before = TraceText().size();
  g_oGeneric.iSaveEmvCompletionData();
  const std::string trace = TraceText().substr(before);
  EXPECT_NE(trace.find("EMV GetScriptResult=, LASTSCRIPTRESULT="), std::string::npos);
  char text[128] = "x";
  // The default "?" makes the empty result prove that an empty value was actually written.
  GetPrivateProfileStringA("transaction", "LASTSCRIPTRESULT", "?", text, sizeof text, g_oConfiguration.m_szZEPConfigPath);
  EXPECT_STREQ(text, "");
}

}  // namespace

namespace {

TEST_F(CardInfo, ChipCardGoesThroughTheEmvProcessThenTheLanguageDigit) {
  SetFit(0, "1", 0, "00000", 6, 0, 1);
  g_oGeneric.m_sFitIndex = 0;
  Buffers().vSetBufferStr(89, "47=1");
  // The EMV process object reads the chip; without a chip card in hand
  // its refusal is the result and the language digit is not read.
  g_oGeneric.m_iLanguageCode = 3;
  // A second argument of 5 sends the card through the EMV process.
  EXPECT_EQ(g_oGeneric.iGetCardInfo(3000, 5), 1);
  // The language code keeps its earlier value, showing that the digit was not read.
  EXPECT_EQ(g_oGeneric.m_iLanguageCode, 3);
}

}  // namespace
