// OCardDev end to end over the stand-in XFS manager and the simulated card slot.
#include <gtest/gtest.h>

#include <windows.h>
#include <xfs/idc.h>
#include <xfs/sim_services.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "IDC.h"
#include "OCardDev.h"
#include "sim/card_slot.h"
#include "test_support.h"
#include "trace_text.h"

namespace {

struct Seen {
  std::mutex m;
  std::condition_variable changed;
  std::vector<int> codes;
  std::vector<std::string> texts;
};
Seen* g_seen = nullptr;

void AppProc(int code, uintptr_t data, int length) {
  // Notified under the lock: a waiter that wakes may end the test at once.
  std::lock_guard<std::mutex> lock(g_seen->m);
  g_seen->codes.push_back(code);
  if (code == CARDDEV_EVT_CARD_READ && data != 0)
    g_seen->texts.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  g_seen->changed.notify_all();
}

// Waits until the callback has delivered what `ready` asks for (called with
// the lock held). No time limit: a hang ends at the test's own time-out.
void WaitSeen(Seen& seen, const std::function<bool()>& ready) {
  std::unique_lock<std::mutex> lock(seen.m);
  seen.changed.wait(lock, ready);
}

bool Has(const Seen& seen, int code) {
  return std::count(seen.codes.begin(), seen.codes.end(), code) > 0;
}

class CardDevTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = atm_test::MakeScratchDir("carddev");
    char old[1024] = {0};
    GetCurrentDirectoryA(sizeof(old), old);
    oldDir_ = old;
    std::string local = dir_;
    ASSERT_TRUE(SetCurrentDirectoryA(local.c_str()));
    std::ofstream(local + "/ZEP_XFS_Config.ini")
        << "[IDC]\r\nServiceName=IDC30\r\nIsMaskTrackInfo=1\r\nFontLen=6\r\nBackLen=4\r\nReadCardCount=4\r\n"
        << "[XFS_Version]\r\nCurrentXFSVersion=Version30\r\nVersion30=0x00030003\r\n";
    std::ofstream(local + "/CommonConfig.ini")
        << "[IDC]\r\nReadRawData=7\r\nChipPowerPress=2\r\n[LOG]\r\nLogXFSPath=" << local << "/\r\n";
    std::ofstream(local + "/ErrodDesc.xml")
        << "<?xml version=\"1.0\"?>\n<Config><Base ErrorKey=\"ErrorCode\" DescKey=\"ErrDesc\" DescFlag=\"1\" "
           "ShowConsole=\"0\" LogLevel=\"0\"/></Config>\n";
    std::ofstream(local + "/DevErrodDesc.xml")
        << "<?xml version=\"1.0\"?>\n<Config><CIM><ERROR_Desc><case Desc=\"Card jammed in transport\">3021</case>"
           "</ERROR_Desc></CIM></Config>\n";
    slot_.Configure(sim::ReaderKind::Motorised, 50);
    slot_.Reset();
    xfs::InstallSimulatedCardReader("IDC30", slot_);
    g_seen = &seen_;
  }
  void TearDown() override {
    SetCurrentDirectoryA(oldDir_.c_str());
    xfs::UnregisterService("IDC30");
    g_seen = nullptr;
  }

  static sim::Card TestCard() {
    sim::Card card;
    card.track1 = "B4761739001010010^TEST/CARD^2512201";
    card.track2 = "4761739001010010=25122011143878089";
    card.track3 = "";
    card.hasChip = true;
    card.atr = {0x3B, 0x80, 0x81, 0x31, 0x40};
    card.apdus[{0x00, 0xA4, 0x04, 0x00}] = {0x6F, 0x10, 0x90, 0x00};
    return card;
  }

  std::string dir_;
  std::string oldDir_;
  sim::CardSlot slot_;
  Seen seen_;
};

TEST_F(CardDevTest, ReadsEjectsCapturesAndTalksToTheChip) {
  OCardDev dev;
  tDevReturn ret[DEV_RETURN_COUNT] = {};
  ASSERT_EQ(0, dev.iInit(ret));
  dev.vSetProcFun(&AppProc);
  EXPECT_EQ(WFS_IDC_TYPEMOTOR, dev.iGetCardReaderType());

  ASSERT_TRUE(slot_.InsertCard(TestCard()));
  EXPECT_EQ(0, dev.iIntakeExMag(ret, 2000));
  char track[128] = {0};
  unsigned int len = 0;
  EXPECT_EQ(0, dev.iGetTrackInfo(2, track, &len, ret));
  EXPECT_STREQ("4761739001010010=25122011143878089", track);
  EXPECT_EQ(34u, len);
  int code = -1;
  tTrackInfo info;
  dev.iGetTrackInfoExt(code, &info, ret);
  EXPECT_EQ(4, code);  // tracks 1 and 2

  // Chip: powered on the first exchange, the answer of the APDU comes back.
  const char apdu[] = {0x00, static_cast<char>(0xA4), 0x04, 0x00};
  char answer[64] = {0};
  unsigned int answerLen = sizeof(answer);
  EXPECT_EQ(0, dev.iAutoICControl(apdu, 4, answer, answerLen, ret));
  ASSERT_EQ(4u, answerLen);
  EXPECT_EQ(0x6F, static_cast<unsigned char>(answer[0]));
  EXPECT_EQ(0, dev.iICCDeactAndRelease(ret));

  EXPECT_EQ(0, dev.iReturn(ret));
  EXPECT_EQ(sim::CardPlace::Entering, slot_.Status().place);
  EXPECT_TRUE(slot_.TakeCard());
  WaitSeen(seen_, [&] { return Has(seen_, 211); });

  ASSERT_TRUE(slot_.InsertCard(TestCard()));
  EXPECT_EQ(0, dev.iIntakeExMag(ret, 2000));
  EXPECT_EQ(0, dev.iCapture(ret));
  EXPECT_EQ(1, slot_.Status().binCount);
  EXPECT_EQ(0, dev.iGetStatus(ret));
  EXPECT_EQ(0, ret[0].iLogicCode);
  EXPECT_EQ(WFS_IDC_MEDIANOTPRESENT, ret[0].iPhyCode);
  EXPECT_EQ(0, dev.iReset(ret));
  EXPECT_EQ(0, dev.UnInit(ret));
}

// The read option names the sources of one read: tracks alone leave the
// chip unpowered, the chip option powers it within the read, and 0 keeps
// the configured sources.
TEST_F(CardDevTest, ReadOptionChoosesTheSourcesOfTheRead) {
  OCardDev dev;
  tDevReturn ret[DEV_RETURN_COUNT] = {};
  ASSERT_EQ(0, dev.iInit(ret));
  struct Case {
    unsigned short option;
    int trackCode;  // as iGetTrackInfoExt reports the tracks read
    sim::ChipState chip;
  } cases[] = {
      {0, 4, sim::ChipState::PoweredOff},                                    // ReadRawData=7
      {WFS_IDC_TRACK2, 2, sim::ChipState::PoweredOff},
      {WFS_IDC_TRACK1 | WFS_IDC_TRACK2 | WFS_IDC_TRACK3 | WFS_IDC_CHIP, 4, sim::ChipState::Online},
  };
  for (const Case& c : cases) {
    slot_.Reset();
    ASSERT_TRUE(slot_.InsertCard(TestCard()));
    EXPECT_EQ(0, dev.iIntakeExMag(ret, 2000, c.option)) << c.option;
    int code = -1;
    dev.iGetTrackInfoExt(code, nullptr, ret);
    EXPECT_EQ(c.trackCode, code) << c.option;
    EXPECT_EQ(c.chip, slot_.Status().chip) << c.option;
    EXPECT_EQ(0, dev.iReturn(ret));
  }
  EXPECT_EQ(0, dev.UnInit(ret));
}

TEST_F(CardDevTest, AsynchronousReadDeliversCardDataThroughTheCallback) {
  OCardDev dev;
  tDevReturn ret[DEV_RETURN_COUNT] = {};
  ASSERT_EQ(0, dev.iInit(ret));
  dev.vSetProcFun(&AppProc);
  EXPECT_EQ(0, dev.iIntakeExMag(ret, 0));
  int code = -1;
  dev.iGetTrackInfoExt(code, nullptr, ret);
  EXPECT_EQ(-1, code);  // nothing yet
  // The status is answered while the read waits for a card.
  EXPECT_EQ(0, dev.iGetStatus(ret));
  EXPECT_EQ(WFS_IDC_MEDIANOTPRESENT, ret[0].iPhyCode);
  EXPECT_TRUE(dev.ServiceObject()->IsExecuting());
  // The card goes in once the service asks for it (a card already in the
  // slot when the read starts is taken without a media-inserted event).
  while (kib_idc_test::ReadTraceText(dir_).find("WFS_EXEE_IDC_INSERTCARD") == std::string::npos)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(slot_.InsertCard(TestCard()));
  // The completion and the media-inserted event reach the callback on their
  // own paths, in either order.
  WaitSeen(seen_, [&] { return !seen_.texts.empty() && Has(seen_, 210); });
  {
    std::lock_guard<std::mutex> lock(seen_.m);
    EXPECT_EQ("0", seen_.texts[0]);
    EXPECT_NE(seen_.codes.end(), std::find(seen_.codes.begin(), seen_.codes.end(), 210));  // media inserted
  }
  // The library keeps the card data and counts the read after the callback
  // has returned, with nothing to tell when: watch the file until it moves.
  const std::string config = dir_ + "/ZEP_XFS_Config.ini";
  UINT count = 0;
  while ((count = GetPrivateProfileIntA("IDC", "ReadCardCount", 0, config.c_str())) == 4)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(5u, count) << "read count";
  dev.iGetTrackInfoExt(code, nullptr, ret);
  EXPECT_EQ(4, code);
  EXPECT_EQ(0, dev.iReturn(ret));
}

TEST_F(CardDevTest, PendingReadCancelledByALaterCommandCompletesAsCancelled) {
  OCardDev dev;
  tDevReturn ret[DEV_RETURN_COUNT] = {};
  ASSERT_EQ(0, dev.iInit(ret));
  dev.vSetProcFun(&AppProc);
  ASSERT_EQ(0, dev.iIntakeExMag(ret, 0));  // waits for a card
  ASSERT_TRUE(dev.ServiceObject()->IsExecuting());
  // A later command cancels the read first and waits for its completion.
  EXPECT_EQ(WFS_ERR_IDC_NOMEDIA, dev.iReturn(ret));
  WaitSeen(seen_, [&] { return !seen_.texts.empty(); });
  {
    std::lock_guard<std::mutex> lock(seen_.m);
    EXPECT_EQ("-4", seen_.texts[0]);
  }
  EXPECT_FALSE(dev.ServiceObject()->IsExecuting());
  // The next read is not disturbed.
  ASSERT_TRUE(slot_.InsertCard(TestCard()));
  EXPECT_EQ(0, dev.iIntakeExMag(ret, 2000));
  char track[128] = {0};
  dev.iGetTrackInfo(2, track, nullptr, ret);
  EXPECT_STREQ("4761739001010010=25122011143878089", track);
  EXPECT_EQ(4, static_cast<int>(GetPrivateProfileIntA("IDC", "ReadCardCount", 0, (dir_ + "/ZEP_XFS_Config.ini").c_str())));
}

// A jam: the device code from the status, and the reset that clears it.
TEST_F(CardDevTest, JamReportsTheDeviceCode) {
  {
    OCardDev dev;
    tDevReturn ret[DEV_RETURN_COUNT] = {};
    ASSERT_EQ(0, dev.iInit(ret));
    ASSERT_TRUE(slot_.InsertCard(TestCard()));
    slot_.InjectFault(sim::Fault::Jam);
    EXPECT_EQ(WFS_ERR_IDC_MEDIAJAM, dev.iIntakeExMag(ret, 2000));
    EXPECT_EQ(3021, ret[0].iType);
    EXPECT_EQ(3021, ret[1].iPhyCode);
    EXPECT_EQ(WFS_ERR_IDC_MEDIAJAM, dev.iGetLastError(nullptr));
    EXPECT_EQ(0, dev.iGetStatus(ret));
    EXPECT_EQ(WFS_ERR_IDC_MEDIAJAM, ret[0].iLogicCode);  // a jammed medium wins
    EXPECT_EQ(0, dev.iReset(ret));                       // type not read yet: retain
    EXPECT_EQ(1, slot_.Status().binCount);
    EXPECT_EQ(sim::CardPlace::None, slot_.Status().place);
  }
  std::string text = kib_idc_test::ReadTraceText(dir_);
  EXPECT_NE(std::string::npos, text.find("WFS_ERR_IDC_MEDIAJAM(-200)"));
}

// The keys of the status's extra list come from the XML settings.
TEST_F(CardDevTest, ErrorKeysComeFromTheXmlSettings) {
  std::ofstream(dir_ + "/ErrodDesc.xml")
      << "<?xml version=\"1.0\"?>\n<Config><Base ErrorKey=\"ErrDesc\" DescKey=\"Firmware\"/></Config>\n";
  OCardDev dev;
  tDevReturn ret[DEV_RETURN_COUNT] = {};
  ASSERT_EQ(0, dev.iInit(ret));
  EXPECT_STREQ("SIMIDC 1.0", ret[0].acDevDesc);  // the value under the configured description key
  EXPECT_STREQ("(WFS_SUCCESS(0)/0)", ret[0].acDesc);
}

// The trace holds the constants by name and the card data masked.
TEST_F(CardDevTest, TraceNamesConstantsAndMasksCardData) {
  {
    OCardDev dev;
    tDevReturn ret[DEV_RETURN_COUNT] = {};
    ASSERT_EQ(0, dev.iInit(ret));
    ASSERT_TRUE(slot_.InsertCard(TestCard()));
    EXPECT_EQ(0, dev.iIntakeExMag(ret, 2000));
    const unsigned char key[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    dev.SetKey(ret, 8, const_cast<unsigned char*>(key), 5000, 0, nullptr);
    EXPECT_EQ(0, dev.iCapture(ret));
  }
  bool bom = false;
  std::string text = kib_idc_test::ReadTraceText(dir_, &bom);
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(bom);
  EXPECT_NE(std::string::npos, text.find("WFS_CMD_IDC_READ_RAW_DATA(207)"));
  EXPECT_NE(std::string::npos, text.find("WFS_SUCCESS(0)"));
  EXPECT_NE(std::string::npos, text.find("476173************************8089"));
  EXPECT_EQ(std::string::npos, text.find("4761739001010010"));
  EXPECT_NE(std::string::npos, text.find("usKeyLen       =8"));
  EXPECT_EQ(std::string::npos, text.find("11 22 33"));
  EXPECT_EQ(std::string::npos, text.find("1122334455"));
}

TEST(ChipProtocol, FromTheAnswerToReset) {
  const unsigned char t1[] = {0x3B, 0x80, 0x81, 0x31, 0x40};
  const unsigned char t0[] = {0x3B, 0x02, 0x14, 0x50, 0x00};
  const unsigned char t1b[] = {0x3F, 0x90, 0x11, 0x01, 0x00};
  EXPECT_EQ(WFS_IDC_CHIPT1, GetChipProtocol(t1));
  EXPECT_EQ(WFS_IDC_CHIPT0, GetChipProtocol(t0));
  EXPECT_EQ(WFS_IDC_CHIPT1, GetChipProtocol(t1b));
  EXPECT_EQ(WFS_IDC_CHIPT0, GetChipProtocol(nullptr));
}

TEST(HexVersion, Conversion) {
  EXPECT_EQ(0x00030003, HexStrToInt("0x00030003"));
  EXPECT_EQ(0x00030003, HexStrToInt("00030003"));
  EXPECT_EQ(-1, HexStrToInt("3.3"));
}

}  // namespace
