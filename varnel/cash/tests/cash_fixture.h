// A terminal with a cash dispenser over the simulated cassettes: the run
// folder, the adapter, the money-box table and the logical cash boxes.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/tests/config_fixture.h"
#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "cash/OCashBox.h"
#include "generic/OGeneric.h"
#include "sim/cash_dispenser.h"
#include "test_support.h"

namespace cashtest {

namespace fs = std::filesystem;

// count and loaded are both set, so the cassette starts full by its own load. Fields not named
// here keep sim::Cassette's defaults.
inline sim::Cassette Cas(const std::string& id, char hopper, int value, int count) {
  sim::Cassette c;
  c.id = id;
  c.hopper = hopper;
  c.value = value;
  c.count = c.loaded = count;
  return c;
}

// Tests list only note cassettes. The reject bin (hopper '0', capacity 150) and a retract bin
// copied from it with capacity 200 are appended here.
inline std::vector<sim::Cassette> WithBins(std::vector<sim::Cassette> units) {
  sim::Cassette reject;
  reject.id = "REJ";
  reject.hopper = '0';
  reject.kind = sim::CassetteKind::Reject;
  reject.capacity = 150;
  units.push_back(reject);
  sim::Cassette retract = reject;
  retract.id = "RET";
  retract.kind = sim::CassetteKind::Retract;
  retract.capacity = 200;
  units.push_back(retract);
  return units;
}

// A logical cash box without a device.
inline tCashBoxInfo Box(const char* id, char hopper, int type, int value, int count, char status = '0') {
  // The box is zero-initialised, so unset fields are 0. snprintf cuts the id to the field size,
  // and remaining equals loaded.
  tCashBoxInfo b{};
  std::snprintf(b.szId, sizeof b.szId, "%s", id);
  std::snprintf(b.szCurrency, sizeof b.szCurrency, "CNY");
  b.cHopper = hopper;
  b.iNoteType = type;
  b.iValue = value;
  b.iRemaining = b.iLoaded = count;
  b.cStatus = status;
  return b;
}

using cfgtest::EnsureStore;

class CashTerminal : public ::testing::Test {
 protected:
  // Each test gets a scratch run folder. The configuration paths and g_szRunFolder both point at
  // it, since the allot code reads its ini from g_szRunFolder. All eight denominations are marked
  // used with no value until Load sets them.
  void SetUp() override {
    EnsureStore();
    run_ = fs::path(atm_test::MakeScratchDir("cash"));
    fs::create_directories(run_ / "VARNEL" / "HLXConfig");
    g_oConfiguration.vSetRunFolder((run_ / "VARNEL").string().c_str());
    g_oConfiguration.vSetConfigPaths();
    std::snprintf(g_szRunFolder, sizeof g_szRunFolder, "%s", (run_ / "VARNEL").string().c_str());
    g_oConfiguration.m_iCashDispenser = 1;
    g_iTerminalMode = MODE_INSERVICE;
    g_oGeneric.vSetMaxRetractFlag(0);
    OCashBox& cash = OCashBox::GetInstance();
    cash.vClearMoneyBoxes();
    cash.vClearDispenseAllot();
    cash.vSetHlxCassetteCount(4);
    for (int i = 0; i < 8; ++i) {
      g_oConfiguration.m_aDenomination[i] = {};
      g_oConfiguration.m_aDenomination[i].cUsed = 1;
    }
  }
  void TearDown() override {
    // Global state is undone so the next test starts clean: the adapter is deleted, the dispenser
    // is disabled, the simulator is reset, and 32 cleared boxes are written back.
    delete g_pCDM;
    g_pCDM = nullptr;
    g_oConfiguration.m_iCashDispenser = 0;
    sim::CashDispenser::Instance().Reset();
    OCashBox::GetInstance().vClearMoneyBoxes();
    tCashBoxInfo none[32];
    OCashBox::vClearCashBoxInfo(none, 32);
    OCashBox::GetInstance().vSetAllCashBox(none);
  }
  // The dispenser with these cassettes (and the two bins); money boxes by
  // type in the order given; the adapter initialised and the boxes read.
  void Load(const std::vector<sim::Cassette>& cassettes) {
    sim::CashDispenser::Instance().Configure(WithBins(cassettes));
    OCashBox& cash = OCashBox::GetInstance();
    // Money-box types are numbered from 1 in list order, and each type's denomination takes that
    // cassette's value.
    int type = 1;
    for (const sim::Cassette& c : cassettes) {
      cash.bAddMoneyBox(c.currency.c_str(), type, c.value, c.id.c_str());
      g_oConfiguration.m_aDenomination[type - 1].iDenomination = c.value;
      ++type;
    }
    g_pCDM = new OCDM();
    g_pCDM->m_bFirstBoxMap = 1;
    ASSERT_EQ(g_pCDM->iInit(), 1);
    ASSERT_EQ(cash.iInitCashBox(0), 0);
  }
  std::string DeviceKey(const char* section, const char* key) {
    char text[256] = {};
    GetPrivateProfileStringA(section, key, "<none>", text, sizeof text, g_oConfiguration.m_szDevicePath);
    return text;
  }
  static void ExpectBalance() {
    const sim::Balance b = sim::CashDispenser::Instance().Count();
    // On failure, every place where notes can be is printed so the imbalance can be traced.
    EXPECT_TRUE(b.Holds()) << "loaded " << b.loaded << " = cassettes " << b.inCassettes << " + stacker " << b.inStacker
                           << " + output " << b.atOutput << " + taken " << b.taken << " + reject "
                           << b.inRejectBin << " + retract " << b.inRetractBin;
  }
  fs::path run_;
};

}  // namespace cashtest
