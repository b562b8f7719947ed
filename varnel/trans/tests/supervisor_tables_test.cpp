// The supervisor tables loaded from the script folder's screens and the
// [SupervisorTrans] keys, and the supervisor request built from them.
#include <filesystem>

#include "maint/OMaintenance.h"
#include "states/SupervisorTables.h"
#include "trans_fixture.h"

using namespace transtest;

namespace {

namespace fs = std::filesystem;

class SupervisorTables : public TransTest {
 protected:
  // The tables are globals, so they are cleared first. The script folder is created because the
  // loader reads the screens from it.
  void SetUp() override {
    TransTest::SetUp();
    vClearSupervisorTables();
    fs::create_directories(Folder());
  }
  fs::path Folder() const { return fs::path(dir_) / "Vistel" / "script" / "000"; }
  void Screen(const char* name, const std::string& text) {
    // Binary mode keeps the embedded NUL of the C16 screen.
    std::ofstream(Folder() / (std::string(name) + ".txt"), std::ios::binary) << text;
  }
  static int Load() {
    OMaintenance& m = OMaintenance::GetInstance();
    // Screens are loaded before the transaction keys. Only the screen load result is returned, and
    // the keys' result is ignored.
    const int screens = m.iLoadSupervisorScreens();
    m.iLoadSupervisorTrans();
    return screens;
  }
};

// Two entries: "ADDNOTE " with texts "ADD" and none (length 0), "CLEAR   "
// with no first text (length 9) and "CLR"; amount flags 1 0 1 ...
const char kC12[] =
    "2"
    "?"                 // no track 1
    "4761739001010010=2512?"
    "T3?"
    "5" "123"
    "001002003004005006007008009010"
    "1234567890"
    "ADDNOTE " "3ADD" "0"
    "CLEAR   " "9" "3CLR"
    "1010000000";

}  // namespace

TEST_F(SupervisorTables, ScreensInFileOrderAndTheirFields) {
  // Enable=1 is needed for any screen to load. Screens fill the table in file order: C12 in slot
  // 0, C15 in slot 1, and C16, whose text starts with NUL, is skipped with no trace line.
  Zep("[SupervisorTrans]\nEnable=1\n");
  Screen("C12", kC12);
  Screen("C15", "0???0000");  // stops after its number: the rest stays empty
  Screen("C16", std::string("\0abc", 4));  // empty text: skipped
  EXPECT_EQ(Load(), 0);
  const tSupervisorScreen& a = g_atSupervisorScreens[0];
  EXPECT_STREQ(a.szName, "C12");
  EXPECT_EQ(a.iEntryCount, 2);
  EXPECT_STREQ(a.szTrack1, "");
  EXPECT_STREQ(a.szTrack2, "4761739001010010=2512?");
  EXPECT_STREQ(a.szTrack3, "T3?");
  EXPECT_EQ(a.iDigit, 5);
  EXPECT_EQ(a.iNumber, 123);
  EXPECT_EQ(a.aiNumbers[9], 10);
  EXPECT_EQ(a.aiDigits[0], 1);
  EXPECT_EQ(a.aiDigits[9], 0);
  EXPECT_STREQ(a.aEntries[0].szOpCode, "ADDNOTE ");
  EXPECT_STREQ(a.aEntries[0].szText1, "ADD");
  EXPECT_STREQ(a.aEntries[0].szText2, "");
  EXPECT_STREQ(a.aEntries[1].szOpCode, "CLEAR   ");
  EXPECT_STREQ(a.aEntries[1].szText1, "") << "a length digit out of 1-7 takes no text";
  EXPECT_STREQ(a.aEntries[1].szText2, "CLR");
  EXPECT_EQ(a.aiAmountFlags[0], 1);
  EXPECT_EQ(a.aiAmountFlags[1], 0);
  EXPECT_EQ(a.aiAmountFlags[2], 1);
  const tSupervisorScreen& b = g_atSupervisorScreens[1];
  EXPECT_STREQ(b.szName, "C15");
  EXPECT_EQ(b.iNumber, 0);
  EXPECT_STREQ(b.aEntries[0].szOpCode, "");
  EXPECT_STREQ(g_atSupervisorScreens[2].szName, "") << "C16 is empty";
  const std::string trace = TraceText();
  EXPECT_NE(trace.find("LOAD SUPERVISOR SCREEN[C12]"), std::string::npos);
  EXPECT_EQ(trace.find("LOAD SUPERVISOR SCREEN[C16]"), std::string::npos);
}

TEST_F(SupervisorTables, TransactionKeysAndTheRequestBuiltFromThem) {
  // ClearNotes=1,C12 fills slot 1 with type 1 and index 1. AddCoin1=3,C123 fills slot 6 with type
  // 10 and index 3 but no screen, because the code has four characters. CashClose=x gives index 0.
  Zep("[SupervisorTrans]\nEnable=1\nClearNotes=1,C12\nAddType2=0,C12\nAddCoin1=3,C123\nCashClose=x\n");
  Screen("C12", kC12);
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(g_atSupervisorTrans[1].iType, 1);
  EXPECT_EQ(g_atSupervisorTrans[1].iIndex, 1);
  EXPECT_STREQ(g_atSupervisorTrans[1].szScreen, "C12");
  EXPECT_EQ(g_atSupervisorTrans[6].iType, 10);
  EXPECT_EQ(g_atSupervisorTrans[6].iIndex, 3);
  EXPECT_STREQ(g_atSupervisorTrans[6].szScreen, "") << "a screen code of four characters is not taken";
  EXPECT_EQ(g_atSupervisorTrans[11].iType, 15);
  EXPECT_EQ(g_atSupervisorTrans[11].iIndex, 0);
  EXPECT_EQ(g_atSupervisorTrans[13].iType, 17);
  EXPECT_EQ(g_atSupervisorTrans[14].iType, -1) << "only the 14 keys are loaded";

  // Notes of cassette 2 (AddType2): entry 0 of C12, which carries the amount.
  std::string r(sizeof(tTransRequestRecord), 'x');
  OInService& s = OInService::GetInstance();
  // Cassette 2 with operation 0 takes the AddType2 row, which is entry 0 of C12. That entry's
  // amount flag is 1, so 40000 is written as "000000040000".
  ASSERT_EQ(s.iCreateSupervisorTransMsg(r.data(), 2, 0, 40000), 0);
  EXPECT_EQ(r.substr(168, 8), "ADDNOTE ");
  EXPECT_EQ(r.substr(178, 12), "000000040000");
  EXPECT_EQ(r.substr(21, 22), "4761739001010010=2512?");
  // Clear notes: entry 1, no amount.
  ASSERT_EQ(s.iCreateSupervisorTransMsg(r.data(), 1, 2, 500), 0);
  EXPECT_EQ(r.substr(168, 8), "CLEAR   ");
  // The reused record is zeroed by the build, and entry 1's amount flag is 0, so the amount field
  // starts with NUL.
  EXPECT_EQ(r[178], '\0');
}

TEST_F(SupervisorTables, NotLoadedWhenDisabledAndNoScreensUnderDdc) {
  Screen("C12", kC12);
  Zep("[SupervisorTrans]\nEnable=0\nClearNotes=1,C12\n");
  // With Enable=0 the screen load returns 1 and fills no slot.
  EXPECT_EQ(OMaintenance::GetInstance().iLoadSupervisorScreens(), 1);
  EXPECT_STREQ(g_atSupervisorScreens[0].szName, "");

  Zep("[SupervisorTrans]\nEnable=1\nClearNotes=1,C12\n");
  g_oConfiguration.m_iProtocol = 1;
  // Under protocol 1 no screens load and Load returns 1, but the transaction keys are still read.
  // The protocol is reset because it is global.
  EXPECT_EQ(Load(), 1);
  g_oConfiguration.m_iProtocol = 0;
  EXPECT_STREQ(g_atSupervisorScreens[0].szName, "") << "DDC: no screens";
  EXPECT_STREQ(g_atSupervisorTrans[1].szScreen, "C12") << "the keys still load";
}
