/*
 * Tests the data store through a server object in this process and through the holdwell_peer
 * program, which runs as a child process to act as a second program. SetUp creates the store, or
 * empties it, under the same name before every test, so buffers never carry over from one test to
 * the next.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "CIHoldwell.h"
#include "test_support.h"

namespace {

constexpr const char* kStore = "ZEP_WOSA_SHARE_MEMORY_NAME";
constexpr int kSize = 4 * 1024 * 1024;

// Runs the peer with the given arguments and returns what it printed; rc gets its exit code, or -1
// when it did not exit normally.
std::string Peer(const std::string& args, int* rc = nullptr) {
  std::string cmd = atm_test::BinPath("holdwell_peer") + " " + args;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (rc) *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::string Get(CIHoldwell& s, const char* name) {
  char area[256] = {};
  int len = sizeof area;
  if (!s.GetBufferValue(name, area, &len)) return "<none>";
  return std::string(area, static_cast<size_t>(len));
}

class HoldwellTest : public ::testing::Test {
 protected:
  // CreateServer on an existing store empties it, which is what isolates the tests.
  void SetUp() override { ASSERT_EQ(0, server.CreateServer(kSize, kStore)); }
  CIHoldwell server;
};

TEST_F(HoldwellTest, BuffersKeepTheirCapacity) {
  EXPECT_EQ(0, server.CreateBuffer(12, "Current_State"));
  EXPECT_EQ(1, server.CreateBuffer(64, "Current_State"));  // exists: capacity stays
  EXPECT_EQ(12, server.GetBufferSize("Current_State"));
  EXPECT_EQ(0, server.ExecuteCMD(1, "Current_State", 0, nullptr, nullptr, 0));
  EXPECT_NE(0, server.ExecuteCMD(1, "NoSuch", 0, nullptr, nullptr, 0));
  EXPECT_NE(0, server.ExecuteCMD(2, "Current_State", 0, nullptr, nullptr, 0));

  // A text keeps room for its terminator; bytes fill the whole capacity.
  EXPECT_EQ(1, server.SetBufferString("Current_State", "ABCDEFGHIJKLMNOP"));
  // Capacity 12 leaves 11 characters for a text.
  EXPECT_EQ("ABCDEFGHIJK", Get(server, "Current_State"));
  EXPECT_EQ(1, server.SetBufferValue("Current_State", "0123456789abcdef", 16));
  // Bytes use all 12 bytes of the capacity.
  EXPECT_EQ("0123456789ab", Get(server, "Current_State"));
  EXPECT_EQ(1, server.SetBufferString("Current_State", "001"));
  EXPECT_EQ("001", Get(server, "Current_State"));

  // The reader's capacity bounds the copy.
  char small[2];
  // A 2-byte area receives only the first 2 of the 3 stored bytes.
  int len = sizeof small;
  EXPECT_EQ(1, server.GetBufferValue("Current_State", small, &len));
  EXPECT_EQ(2, len);
  EXPECT_EQ(0, std::memcmp(small, "00", 2));

  int32_t v = 0;
  len = sizeof v;
  EXPECT_EQ(1, server.SetBufferInt("Current_State", -7));
  EXPECT_EQ(1, server.GetBufferValue("Current_State", &v, &len));
  EXPECT_EQ(4, len);
  EXPECT_EQ(-7, v);
}

TEST_F(HoldwellTest, BadCallsWriteNothing) {
  ASSERT_EQ(0, server.CreateBuffer(8, "MCON"));
  EXPECT_EQ(0, server.SetBufferString("Unknown", "x"));
  EXPECT_EQ(0, server.SetBufferString("MCON", nullptr));
  EXPECT_EQ(0, server.SetBufferString(nullptr, "x"));
  EXPECT_EQ("<none>", Get(server, "Unknown"));
  EXPECT_GT(0, server.CreateBuffer(0, "Zero"));
  EXPECT_GT(0, server.CreateBuffer(8, ""));
  // 128 characters exceed kMaxName; the 127 of the next line is the longest name accepted.
  EXPECT_GT(0, server.CreateBuffer(8, std::string(128, 'n').c_str()));
  EXPECT_EQ(0, server.CreateBuffer(8, std::string(127, 'n').c_str()));
  // The data area is the mapping minus the header, so a buffer as large as the whole store never
  // fits.
  EXPECT_GT(0, server.CreateBuffer(kSize, "TooLarge"));
  CIHoldwell detached;
  EXPECT_GT(0, detached.CreateBuffer(8, "MCON"));
  EXPECT_EQ(0, detached.SetBufferString("MCON", "1"));
  EXPECT_GT(0, detached.ConnectServer("NoSuchStore"));
}

TEST_F(HoldwellTest, ServerRestartEmptiesTheStore) {
  ASSERT_EQ(0, server.CreateBuffer(8, "MCON"));
  CIHoldwell again;
  ASSERT_EQ(0, again.CreateServer(kSize, kStore));
  // A second CreateServer on the same name empties the store for every attached object, the first
  // server included.
  EXPECT_NE(0, again.ExecuteCMD(1, "MCON", 0, nullptr, nullptr, 0));
  EXPECT_NE(0, server.ExecuteCMD(1, "MCON", 0, nullptr, nullptr, 0));  // same mapping
}

TEST_F(HoldwellTest, SecondProgramSeesTheSameBuffers) {
  ASSERT_EQ(0, server.CreateBuffer(128, "Amount_Buffer"));
  ASSERT_EQ(1, server.SetBufferString("Amount_Buffer", "000000012345"));
  int rc = -1;
  // Peer exit codes: 0 on success, 1 when a call fails, 3 when the store cannot be opened.
  EXPECT_EQ("000000012345", Peer(std::string(kStore) + " get Amount_Buffer", &rc));
  EXPECT_EQ(0, rc);
  Peer(std::string(kStore) + " set Amount_Buffer 99", &rc);
  EXPECT_EQ(0, rc);
  EXPECT_EQ("99", Get(server, "Amount_Buffer"));
  Peer(std::string(kStore) + " exists Nothing", &rc);
  EXPECT_EQ(1, rc);
  Peer("OtherStore get Amount_Buffer", &rc);
  EXPECT_EQ(3, rc);
}

// Two peers each increment the 32-digit text 2000 times while this process reads it. Every read
// must be exactly 32 digits, because reads and writes never overlap under the store mutex. Lost
// increments are not checked.
TEST_F(HoldwellTest, ConcurrentProgramsNeverTearAValue) {
  ASSERT_EQ(0, server.CreateBuffer(64, "Counter"));
  ASSERT_EQ(1, server.SetBufferString("Counter", std::string(32, '0').c_str()));
  std::string cmd = atm_test::BinPath("holdwell_peer") + " " + kStore + " count Counter 2000";
  FILE* a = popen(cmd.c_str(), "r");
  FILE* b = popen(cmd.c_str(), "r");
  for (int i = 0; i < 2000; ++i) {
    std::string v = Get(server, "Counter");
    ASSERT_EQ(32u, v.size()) << v;
    ASSERT_EQ(std::string::npos, v.find_first_not_of("0123456789")) << v;
  }
  EXPECT_EQ(0, pclose(a));
  EXPECT_EQ(0, pclose(b));
}

}  // namespace
