// The result array that every command fills (XFSBase::SetDevReturnInfo),
// through IIDC over the simulated card reader.
#include <gtest/gtest.h>

#include <windows.h>
#include <xfs/idc.h>
#include <xfs/sim_services.h>

#include <cstring>
#include <string>

#include "IDC.h"
#include "IIDC.h"
#include "sim/card_slot.h"
#include "test_support.h"

namespace {

class ResultArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The slot is reset after configuring, so every test starts with an empty reader.
    slot_.Configure(sim::ReaderKind::Motorised, 50);
    slot_.Reset();
    xfs::InstallSimulatedCardReader("IDC30", slot_);
    ASSERT_EQ(0, idc_.InitXFS(0, nullptr, 1, 0));
    ASSERT_EQ(0, idc_.OpenDevice(nullptr, const_cast<char*>("IDC30"), 30000, 0, 1, nullptr));
    // Every record starts as 0x5A bytes, so a check can tell a field written by the command from
    // one left untouched.
    Scribble();
  }
  void TearDown() override {
    idc_.CloseDevice(nullptr, 30000, 0);
    idc_.UninitXFS(30000);
    xfs::UnregisterService("IDC30");
  }
  void Scribble() {
    std::memset(ret_, 0x5A, sizeof(ret_));
    std::memset(static_cast<void*>(&status_), 0x5A, sizeof(status_));
  }
  // A record counts as cleared only when every byte is zero.
  static bool Cleared(const tDevReturn& r) {
    tDevReturn zero;
    std::memset(&zero, 0, sizeof(zero));
    return std::memcmp(&r, &zero, sizeof(r)) == 0;
  }
  static sim::Card Card() {
    sim::Card card;
    card.track2 = "4761739001010010=25122011143878089";
    return card;
  }

  sim::CardSlot slot_;
  IIDC idc_;
  tDevReturn ret_[DEV_RETURN_COUNT];
  _idc_status status_;
};

TEST_F(ResultArrayTest, SuccessFillsRecordZeroAndClearsTheRest) {
  ASSERT_TRUE(slot_.InsertCard(Card()));
  unsigned short sources = WFS_IDC_TRACK2;
  ASSERT_EQ(0, idc_.ReadRawData(ret_, &sources, nullptr, nullptr, 5000, 0, &status_));
  EXPECT_EQ(0, ret_[0].iLogicCode);
  EXPECT_EQ(WFS_STAT_DEVONLINE, ret_[0].iPhyCode);
  EXPECT_EQ(0, ret_[0].iType);
  EXPECT_STREQ("OK", ret_[0].acDevDesc);
  EXPECT_STREQ("(WFS_SUCCESS(0)/0)", ret_[0].acDesc);
  for (int i = 1; i < DEV_RETURN_COUNT; ++i) EXPECT_TRUE(Cleared(ret_[i])) << i;
  // The status queried right after the command reaches the caller's record.
  EXPECT_EQ(WFS_IDC_MEDIAPRESENT, status_.fwMedia);
  // Comparing 12 bytes includes the terminator of the 11-character text, so the field must hold
  // exactly ErrorCode=0.
  EXPECT_EQ(0, std::strncmp(status_.szEtra, "ErrorCode=0", 12));
}

TEST_F(ResultArrayTest, FaultCarriesTheDeviceCodeAndTheBracketedPart) {
  ASSERT_TRUE(slot_.InsertCard(Card()));
  unsigned short sources = WFS_IDC_TRACK2;
  ASSERT_EQ(0, idc_.ReadRawData(ret_, &sources, nullptr, nullptr, 5000, 0, nullptr));
  slot_.InjectFault(sim::Fault::Jam);
  // Re-fills the records so that only the failed eject can write them.
  Scribble();
  EXPECT_EQ(WFS_ERR_IDC_MEDIAJAM, idc_.EjectCard(ret_, 5000, 0, &status_));
  EXPECT_EQ(WFS_ERR_IDC_MEDIAJAM, ret_[0].iLogicCode);
  EXPECT_EQ(WFS_STAT_DEVHWERROR, ret_[0].iPhyCode);
  // The device code 3021 appears in iType, in the brackets of acDevDesc and acDesc, and in record
  // 1.
  EXPECT_EQ(3021, ret_[0].iType);
  EXPECT_STREQ("Card jammed in transport [3021]", ret_[0].acDevDesc);
  EXPECT_STREQ("(WFS_ERR_IDC_MEDIAJAM(-200)/3021/3021)", ret_[0].acDesc);
  EXPECT_EQ(3021, ret_[1].iPhyCode);
  EXPECT_STREQ("3021", ret_[1].acDevDesc);
  for (int i = 2; i < DEV_RETURN_COUNT; ++i) EXPECT_TRUE(Cleared(ret_[i])) << i;
  EXPECT_EQ(WFS_IDC_MEDIAJAMMED, status_.fwMedia);
}

TEST_F(ResultArrayTest, NullArrayQueriesNothingAndGetStatusCopiesTwoRecords) {
  ASSERT_TRUE(slot_.InsertCard(Card()));
  EXPECT_EQ(0, idc_.EjectCard(nullptr, 5000, 0, &status_));  // the card waits at the mouth
  EXPECT_EQ(0x5A5A, status_.fwDevice);  // no status query without a result array

  // GetStatus writes records 0 and 1 only; records 2 onward keep the 0x5A bytes.
  EXPECT_EQ(0, idc_.GetStatus(ret_, &status_, 5000, 0));
  EXPECT_EQ(0, ret_[0].iLogicCode);
  EXPECT_TRUE(Cleared(ret_[1]));
  for (int i = 2; i < DEV_RETURN_COUNT; ++i) EXPECT_EQ(0x5A5A5A5A, ret_[i].iLogicCode) << i;
  EXPECT_EQ(WFS_IDC_MEDIAENTERING, status_.fwMedia);

  // Without a service object nothing is touched.
  IIDC none;
  Scribble();
  // An IIDC without an opened service refuses with WFS_ERR_INVALID_POINTER and leaves the records
  // as they were.
  EXPECT_EQ(WFS_ERR_INVALID_POINTER, none.UninitXFS(1000));
  EXPECT_EQ(0x5A5A5A5A, ret_[0].iLogicCode);
}

}  // namespace
