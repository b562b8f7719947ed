// The PIN entry of the DDC information entry state @D over the simulated PIN
// pad: the account digits and the key of the PIN block by the FIT entry's
// PIN block type and the configuration's full-account and master-key flags,
// and the journal line of a block that could not be formed.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/DeviceGlobals.h"
#include "app/OVarnel.h"
#include "base/OBufferMgr.h"
#include "base/LOGMODULE/TJournalLog.h"
#include "base/OConfiguration.h"
#include "base/tests/config_fixture.h"
#include "KIB_PIN.h"
#include "generic/OGeneric.h"
#include "platform/path.h"
#include "sim/devices.h"
#include "sim/pin_pad.h"
#include "states/CStateManager.h"
#include "states/OKey.h"
#include "states/OInService.h"
#include "test_support.h"
#include "trans/OTransaction.h"

namespace fs = std::filesystem;

namespace {

const std::vector<unsigned char> kDdcPinW01 = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                               0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};
const std::vector<unsigned char> kDdcPinMK1 = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                               0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
const char kDdcPinPan[] = "4761739001010010";

// The PIN buffer's block as bytes: ':' to '?' stand for A to F.
std::vector<unsigned char> DdcPinBufferBytes() {
  std::string text = OBufferMgr::GetInstance().pszGetBuffer(64);
  std::vector<unsigned char> out;
  if (text.size() != 16) return out;
  for (char& c : text)
    if (c >= ':' && c <= '?') c = static_cast<char>('A' + (c - ':'));
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(std::stoi(text.substr(2 * i, 2), nullptr, 16)));
  return out;
}

// The ISO format 0 block of PIN 48217 over the 12 account digits given.
std::vector<unsigned char> DdcPinClearBlock(const std::string& twelve) {
  std::vector<unsigned char> block = {0x05, 0x48, 0x21, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 6; ++i)
    block[2 + i] ^= static_cast<unsigned char>((twelve[2 * i] - '0') << 4 | (twelve[2 * i + 1] - '0'));
  return block;
}

std::vector<unsigned char> DdcPinDecipher(const std::vector<unsigned char>& key, std::vector<unsigned char> data) {
  std::vector<unsigned char> out(8);
  if (data.size() != 8 || !bPinPadDes(key.data(), key.size(), false, data.data(), 8, out.data())) return {};
  return out;
}

std::string DdcPinJournal() { return atm_test::ReadWhole(platform::MapPath(g_oEJ.GetFullPath())); }

class DdcPinEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    cfgtest::EnsureStore();
    if (!g_pEPPKey) {
      g_pEPPKey = new OEPPKey();
      g_pEPPKey->vSetProcFun(vDeviceEventProc);
    }
    run_ = fs::path(atm_test::MakeScratchDir("ddcpin")) / "VARNEL";
    fs::create_directories(run_ / "ddcconfig" / "state");
    g_oConfiguration.vSetRunFolder(run_.string().c_str());
    g_oConfiguration.m_iProtocol = 1;
    g_oConfiguration.vSetConfigPaths();
    keyboard_ = g_oConfiguration.m_iKeyboardType;
    g_oConfiguration.m_iKeyboardType = 2;
    fullAccount_ = g_oConfiguration.PANwithCHKDigit;
    masterKey_ = g_oConfiguration.GetPinBlockWithMasterKey;
    for (int& t : g_oConfiguration.m_aiHostTimer) t = 30;
    sim::Devices::Instance().Reset();
    sim::PinPadKeys::Instance().Reset();
    // PIN entry into buffer 64: Enter goes to 004, Cancel to 009.
    std::ofstream(run_ / "ddcconfig" / "state" / "003.txt")
        << "@D 020000000150000009000000000064255000000255255255255009255255255255004255255";
    CStateManager::GetInstance().iReloadStateTables(1);
    OBufferMgr::GetInstance().vSetBufferStr(89, (std::string(kDdcPinPan) + "=2512").c_str());
    g_oGeneric.m_iMinPinLen = 4;
    g_oGeneric.m_iMaxPinLen = 6;
    g_oTransaction.iGetCardInfo(1000, 0);
    g_oTransaction.m_tCard.iMinPinLen = 4;
    g_oTransaction.m_tCard.iMaxPinLen = 6;
    g_oGeneric.m_sFitIndex = 0;
    fit_ = g_oConfiguration.m_aFit[0];
  }
  void TearDown() override {
    g_oConfiguration.m_aFit[0] = fit_;
    g_oConfiguration.PANwithCHKDigit = fullAccount_;
    g_oConfiguration.GetPinBlockWithMasterKey = masterKey_;
    g_oConfiguration.m_iKeyboardType = keyboard_;
    g_oConfiguration.m_iProtocol = 0;
    OBufferMgr::GetInstance().vClearBuffer(64);
  }
  // Runs the PIN entry with PIN 48217 and the FIT entry's PIN block type;
  // the next state.
  int Enter(int pinBlockType) {
    g_oConfiguration.m_aFit[0].aiByteFields[4] = pinBlockType;
    OBufferMgr::GetInstance().vClearBuffer(64);
    OInService::GetInstance().vSetNextState(3);
    std::thread worker([] { OInService::GetInstance().iProcessState(); });
    EXPECT_TRUE(sim::PinPadKeys::Instance().Press("48217!"));
    worker.join();
    return OInService::GetInstance().iGetCurrentState();
  }
  fs::path run_;
  int keyboard_ = 2, fullAccount_ = 1, masterKey_ = 1;
  tFitRecord fit_{};
};

}  // namespace

TEST_F(DdcPinEntry, AccountDigitsAndKeyFollowTheFlags) {
  ASSERT_TRUE(sim::PinPadKeys::Instance().SetKey("W01", kDdcPinW01));
  ASSERT_TRUE(sim::PinPadKeys::Instance().SetKey("MK1", kDdcPinMK1));
  const std::string withCheckDigitDropped = "173900101001";  // the PAN's rightmost 12 without its last digit
  const std::string shifted = "617390010100";                // the same of the PAN without its last digit
  struct Case {
    int type, fullAccount, masterKey;
    std::string twelve;
    bool underMasterKey;
  } cases[] = {
      {0x00, 1, 1, withCheckDigitDropped, false},
      {0x00, 0, 1, shifted, false},
      {0x20, 1, 1, withCheckDigitDropped, true},  // under MK1, then re-enciphered under W01
      {0xA0, 1, 0, withCheckDigitDropped, false},
  };
  for (const Case& c : cases) {
    g_oConfiguration.PANwithCHKDigit = c.fullAccount;
    g_oConfiguration.GetPinBlockWithMasterKey = c.masterKey;
    EXPECT_EQ(Enter(c.type), 4) << c.type;
    std::vector<unsigned char> clear = DdcPinDecipher(kDdcPinW01, DdcPinBufferBytes());
    if (c.underMasterKey) clear = DdcPinDecipher(kDdcPinMK1, clear);
    EXPECT_EQ(clear, DdcPinClearBlock(c.twelve)) << "type " << c.type << " full " << c.fullAccount << " master "
                                                 << c.masterKey;
  }
}

TEST_F(DdcPinEntry, ABlockThatCannotBeFormedEndsAtCancelWithItsOwnJournalLine) {
  g_oConfiguration.GetPinBlockWithMasterKey = 1;
  // No MK1: the PIN pad forms no block.
  ASSERT_TRUE(sim::PinPadKeys::Instance().SetKey("W01", kDdcPinW01));
  size_t before = DdcPinJournal().size();
  EXPECT_EQ(Enter(0x20), 9);
  std::string journal = DdcPinJournal().substr(before);
  EXPECT_NE(journal.find("MAX NO. OF INCORRECT PIN ENTRIES REACHED"), std::string::npos) << journal;
  EXPECT_STREQ(OBufferMgr::GetInstance().pszGetBuffer(64), "");
  // A block under MK1 that cannot be re-enciphered: no W01.
  sim::PinPadKeys::Instance().Reset();
  ASSERT_TRUE(sim::PinPadKeys::Instance().SetKey("MK1", kDdcPinMK1));
  before = DdcPinJournal().size();
  EXPECT_EQ(Enter(0x20), 9);
  journal = DdcPinJournal().substr(before);
  EXPECT_NE(journal.find("PIN BLOCK FAILED"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("MAX NO. OF INCORRECT PIN ENTRIES"), std::string::npos) << "no count of wrong PINs";
  EXPECT_STREQ(OBufferMgr::GetInstance().pszGetBuffer(64), "");
}

// A key pressed between a state opening its keys and its read is the read's;
// one left from an input that was stopped or opened for other keys is not.
TEST_F(DdcPinEntry, AKeyPressedBeforeTheReadOfTheSameInputIsNotLost) {
  ASSERT_EQ(g_pEPPKey->iEnableKey("A", 1), 0);
  ASSERT_TRUE(sim::PinPadKeys::Instance().Press("A"));
  EXPECT_EQ(OKey::cUserGetKey(10, 0, "A", 0), 'A');

  ASSERT_EQ(g_pEPPKey->iEnableKey("A", 1), 0);
  ASSERT_TRUE(sim::PinPadKeys::Instance().Press("A"));
  EXPECT_EQ(OKey::cUserGetKey(0.3, 0, "AB", 0), '?') << "opened for other keys";

  ASSERT_EQ(g_pEPPKey->iEnableKey("A", 1), 0);
  ASSERT_TRUE(sim::PinPadKeys::Instance().Press("A"));
  g_pEPPKey->iStopKeyInput();
  EXPECT_EQ(OKey::cUserGetKey(0.3, 0, "A", 0), '?') << "stopped in between";
}
