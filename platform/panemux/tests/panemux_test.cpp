/*
 * Tests the maintenance-screen library against a fresh runtime folder per test: the description
 * file loads the hardware table, and a scripted maintenance run feeds requests and key prompts to
 * the callbacks. The callbacks are plain function pointers, so they reach the test through
 * file-scope globals; RecordRequest copies the buffer each time and ends the run when a request
 * contains "quit".
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "OMScreenImp.h"
#include "platform/runtime.h"
#include "test_support.h"

namespace {

class PanemuxLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    atm_test::UseFreshRuntimeDir();
    // Done after the new folder is chosen so the library's paths point into it.
    platform::ResetRuntimeDir();
  }
  void TearDown() override { atm_test::RemoveRuntimeDir(); }
  static std::string Dir() { return atm_test::RuntimeDir() + "/Panemux"; }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static int32_t Result(const char* buffer) {
    int32_t value = 0;
    std::memcpy(&value, buffer, sizeof value);
    return value;
  }
};

char g_panemuxBuffer[OMScreenImp::kBufferSize];
std::vector<std::string> g_panemuxSeen;
OMScreenImp* g_panemuxLibrary = nullptr;

// On "quit" it calls SendMsg("", -1), so g_panemuxLibrary must be set before the run.
void RecordRequest(int) {
  g_panemuxSeen.emplace_back(g_panemuxBuffer);
  if (g_panemuxSeen.back().find("quit") != std::string::npos) g_panemuxLibrary->SendMsg("", -1);
}
char GiveKey() { return 'A'; }

}  // namespace

// The hardware table comes from the description; a missing file loads none.
TEST_F(PanemuxLibrary, HardwareTableFromTheDescriptionFile) {
  OMScreenImp library;
  std::vector<_HARDWARE_TABLE> table;
  // Nothing loaded yet, so -1.
  EXPECT_EQ(library.GetHardWare(table), -1);
  EXPECT_EQ(library.ConfigXml((atm_test::RuntimeDir() + "/missing.xml").c_str(), 1), -1);
  const std::string path = atm_test::RuntimeDir() + "/DoubleScr.xml";
  Write(path,
        "<?xml version=\"1.0\" encoding=\"GB2312\"?><DoubleScr><HardWare>"
        "<Item id=\"0\" text=\"\" default=\"Cash Dispenser\"/><Item id=\"50\" text=\"ok\" default=\"Normal\"/>"
        "</HardWare></DoubleScr>");
  ASSERT_EQ(library.ConfigXml(path.c_str(), 1), 0);
  ASSERT_EQ(library.GetHardWare(table), 0);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].iId, 0);
  EXPECT_STREQ(table[0].szDefault, "Cash Dispenser");
  EXPECT_EQ(table[1].iId, 50);
  EXPECT_STREQ(table[1].szText, "ok");
}

// A run plays the operator's requests into the buffer and asks for keys; the
// end request stops it; the script is used once; pages are kept in order.
TEST_F(PanemuxLibrary, MaintenanceRunPlaysTheOperatorRequestsUntilEnded) {
  OMScreenImp library;
  g_panemuxLibrary = &library;
  g_panemuxSeen.clear();
  library.vSetProcFunc(GiveKey, RecordRequest, g_panemuxBuffer);
  EXPECT_EQ(Result(g_panemuxBuffer), 1);
  library.vDoMaintenance(30);
  // No operator.txt, so zero requests and 0 replaces the 1.
  EXPECT_EQ(Result(g_panemuxBuffer), 0) << "no operator requests";
  // Trace: the \r is trimmed from request 21, KEY asks GiveKey for 'A', the empty line is skipped,
  // quit is served and ends the run, so 22 is never played and served is 2.
  Write(Dir() + "/operator.txt", "<Command cmd=\"21\"/>\r\nKEY\n\n<Command cmd=\"quit\"/>\n<Command cmd=\"22\"/>\n");
  library.vDoMaintenance(30);
  EXPECT_EQ(g_panemuxSeen, (std::vector<std::string>{"<Command cmd=\"21\"/>", "<Command cmd=\"quit\"/>"}));
  EXPECT_EQ(Result(g_panemuxBuffer), 2);
  const std::string calls = atm_test::ReadWhole(Dir() + "/library.log");
  EXPECT_NE(calls.find("KEY A\n"), std::string::npos) << calls;
  library.vDoMaintenance(30);
  // The first run removed operator.txt, so this run serves nothing.
  EXPECT_EQ(g_panemuxSeen.size(), 2u) << "the script was taken by the first run";
  library.vStatusUpdate("<a>one</a>");
  library.vStatusUpdate("<b>\ntwo</b>");
  EXPECT_EQ(atm_test::ReadWhole(Dir() + "/pages.log"), "<a>one</a>\n<b> two</b>\n");
  // Cleared so no later callback reaches the destroyed library.
  g_panemuxLibrary = nullptr;
}
