// The cash-unit model and the logical cassettes over it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/OBufferMgr.h"
#include "cash/CLogicalCassetteMgr.h"
#include "cash_fixture.h"

namespace {

using cashtest::Box;
using cashtest::Cas;

using CashUnits = cashtest::CashTerminal;

TEST_F(CashUnits, InitKeepsTheTypedBoxesInTypeOrderAndMarksTheRest) {
  // Four cassettes; money boxes name CAS3 (type 1) and CAS1 (type 2) only.
  sim::CashDispenser::Instance().Configure(cashtest::WithBins(
      {Cas("CAS1", '1', 100, 20), Cas("CAS2", '2', 50, 20), Cas("CAS3", '3', 0, 20), Cas("CAS4", '4', 10, 0)}));
  OCashBox& cash = OCashBox::GetInstance();
  // Only two money boxes exist: type 1 names CAS3, added with value 0, and type 2 names CAS1. The
  // logical boxes follow type order, so CAS3 comes first.
  cash.bAddMoneyBox("CNY", 1, 0, "CAS3");
  cash.bAddMoneyBox("CNY", 2, 100, "CAS1");
  g_pCDM = new OCDM();
  g_pCDM->m_bFirstBoxMap = 1;
  // With m_bFirstBoxMap set, the init also fills the adapter's box map and then clears the flag.
  ASSERT_EQ(cash.iInitCashBox(0), 0);
  tCashBoxInfo boxes[32];
  cash.vGetAllCashBox(boxes);
  EXPECT_STREQ(boxes[0].szId, "CAS3");
  EXPECT_EQ(boxes[0].cStatus, '4') << "denomination 0: not present, even with notes";
  EXPECT_STREQ(boxes[1].szId, "CAS1");
  EXPECT_EQ(boxes[1].cStatus, '0');
  for (int i = 2; i < 32; ++i) EXPECT_EQ(boxes[i].cStatus, '4') << i;
  EXPECT_EQ(cash.iGetNoUsableCash(), 0);
  EXPECT_STREQ(g_pCDM->m_boxMap[1].szId, "CAS1") << "the adapter's map on its first pass";
  EXPECT_EQ(g_pCDM->m_bFirstBoxMap, 0);
  // Buffer 8912 lists the boxes in order, each id prefixed by a letter ('A' first, 'B' second) and
  // separated by 0x1c.
  EXPECT_EQ(std::string(OBufferMgr::GetInstance().pszGetBuffer(8912)), "ACAS3\x1c" "BCAS1");
  // Power-up initialises the device, not the adapter's settings: without a
  // failure limit read, no hopper's failure count disables it.
  EXPECT_FALSE(CLogicalCassetteMgr::GetInstance().bIsHopperDisabled(1));

  // A box with no notes left is empty.
  sim::CashDispenser::Instance().SetCassette("CAS1", 0);
  // The simulator now reports 0 notes for CAS1; after the refresh that box is empty and no usable
  // cash is left.
  ASSERT_EQ(cash.iRefreshCashBoxStatus(), 0);
  cash.vGetAllCashBox(boxes);
  EXPECT_EQ(boxes[1].cStatus, '2');
  EXPECT_EQ(cash.iGetNoUsableCash(), 1);
}

TEST_F(CashUnits, BlockedTransactionsOrTheRetractLimitSkipTheInit) {
  Load({Cas("CAS1", '1', 100, 20)});
  g_oGeneric.vSetMaxRetractFlag(1);
  // The device is emptied while the retract-limit flag is set. The init still returns 0 but keeps
  // the 20 notes read by Load.
  sim::CashDispenser::Instance().SetCassette("CAS1", 0);
  EXPECT_EQ(OCashBox::GetInstance().iInitCashBox(0), 0);
  tCashBoxInfo boxes[32];
  OCashBox::GetInstance().vGetAllCashBox(boxes);
  EXPECT_EQ(boxes[0].iRemaining, 20) << "the boxes are left as they were";
  g_oGeneric.vSetMaxRetractFlag(0);
  g_oConfiguration.m_iCashDispenser = 0;
  EXPECT_EQ(OCashBox::GetInstance().iInitCashBox(0), 1) << "no dispenser configured";
}

TEST_F(CashUnits, CassetteReadsAreBoundedByTheTableAndClearWhatTheDeviceDidNotFill) {
  Load({Cas("CAS1", '1', 100, 20), Cas("CAS2", '2', 50, 20), Cas("CAS3", '3', 20, 20)});
  tCashBox table[40];
  // 0xAA marks every byte so that records the read did not touch can be told apart.
  std::memset(table, 0xAA, sizeof table);
  // count is both the caller's limit and the number returned.
  unsigned count = 2;
  ASSERT_TRUE(g_pCDM->iGetCassette(table, &count));
  EXPECT_EQ(count, 2u);
  EXPECT_STREQ(table[1].szId, "CAS2");
  EXPECT_EQ(static_cast<unsigned char>(table[2].szId[0]), 0xAA) << "nothing past the caller's count";
  count = 40;
  ASSERT_TRUE(g_pCDM->iGetCassette(table, &count));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(table[3].szId[0], 0) << "records the device did not fill are cleared";
  EXPECT_EQ(int{table[31].iCount}, 0);
  EXPECT_EQ(static_cast<unsigned char>(table[32].szId[0]), 0xAA) << "at most 32 records are read";
}

// CAS2 holds no notes, so its id letter becomes lower case. Position 3 has no box and is written
// as '@' with a zero value.
TEST_F(CashUnits, DdcCassetteConfiguration) {
  Load({Cas("CAS1", '1', 100, 20), Cas("CAS2", '2', 50, 0)});
  OCashBox::GetInstance().vSetDdcBCRCfgData();
  EXPECT_EQ(DeviceKey("DI01", "CasTypePos0"), "0") << "no box at position 0";
  EXPECT_EQ(DeviceKey("DI01", "CasTypePos1"), "3") << "a dispense-only cassette";
  EXPECT_EQ(DeviceKey("DI01", "CasDenoIDPos1"), "A");
  EXPECT_EQ(DeviceKey("DI01", "CasDenoIDPos2"), "b") << "an empty cassette";
  EXPECT_EQ(DeviceKey("DI01", "CasDenoValue1"), "0000010000");
  EXPECT_EQ(DeviceKey("DI01", "CasDenoIDPos3"), "@");
  EXPECT_EQ(DeviceKey("DI01", "CasDenoValue3"), "0000000000");
}

TEST_F(CashUnits, MoneyBoxTableHoldsFifteenEntries) {
  OCashBox& cash = OCashBox::GetInstance();
  // Sixteen boxes are offered, but the table keeps only the first fifteen.
  for (int i = 1; i <= 16; ++i) cash.bAddMoneyBox("CNY", i, 10 * i, ("C" + std::to_string(i)).c_str());
  EXPECT_EQ(cash.iGetMoneyBoxCount(), 15);
  EXPECT_EQ(int{cash.pGetMoneyBox(14)->iNoteType}, 15);
  EXPECT_EQ(cash.pGetMoneyBox(15), nullptr);
}

TEST_F(CashUnits, RequestTableQueriesAndLowTypes) {
  OCashBox& cash = OCashBox::GetInstance();
  tDispense* table = cash.pGetDispenseAllot();
  std::memcpy(table->aNotes[0].szId, "CAS1", 5);
  table->aNotes[0].iRequested = 5;
  table->aNotes[0].iDispensed = 5;
  table->aNotes[10].iRequested = table->aNotes[10].iDispensed = 1;
  EXPECT_EQ(cash.iGetAllotNotesByID("CAS1"), 5);
  EXPECT_EQ(cash.iGetAllotNotesByID("CAS9"), 0);
  // Only entries 0 to 9 are checked for completion, so entry 10 reads as not done even with every
  // note dispensed.
  EXPECT_TRUE(cash.bIsAllotEntryDone(0));
  EXPECT_FALSE(cash.bIsAllotEntryDone(10)) << "only the first ten entries count";

  tCashBoxInfo boxes[32];
  OCashBox::vClearCashBoxInfo(boxes, 32);
  boxes[0] = Box("A1", '1', 1, 100, 5, '1');
  boxes[1] = Box("A2", '2', 1, 100, 0, '4');
  boxes[2] = Box("B1", '3', 2, 50, 5, '1');
  boxes[3] = Box("B2", '4', 2, 50, 500, '7');
  cash.vSetAllCashBox(boxes);
  EXPECT_TRUE(cash.bIsNoteTypeLow(1)) << "low and missing";
  EXPECT_FALSE(cash.bIsNoteTypeLow(2)) << "low and full";
  // Cleared warnings let the first check report type 1 as low. The second check with the same
  // request returns false because each type is warned about only once.
  cash.vClearLowWarnings();
  const int32_t requested[8] = {1, 1};
  EXPECT_TRUE(cash.bCheckRequestedTypesLow(requested));
  EXPECT_FALSE(cash.bCheckRequestedTypesLow(requested)) << "each type is warned about once";
}

TEST_F(CashUnits, NoteIdFillIsTrimmed) {
  const struct {
    const char* in;
    int activeDeno;
    const char* out;
  } cases[] = {{"12@@@@", 0, "12@@"}, {"12@@@@", 1, "12"}, {"@@@@", 0, "@@@@"}, {"@@@@", 1, ""}, {"A@B@@@", 0, "A@B@"}};
  for (const auto& c : cases) {
    WritePrivateProfileStringA("CUSTOMIZE", "SendActiveDenoStatus", c.activeDeno ? "1" : "0",
                               g_oConfiguration.m_szCommonConfigPath);
    char text[16];
    std::snprintf(text, sizeof text, "%s", c.in);
    OCashBox::vTrimNoteIdFill(text);
    EXPECT_STREQ(text, c.out) << c.in << " " << c.activeDeno;
  }
}

TEST_F(CashUnits, HopperCountersFillTheFieldsOfTheirHoppers) {
  tCashBoxInfo boxes[32];
  OCashBox::vClearCashBoxInfo(boxes, 32);
  boxes[0] = Box("A1", '1', 1, 100, 12);
  boxes[1] = Box("A3", '3', 2, 20, 7, '1');
  OCashBox::GetInstance().vSetAllCashBox(boxes);
  OCashBox::GetInstance().vWriteHopperStatToFile();
  // Each hopper has a five-digit field: hopper 1 holds 12, hopper 3 holds 7, and hoppers 2 and 4
  // have no box.
  EXPECT_EQ(DeviceKey("HOPPER", "NotesRemained"), "00012000000000700000");
  // Each hopper has a six-digit field, holding 100 for hopper 1 and 20 for hopper 3.
  EXPECT_EQ(DeviceKey("HOPPER", "denomination"), "000100000000000020000000");
  EXPECT_EQ(DeviceKey("HOPPER", "supplystatus"), "1020");
}

TEST_F(CashUnits, LogicalSeveritySupplyAndTransactionStatus) {
  CLogicalCassetteMgr& m = CLogicalCassetteMgr::GetInstance();
  tCashBoxInfo boxes[32];
  OCashBox::vClearCashBoxInfo(boxes, 32);
  boxes[0] = Box("A1", '1', 1, 100, 20);
  boxes[1] = Box("A2", '2', 1, 100, 0, '2');
  OCashBox::GetInstance().vSetAllCashBox(boxes);
  char text[16] = {};
  int flag = 0;
  m.vGetLogicalErrSeverity(text, &flag);
  // One character per logical cassette. Type 1 shows '0', the better of A1's '0' and A2's '2'.
  EXPECT_STREQ(text, "0444") << "the best box of each logical cassette; absent ones '4'";
  EXPECT_EQ(flag, 0);
  g_oConfiguration.m_aDenomination[3].cUsed = 0;
  m.vGetLogicalErrSeverity(text, &flag);
  EXPECT_STREQ(text, "0440") << "a position not used takes HostStatusForNotPresentBox";
  m.vGetLogicalSupplyStatus(text);
  EXPECT_STREQ(text, "1000") << "the lowest supply above '0' wins";

  // [CDM] keyed by the dispenser's last status code overrides the overall severity.
  Load({Cas("CAS1", '1', 100, 20)});
  // Writing a null value deletes the key, so later tests do not see this override.
  WritePrivateProfileStringA("CDM", "0", "3", g_oConfiguration.m_szCommonConfigPath);
  char e = 0;
  m.vUpdateErrSeverity('0', &e);
  EXPECT_EQ(e, '3');
  WritePrivateProfileStringA("CDM", "0", nullptr, g_oConfiguration.m_szCommonConfigPath);

  // Transaction status.
  WritePrivateProfileStringA("atm", "NoteDispensedByteCount", "3", g_oConfiguration.m_szZEPConfigPath);
  std::memcpy(OCashBox::GetInstance().pGetDispenseAllot()->aNotes[0].szId, "CAS1", 5);
  OCashBox::GetInstance().pGetDispenseAllot()->aNotes[0].iDispensed = 12;
  m.vUpdateTransStatus('1');
  EXPECT_EQ(DeviceKey("CashHandler", "transstatus"), "1012000000000");
  m.vUpdateTransStatus('6');
  EXPECT_EQ(DeviceKey("CashHandler", "transstatus"), "2012000000000") << "'6' is written as '2'";
  m.vUpdateTransStatus('2');
  EXPECT_EQ(DeviceKey("CashHandler", "transstatus"), "2000000000000") << "'2': every count 0";

  // Without a shutter a dispense that paid nothing is a failure.
  OCashBox::GetInstance().vClearDispenseAllot();
  // With the dispense table cleared and no shutter, nothing was paid out, and the result code is
  // -4.
  g_pCDM->m_bHasShutterStacker = 0;
  int rc = 0;
  m.vCheckDispenseResult(&rc);
  EXPECT_EQ(rc, -4);
}

TEST_F(CashUnits, DispenseInformationRecordHasOneEntryPerRequestedUnit) {
  Load({Cas("CAS2", '2', 50, 20)});
  tDispense request{};
  std::memcpy(request.aNotes[0].szId, "CAS1", 5);
  request.aNotes[0].iRequested = 3;
  request.aNotes[0].cHopper = '1';
  std::memcpy(request.aNotes[2].szId, "CAS2", 5);
  request.aNotes[2].iRequested = 4;
  request.aNotes[2].iDispensed = 4;
  request.aNotes[2].cHopper = '2';
  g_pCDM->vWriteDispenseInfoBuffer(&request);
  // The record is read as 122 bytes with no terminator expected. Its last byte is checked
  // separately.
  const std::string record(OBufferMgr::GetInstance().pszGetBuffer(8930), 122);
  EXPECT_EQ(record.substr(0, 20), "CAS1 000300000000   ") << "no logical box CAS1: blank currency";
  EXPECT_EQ(record.substr(20, 20), std::string(20, '0'));
  EXPECT_EQ(record.substr(61, 20), "CAS2 000400040000CNY");
  EXPECT_EQ(record.substr(81, 20), "00000000000000000050");
  EXPECT_EQ(record.substr(101, 20), "00000000000000000200") << "4 notes of type 1 (50)";
  EXPECT_EQ(record[121], '2');
}

}  // namespace

namespace {

TEST(NoteLists, ParsedItemsTotalsAndCountText) {
  OCDM cdm;
  std::vector<tNoteItem> items;
  int ng = 0;
  // The return value is the sum of all values, 5+2+1 = 8. NG also goes to ng, while only the two
  // value-currency keys become items.
  EXPECT_EQ(cdm.iParseNameValueList(items, &ng, "100USD1=5, 50USD1=2,NG=1"), 8);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(int{items[0].usValue}, 100);
  EXPECT_EQ(int{items[0].usCount}, 5);
  EXPECT_STREQ(items[1].szCurrency, "USD");
  EXPECT_EQ(ng, 1);
  items.clear();
  // "USD1" has no value and "100US" has a short currency, so neither becomes an item. Their values
  // 3 and 2 are still summed to 5.
  EXPECT_EQ(cdm.iParseNameValueList(items, &ng, "USD1=3,100US=2,junk"), 5) << "unparsed keys still count";
  EXPECT_TRUE(items.empty());
  char text[64];
  cdm.vBuildNoteCountText(text, {}, 4);
  EXPECT_STREQ(text, "000400990004") << "unidentified notes count in the total, not in the item number";
}

TEST(NoteLists, SerialNumbersOfAtMostTwoHundredRecords) {
  auto cdm = std::make_unique<OCDM>();
  cdm->m_iNoteRecordCount = 300;
  // Each serial number is written at offset 359 of its record.
  for (int i = 0; i < 300 && i < OCDM::kNoteRecords; ++i) std::snprintf(cdm->m_noteRecords[i] + 359, 32, "S%d", i);
  std::string text(8192, '\0');
  // 300 records are set, but only the first 200 serials, S0 to S199, are written, each followed by
  // a space.
  cdm->vGetNoteSerialNumbers(text.data());
  const std::string got = text.c_str();
  EXPECT_EQ(got.substr(0, 6), "S0 S1 ");
  EXPECT_NE(got.find("S199 "), std::string::npos);
  EXPECT_EQ(got.find("S200"), std::string::npos);
}

}  // namespace
