// Varnel from a laid-out install tree in service with the sample state
// table: a simulated card inserted through the control endpoint, keys
// pressed on the simulated PIN pad, the states of the table run in order,
// their screens shown at the stand-in display window.
#include <gtest/gtest.h>
#include <signal.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CIHoldwell.h"
#include "KIB_PIN.h"
#include "app/tests/install_tree.h"
#include "generic/tests/recording_window.h"
#include "screen/tests/display_tree.h"
#include "sim/control.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace install_tree;

namespace {

const char kPan[] = "5622012345678904";
const char kPin[] = "9264";
const unsigned char kProgramW01[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

std::string Trace(const fs::path& root) { return ReadLogs(root / "VARNEL" / "Log", "TRACE"); }

// Waits until the trace holds text after position from; its position.
size_t WaitTrace(const fs::path& root, const std::string& text, size_t from, int ms = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    const size_t at = Trace(root).find(text, from);
    if (at != std::string::npos) return at;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::string::npos;
}

std::string Send(const std::string& line) { return sim::ControlEndpoint::Send(line, 20000); }

// The ISO 9564 format 0 block of kPin and kPan, enciphered under W01.
std::string ExpectedBlock() {
  unsigned char clear[8] = {0x04, 0x92, 0x64, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const std::string pan12 = std::string(kPan).substr(3, 12);
  for (int i = 0; i < 6; ++i) clear[2 + i] ^= static_cast<unsigned char>((pan12[2 * i] - '0') << 4 | (pan12[2 * i + 1] - '0'));
  unsigned char enc[8];
  EXPECT_TRUE(bPinPadDes(kProgramW01, sizeof kProgramW01, true, clear, 8, enc));
  char hex[17];
  for (int i = 0; i < 8; ++i) snprintf(hex + 2 * i, 3, "%02X", enc[i]);
  return hex;
}

}  // namespace

TEST(InServiceProgram, CardPinAndEntryStatesRunTheSampleStateTable) {
  const fs::path root = LayOut("inservice");
  // A one-second close state delay (timer 02) instead of the default 30.
  {
    const fs::path ini = root / "VARNEL" / "HLXConfig" / "ZEPConfig.ini";
    std::string text = ReadAll(ini);
    const size_t section = text.find("[HLXENPARAM]");
    ASSERT_NE(section, std::string::npos);
    const size_t line = text.find('\n', section);
    ASSERT_NE(line, std::string::npos);
    text.insert(line + 1, text[line - 1] == '\r' ? "t02=1\r\n" : "t02=1\n");
    std::ofstream(ini, std::ios::binary) << text;
  }
  // The dispenser prepares ahead of a dispense once a cardholder picks.
  {
    const fs::path ini = root / "VARNEL" / "CommonConfig.ini";
    std::string text = ReadAll(ini);
    const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    for (const auto& [section, key] : {std::pair<std::string, std::string>{"[CDM]", "NeedPrepareDispense=1"},
                                       {"[CUSTOMIZE]", "FunctionOCR=0"}}) {
      const size_t at = text.find(section);
      ASSERT_NE(at, std::string::npos) << section;
      text.insert(text.find('\n', at) + 1, key + eol);
    }
    std::ofstream(ini, std::ios::binary) << text;
  }
  // The stand-in display program, started as the display program is.
  fs::copy_file(atm_test::BinPath("DisplayStandIn"), root / "Vistel" / "Vistel", fs::copy_options::overwrite_existing);
  screen_test::DisplayTree::Forget();
  std::string line = platform::ToWindowsPath((root / "Vistel").string()) + "\\Vistel.exe";
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION display{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &display));
  struct EndDisplay {
    PROCESS_INFORMATION& pi;
    ~EndDisplay() {
      TerminateProcess(pi.hProcess, 0);
      WaitForSingleObject(pi.hProcess, 5000);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  } endDisplay{display};
  ASSERT_TRUE(screen_test::DisplayTree::WaitReady(false));

  const fs::path devicesLog = fs::path(atm_test::RuntimeDir()) / "sim" / "devices.log";
  const size_t devicesFrom = ReadAll(devicesLog).size();
  RecordingWindow hlx("Protocol Window");
  const pid_t varnel = Start(root);
  // A failed step still ends the program; once its exit is seen its id is not used again.
  struct EndProgram {
    pid_t pid;
    bool ended = false;
    ~EndProgram() {
      if (!ended && WaitExit(pid, 0) == -1000) {
        kill(pid, SIGKILL);
        WaitExit(pid, 5000);
      }
    }
  } end{varnel};
  HWND main = WaitWindow("ovarnel", 20000);
  ASSERT_NE(main, nullptr);
  size_t at = WaitTrace(root, "ENTER OFFLINE MODE", 0);
  ASSERT_TRUE(hlx.Send(main, 1, nullptr, 0));  // go in service
  at = WaitTrace(root, "INSERVICE: ZERO STATE 000.", 0);
  ASSERT_NE(at, std::string::npos) << Trace(root);
  ASSERT_NE(WaitTrace(root, "SHOW SCREEN 010", at), std::string::npos);

  char w01[40];
  for (int i = 0; i < 16; ++i) snprintf(w01 + 2 * i, 3, "%02X", kProgramW01[i]);
  ASSERT_EQ(Send(std::string("pinkey W01 ") + w01), "OK");
  ASSERT_EQ(Send(std::string("card insert 1=B") + kPan + "^TEST/CARD^2512101|2=" + kPan + "=25121011000012345"), "OK");
  at = WaitTrace(root, "CARD ACCEPTED: PAN", at);
  ASSERT_NE(at, std::string::npos) << Trace(root);
  ASSERT_NE(WaitTrace(root, "STATE 001 TYPE B", at), std::string::npos);
  // Enter before the minimum is refused by the PIN pad; the fourth digit ends
  // the entry (the FIT's maximum length is 4).
  EXPECT_EQ(Send("keys 92!"), "OK");
  EXPECT_EQ(Send("keys 64"), "OK");
  at = WaitTrace(root, "PIN BLOCK READY.", at);
  ASSERT_NE(at, std::string::npos) << Trace(root);
  // The PIN buffer holds the PIN block (of the PIN pad's key), not the PIN.
  CIHoldwell store;
  ASSERT_EQ(store.ConnectServer("ZEP_WOSA_SHARE_MEMORY_NAME"), 0);
  auto buffer = [&](const char* name) {
    char area[1100] = {};
    int length = sizeof area - 1;
    store.GetBufferValue(name, area, &length);
    return std::string(area);
  };
  EXPECT_EQ(buffer("Pin_Buffer"), ExpectedBlock());
  for (const char* line : {"STATE 002 TYPE D", "OPERATION CODE [A       ]", "STATE 003 TYPE K", "STATE 004 TYPE E",
                           "SHOW SCREEN 030"})
    ASSERT_NE(at = WaitTrace(root, line, at), std::string::npos) << line << "\n" << Trace(root);
  EXPECT_EQ(Send("keys B"), "OK");
  ASSERT_NE(at = WaitTrace(root, "STATE 005 TYPE Y", at), std::string::npos);
  EXPECT_EQ(Send("keys G"), "OK");
  for (const char* line : {"STATE 006 TYPE W", "FDK G", "STATE 007 TYPE F"})
    ASSERT_NE(at = WaitTrace(root, line, at), std::string::npos) << line << "\n" << Trace(root);
  EXPECT_EQ(Send("keys 0250"), "OK");
  ASSERT_NE(at = WaitTrace(root, "AMOUNT ENTRY [250]", at), std::string::npos);
  EXPECT_EQ(Send("keys A"), "OK");
  ASSERT_NE(at = WaitTrace(root, "AMOUNT ENTERED [000000000250].", at), std::string::npos);
  ASSERT_NE(at = WaitTrace(root, "STATE 008 TYPE H", at), std::string::npos);
  EXPECT_EQ(buffer("Operation_Buffer").substr(0, 3), "ABG");
  EXPECT_EQ(buffer("Amount_Buffer"), "000000000250");
  EXPECT_EQ(Send("keys 77"), "OK");
  ASSERT_NE(at = WaitTrace(root, "INFORMATION ENTRY [77]", at), std::string::npos);
  // Cancel goes to the cancel next state, which the table lacks: the
  // default close state ends the session.
  EXPECT_EQ(Send("keys %"), "OK");
  for (const char* line : {"STATE 901 NOT EXIST, GO-TO-DEFAULT-CLOSE-STATE.", "STATE 901 TYPE J"})
    ASSERT_NE(at = WaitTrace(root, line, at), std::string::npos) << line << "\n" << Trace(root);
  // The close state returns the card (a failed return on the way into
  // service does not make it keep this customer's card); it is taken.
  std::string taken;
  for (int waited = 0; waited < 20000 && (taken = Send("card take")) != "OK"; waited += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(taken, "OK") << Trace(root);
  for (const char* line : {"CARD TAKEN", "----> TRANSACTION END"})
    ASSERT_NE(at = WaitTrace(root, line, at), std::string::npos) << line << "\n" << Trace(root);
  const size_t close = Trace(root).find("STATE 901 TYPE J");
  EXPECT_EQ(Trace(root).find("CAPTURING CARD", close), std::string::npos);

  ASSERT_NE(WaitTrace(root, "SHOW SCREEN 010", at), std::string::npos) << "the idle screen again";

  // The screens the states asked for reached the display window as screen
  // commands by name, in the order of the states (the last one may still be
  // on its way).
  const std::vector<std::string> order = {"010", "020", "030", "040", "050", "051", "060", "010"};
  size_t matched = 0;
  for (int waited = 0; waited < 20000 && matched < order.size(); waited += 50) {
    std::vector<std::string> shown;
    for (const screen_test::Command& c : screen_test::DisplayTree::Received())
      if (c.code() == 11) shown.push_back(c.text(12));
    matched = 0;
    for (const std::string& name : shown)
      if (matched < order.size() && name == order[matched]) ++matched;
    if (matched < order.size()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(matched, order.size()) << "screens shown in order up to " << (matched ? order[matched - 1] : "none");

  RecordingWindow monitor("Monitor Stand-in");
  monitor.Send(main, 999, nullptr, 0);
  const int exitCode = WaitExit(varnel, 20000);
  end.ended = exitCode != -1000;
  EXPECT_EQ(exitCode, 0);

  // Neither the PIN nor the whole card number reached a log.
  const std::string trace = Trace(root);
  EXPECT_EQ(trace.find(kPan), std::string::npos);
  EXPECT_EQ(trace.find(ExpectedBlock()), std::string::npos);
  const std::string devices = ReadAll(fs::path(atm_test::RuntimeDir()) / "sim" / "devices.log");
  EXPECT_EQ(devices.find(kPin), std::string::npos);
  EXPECT_EQ(devices.find(w01), std::string::npos);
  // The FDK state 004 started the prepare step; the later FDK and amount
  // states of the same session, before any dispense, did not.
  size_t prepares = 0;
  const size_t from = devices.size() >= devicesFrom ? devicesFrom : 0;
  for (size_t p = devices.find("IKIB_CDM PrepareDispense", from); p != std::string::npos;
       p = devices.find("IKIB_CDM PrepareDispense", p + 1))
    ++prepares;
  EXPECT_EQ(prepares, 1u) << [&] {
    std::string lines;
    for (size_t p = devices.find("CDM"); p != std::string::npos; p = devices.find("CDM", p + 1))
      lines += devices.substr(p, devices.find('\n', p) - p) + "|";
    return lines.substr(0, 3000);
  }();
}
