// The dispenser adapter's serial-number recording, prepare-dispense wait,
// cassette user data and cash-in note check, and the cash-unit list with a
// cash-in module beside the dispenser or sharing it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Hardware/OCDM.h"
#include "KIB_IPM.h"
#include "cash_fixture.h"
#include "deposit/CashDepositImp.h"
#include "sim/cash_in.h"
#include "trans/OProcFunction.h"
#include "trans/OTransaction.h"
#include <platform/path.h>
#include "base/LOGMODULE/TJournalLog.h"

namespace {

using cashtest::Cas;

// Fixture over cashtest::CashTerminal. Each test starts with no cash-in module and a zero recovery
// count, and TearDown removes the module objects and singletons the tests may install.
class CashExtras : public cashtest::CashTerminal {
 protected:
  void SetUp() override {
    // The base setup runs first, so the cash-in setting and the recovery counter are zeroed after
    // whatever it loaded.
    CashTerminal::SetUp();
    g_oConfiguration.m_iCashIn = 0;
    g_iCimRecoverCount = 0;
  }
  void TearDown() override {
    // The prepare hold is released before the base teardown, so a worker that a test left held can
    // end instead of staying blocked.
    sim::CashDispenser::Instance().HoldPrepare(false);
    CashTerminal::TearDown();
    // The cash-in module object that tests create with new is deleted here and the pointer nulled,
    // so the next test starts without one.
    delete g_pCIM;
    g_pCIM = nullptr;
    g_oConfiguration.m_iCashIn = 0;
    sim::CashInModule::Instance().Reset();
    sim::Devices::Instance().Reset();
    // Only the pointer is cleared; the test that installs a CashDepositImp owns it through a
    // unique_ptr.
    CashDepositImp::SetInstance(nullptr);
  }
  // Writes one key of the common configuration file, e.g. Common("CIM", "LogOcrInEJ", "1").
  void Common(const char* section, const char* key, const char* value) {
    WritePrivateProfileStringA(section, key, value, g_oConfiguration.m_szCommonConfigPath);
  }
  // Dispenses the notes through the adapter (the note mix of the model).
  void Dispense(int type1, int type2) {
    OCashBox& cash = OCashBox::GetInstance();
    cash.vClearDispenseAllot();
    // Only the first two of the eight note types are given, and the rest are zero. Dispense(2, 1)
    // asks for two notes of type 1 and one of type 2, three in all.
    const int32_t requested[8] = {type1, type2};
    // Allotment must return 0 before the adapter is handed the allot table.
    ASSERT_EQ(cash.iAllotDispenseNotes(requested), 0);
    ASSERT_TRUE(g_pCDM->iDispense(cash.pGetDispenseAllot()));
  }
  // Builds the simulated dispenser's serials from its last dispense, each followed by one space,
  // which is the text vGetNoteSerialNumbers is expected to give.
  static std::string Serials() {
    std::string text;
    for (const std::string& s : sim::CashDispenser::Instance().LastDispenseSerials()) text += s + " ";
    return text;
  }
};

TEST_F(CashExtras, SerialNumbersOfDispensedAndRetractedNotesAreRecordedAndFound) {
  // The third and fourth Cas arguments are the note value and the count, as the cassette user-data
  // test reads them back.
  Load({Cas("CAS1", '1', 100, 50), Cas("CAS2", '2', 50, 50)});
  _wfs_crm_trans_Info info{};
  std::snprintf(info.szOperation, sizeof info.szOperation, "Dispense");
  std::snprintf(info.szTransSerial, sizeof info.szTransSerial, "0042");
  // The transaction info is set before the dispense, so every note record carries the operation
  // "Dispense" and the serial "0042".
  ASSERT_EQ(g_pCDM->iSetTransInfoForOCR(&info), 0);
  Dispense(2, 1);
  // Recording mode 1 follows the dispense, giving three records for the 2 + 1 notes.
  ASSERT_EQ(g_pCDM->iSaveNoteRecords(1), 0);
  EXPECT_EQ(g_pCDM->m_iNoteRecordCount, 3);
  char text[4096] = {};
  g_pCDM->vGetNoteSerialNumbers(text);
  EXPECT_EQ(std::string(text), Serials()) << "the serial numbers read from the notes paid";
  // Records are held as raw bytes in m_noteRecords and are read through the details struct.
  const auto* first = reinterpret_cast<const _wfs_crm_cash_info_details*>(g_pCDM->m_noteRecords[0]);
  EXPECT_STREQ(first->szOperation, "Dispense");
  EXPECT_STREQ(first->szTransSerial, "0042");

  // The notes are left and retracted: the retract recording holds them.
  ASSERT_TRUE(g_pCDM->bDeliver());
  int a = 0, b = 0, c = 0;
  // Retracts the presented notes; the three counters receive values the test does not check.
  ASSERT_TRUE(g_pCDM->bRetract(0, &a, &b, &c, nullptr));
  // Recording mode 3 after the retract again gives 3 records, one per retracted note.
  ASSERT_EQ(g_pCDM->iSaveNoteRecords(3), 0);
  EXPECT_EQ(g_pCDM->m_iNoteRecordCount, 3);

  // A recorded serial number is found again.
  _wfs_crm_query_sn query{};
  std::snprintf(query.szSerialNumber, sizeof query.szSerialNumber, "%s", first->szSerialNumber);
  _wfs_crm_cash_info_details found[4] = {};
  // count is the capacity of found on entry and the number of matches on return.
  int count = 4;
  ASSERT_EQ(g_pCDM->iQueryOCRInfoForSN(&query, found, &count, nullptr), 0);
  EXPECT_EQ(count, 2) << "once paid, once retracted";
  // The unary plus promotes the field, so gtest prints it as a number.
  EXPECT_EQ(+found[0].iValue, 100);
  ExpectBalance();
}

// The reply's dispense function records the serial numbers of the notes it
// paid and writes them into the journal, three a line.
TEST_F(CashExtras, AReplyDispenseRecordsAndJournalsTheSerialNumbers) {
  // The switch is written before Load and before the journal switches are loaded.
  Common("CIM", "LogOcrInEJ", "1");
  Load({Cas("CAS1", '1', 100, 50)});
  g_oJournal.bLoadSwitches(g_oConfiguration.m_szZEPConfigPath, 0, 0);
  const std::string journal = platform::MapPath(g_oEJ.GetFullPath());
  // Only journal text written after this offset is searched, so earlier lines cannot match.
  const size_t before = atm_test::ReadWhole(journal).size();
  OProcFunction& reply = OProcFunction::GetInstance();
  // The 19-digit PAN is expected back as its first six and last four digits with nine stars
  // between them.
  std::snprintf(g_oTransaction.m_tCard.szPAN, sizeof g_oTransaction.m_tCard.szPAN, "6222021234567890123");
  // Four notes of the first type in the reply; function type 'C' pays them and gives NEXT_CMD.
  reply.m_tReplyInfo.aiNotes[0] = 4;
  EXPECT_EQ(reply.iProcFuncType08('C'), NEXT_CMD);
  // The reply and card fields are process-wide singletons, so they are reset at once for the later
  // tests.
  reply.m_tReplyInfo.aiNotes[0] = 0;
  g_oTransaction.m_tCard.szPAN[0] = 0;
  EXPECT_EQ(g_pCDM->m_iNoteRecordCount, 4);
  const auto* record = reinterpret_cast<const _wfs_crm_cash_info_details*>(g_pCDM->m_noteRecords[0]);
  EXPECT_STREQ(record->szCardNumber, "622202*********0123") << "the card number is recorded masked";
  EXPECT_STREQ(record->szOperation, "Dispense");
  const std::vector<std::string> serials = sim::CashDispenser::Instance().LastDispenseSerials();
  ASSERT_EQ(serials.size(), 4u);
  const std::string text = atm_test::ReadWhole(journal).substr(before);
  // Four serials give two journal lines: three serials on the first and the fourth alone. Each
  // serial is followed by a space, and each line ends in CRLF.
  EXPECT_NE(text.find("NOTE SERIAL NO: " + serials[0] + " " + serials[1] + " " + serials[2] + " \r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("NOTE SERIAL NO: " + serials[3] + " \r\n"), std::string::npos) << text;
  // The notes are delivered and taken, so the dispenser is clear before the balance check.
  ASSERT_TRUE(g_pCDM->bDeliver());
  sim::CashDispenser::Instance().TakeNotes();
  ExpectBalance();
}

TEST_F(CashExtras, SerialNumberCallsAreGatedBySettingsAndTheDispenser) {
  Load({Cas("CAS1", '1', 100, 50)});
  _wfs_crm_trans_Info info{};
  struct Case {
    const char* functionOcr;
    const char* disable;
    int dispenser;
    int setResult;
  } cases[] = {{"0", "0", 1, 1}, {"1", "1", 1, 1}, {"1", "0", 0, 0}};
  for (const Case& k : cases) {
    Common("CUSTOMIZE", "FunctionOCR", k.functionOcr);
    Common("CUSTOMIZE", "DisableSPExtendCmd", k.disable);
    g_oConfiguration.m_iCashDispenser = k.dispenser;
    // The device log's length before the calls; any library call would lengthen it.
    const size_t before = sim::Devices::Instance().Log().size();
    EXPECT_EQ(g_pCDM->iSetTransInfoForOCR(&info), k.setResult) << k.functionOcr << k.disable << k.dispenser;
    int count = 5;
    _wfs_crm_cash_info_details records[5];
    EXPECT_EQ(g_pCDM->iSaveCashInfoForOCR(1, records, &count, nullptr), 0);
    EXPECT_EQ(sim::Devices::Instance().Log().size(), before) << "the library is not called";
  }
}

TEST_F(CashExtras, OperationsWaitAtMostFourSecondsForThePrepareDispenseWorker) {
  // NeedPrepareDispense makes operations wait for the prepare-dispense worker.
  Common("CDM", "NeedPrepareDispense", "1");
  Common("CUSTOMIZE", "FunctionOCR", "0");
  Load({Cas("CAS1", '1', 100, 50)});
  sim::CashDispenser& hw = sim::CashDispenser::Instance();

  // A worker that ends after 300 ms: the cassette read waits for it.
  hw.HoldPrepare(true);
  g_pCDM->vStartPrepareDispense();
  // The flag is expected to read 0 while the held worker runs.
  EXPECT_EQ(g_pCDM->iGetPrepareDispenseFlag(), 0);
  // The hold is released after 300 ms, well under the four-second limit, so the cassette read
  // should see the worker finished.
  std::thread release([&hw] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    hw.HoldPrepare(false);
  });
  tCashBox table[32];
  unsigned count = 32;
  EXPECT_TRUE(g_pCDM->iGetCassette(table, &count));
  EXPECT_EQ(hw.PreparesFinished(), 1) << "the read began after the worker ended";
  // The thread is joined before the second part reuses the hold.
  release.join();

  // A worker that does not end: the read goes on after the 4 s wait.
  hw.HoldPrepare(true);
  g_pCDM->vStartPrepareDispense();
  const auto start = std::chrono::steady_clock::now();
  count = 32;
  // This worker never ends, so the read proceeds only after the wait; 3900 ms leaves 100 ms of
  // slack under four seconds.
  EXPECT_TRUE(g_pCDM->iGetCassette(table, &count));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(3900));
  EXPECT_EQ(hw.PreparesFinished(), 1) << "the worker still runs";
  // Releasing the hold lets the running worker end before TearDown.
  hw.HoldPrepare(false);
}

TEST_F(CashExtras, CassetteUserDataIsBuiltFromTheUserInformationAndStampedWithTheLuno) {
  Load({Cas("CAS1", '1', 100, 50), Cas("CAS2", '2', 50, 40), Cas("CAS3", '3', 20, 30)});
  // LUNO "123" is the text the stamp call is expected to put into every record.
  std::snprintf(g_oConfiguration.m_szLUNO, sizeof g_oConfiguration.m_szLUNO, "123");
  _wfs_crm_AICassetteUserData records[10] = {};
  int count = 10;
  // No extended data yet: it is built, written and read back.
  ASSERT_EQ(g_pCDM->iGetAICassetteUserInfo(records, &count), 0);
  // One record per loaded cassette; record 1 is CAS2, with value 50, currency CNY and count 40.
  ASSERT_EQ(count, 3);
  EXPECT_EQ(+records[1].iCassette, 2);
  EXPECT_EQ(+records[1].usValue, 50);
  EXPECT_EQ(std::string(records[1].acCurrency, 3), "CNY");
  EXPECT_EQ(+records[1].usCount, 40);

  // A smaller array of the caller is never filled past its size.
  _wfs_crm_AICassetteUserData two[3] = {};
  // count is the caller's capacity, 2 of the three elements, so element 2 stays zero.
  count = 2;
  ASSERT_EQ(g_pCDM->iGetAICassetteUserInfo(two, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(+two[2].iCassette, 0);

  // Stamps every record, then reads them all back with the full capacity.
  ASSERT_EQ(g_pCDM->iStampAICassetteUserInfo(), 0);
  count = 10;
  ASSERT_EQ(g_pCDM->iGetAICassetteUserInfo(records, &count), 0);
  for (int i = 0; i < count; ++i) EXPECT_STREQ(records[i].szText, "123") << i;

  // With the extended commands disabled, both calls are refused with 1.
  Common("CUSTOMIZE", "DisableSPExtendCmd", "1");
  EXPECT_EQ(g_pCDM->iGetAICassetteUserInfo(records, &count), 1);
  EXPECT_EQ(g_pCDM->iStampAICassetteUserInfo(), 1);
}

TEST_F(CashExtras, NoteCheckOfASharedCashInModule) {
  Load({Cas("CAS1", '1', 100, 50)});
  // SetInstance takes the new object, the unique_ptr deletes it, and TearDown only clears the
  // pointer.
  CashDepositImp::SetInstance(new CashDepositImp());
  std::unique_ptr<CashDepositImp> owner(CashDepositImp::GetInstance());
  sim::CashInModule& cim = sim::CashInModule::Instance();
  // No cash-in module: nothing to do, the remark is kept.
  EXPECT_EQ(g_pCDM->IfNotesThenRetract("REAR CHECK", '0', 0, 0), 1);
  EXPECT_EQ(owner->GetDeviceErrorText(), "REAR CHECK");

  // In cash-in mode 2 the module shares the dispenser.
  g_oConfiguration.m_iCashIn = 2;
  g_pCIM = new ICIM();
  // recovered is g_iCimRecoverCount before the call and recoveredAfter is its value after. An
  // online retract uses one recovery (0 to 1). With 3 already used, the call returns 1 and the
  // count stays at 3. A blocked transport returns 1 with no recovery. An offline module, or a
  // failed status read (fault -14), returns 0 and leaves the count at 0.
  struct Case {
    const char* name;
    int deviceState;
    int fault;
    bool blocked;
    int recovered;
    int result;
    int recoveredAfter;
  } cases[] = {
      {"online: retract through the dispenser", 0, 0, false, 0, 0, 1},
      {"recoveries used up", 0, 0, false, 3, 1, 3},
      {"blocked transport", 0, 0, true, 0, 1, 0},
      {"not online: reset and retract of the module", 1, 0, false, 0, 0, 0},
      {"status read failed", 0, -14, false, 0, 0, 0},
  };
  for (const Case& k : cases) {
    sim::DeviceState state;
    state.deviceState = k.deviceState;
    state.fault = k.fault;
    sim::Devices::Instance().SetState("ICIM", state);
    // The escrow holds 5 notes only in the blocked case.
    cim.SetEscrow(k.blocked ? 5 : 0);
    cim.SetBlocked(k.blocked);
    g_iCimRecoverCount = k.recovered;
    EXPECT_EQ(g_pCDM->IfNotesThenRetract("CHECK", '0', 0, 0), k.result) << k.name;
    EXPECT_EQ(g_iCimRecoverCount, k.recoveredAfter) << k.name;
  }
  ExpectBalance();
}

// DDC: the cassette a failed dispense stopped at, from the cash-unit error
// event or from the counts of the request.
TEST_F(CashExtras, FeedFailureCassetteTypeUnderDdc) {
  Load({Cas("CAS1", '1', 100, 50), Cas("CAS2", '2', 50, 50), Cas("CAS3", '3', 20, 50)});
  const int protocol = g_oConfiguration.m_iProtocol;
  // Protocol 1 is DDC, per the test's heading; the saved value is restored at the end.
  g_oConfiguration.m_iProtocol = 1;
  tDispense request{};
  auto entry = [&request](int i, const char* id, int asked, int rejected) {
    std::snprintf(request.aNotes[i].szId, sizeof request.aNotes[i].szId, "%s", id);
    request.aNotes[i].iRequested = asked;
    request.aNotes[i].iRejected = rejected;
  };
  // code starts at 99 in every case. The first asked entry with no rejects gives its cassette
  // number (CAS2, so 2). An entry with some notes rejected is taken before a clean one (CAS3, so
  // 3). When every note is rejected, code stays 99.
  struct Case {
    const char* name;
    std::vector<std::tuple<const char*, int, int>> entries;
    int code;
  } cases[] = {
      {"first asked entry without rejects", {{"CAS2", 2, 0}, {"CAS3", 1, 1}}, 2},
      {"an entry with some notes rejected, then a clean one", {{"CAS3", 3, 1}, {"CAS1", 2, 0}}, 3},
      {"every note rejected: nothing taken", {{"CAS1", 2, 2}}, 99},
  };
  for (const Case& k : cases) {
    request = tDispense{};
    int i = 0;
    for (const auto& [id, asked, rejected] : k.entries) entry(i++, id, asked, rejected);
    int code = 99;
    g_pCDM->vGetFeedFailureCasType(&request, &code, nullptr);
    EXPECT_EQ(code, k.code) << k.name;
  }
  // An empty cassette: the unit of the cash-unit error event decides.
  std::vector<char> event(600, 0);
  std::memcpy(event.data() + 522, "CAS3", 4);
  g_pCDM->vHandleCashUnitEvent(308, event.data(), static_cast<int>(event.size()));
  request = tDispense{};
  entry(0, "CAS1", 2, 0);
  int code = 0;
  const int rc = CDM_ERR_CASH_UNIT_EMPTY;
  // With CDM_ERR_CASH_UNIT_EMPTY as the result, the event's unit (CAS3, so 3) decides over the
  // request's CAS1.
  g_pCDM->vGetFeedFailureCasType(&request, &code, &rc);
  EXPECT_EQ(code, 3);
  // Under HLX nothing is looked at.
  g_oConfiguration.m_iProtocol = 0;
  code = 7;
  g_pCDM->vGetFeedFailureCasType(&request, &code, nullptr);
  EXPECT_EQ(code, 7);
  // Restores the protocol for the tests that follow.
  g_oConfiguration.m_iProtocol = protocol;
}

// loaded is set equal to count; the list test expects a cash-in unit's iCashInCount to come from
// it and its iLoaded to be 0.
sim::CashInUnit CashIn(const char* id, char hopper, int type, int value, int count, char status = '0') {
  sim::CashInUnit u;
  u.id = id;
  u.hopper = hopper;
  u.type = type;
  u.value = value;
  u.count = count;
  u.loaded = count;
  u.status = status;
  return u;
}

std::vector<std::string> Ids(const tCashBox* units, int n) {
  std::vector<std::string> ids;
  // strnlen bounds each id at six bytes, so an id that fills its field is still read correctly.
  for (int i = 0; i < n; ++i) ids.emplace_back(units[i].szId, strnlen(units[i].szId, 6));
  return ids;
}

TEST_F(CashExtras, TheCashUnitListHoldsTheCashInModulesUnits) {
  Load({Cas("CAS1", '2', 100, 50), Cas("CAS2", '3', 50, 40)});
  // In mode 1 the cash-in module sits beside the dispenser.
  g_oConfiguration.m_iCashIn = 1;
  g_pCIM = new ICIM();
  // Two accept units of type 255 and one retract unit of type 2.
  sim::CashInModule::Instance().Configure(
      {CashIn("CIN1", '5', 255, 0, 30), CashIn("S0_I3", '6', 255, 0, 7), CashIn("RET", '7', 2, 0, 2)});
  OCashBox& cash = OCashBox::GetInstance();

  tCashBox units[32] = {};
  int n = 0;
  ASSERT_TRUE(cash.bGetCIMBoxInfo(units, &n));
  // The cash-in box list leaves out the retract unit and shows S0_I3 under the id AC_A.
  EXPECT_EQ(Ids(units, n), (std::vector<std::string>{"CIN1", "AC_A"})) << "no retract unit; S0_I3 listed as AC_A";
  tCashBox retract = {};
  int found = -1;
  ASSERT_TRUE(cash.bGetCIMRetractBoxInfo(&retract, &found));
  EXPECT_EQ(found, 1);
  EXPECT_STREQ(retract.szId, "RET");
  EXPECT_EQ(+retract.iCount, 2);

  n = 32;
  // The full list gives the dispenser's REJ and RET, then its cassettes, then the three cash-in
  // units under their own ids; success is 1.
  ASSERT_EQ(cash.GetAllMoneyBoxInfo(&n, units, nullptr, 0, 0), 1);
  EXPECT_EQ(Ids(units, n), (std::vector<std::string>{"REJ", "RET", "CAS1", "CAS2", "CIN1", "S0_I3", "RET"}));
  EXPECT_EQ(+units[4].iCashInCount, 30) << "cash-in count from the loaded count";
  EXPECT_EQ(+units[4].iLoaded, 0);
  EXPECT_EQ(+units[4].iCapacity, 2500);
  // The retract unit is expected to report capacity 2, while the accept unit at index 4 reports
  // 2500.
  EXPECT_EQ(+units[6].iCapacity, 2) << "the cash-in retract unit";

  // A caller's array of three records gets three; a longer list leaves
  // no stale records behind it.
  n = 3;
  ASSERT_EQ(cash.GetAllMoneyBoxInfo(&n, units, nullptr, 0, 0), 1);
  EXPECT_EQ(n, 3);
  // With the module emptied, the list shrinks to the dispenser's four units.
  sim::CashInModule::Instance().Configure({});
  // The 0x5A fill shows any record the call leaves unwritten; records 4 to 31 are expected to be
  // zeroed.
  std::memset(units, 0x5A, sizeof units);
  n = 32;
  ASSERT_EQ(cash.GetAllMoneyBoxInfo(&n, units, nullptr, 0, 0), 1);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(units[4].szId[0], 0) << "cleared past the list";
  EXPECT_EQ(+units[31].iCount, 0);
  sim::CashInModule::Instance().Configure(
      {CashIn("CIN1", '5', 255, 0, 30), CashIn("S0_I3", '6', 255, 0, 7), CashIn("RET", '7', 2, 0, 2)});

  // The status file's cash-in keys.
  g_oGeneric.vSetCashInStatus();
  EXPECT_EQ(DeviceKey("CASHINSTATUS", "SupplyStatusOfCashInBox").substr(0, 2), "02");
  EXPECT_NE(DeviceKey("CASHINSTATUS", "SupplyStatusOfCashRetract"), "<none>");
}

_ipm_media_bin IpmBin(const char* id, const char* name, int type, int status, int count, int inBin) {
  _ipm_media_bin bin{};
  std::snprintf(bin.szId, sizeof bin.szId, "%s", id);
  std::snprintf(bin.szName, sizeof bin.szName, "%s", name);
  bin.usType = static_cast<uint16_t>(type);
  bin.usStatus = static_cast<uint16_t>(status);
  bin.iCount = count;
  bin.iInBin = inBin;
  // Every bin gets capacity 500.
  bin.iCapacity = 500;
  return bin;
}

// The item processing module's bins close the list, with and without a
// cash-in module sharing the dispenser.
TEST_F(CashExtras, TheCashUnitListEndsWithTheItemProcessingBins) {
  Load({Cas("CAS1", '2', 100, 50), Cas("CAS2", '3', 50, 40)});
  const int savedCheque = g_oConfiguration.m_iChequeType;
  // Cheque type 3 selects the item processing module, as CChequeImp also decides.
  g_oConfiguration.m_iChequeType = 3;
  g_pIPM = new IIPM();
  // 22 bins in all, CHK1, IRET and twenty called MANY, of which the list keeps sixteen.
  std::vector<_ipm_media_bin> bins = {IpmBin("CHK1", "HOPP9XX", 1, 1, 12, 10), IpmBin("IRET", "R", 2, 2, 3, 3)};
  for (int i = 0; i < 20; ++i) bins.push_back(IpmBin("MANY", "M", 1, 1, 0, 0));
  g_pIPM->SetMediaBins(bins, false);
  OCashBox& cash = OCashBox::GetInstance();

  tCashBox units[32] = {};
  int n = 32;
  ASSERT_EQ(cash.bGetIPMBinInfo(units, &n), 0);
  EXPECT_EQ(n, 16) << "at most sixteen bins";
  const tCashBox& chk = units[0];
  EXPECT_EQ(std::string(chk.acCurrency, 3), "CHK");
  EXPECT_EQ(+chk.ucType, 255);
  // The name "HOPP9XX" has '9' as its fifth character. IRET's one-letter name "R" falls back to
  // the bin's index, '1'.
  EXPECT_EQ(chk.cNumber, '9') << "the name's fifth character";
  EXPECT_EQ(chk.cStatus, '0');
  EXPECT_EQ(+chk.iLoaded, 12);
  EXPECT_EQ(+chk.iCashInCount, 12);
  EXPECT_EQ(+chk.iCount, 10);
  EXPECT_EQ(+chk.iRetracted, 1) << "the bin's type";
  EXPECT_EQ(+chk.iCapacity, 500);
  const tCashBox& ret = units[1];
  EXPECT_EQ(std::string(ret.acCurrency, 3), "   ");
  EXPECT_EQ(+ret.ucType, 2);
  EXPECT_EQ(ret.cNumber, '1') << "a short name: the bin's index";
  EXPECT_EQ(ret.cStatus, '7');
  // Each pair maps a bin status word to its unit status character; 4 and any unlisted word such as
  // 0 both give '3'.
  const std::pair<int, char> statuses[] = {{1, '0'}, {2, '7'}, {3, '8'}, {5, '4'}, {4, '3'}, {0, '3'}};
  for (const auto& [word, status] : statuses) EXPECT_EQ(OCashBox::cGetIPMBinStatus(word), status) << word;

  // Only CHK1 and IRET remain, so the full list ends with them.
  bins.resize(2);
  g_pIPM->SetMediaBins(bins, false);
  n = 32;
  ASSERT_EQ(cash.GetAllMoneyBoxInfo(&n, units, nullptr, 0, 0), 1);
  EXPECT_EQ(Ids(units, n), (std::vector<std::string>{"REJ", "RET", "CAS1", "CAS2", "CHK1", "IRET"}));

  // With the module sharing the dispenser, REJ drops out, S0_I3 shows as AC_A, and the bins still
  // close the list.
  g_oConfiguration.m_iCashIn = 2;
  g_pCIM = new ICIM();
  sim::CashInModule::Instance().Configure({CashIn("S0_I3", '5', 255, 0, 10)});
  n = 32;
  ASSERT_EQ(cash.GetAllMoneyBoxInfo(&n, units, nullptr, 0, 0), 1);
  EXPECT_EQ(Ids(units, n), (std::vector<std::string>{"RET", "CAS1", "CAS2", "AC_A", "CHK1", "IRET"}));

  // TearDown does not free the item processing module, so the test deletes it and restores the
  // cheque type.
  delete g_pIPM;
  g_pIPM = nullptr;
  g_oConfiguration.m_iChequeType = savedCheque;
}

TEST_F(CashExtras, ACompoundModuleMergesTheRetractUnitsAndAddsTheRejectsToTheAcceptUnit) {
  Load({Cas("CAS1", '2', 100, 50)});
  g_oConfiguration.m_iCashIn = 2;
  g_pCIM = new ICIM();
  // The module's RET unit holds 3 notes with status '7'.
  sim::CashInModule::Instance().Configure(
      {CashIn("S0_I3", '5', 255, 0, 10), CashIn("RET", '0', 2, 0, 3, '7')});
  // Two notes in the dispenser's retract bin, three in the reject bin.
  OCashBox& cash = OCashBox::GetInstance();
  cash.vClearDispenseAllot();
  // Two notes are paid, delivered and retracted into the dispenser's retract bin; then three are
  // paid and rejected.
  const int32_t two[8] = {2};
  ASSERT_EQ(cash.iAllotDispenseNotes(two), 0);
  ASSERT_TRUE(g_pCDM->iDispense(cash.pGetDispenseAllot()));
  ASSERT_TRUE(g_pCDM->bDeliver());
  int a = 0, b = 0, c = 0;
  ASSERT_TRUE(g_pCDM->bRetract(0, &a, &b, &c, nullptr));
  const int32_t three[8] = {3};
  cash.vClearDispenseAllot();
  ASSERT_EQ(cash.iAllotDispenseNotes(three), 0);
  ASSERT_TRUE(g_pCDM->iDispense(cash.pGetDispenseAllot()));
  ASSERT_TRUE(g_pCDM->bReject(nullptr));

  tCashBox units[32] = {};
  int n = 32;
  ASSERT_EQ(cash.GetAllMoneyBoxInfo(&n, units, nullptr, 0, 0), 1);
  // Mode 2 lists RET, CAS1 and AC_A. The retract units merge (3 + 2 = 5), and the accept unit's 10
  // notes plus the 3 rejects make 13.
  EXPECT_EQ(Ids(units, n), (std::vector<std::string>{"RET", "CAS1", "AC_A"}));
  EXPECT_EQ(+units[0].iCount, 5) << "the module's 3 and the dispenser's 2";
  EXPECT_EQ(units[0].cStatus, '7') << "the more severe status of the two";
  EXPECT_EQ(+units[2].iCount, 13) << "the accept unit holds the rejected notes too";
  EXPECT_EQ(+units[2].iCashInCount, 10);
  ExpectBalance();
}

TEST_F(CashExtras, MergeOfDispenserAndCashInUnits) {
  auto unit = [](const char* id, int type, int value, int count, char status) {
    tCashBox u{};
    std::snprintf(u.szId, sizeof u.szId, "%s", id);
    u.ucType = static_cast<uint8_t>(type);
    u.iValue = value;
    u.iCount = count;
    u.cStatus = status;
    return u;
  };
  // Units with the same id merge: REJ 4 + 1 = 5 with status '7', and RC1 9 + 3 = 12 with status
  // '2', the cash-in unit's status winning each time.
  const tCashBox cdm[] = {unit("REJ", 6, 0, 4, '0'), unit("CAS1", 240, 100, 50, '0'), unit("RC1", 0, 100, 9, '0')};
  const tCashBox cim[] = {unit("REJ", 6, 0, 1, '7'), unit("RC1", 0, 100, 3, '2'), unit("CIN1", 255, 0, 6, '0'),
                          unit("CIN2", 255, 100, 6, '0')};
  tCashBox out[32] = {};
  int n = 0;
  ASSERT_EQ(OCashBox::iMergeCDMWithCIMUnits(cdm, 3, cim, 4, out, &n, 0), 0);
  EXPECT_EQ(Ids(out, n), (std::vector<std::string>{"REJ", "CAS1", "RC1", "CIN1", "CIN2"}));
  EXPECT_EQ(+out[0].iCount, 5);
  EXPECT_EQ(out[0].cStatus, '7');
  EXPECT_EQ(+out[2].iCount, 12);
  EXPECT_EQ(out[2].cStatus, '2');
  // Filter 1 keeps only REJ and CIN1; CAS1, RC1 and CIN2 are left out.
  ASSERT_EQ(OCashBox::iMergeCDMWithCIMUnits(cdm, 3, cim, 4, out, &n, 1), 0);
  EXPECT_EQ(Ids(out, n), (std::vector<std::string>{"REJ", "CIN1"})) << "the filter leaves out the note cassettes";
  // A null cash-in list with count 0 is refused with -1.
  EXPECT_EQ(OCashBox::iMergeCDMWithCIMUnits(cdm, 3, nullptr, 0, out, &n, 0), -1);
}

}  // namespace
