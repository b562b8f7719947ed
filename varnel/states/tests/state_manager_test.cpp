// The state table: names and numbers, the state file format, the folders
// and their priority, the default close record and a reload under readers.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "platform/path.h"
#include "states/CStateManager.h"
#include "test_support.h"
#include "base/tests/trace_text.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own scratch run folder, so state files written by earlier tests are never
// loaded; the tables are reloaded explicitly inside each test after its files are written.
class StateTables : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = fs::path(atm_test::MakeScratchDir("states")) / "VARNEL";
    fs::create_directories(run_);
    g_oConfiguration.vSetRunFolder(run_.string().c_str());
    g_oConfiguration.m_iProtocol = 0;
  }
  // Writes in binary mode so the text lands byte for byte, e.g. the "\r\n" written for state 001
  // stays a CR LF pair for the loader to skip.
  void Write(const std::string& folder, const std::string& name, const std::string& text) {
    fs::create_directories(run_ / "hlxconfig" / folder);
    std::ofstream(run_ / "hlxconfig" / folder / name, std::ios::binary) << text;
  }
  CStateManager& Sm() { return CStateManager::GetInstance(); }
  fs::path run_;
};

}  // namespace

// All-digit names map to their decimal value; any other name maps to 1000000 + c0*16384 + c1*128 +
// c2, e.g. "A01" gives 1000000 + 65*16384 + 48*128 + 49 = 2071153.
TEST(StateNames, NumbersAndNamesBothWays) {
  struct Case {
    const char* name;
    int number;
  } cases[] = {{"000", 0}, {"007", 7}, {"999", 999}, {"A01", 2071153}, {"@@@", 2056832}, {"12 ", 1000000 + '1' * 16384 + '2' * 128 + ' '},
               {"CON", 1000000 + 'C' * 16384 + 'O' * 128 + 'N'}};
  for (const Case& c : cases) {
    EXPECT_EQ(CStateManager::iStateNameToNum(c.name), c.number) << c.name;
    EXPECT_EQ(CStateManager::sStateNumToName(c.number), c.name) << c.number;
  }
  // A negative number comes back as its plain decimal text, not a three-character name.
  EXPECT_EQ(CStateManager::sStateNumToName(-999), "-999");
  EXPECT_EQ(CStateManager::iCharClass('5'), 0);
  EXPECT_EQ(CStateManager::iCharClass('@'), 1);
  EXPECT_EQ(CStateManager::iCharClass('a'), -1);
}

// Five records load: 000, 001, CR1, 002 and 123 (from "1234.txt"); the 9-character name and the
// empty file give none.
TEST_F(StateTables, StateFilesGiveRecordsByTheirFormat) {
  Write("state", "000.txt", "A001002003004005006007008");
  Write("state", "001.txt", "B020900901255255000002003\r\n");
  Write("state", "CR1.txt", "CR 001002");
  Write("state", "002.txt", "KA01");  // a field of a letter and digits
  Write("state", "1234.txt", "D003");  // the number comes from the first three characters
  Write("state", "A0001.txt", "D004");  // 9 characters: not loaded
  Write("state", "003.txt", "");        // empty: no record
  Sm().iReloadStateTables(1);

  tStateRecord r;
  ASSERT_TRUE(Sm().bGetStateRecord(0, &r));
  EXPECT_EQ(r.type, 'A');
  EXPECT_EQ(r.type2, 0);
  EXPECT_EQ(r.fieldCount, 8);
  // Each field is a three-character group read as a number, so "001" through "008" give 1 through
  // 8.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r.value[i], i + 1);
  EXPECT_STREQ(r.fieldText[7], "008");
  EXPECT_EQ(r.stateNumber, 0);
  ASSERT_TRUE(Sm().bGetStateRecord(1, &r));
  EXPECT_EQ(r.fieldCount, 8) << "a line end does not make a field";
  EXPECT_EQ(r.value[1], 900);
  // The "CR " record keeps its second letter as type2 and reads its fields after the third
  // character, giving two fields.
  ASSERT_TRUE(Sm().bGetStateRecord(CStateManager::iStateNameToNum("CR1"), &r));
  EXPECT_EQ(r.type, 'C');
  EXPECT_EQ(r.type2, 'R');
  EXPECT_EQ(r.fieldCount, 2);
  ASSERT_TRUE(Sm().bGetStateRecord(2, &r));
  // A field with a letter is converted by the name rule: "A01" becomes 2071153.
  EXPECT_EQ(r.value[0], 2071153);
  EXPECT_TRUE(Sm().bGetStateRecord(123, &r));
  EXPECT_EQ(r.type, 'D');
  EXPECT_FALSE(Sm().bGetStateRecord(3, &r));
  EXPECT_EQ(Sm().iStateCount(), 5);
}

TEST_F(StateTables, LongFileIsCutToTheBufferAndTheRecord) {
  // 600 characters: only 511 are read, and no record holds more than 128 fields.
  Write("state", "050.txt", "E" + std::string(599, '1'));
  Sm().iReloadStateTables(1);
  // The buffer is filled with 'x' first, so a length of 511 shows that the reader wrote its own
  // terminator.
  char buffer[CStateManager::kFileBuffer];
  memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(Sm().iReadStateFile((run_ / "hlxconfig" / "state").string().c_str(), "050.txt", buffer), 0);
  EXPECT_EQ(strlen(buffer), 511u);
  tStateRecord r;
  ASSERT_TRUE(Sm().bGetStateRecord(50, &r));
  // One letter and 510 '1's make 170 groups of "111", but the record stops at 128 fields.
  EXPECT_EQ(r.fieldCount, 128);
  EXPECT_EQ(r.value[127], 111);
}

TEST_F(StateTables, FolderPriorityAndReservedNames) {
  Write("Localstate", "100.txt", "D001");
  Write("state", "100.txt", "D002");
  // "CON_.txt" in the reserved folder loads under the name CON.
  Write("OS_Reserved_Named_State", "CON_.txt", "D003");
  Write("state", "CON.txt", "D004");
  Sm().iReloadStateTables(1);
  EXPECT_EQ(Sm().GetState(100).value[0], 1) << "local first";
  EXPECT_EQ(Sm().GetState(CStateManager::iStateNameToNum("CON")).value[0], 3) << "reserved folder before host folder";
  Sm().iReloadStateTables(0);
  EXPECT_EQ(Sm().GetState(100).value[0], 2) << "host first";
  // The separate calls of the reload give the same tables.
  Sm().iClearStateTables();
  EXPECT_EQ(Sm().iStateCount(), 0);
  // A state already loaded is kept, so loading with 1 and then 0 gives the same result as a reload
  // with 1.
  Sm().iLoadStateTables(1);
  Sm().iLoadStateTables(0);
  EXPECT_EQ(Sm().GetState(100).value[0], 1);
}

TEST_F(StateTables, MissingStatesGiveTheDefaultCloseRecord) {
  Sm().iReloadStateTables(1);
  // A negative state returns the default close record with its own number and writes no trace
  // line.
  const tStateRecord asked = Sm().GetState(-999);
  EXPECT_EQ(asked.type, 'J');
  EXPECT_EQ(asked.value[0], 2);
  EXPECT_EQ(asked.stateNumber, -999);
  EXPECT_EQ(TraceText().find("STATE -999 NOT EXIST"), std::string::npos);
  const tStateRecord missing = Sm().GetState(123);
  EXPECT_EQ(missing.type, 'J');
  EXPECT_EQ(missing.value[0], 999);
  for (int i : {2, 3, 4, 6}) EXPECT_EQ(missing.value[i], 999);
  // A missing state gets 999 in its next-state fields, 255 in value[7] and no fields, and it is
  // logged.
  EXPECT_EQ(missing.value[7], 255);
  EXPECT_EQ(missing.fieldCount, 0);
  EXPECT_NE(TraceText().find("STATE 123 NOT EXIST, GO-TO-DEFAULT-CLOSE-STATE."), std::string::npos);
  EXPECT_TRUE(Sm().bIsNoState(255));
  EXPECT_FALSE(Sm().bIsNoState(CStateManager::iStateNameToNum("@@@"))) << "o80 off";
}

TEST_F(StateTables, ReadersNeverSeeAHalfLoadedTable) {
  for (int i = 0; i < 200; ++i) {
    char name[16];
    snprintf(name, sizeof name, "%03d.txt", i);
    Write("state", name, "D001");
  }
  Sm().iReloadStateTables(1);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  // The reader checks the count and the last state between reloads; any miss during a swap counts
  // as bad.
  std::thread reader([&] {
    while (!stop) {
      const int n = Sm().iStateCount();
      if (n != 200) ++bad;
      tStateRecord r;
      if (!Sm().bGetStateRecord(199, &r)) ++bad;
    }
  });
  // The argument alternates so the reloads change the folder priority each time, while the reader
  // runs.
  for (int i = 0; i < 20; ++i) Sm().iReloadStateTables(i % 2);
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}
