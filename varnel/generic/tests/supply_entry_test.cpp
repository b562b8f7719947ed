// Per-type supply counter entries of the status file and the per-type count
// texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "test_support.h"

namespace {

std::string Entry(const char* key) {
  char text[64] = {};
  GetPrivateProfileStringA("SupplyCounters", key, "<none>", text, sizeof text, g_oConfiguration.m_szDevicePath);
  return text;
}

class SupplyEntry : public ::testing::Test {
 protected:
  // Each test gets a fresh scratch run folder with VARNEL\HLXConfig under it. vSetConfigPaths runs
  // after vSetRunFolder so that the paths, including m_szDevicePath read by Entry, point into that
  // folder, and every SupplyCounters entry starts absent.
  void SetUp() override {
    const std::filesystem::path run = atm_test::MakeScratchDir("supplyentry");
    std::filesystem::create_directories(run / "VARNEL" / "HLXConfig");
    g_oConfiguration.vSetRunFolder((run / "VARNEL").string().c_str());
    g_oConfiguration.vSetConfigPaths();
  }
};

TEST_F(SupplyEntry, RecordsAddTheirRejectsPerTypeToTheStoredCounts) {
  // The entry holds five 5-digit fields, one per type digit. Type '2' with 7 rejects at offset 16
  // lands in the second field and type '5' with 3 lands in the fifth, giving 00000 00007 00000
  // 00000 00003.
  tCashBox units[2] = {};
  units[0].cNumber = '2';
  units[0].vSetValueAt(16, 7);
  units[1].cNumber = '5';
  units[1].vSetValueAt(16, 3);
  EXPECT_EQ(iUpdateSupplyCounterEntry(units, 2, "TestNotesRejected", nullptr, 0), 1);
  EXPECT_EQ(Entry("TestNotesRejected"), "0000000007000000000000003");
  // A second call adds to the stored fields instead of replacing them: 7 + 7 = 14 and 3 + 3 = 6.
  iUpdateSupplyCounterEntry(units, 2, "TestNotesRejected", nullptr, 0);
  EXPECT_EQ(Entry("TestNotesRejected"), "0000000014000000000000006");
  // An entry shorter than 20 characters is replaced by the added counts alone.
  WritePrivateProfileStringA("SupplyCounters", "TestNotesRejected", "0000100001", g_oConfiguration.m_szDevicePath);
  iUpdateSupplyCounterEntry(units, 2, "TestNotesRejected", nullptr, 0);
  EXPECT_EQ(Entry("TestNotesRejected"), "0000000007000000000000003");
}

TEST_F(SupplyEntry, AllotmentTableGivesTheModesValue) {
  // Each 27-byte record holds its type digit at byte 26 and two 32-bit counts at bytes 18 and 22.
  // Mode 1 takes the count at 22 (9) and mode 2 the one at 18 (4), each into the first field for
  // type '1'; the 2 passed with no units is the record count.
  unsigned char table[2][27] = {};
  table[0][26] = '1';
  int32_t v18 = 4, v22 = 9;
  memcpy(&table[0][18], &v18, 4);
  memcpy(&table[0][22], &v22, 4);
  table[1][26] = '1';  // a second record of type 1 is not counted
  memcpy(&table[1][22], &v22, 4);
  iUpdateSupplyCounterEntry(nullptr, 2, "DispenserNotesReject", table, 1);
  EXPECT_EQ(Entry("DispenserNotesReject"), "0000900000000000000000000");
  iUpdateSupplyCounterEntry(nullptr, 2, "TimoutNotesRetract", table, 2);
  EXPECT_EQ(Entry("TimoutNotesRetract"), "0000400000000000000000000");
}

TEST_F(SupplyEntry, TypeCountTextsByTypeLetter) {
  // counts holds three 5-digit fields and flags one character per field. Type '2' with 42 writes
  // 00042 into the second field and sets the second flag to '1'.
  char counts[] = "000000000000000";
  char flags[] = "000";
  OGeneric::vSetTypeCount('2', "abc", 42, counts, flags);
  EXPECT_STREQ(counts, "000000004200000");
  EXPECT_STREQ(flags, "010");
  OGeneric::vSetTypeCount('3', "ABC", 0, counts, flags);
  EXPECT_STREQ(flags, "010") << "a zero count leaves the flag";
  OGeneric::vSetTypeCount('4', "ABC", 5, counts, flags);
  EXPECT_STREQ(counts, "000000004200000") << "type D is not listed";
  // The third field would start at offset 10, past the end of this five-character text, so nothing
  // is written.
  char shortCounts[] = "00000";
  OGeneric::vSetTypeCount('3', "ABC", 5, shortCounts, flags);
  EXPECT_STREQ(shortCounts, "00000") << "a count text too short for the letters is not written past";
}

TEST_F(SupplyEntry, NoCashHandlerNoReport) {
  // With no cash dispenser configured the check reports 0 without looking at any unit.
  g_oConfiguration.m_iCashDispenser = 0;
  EXPECT_EQ(g_oGeneric.bNoAvailableCassette(), 0);
}

TEST_F(SupplyEntry, EncashmentListsTheNoteUnits) {
  g_oConfiguration.m_iProtocol = 0;
  // Builds a unit with the denomination at offset 4, remaining at 8, rejected at 16, retracted at
  // 20, the type digit in cNumber and the name from byte 31.
  auto unit = [](const char* name, char type, int value, int remaining, int rejected, int retracted) {
    tCashBox u = {};
    u.vSetValueAt(4, value);
    u.vSetValueAt(8, remaining);
    u.vSetValueAt(16, rejected);
    u.vSetValueAt(20, retracted);
    u.cNumber = type;
    strncpy(reinterpret_cast<char*>(&u) + 31, name, 34);
    return u;
  };
  const tCashBox units[4] = {unit("CASS1", '1', 100, 250, 3, 1), unit("RET", '6', 100, 9, 9, 9),
                             unit("CASS2", '2', 50, 1200, 0, 2), unit("CASS3", '0', 20, 5, 5, 5)};
  // Only the type '1' and type '2' units, CASS1 and CASS2, appear in the entries; the type '6' and
  // type '0' units are left out.
  g_oGeneric.vWriteEncashment(units, 4);
  char text[128] = {};
  GetPrivateProfileStringA("Encashment", "CashInfo", "", text, sizeof text, g_oConfiguration.m_szDevicePath);
  // CashInfo is 4-digit fields: both remaining counts (0250 1200), then both rejected (0003 0000),
  // then both retracted (0001 0002).
  EXPECT_STREQ(text, "025012000003000000010002");
  GetPrivateProfileStringA("Encashment", "Denomination", "", text, sizeof text, g_oConfiguration.m_szDevicePath);
  // Denomination is one 6-digit field per listed unit: 000100 and 000050.
  EXPECT_STREQ(text, "000100000050");
  // The cash-unit model's units not read: a journal warning, the entries stay.
  g_oGeneric.vSetEncashment();
  GetPrivateProfileStringA("Encashment", "Denomination", "", text, sizeof text, g_oConfiguration.m_szDevicePath);
  EXPECT_STREQ(text, "000100000050");
}

TEST_F(SupplyEntry, CashInCountersWithoutARetractUnit) {
  tCashBox cashIn[2] = {};
  cashIn[0].vSetValueAt(8, 12);
  cashIn[0].vSetValueAt(12, 30);
  cashIn[1].vSetValueAt(8, 7);
  cashIn[1].vSetValueAt(12, 5);
  tCashBox all[2] = {};
  all[0].vSetValueAt(4, 100);
  all[0].vSetValueAt(62, 44);
  all[1].vSetValueAt(4, 0);  // not a note unit
  // A null retract unit leaves NumOfRetractNotes at 00000. NumOfNotesToCashboxs is a 2-digit unit
  // count followed by each unit's offset-8 count (02 00012 00007). NumOfL4NotesInserted sums the
  // offset-12 counts, 30 + 5 = 35.
  g_oGeneric.vWriteCashInSupplyCounters(cashIn, 2, nullptr, all, 2);
  EXPECT_EQ(Entry("NumOfRetractNotes"), "00000");
  EXPECT_EQ(Entry("NumOfNotesToCashboxs"), "020001200007");
  // Only all[0], which has a nonzero value at offset 4, counts as a note unit, so this entry is 01
  // followed by its offset-62 count, 00044. With no coin units the coin entry is 00.
  EXPECT_EQ(Entry("NumOfNotesToDrums"), "0100044");
  EXPECT_EQ(Entry("NumOfL4NotesInserted"), "00035");
  EXPECT_EQ(Entry("NumOfCoinsToCashboxs"), "00");
}

}  // namespace
