// The state procedures over the simulated PIN pad: selections, entries,
// switches, the PIN block, Cancel and the keyboard time-out (on the fake
// clock), and the dispatcher's roads to the default close state.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/tests/config_fixture.h"
#include "CIHoldwell.h"
#include "Hardware/OCDM.h"
#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "app/OATMDlg.h"
#include "app/OVarnel.h"
#include "aux/OPicPoints.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "ipc/CIPCService.h"
#include "maint/MaintGlobals.h"
#include "maint/OMaintenance.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "sim/cash_dispenser.h"
#include "sim/devices.h"
#include "sim/pin_pad.h"
#include "states/CStateManager.h"
#include "states/OInService.h"
#include "test_support.h"
#include "base/tests/trace_text.h"

namespace fs = std::filesystem;

namespace {

const unsigned char kW01[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};

OBufferMgr& Buffers() { return OBufferMgr::GetInstance(); }

// The check value of the key that parts 0123456789ABCDEF and
// FEDCBA9876543210 form (eight bytes 0xFF): its first three enciphered
// bytes of a zero block.
std::string AllOnesKeyCheckValue() {
  const unsigned char ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const unsigned char zero[8] = {};
  unsigned char enc[8] = {};
  EXPECT_TRUE(bPinPadDes(ones, 8, true, zero, 8, enc));
  char text[8];
  snprintf(text, sizeof text, "%02X%02X%02X", enc[0], enc[1], enc[2]);
  return text;
}

// The PIN buffer holds the ISO 9564 format 0 block of PIN 48217 and the
// test card's account digits, enciphered under key.
void ExpectPinBlock48217(const unsigned char* key, size_t keyLength) {
  const std::string block = Buffers().pszGetBuffer(64);
  ASSERT_EQ(block.size(), 16u);
  unsigned char enc[8], clear[8];
  for (int i = 0; i < 8; ++i) enc[i] = static_cast<unsigned char>(std::stoi(block.substr(2 * i, 2), nullptr, 16));
  ASSERT_TRUE(bPinPadDes(key, keyLength, false, enc, 8, clear));
  // 0, length, PIN, F fill, XOR the 12 account digits.
  const unsigned char pan[8] = {0, 0, 0x17, 0x39, 0x00, 0x10, 0x10, 0x01};
  const unsigned char pin[8] = {0x05, 0x48, 0x21, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(clear[i] ^ pan[i], pin[i]) << i;
}
OInService& Svc() { return OInService::GetInstance(); }

class States : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool once = false;
    if (!once) {
      cfgtest::EnsureStore();
      g_pEPPKey = new OEPPKey();
      g_pEPPKey->vSetProcFun(vDeviceEventProc);
      once = true;
    }
    run_ = fs::path(atm_test::MakeScratchDir("statesrun")) / "VARNEL";
    fs::create_directories(run_ / "hlxconfig" / "state");
    g_oConfiguration.vSetRunFolder(run_.string().c_str());
    g_oConfiguration.vSetConfigPaths();
    g_oConfiguration.m_iProtocol = 0;
    g_oConfiguration.m_iKeyboardType = 2;
    for (int& t : g_oConfiguration.m_aiHostTimer) t = 30;
    sim::Devices::Instance().Reset();
    sim::PinPadKeys::Instance().Reset();
    for (int id : {64, 65, 66, 67, 8892}) Buffers().vClearBuffer(id);
  }
  void State(const char* name, const char* text) {
    std::ofstream(run_ / "hlxconfig" / "state" / (std::string(name) + ".txt"), std::ios::binary) << text;
  }
  void Load() { CStateManager::GetInstance().iReloadStateTables(1); }
  // Runs state `number` on a worker; keys are pressed as the PIN pad takes
  // them. Returns the next state.
  int Run(int number, const std::string& keys = "") {
    Svc().vSetNextState(number);
    std::atomic<bool> done{false};
    std::thread worker([&] {
      Svc().iProcessState();
      done = true;
    });
    for (char k : keys) EXPECT_TRUE(sim::PinPadKeys::Instance().Press(std::string(1, k))) << k;
    worker.join();
    return Svc().iGetCurrentState();
  }
  // As Run, moving the fake clock on until the state has ended.
  int RunTimed(int number, const std::string& keysAfterFirstTimeOut = "") {
    platform::FakeClock clock;
    platform::SetClock(&clock);
    Svc().vSetNextState(number);
    std::atomic<bool> done{false};
    std::thread worker([&] {
      Svc().iProcessState();
      done = true;
    });
    bool pressed = keysAfterFirstTimeOut.empty();
    const int enabledBefore = Enables();
    for (int i = 0; i < 20000 && !done; ++i) {
      // The second key input is the dialogue's.
      if (!pressed && Enables() - enabledBefore >= 2 && sim::PinPadKeys::Instance().IsAccepting()) {
        EXPECT_TRUE(sim::PinPadKeys::Instance().Press(keysAfterFirstTimeOut));
        pressed = true;
      }
      if (!pressed) clock.Advance(1000);
      else if (keysAfterFirstTimeOut.size() < 2 || !sim::PinPadKeys::Instance().IsAccepting()) clock.Advance(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    platform::SetClock(nullptr);
    return Svc().iGetCurrentState();
  }
  // Key inputs started on the PIN pad so far.
  static int Enables() {
    int n = 0;
    for (const std::string& line : sim::Devices::Instance().Log()) n += line.find("OEPPUserKey GetData") != std::string::npos;
    return n;
  }
  fs::path run_;
};

}  // namespace

TEST_F(States, SelectionStatesWriteTheirLettersAndGoOn) {
  State("010", "E030100110120130255255003");  // four FDK: A, B active, op-code position 3
  State("020", "Y040100110150255005036255");  // eight FDK: mask 036 (C, G), position 5
  State("030", "D040000001002004000000255");  // preset: clear all, A pos 0, B pos 1, C pos 2
  Load();
  Buffers().vSetBufferStr(8892, "ZZZZZZZZ");
  EXPECT_EQ(Run(10, "B"), 130);
  EXPECT_EQ(std::string(Buffers().pszGetBuffer(8892)), "ZZZBZZZZ");
  EXPECT_EQ(Run(10, "%"), 110) << "Cancel";
  // An inactive FDK is not taken: the next active one is.
  EXPECT_EQ(Run(20, "G"), 150);
  EXPECT_EQ(std::string(Buffers().pszGetBuffer(8892)), "ZZZBZGZZ");
  EXPECT_EQ(Run(30), 40);
  EXPECT_EQ(std::string(Buffers().pszGetBuffer(8892)), "ABC     ");
}

TEST_F(States, AmountAndInformationEntriesFillTheirBuffers) {
  State("040", "F050100110200210255255051");
  State("050", "H060100110300255255255000");  // masked, buffer C
  State("051", "H060100110300255255255003");  // shown, buffer B
  Load();
  EXPECT_EQ(Run(40, "0120@35B"), 210);
  EXPECT_STREQ(Buffers().pszGetBuffer(65), "000000000035") << "Clear empties, leading zeros dropped";
  EXPECT_STREQ(OPicPoints::GetInstance().pszAmount(), "000000000035") << "for the camera's help text";
  EXPECT_EQ(Run(40, "9999999999999A"), 200);
  EXPECT_STREQ(Buffers().pszGetBuffer(65), "999999999999") << "twelve digits at most";
  EXPECT_EQ(Run(50, "4711A"), 300);
  EXPECT_STREQ(Buffers().pszGetBuffer(67), "4711");
  const std::string trace = TraceText();
  EXPECT_NE(trace.find("INFORMATION ENTRY [****]."), std::string::npos);
  EXPECT_EQ(trace.find("INFORMATION ENTRY [4711]."), std::string::npos) << "masked echo";
  EXPECT_EQ(OPicPoints::GetInstance().strInformation(), "****") << "a masked entry stays masked for the camera";
  EXPECT_EQ(Run(51, "12A"), 300);
  EXPECT_STREQ(Buffers().pszGetBuffer(66), "12");
  EXPECT_EQ(OPicPoints::GetInstance().strInformation(), "12");
  EXPECT_EQ(Run(51, "5%"), 110);
}

TEST_F(States, SwitchesAndTheFdkInformationState) {
  State("060", "K100101102103104105106107");
  State("061", "W200201202203204205206207");
  State("062", "X070100110300063012255000");  // values of Z 063, buffer B with 2 zeros, all FDKs
  State("063", "Z001002003004005006007008");
  Load();
  g_oGeneric.m_iFitStateDigit = 2;
  EXPECT_EQ(Run(60), 102);
  g_oGeneric.m_iFitStateDigit = 9;
  EXPECT_EQ(Run(60), CStateManager::kDefaultClose) << "no such FIT branch";
  EXPECT_EQ(Run(62, "H"), 300);
  EXPECT_STREQ(Buffers().pszGetBuffer(66), "00700");
  EXPECT_EQ(Run(61), 206) << "the last FDK (H) picks its branch";
}

TEST_F(States, PinEntryKeepsOnlyThePinBlock) {
  State("070", "B020100110255255000300003");
  Load();
  ASSERT_TRUE(sim::PinPadKeys::Instance().SetKey("W01", std::vector<unsigned char>(kW01, kW01 + 16)));
  Buffers().vSetBufferStr(89, "4761739001010010=2512");
  g_oGeneric.iGetCardInfo(1000, 0);
  g_oGeneric.m_iMinPinLen = 4;
  g_oGeneric.m_iMaxPinLen = 6;
  // Enter with 3 digits is refused by the PIN pad; Clear starts again.
  EXPECT_EQ(Run(70, "123!@48217!"), 300);
  ExpectPinBlock48217(kW01, 16);
  const std::string block = Buffers().pszGetBuffer(64);
  EXPECT_STREQ(Svc().pszGetPinBlock(), block.c_str());
  // No digit of the PIN nor the key reached a log.
  for (const std::string& line : sim::Devices::Instance().Log()) EXPECT_EQ(line.find("48217"), std::string::npos);
  EXPECT_EQ(TraceText().find("48217"), std::string::npos);
  EXPECT_EQ(TraceText().find(block), std::string::npos);

  EXPECT_EQ(Run(70, "12%"), 110) << "Cancel";
  EXPECT_STREQ(Buffers().pszGetBuffer(64), "");
  // Without the PIN key no block is formed: the session closes.
  sim::PinPadKeys::Instance().DeleteAllKeys();
  EXPECT_EQ(Run(70, "1234!"), CStateManager::kDefaultClose);
  EXPECT_STREQ(Buffers().pszGetBuffer(64), "");
  EXPECT_NE(TraceText().find("PIN BLOCK FAILED"), std::string::npos);
}

TEST_F(States, KeyboardTimeOutRunsTheDialogue) {
  State("080", "E030100110120130255255003");
  Load();
  // No key, no answer in the dialogue: the time-out next state.
  const int before = Enables();
  EXPECT_EQ(RunTimed(80), 100);
  EXPECT_EQ(Enables() - before, 2) << "the selection's key input, then the dialogue's";
  // More time ('A' in the dialogue), then an FDK.
  EXPECT_EQ(RunTimed(80, "AB"), 130);
  // Cancel in the dialogue: the cancel next state.
  EXPECT_EQ(RunTimed(80, "%"), 110);
}

TEST_F(States, DispatcherClosesOnUnknownTypesAndStatesWithoutANextState) {
  State("090", "Q001");
  State("091", "K091091091091091091091091");  // switches to itself
  State("092", "Z001");
  Load();
  EXPECT_EQ(Run(90), CStateManager::kDefaultClose);
  g_oGeneric.m_iFitStateDigit = 0;
  EXPECT_EQ(Run(91), CStateManager::kDefaultClose);
  EXPECT_EQ(Run(92), CStateManager::kDefaultClose);
  // A missing state is the default close record: it closes the session and
  // goes on to state 000 (no close delay here).
  g_oConfiguration.m_aiHostTimer[2] = 0;
  EXPECT_EQ(Run(95), 0);
  EXPECT_STREQ(Buffers().pszGetBuffer(8920), "095") << "previous state";
  EXPECT_NE(TraceText().find("STATE 095 NOT EXIST, GO-TO-DEFAULT-CLOSE-STATE."), std::string::npos);
  Svc().vSetNextState(CStateManager::kDefaultClose);
  EXPECT_EQ(Svc().iGetCurrentState(), CStateManager::kDefaultClose);
  EXPECT_STREQ(Buffers().pszGetBuffer(8920), "000") << "previous state";
}

// Manual key loading on the PIN pad: each part's password and the key
// parts are entered inside the PIN pad (the object sees '0' for every
// character), the parts' check values are read, and the key formed of both
// parts lands in the key store; a new password is entered twice.
TEST_F(States, KeyPartsAndPasswordsStayInsideThePinPad) {
  OEPPKey& epp = *g_pEPPKey;
  sim::PinPadKeys& pad = sim::PinPadKeys::Instance();
  tDevReturn ret[kDevReturnEntries] = {};
  auto password = [&](unsigned char part, const std::string& keys) {
    tDevReturn r[kDevReturnEntries] = {};
    epp.iCancel(r, nullptr);
    epp.vSetKeyPartAndPasswordFlag(part, 1, 6);
    EXPECT_EQ(epp.iStartPasswordEntry(), 0);
    EXPECT_TRUE(pad.Press(keys));
    return epp.iSubmitPassword(part, r);
  };
  auto keyPart = [&](unsigned char part, const std::string& keys) {
    EXPECT_EQ(epp.iKeyPartEntry(2), 0);
    EXPECT_EQ(epp.iGetMode(), 5);
    EXPECT_TRUE(pad.Press(keys));
    char kcv[16] = {};
    EXPECT_EQ(epp.iGetKeyPartKVV(kcv, ret), 0);
    EXPECT_EQ(epp.iConfirmKeyPart(part, ret), 0);
    return std::string(kcv);
  };
  epp.vSetEnterKeyInfo("MK1", 16);
  EXPECT_NE(password('A', "123456!"), 0) << "a wrong password";
  EXPECT_NE(epp.iKeyPartEntry(2), 0) << "no key part without the password";
  EXPECT_NE(epp.iKeyPartEntry(7), 0);
  ASSERT_EQ(password('A', "000000!"), 0);
  // FDKs F and G stand for the hex digits E and F.
  EXPECT_EQ(keyPart('A', "0123456789ABCDFG!"), "D5D44F");
  ASSERT_EQ(password('B', "000000!"), 0);
  keyPart('B', "GFDCBA9876543210!");
  ASSERT_EQ(epp.SetKey("MK1", 'D', ret), 0);
  char kcv[16] = {};
  ASSERT_EQ(epp.iGetKVV("MK1", kcv, ret), 0);
  EXPECT_EQ(kcv, AllOnesKeyCheckValue()) << "part A xor part B";
  EXPECT_NE(epp.SetKey("MK1", 'D', ret), 0) << "the parts are used once";

  // A new password for part A, entered twice.
  ASSERT_EQ(password('A', "000000!"), 0);
  epp.iCancel(ret, nullptr);
  ASSERT_EQ(epp.iStartPasswordEntry(), 0);
  ASSERT_TRUE(pad.Press("6"));
  EXPECT_EQ(epp.cGetPasswordKey(0, 0, 0, 2, 4), '0') << "a password digit arrives as '0'";
  ASSERT_TRUE(pad.Press("54321!"));
  ASSERT_EQ(epp.iStartPasswordReentry(), 0);
  ASSERT_TRUE(pad.Press("654321!"));
  EXPECT_EQ(epp.iChangePassword('A', ret), 0);
  EXPECT_NE(password('A', "000000!"), 0);
  EXPECT_EQ(password('A', "654321!"), 0);
  epp.iCancel(ret, nullptr);

  // No password and no key part reached a log.
  for (const std::string& line : sim::Devices::Instance().Log()) {
    EXPECT_EQ(line.find("654321"), std::string::npos) << line;
    EXPECT_EQ(line.find("0123456789AB"), std::string::npos) << line;
  }
  const std::string trace = TraceText();
  EXPECT_EQ(trace.find("654321"), std::string::npos);
}

// Value 0 switches every device service pipe off (a send is refused at
// once), and 1 on again (the send is tried: nobody serves the pipe).
TEST_F(States, DeviceServicePipesSwitchedOffAndOnTogether) {
  CIConduix* const services[] = {&g_oIPCEpp, &g_oIPCReceipt, &g_oIPCCardReader, &g_oIPCCamera, &g_oIPCBunchCheque};
  for (const int value : {0, 1}) {
    Svc().vNotifyDeviceServices(value);
    for (CIConduix* service : services)
      EXPECT_EQ(service->SendData("IPC_PIPE_NAME_NOBODY", "x", 1),
                value ? CONDUIX_ERR_NO_PIPE : CONDUIX_ERR_DISABLED)
          << value;
  }
}

// The supervisor's key load from two parts: each officer's password and
// part go into the PIN pad, the operator sees only check values,
// and the key formed in the PIN pad is the XOR of the parts. Three refused
// passwords end the load before any part is typed.
TEST_F(States, SupervisorLoadsAKeyFromTwoPartsOnThePinPad) {
  OEPPKey pad;  // a key store with its first passwords
  pad.vSetProcFun(vDeviceEventProc);
  OEPPKey* const saved = g_pEPPKey;
  g_pEPPKey = &pad;
  const int savedKind = g_oConfiguration.m_iPinPadKind;
  g_oConfiguration.m_iPinPadKind = 2;
  sim::PinPadKeys& keys = sim::PinPadKeys::Instance();
  auto drive = [&](std::vector<std::string> steps) {
    return std::thread([&keys, steps] {
      for (const std::string& step : steps)
        if (!keys.Press(step, 60000)) return;
    });
  };
  OMaintenance& maint = OMaintenance::GetInstance();
  const size_t from = TraceText().size();

  // Password, part (FDKs F and G stand for E and F), a key after its check
  // value; then part B; a key after the key's check value.
  std::thread officer = drive({"000000!", "0123456789ABCDFG!", "1", "000000!", "GFDCBA9876543210!", "1", "1"});
  EXPECT_EQ(maint.iLoadKeyByParts(1, "MK1", 2, 0), 0);
  officer.join();
  const std::string kcv = AllOnesKeyCheckValue();
  const std::string trace = TraceText().substr(from);
  EXPECT_NE(trace.find(std::string("MASTER KEY KVV: ") + kcv), std::string::npos) << trace.substr(0, 3000);
  EXPECT_NE(trace.find("A PART KVV: "), std::string::npos);
  EXPECT_EQ(trace.find("0123456789ABCDEF"), std::string::npos);
  tDevReturn ret[kDevReturnEntries] = {};
  char stored[16] = {};
  ASSERT_EQ(pad.iGetKVV("MK1", stored, ret), 0);
  EXPECT_EQ(stored, kcv);

  // Three wrong passwords for part A, each refusal acknowledged by a key,
  // then the failure text and its key.
  const size_t refusedFrom = TraceText().size();
  std::thread stranger = drive({"111111!", "1", "222222!", "1", "333333!", "1", "1"});
  EXPECT_EQ(maint.iLoadKeyByParts(1, "MK1", 2, 0), 1);
  stranger.join();
  const std::string refused = TraceText().substr(refusedFrom);
  EXPECT_NE(refused.find("Key-part A operation fail"), std::string::npos) << refused.substr(0, 3000);
  EXPECT_EQ(refused.find("Please key in the"), std::string::npos) << "no part was asked for";

  keys.Reset();
  g_oConfiguration.m_iPinPadKind = savedKind;
  g_pEPPKey = saved;
}

// The key menus load by parts on an encrypting PIN pad (the working key
// through the PIN pad's own import) and type the shares on any other key
// device; the MAC service is free again afterwards.
TEST_F(States, KeyMenusChooseThePinPadPartsOrTheKeyboardEntry) {
  const int savedKind = g_oConfiguration.m_iPinPadKind;
  OMaintenance& maint = OMaintenance::GetInstance();
  struct Case {
    void (OMaintenance::*menu)();
    int pinPadKind;
    const char* reached;
  } cases[] = {
      {&OMaintenance::vProcMenuType9014, 2, "OMaintenance::iImportKeyByEpp NOT AVAILABLE"},
      {&OMaintenance::vProcMenuType9004, 1, "OMaintenance::vInputAKeyHalves8 NOT AVAILABLE"},
      {&OMaintenance::vProcMenuType9013, 0, "OMaintenance::vInputBKeyHalves16 NOT AVAILABLE"},
  };
  for (const Case& c : cases) {
    g_oConfiguration.m_iPinPadKind = c.pinPadKind;
    const size_t from = TraceText().size();
    (maint.*c.menu)();
    EXPECT_NE(TraceText().find(c.reached, from), std::string::npos) << c.reached;
    ASSERT_TRUE(g_mtxPinPad.try_lock()) << c.reached;
    g_mtxPinPad.unlock();
  }
  g_oConfiguration.m_iPinPadKind = savedKind;
}

// A part's password changes after its current one is checked and the new
// one is entered twice the same; a confirmation that differs changes
// nothing. The menu of part C wraps the change in the key routing.
TEST_F(States, KeyPartPasswordChangesOnlyWhenConfirmed) {
  OEPPKey pad;
  pad.vSetProcFun(vDeviceEventProc);
  OEPPKey* const saved = g_pEPPKey;
  g_pEPPKey = &pad;
  sim::PinPadKeys& keys = sim::PinPadKeys::Instance();
  auto drive = [&](std::vector<std::string> steps) {
    return std::thread([&keys, steps] {
      for (const std::string& step : steps)
        if (!keys.Press(step, 60000)) return;
    });
  };
  auto accepted = [&](unsigned char part, const std::string& password) {
    tDevReturn ret[kDevReturnEntries] = {};
    pad.iCancel(ret, nullptr);
    pad.vSetKeyPartAndPasswordFlag(part, 1, 6);
    if (pad.iStartPasswordEntry() != 0 || !keys.Press(password + "!")) return false;
    return pad.iSubmitPassword(part, ret) == 0;
  };
  OMaintenance& maint = OMaintenance::GetInstance();
  // Current, new, new again, and the key after the outcome.
  std::thread change = drive({"000000!", "246810!", "246810!", "1"});
  EXPECT_EQ(maint.vProcCHGKeypartPwd('A'), 0);
  change.join();
  EXPECT_TRUE(accepted('A', "246810"));
  EXPECT_FALSE(accepted('A', "000000"));

  std::thread mismatch = drive({"246810!", "111111!", "222222!", "1"});
  EXPECT_EQ(maint.vProcCHGKeypartPwd('A'), 1);
  mismatch.join();
  EXPECT_TRUE(accepted('A', "246810")) << "unchanged";

  const size_t from = TraceText().size();
  std::thread menu = drive({"000000!", "135790!", "135790!", "1"});
  maint.vProcMenuType1232();
  menu.join();
  EXPECT_TRUE(accepted('C', "135790"));
  const std::string trace = TraceText().substr(from);
  EXPECT_NE(trace.find("KEY PART C PASSWORD CHANGED."), std::string::npos) << trace.substr(0, 2000);
  EXPECT_NE(trace.find("OMaintenance::iEnableMaintKeys NOT AVAILABLE"), std::string::npos);
  EXPECT_EQ(g_iMaintKeyState, 1) << "the keys are back with the rear screen";
  for (const char* secret : {"246810", "135790"}) EXPECT_EQ(trace.find(secret), std::string::npos) << secret;

  keys.Reset();
  g_pEPPKey = saved;
}

// The PIN entry on a plain PIN pad: the pad's crypt state keeps the digits,
// the state counts the keys it reports and takes the PIN block from the pad.
TEST_F(States, KeyboardPinEntryTakesTheBlockFromThePlainPinPad) {
  State("071", "B020100110255255000300003");
  Load();
  static OUserKey* pad = nullptr;
  if (!pad) {
    pad = new OUserKey();
    pad->SetProcFun(vDeviceEventProc);
  }
  g_pUserKey = pad;
  g_oConfiguration.m_iKeyboardType = 1;
  const char kKey[] = "0123456789ABCDEFFEDCBA9876543210";
  ASSERT_EQ(pad->iLoadCryptKey(2, 0, 0, 1, kKey), 0);
  Buffers().vSetBufferStr(89, "4761739001010010=2512");
  g_oGeneric.iGetCardInfo(1000, 0);
  g_oGeneric.m_iMinPinLen = 4;
  g_oGeneric.m_iMaxPinLen = 6;
  // Enter with 3 digits ends nothing; Clear starts again.
  EXPECT_EQ(Run(71, "123!@48217!"), 300);
  unsigned char key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(std::stoi(std::string(kKey + 2 * i, 2), nullptr, 16));
  ExpectPinBlock48217(key, sizeof key);
  EXPECT_EQ(TraceText().find("48217"), std::string::npos);
  for (const std::string& line : sim::Devices::Instance().Log()) EXPECT_EQ(line.find("48217"), std::string::npos);
  // Seven digits are more than the card's maximum: Enter is refused until
  // Clear and a PIN of the right length.
  EXPECT_EQ(Run(71, "1234567!@1234!"), 300);
  EXPECT_NE(TraceText().find("PIN ENTRY: ENTER WITH 7 DIGITS REFUSED."), std::string::npos);
  EXPECT_EQ(Run(71, "12%"), 110) << "Cancel";
  g_oConfiguration.m_iKeyboardType = 2;
  g_pUserKey = nullptr;
}

// The amount and FDK states let the dispenser prepare once per dispense
// when the dispenser asks for it.
TEST_F(States, AmountAndFdkStatesStartThePrepareDispenseWorkerOncePerDispense) {
  State("080", "F050100110200210255255051");
  State("081", "E030100110120130255255003");
  State("082", "Y040100110150255005036255");
  Load();
  WritePrivateProfileStringA("CUSTOMIZE", "FunctionOCR", "0", g_oConfiguration.m_szCommonConfigPath);
  g_pCDM = new OCDM();
  sim::CashDispenser& hw = sim::CashDispenser::Instance();
  const int before = hw.PreparesStarted();
  EXPECT_EQ(Run(80, "5A"), 200);
  EXPECT_EQ(hw.PreparesStarted(), before) << "not asked for by the settings";
  g_pCDM->m_bNeedPrepareDispense = 1;
  EXPECT_EQ(Run(80, "5A"), 200);
  EXPECT_EQ(g_pCDM->iGetPrepareDispenseFlag(), 0);
  EXPECT_EQ(Run(81, "A"), 120);
  // The worker reaches the device on its own thread.
  for (int i = 0; i < 1000 && hw.PreparesStarted() < before + 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(hw.PreparesStarted(), before + 1) << "one worker until the next dispense";
  g_pCDM->vSetPrepareDispenseFlag(1);  // as a dispense does
  EXPECT_EQ(Run(82, "C"), 150);
  delete g_pCDM;  // waits for its worker
  g_pCDM = nullptr;
  EXPECT_EQ(hw.PreparesStarted(), before + 2);
  WritePrivateProfileStringA("CUSTOMIZE", "FunctionOCR", nullptr, g_oConfiguration.m_szCommonConfigPath);
}

// The close screen's timer ends early when Varnel ends; the session is
// still cleared and the close state goes on.
TEST_F(States, CloseTimerWaitEndsWhenVarnelEnds) {
  State("090", "J010020030040050255060255");
  Load();
  const int saved = g_oConfiguration.m_iCardReaderType;
  g_oConfiguration.m_iCardReaderType = 0;
  g_oConfiguration.m_aiHostTimer[2] = 600;
  SetEvent(g_hModeThreadStop);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(90), 20);
  const auto waited = std::chrono::steady_clock::now() - start;
  ResetEvent(g_hModeThreadStop);
  g_oConfiguration.m_iCardReaderType = saved;
  EXPECT_LT(waited, std::chrono::seconds(300)) << "the 600 s close timer was cut short";
}

// The data entry start and the remote key scheme from the PIN pad's
// capabilities.
TEST_F(States, DataEntryAndTheRemoteKeySchemeOfThePinPad) {
  OEPPKey& epp = *g_pEPPKey;
  ASSERT_EQ(epp.iGetData("1,2", "F2"), 0);
  EXPECT_TRUE(sim::PinPadKeys::Instance().IsAccepting());
  ASSERT_TRUE(sim::PinPadKeys::Instance().Press("A"));
  EXPECT_EQ(epp.cGetKey("12A", 5, 0, 0), 'A');
  epp.iStopKeyInput();

  struct Case {
    std::vector<std::string> extra;
    int before, scheme;
  } cases[] = {
      {{"REMOTE_KEY_SCHEME=0x3"}, 9, 3},
      {{"KEYS=12", "REMOTE_KEY_SCHEME=0x2"}, 9, 2},
      {{" REMOTE_KEY_SCHEME\t=0x1"}, 9, 1},  // the name is trimmed
      {{"REMOTE_KEY_SCHEME=0x0"}, 9, 9},     // neither bit: left as it was
      {{"REMOTE_KEY_SCHEME=0xZZ"}, 9, 3},    // not hexadecimal: all bits
      {{"OTHER=1"}, 9, 0},
      {{}, 9, 0},
  };
  for (const Case& c : cases) {
    sim::PinPadKeys::Instance().SetCapsExtra(c.extra);
    int scheme = c.before;
    EXPECT_EQ(epp.iGetRemoteKeyScheme(&scheme), 0) << (c.extra.empty() ? "" : c.extra.back());
    EXPECT_EQ(scheme, c.scheme) << (c.extra.empty() ? "" : c.extra.back());
  }
  sim::PinPadKeys::Instance().Reset();

  sim::Devices::Instance().SetFault("OEPPUserKey", 7);
  int scheme = 3;
  EXPECT_EQ(epp.iGetRemoteKeyScheme(&scheme), 1);
  EXPECT_EQ(scheme, 0);
  EXPECT_EQ(epp.iGetData("1,2", "F2"), 1);
  sim::Devices::Instance().Reset();
}

TEST(LineDownMark, SetByTheMainWindowAndClearedWhenTheLineIsUp) {
  g_iLineDown = 0;
  OATMDlg dialog;
  COPYDATASTRUCT lineDown{CNTR_LINEDOWN, 0, nullptr};
  dialog.vOnHostMessage(&lineDown);
  EnterCriticalSection(&g_HostMsgLock);
  ASSERT_FALSE(g_HostMsgList.empty());
  EXPECT_EQ(*g_HostMsgList.back(), CNTR_LINEDOWN) << "still queued for the mode loop";
  int32_t* queued = g_HostMsgList.back();
  g_HostMsgList.pop_back();
  if (g_pLastHostMsg == queued) g_pLastHostMsg = nullptr;
  delete queued;
  LeaveCriticalSection(&g_HostMsgLock);
  EXPECT_EQ(g_iLineDown, 1);
  OInService::GetInstance().vSetHostLineDown(1);
  EXPECT_EQ(g_iLineDown, 1);
  OInService::GetInstance().vSetHostLineDown(0);
  EXPECT_EQ(g_iLineDown, 0);
}
