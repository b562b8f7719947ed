/*
 * Checks the transaction store against a fresh runtime folder in each test. It covers the agent
 * status before and after the offline marker, the exact lines a two-entry insert appends, and that
 * refused calls leave the log unchanged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Ledgeo.h"
#include "test_support.h"

namespace {

class LedgeoStore : public ::testing::Test {
 protected:
  void SetUp() override { atm_test::UseFreshRuntimeDir(); }
  void TearDown() override { atm_test::RemoveRuntimeDir(); }
  static std::string Log() { return atm_test::ReadWhole(atm_test::RuntimeDir() + "/Ledgeo/transdetail.log"); }
};

TEST_F(LedgeoStore, AgentIsReadyUntilTheStoreIsMarkedOffline) {
  char error[20] = "x";
  int32_t status = -1;
  ASSERT_EQ(GetAgentManageStatus(2, error, &status), 1);
  EXPECT_EQ(status, 1);
  EXPECT_STREQ(error, "");
  // An empty offline file is enough; the folder already exists from the first status call.
  std::fclose(std::fopen((atm_test::RuntimeDir() + "/Ledgeo/offline").c_str(), "w"));
  ASSERT_EQ(GetAgentManageStatus(2, error, &status), 1);
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(error, "AGENT OFFLINE");
  // Without a status pointer the call returns 0.
  EXPECT_EQ(GetAgentManageStatus(2, error, nullptr), 0);
}

TEST_F(LedgeoStore, KeepsTheHeaderAndEachEntryAndRefusesBadCalls) {
  char header[228] = {};
  std::snprintf(header, 5, "0");
  std::snprintf(header + 5, 13, "001");
  std::snprintf(header + 29, 9, "20261217");
  std::snprintf(header + 38, 7, "123456");
  std::snprintf(header + 45, 26, "0042");
  std::vector<char> entries(2 * 368, 0);
  for (int i = 0; i < 2; ++i) {
    char* e = entries.data() + i * 368;
    const int32_t index = i, note = 7 + i;
    std::memcpy(e, &index, 4);
    std::memcpy(e + 4, &note, 4);
    std::snprintf(e + 63, 33, "SN%d|\n", i);  // separators and controls do not break the line
    std::snprintf(e + 105, 263, "img%d.bmp", i);
  }
  ASSERT_EQ(InsertTransDetail(header, entries.data(), 2), 1);
  const std::string stored =
      "TRANS|0|001|20261217|123456|0042|2\n"
      "NOTE|0|7|SN0??||img0.bmp\n"
      "NOTE|1|8|SN1??||img1.bmp\n";
  EXPECT_EQ(Log(), stored);
  EXPECT_EQ(InsertTransDetail(nullptr, entries.data(), 2), 0);
  EXPECT_EQ(InsertTransDetail(header, nullptr, 2), 0);
  // 1025 is one over the limit of 1024 entries.
  EXPECT_EQ(InsertTransDetail(header, entries.data(), 1025), 0);
  EXPECT_EQ(InsertTransDetail(header, entries.data(), -1), 0);
  EXPECT_EQ(Log(), stored) << "refused calls store nothing";
}

}  // namespace
