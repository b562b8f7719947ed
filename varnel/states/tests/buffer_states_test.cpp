// The buffer-manipulation states, each run through the dispatcher from a
// state file of the table, as the host writes them.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/tests/config_fixture.h"
#include "CIHoldwell.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "states/CStateManager.h"
#include "states/OInService.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kA = 66, kB = 67, kR = 65;  // BufferB, BufferC, Amount_Buffer

// The three-character field of a value.
std::string Fld(int v) {
  // Zero-padded to three digits, so 66 gives "066" and a character such as '2' gives its code,
  // "050".
  char t[8];
  snprintf(t, sizeof t, "%03d", v);
  return t;
}

class BufferStates : public ::testing::Test {
 protected:
  void SetUp() override {
    cfgtest::EnsureStore();
    // Each test gets its own scratch run folder; Run writes its state file into ddcconfig/state
    // there.
    run_ = fs::path(atm_test::MakeScratchDir("bufstates")) / "VARNEL";
    fs::create_directories(run_ / "ddcconfig" / "state");
    g_oConfiguration.vSetRunFolder(run_.string().c_str());
    // The configuration is global, so TearDown puts the protocol back to 0 for later tests.
    g_oConfiguration.m_iProtocol = 1;
  }
  void TearDown() override { g_oConfiguration.m_iProtocol = 0; }
  // Runs a one-state table "@<type> <fields>" and returns the next state.
  int Run(char type, const std::string& fields) {
    // 100.txt is overwritten and the tables reloaded on every call, so state 100 always holds only
    // the latest text.
    std::ofstream(run_ / "ddcconfig" / "state" / "100.txt", std::ios::binary) << "@" << type << " " << fields;
    CStateManager::GetInstance().iReloadStateTables(1);
    OInService::GetInstance().vSetNextState(100);
    OInService::GetInstance().iProcessState();
    return OInService::GetInstance().iGetCurrentState();
  }
  static void Set(int id, const char* text) { OBufferMgr::GetInstance().vSetBufferStr(id, text); }
  static std::string Get(int id) { return OBufferMgr::GetInstance().pszGetBuffer(id); }
  fs::path run_;
};

}  // namespace

TEST_F(BufferStates, CompareTwoBuffers) {
  struct Case {
    const char* a;
    int cutA;
    const char* b;
    int expect;
  } cases[] = {{"12345", 2, "123", 2}, {"99", 0, "100", 1}, {"200", 0, "100", 3}, {"12", 5, "", 2}};
  for (const Case& c : cases) {
    Set(kA, c.a);
    Set(kB, c.b);
    EXPECT_EQ(Run('E', Fld(1) + Fld(kA) + Fld(c.cutA) + Fld(kB) + Fld(0) + "001002003"), c.expect) << c.a << " " << c.b;
  }
}

TEST_F(BufferStates, CompareWithAConstant) {
  struct Case {
    const char* text;
    int expect;
  } cases[] = {{"19", 11}, {"21", 13}, {"120", 12}};
  for (const Case& c : cases) {
    Set(kA, c.text);
    EXPECT_EQ(Run('H', Fld(1) + "011012013" + Fld(kA) + Fld(1) + Fld('2') + Fld('0')), c.expect) << c.text;
  }
}

TEST_F(BufferStates, OverwriteCopyLoadAndPlace) {
  Set(kA, "ABCDE");
  // After the buffer come a start position and one character per position from there: 'x' goes to
  // position 2, 255 leaves 'C' at position 3, and 'y' goes to position 4.
  EXPECT_EQ(Run('F', "005" + Fld(kA) + Fld(2) + Fld('x') + "255" + Fld('y')), 5);
  EXPECT_EQ(Get(kA), "AxCyE") << "255 keeps its character";
  EXPECT_EQ(Run('F', "006" + Fld(kA) + Fld(9) + Fld('z')), 6);
  EXPECT_EQ(Get(kA), "AxCyE") << "beyond the end nothing changes";
  EXPECT_EQ(Run('G', "007" + Fld(kA) + Fld(kB)), 7);
  EXPECT_EQ(Get(kB), "AxCyE");
  std::string forty;
  // Forty three-digit character codes cycling through 'a' to 'n'; state L keeps only 38 of them.
  for (int i = 0; i < 40; ++i) forty += Fld('a' + i % 26);
  EXPECT_EQ(Run('L', "008" + Fld(kB) + forty), 8);
  EXPECT_EQ(Get(kB).size(), 38u) << "at most 38 characters";
  Set(kA, "0000000");
  Set(kB, "12");
  // "12" is written from position 6 of "0000000", which gives "0000012".
  EXPECT_EQ(Run('Q', "009" + Fld(kA) + Fld(kB) + Fld(6)), 9);
  EXPECT_EQ(Get(kA), "0000012");
}

TEST_F(BufferStates, ShiftAndArithmetic) {
  Set(kA, "123");
  // Both failures leave by the second next state, 002; the fields after the buffer are the
  // operation, the count and the fill character.
  EXPECT_EQ(Run('N', "001002" + Fld(kA) + Fld(1) + Fld(9) + Fld('0')), 2) << "count beyond the text";
  EXPECT_EQ(Run('N', "001002" + Fld(kA) + Fld(7) + Fld(1) + Fld('0')), 2) << "no such operation";
  Set(kA, "0050");
  Set(kB, "0070");
  // Operation 1 stores |50-70| = 20 and leaves by 004; operation 0 stores 50+70 = 120 and leaves
  // by 003.
  EXPECT_EQ(Run('O', "003004" + Fld(kA) + Fld(kB) + Fld(kR) + Fld(1)), 4);
  EXPECT_EQ(std::stoi(Get(kR)), 20) << "the absolute difference";
  EXPECT_EQ(Run('O', "003004" + Fld(kA) + Fld(kB) + Fld(kR) + Fld(0)), 3);
  EXPECT_EQ(std::stoi(Get(kR)), 120);
}
