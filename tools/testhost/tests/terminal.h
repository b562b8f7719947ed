// The whole simulated terminal for the program tests: an install tree laid
// out by scripts/layout with the sample bank's configuration, the scripted
// host (testhost), the host link program HLX, Varnel, the display stand-in
// and the control application, each ended by the fixture.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <platform/path.h>

#include "app/tests/install_tree.h"
#include "generic/tests/recording_window.h"
#include "process_support.h"
#include "screen_pictures.h"
#include "sim/control.h"
#include "test_support.h"

namespace terminal {

namespace fs = std::filesystem;

inline fs::path Bank() { return install_tree::SourceRoot() / "samples" / "bank"; }

// A terminal laid out under root with a coin dispenser in its device list,
// and two coin hoppers C1 (IDR 500) and C2 (IDR 1000) of 100 coins each.
inline void WithCoinDispenser(const fs::path& root) {
  const fs::path devices = root / "VARNEL" / "data" / "zep.xml";
  std::string xml = install_tree::ReadAll(devices);
  const std::string off = "coindispenser=\"0\"";
  for (size_t p = xml.find(off); p != std::string::npos; p = xml.find(off, p)) xml.replace(p, off.size(), "coindispenser=\"1\"");
  std::ofstream(devices, std::ios::binary) << xml;
  std::ofstream(fs::path(atm_test::RuntimeDir()) / "sim" / "hoppers.ini")
      << "[Hopper1]\nId=C1\nHopper=1\nKind=coin\nCurrency=IDR\nValue=500\nCount=100\n"
         "[Hopper2]\nId=C2\nHopper=2\nKind=coin\nCurrency=IDR\nValue=1000\nCount=100\n";
}

// The values of one section of a simple INI file.
inline std::map<std::string, std::string> Section(const fs::path& file, const std::string& name) {
  std::map<std::string, std::string> out;
  std::ifstream in(file);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      inside = line == "[" + name + "]";
      continue;
    }
    const size_t eq = line.find('=');
    if (inside && eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

// A test card of the sample bank.
struct Card {
  std::string track1, track2, chip, pin, emv;
  std::string Pan() const { return track2.substr(0, track2.find('=')); }
  std::string InsertLine() const {
    std::string line = "card insert 1=" + track1 + "|2=" + track2;
    if (!chip.empty()) line += "|chip=" + chip;
    if (!emv.empty()) line += "|emv=" + (Bank() / emv).string();
    return line;
  }
};

inline Card TestCard(const std::string& name) {
  auto s = Section(Bank() / "cards.ini", name);
  return Card{s["track1"], s["track2"], s["chip"], s["pin"], s["emv"]};
}

// The test key of the PIN pad (test_keys.txt).
inline std::string TestKey(const std::string& name) {
  std::ifstream in(Bank() / "test_keys.txt");
  std::string key, value;
  while (in >> key) {
    if (key[0] == '#') {
      std::getline(in, value);
      continue;
    }
    in >> value;
    if (key == name) return value;
  }
  return std::string();
}

// The bytes of a hex text (a test key).
inline std::vector<unsigned char> HexBytes(const std::string& hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The display program the terminal runs: the stand-in that records the
// presenter commands, or the real one on the browser engine.
enum class DisplayProgram { kStandIn, kVistel };

// The display program on the browser engine in an install tree's Vistel
// folder: started as the terminal starts it, its pages kept from its start,
// the screens it showed and their pictures.
class EngineDisplay {
 public:
  explicit EngineDisplay(fs::path folder) : folder_(std::move(folder)) {
    // The first screen is not in the tree: its wait is short.
    const fs::path ini = folder_ / "screen.ini";
    std::string text = install_tree::ReadAll(ini);
    const size_t at = text.find("WaitLoadInitialScreenTime=10000");
    if (at != std::string::npos) text.replace(at, 31, "WaitLoadInitialScreenTime=500");
    std::ofstream(ini, std::ios::binary) << text;
  }
  ~EngineDisplay() { Stop(); }
  EngineDisplay(const EngineDisplay&) = delete;
  EngineDisplay& operator=(const EngineDisplay&) = delete;

  void Start() {
    pages_ = std::make_unique<screenpics::PageRecorder>(folder_.string());
    std::string line = platform::ToWindowsPath(folder_.string()) + "\\Vistel.exe";
    const std::string folder = platform::ToWindowsPath(folder_.string());
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    ASSERT_TRUE(
        CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &process_));
    ASSERT_TRUE(atm_test::WaitUntil(
        [&] { return Log().find("OnInitExecuteScriptCompleted Success") != std::string::npos; }, 60000))
        << Log();
    // Commands that come before the first screen starts loading are dropped.
    ASSERT_TRUE(atm_test::WaitUntil(
        [&] { return Log().find("LoadInitialScreen and Set Nested Screen Number") != std::string::npos; }, 60000))
        << Log();
  }
  void Stop() {
    if (process_.hProcess) {
      // Closed by its window (the engine with it), killed only when it does not go.
      if (HWND w = FindWindowA(nullptr, "Vistel - Front")) PostMessageA(w, WM_CLOSE, 0, 0);
      if (WaitForSingleObject(process_.hProcess, 20000) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 0);
      WaitForSingleObject(process_.hProcess, 5000);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
      process_ = {};
    }
    if (pages_) pages_->Stop();
  }
  std::string Log() const { return install_tree::ReadAll(folder_ / "debuglog" / "debug.txt"); }
  // The screens it was told to show, in order, with their pages.
  std::vector<screenpics::ShownScreen> ScreensShown() {
    return screenpics::ScreensOfLog(Log(), pages_ ? pages_->Versions() : std::vector<screenpics::PageVersion>());
  }
  // Renders the screens shown into out as NNN-<screen>.png (after Stop()).
  std::vector<std::string> Pictures(const std::vector<screenpics::ShownScreen>& screens, const fs::path& out) {
    return screenpics::RenderScreens(folder_.string(), screens, out.string(), 800, 600);
  }

 private:
  fs::path folder_;
  PROCESS_INFORMATION process_{};
  std::unique_ptr<screenpics::PageRecorder> pages_;
};

class Terminal {
 public:
  explicit Terminal(const std::string& name, DisplayProgram display = DisplayProgram::kStandIn) {
    root_ = fs::path(atm_test::MakeScratchDir(name));
    // The bank's side keeps its records outside the terminal's folders.
    host_ = BankSide() / name;
    fs::remove_all(host_);
    fs::create_directories(host_);
    const std::string bin = fs::path(atm_test::BinPath("Varnel")).parent_path().string();
    const std::string layout = "bash '" + (install_tree::SourceRoot() / "scripts" / "layout").string() + "' '" +
                               root_.string() + "' '" + bin + "' >/dev/null";
    EXPECT_EQ(std::system(layout.c_str()), 0) << layout;
    // The bank's host gives the state table and the FIT: none of the sample's own.
    fs::remove_all(root_ / "VARNEL" / "HLXConfig" / "Localstate");
    fs::remove_all(root_ / "VARNEL" / "HLXConfig" / "fit");
    for (const char* d : {"HLX/Log", "HLX/log/debuglog", "zepnetwork", "VARNEL/Log"})
      fs::create_directories(root_ / d);
    if (display == DisplayProgram::kStandIn) {
      fs::copy_file(atm_test::BinPath("DisplayStandIn"), root_ / "Vistel" / "Vistel",
                    fs::copy_options::overwrite_existing);
    } else {
      engine_ = std::make_unique<EngineDisplay>(root_ / "Vistel");
    }
    const fs::path sim = fs::path(atm_test::RuntimeDir()) / "sim";
    fs::create_directories(sim);
    fs::copy_file(Bank() / "cassettes.ini", sim / "cassettes.ini", fs::copy_options::overwrite_existing);
    fs::copy_file(Bank() / "userdata.xml", root_ / "VARNEL" / "data" / "userdata.xml",
                  fs::copy_options::overwrite_existing);
    // A one-second close state delay, short waits for the host (timer 03) and
    // for the customer's takes of notes (05) and card (09).
    for (const char* timer : {"t02=1", "t03=10", "t05=6", "t09=6"}) Zep("HLXENPARAM", timer);
  }
  ~Terminal() { Stop(); }

  const fs::path& root() const { return root_; }
  static fs::path BankSide() { return fs::path(atm_test::RuntimeDir()) / "bank"; }
  fs::path Decoded() const { return host_ / "decoded.jsonl"; }

  // Adds a key line to a section of Varnel's ZEPConfig.ini.
  void Zep(const std::string& section, const std::string& line) {
    AddKey(root_ / "VARNEL" / "HLXConfig" / "ZEPConfig.ini", section, line);
  }
  // Adds a key line to a section of Varnel's CommonConfig.ini.
  void Common(const std::string& section, const std::string& line) {
    AddKey(root_ / "VARNEL" / "CommonConfig.ini", section, line);
  }
  static void AddKey(const fs::path& ini, const std::string& section, const std::string& line) {
    std::string text = install_tree::ReadAll(ini);
    const size_t at = text.find("[" + section + "]");
    if (at == std::string::npos) {
      text += "[" + section + "]\n" + line + "\n";
    } else {
      const size_t end = text.find('\n', at);
      text.insert(end + 1, line + (text[end - 1] == '\r' ? "\r\n" : "\n"));
    }
    std::ofstream(ini, std::ios::binary) << text;
  }

  // The dispenser's cash information records the control application got
  // (message 3163), each without its 16-byte frame head, in order.
  static std::vector<std::string> CashDispenseRecords() {
    const fs::path folder = fs::path(atm_test::RuntimeDir()) / "ControlApp";
    std::vector<std::string> records;
    std::istringstream lines(atm_test::ReadWhole((folder / "requests.log").string()));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string seq, pipe, code;
      fields >> seq >> pipe >> code;
      if (code != "3163") continue;
      const std::string frame = atm_test::ReadWhole((folder / (seq + ".bin")).string());
      if (frame.size() < 16 + 2624 + 36 || std::string(frame.c_str() + 16) != "CASH_DISPENSE") continue;
      records.push_back(frame.substr(16));
    }
    return records;
  }

  // The cash dispenser's steps that the control application got as cash
  // information records: "<function>/<result>/<note list>[:<notes>] " each.
  static std::string CashInfoSteps() {
    std::string steps;
    for (const std::string& record : CashDispenseRecords()) {
      const auto text = [&record](size_t at) { return std::string(record.c_str() + at); };
      steps += text(128) + "/" + text(1216) + "/" + text(2624);
      int32_t notes = 0;
      std::memcpy(&notes, record.data() + 2624 + 32, sizeof notes);
      if (!text(2624).empty()) steps += ":" + std::to_string(notes);
      steps += " ";
    }
    return steps;
  }

  // The dispenser's result code and first result entry's logical code in the
  // cash information records of one dispense step ("DISPENSE" ...), in order.
  static std::vector<std::pair<int32_t, int32_t>> CashInfoResults(const std::string& operation) {
    constexpr size_t kResultsAt = 94585, kCodeAt = 96761;
    std::vector<std::pair<int32_t, int32_t>> results;
    for (const std::string& record : CashDispenseRecords()) {
      if (record.size() < kCodeAt + 4 || std::string(record.c_str() + 128) != operation) continue;
      int32_t result = 0, logical = 0;
      std::memcpy(&result, record.data() + kCodeAt, sizeof result);
      std::memcpy(&logical, record.data() + kResultsAt, sizeof logical);
      results.emplace_back(result, logical);
    }
    return results;
  }

  // The outside programs, the host, HLX and the display; then Varnel.
  void Start() {
    StartPeers();
    if (::testing::Test::HasFatalFailure()) return;
    StartVarnel();
  }

  // The outside programs, the host, HLX and the display.
  void StartPeers() {
    fs::remove_all(fs::path(atm_test::RuntimeDir()) / "ControlApp");
    pids_.push_back(atm_test::Spawn({(root_ / "outside" / "ControlApp").string(), "--end-with-parent"}, ""));
    ASSERT_TRUE(atm_test::WaitUntil([] { return fs::exists(fs::path(atm_test::RuntimeDir()) / "ControlApp/ready"); },
                                    10000));
    fs::remove_all(fs::path(atm_test::RuntimeDir()) / "Vigilor");
    pids_.push_back(atm_test::Spawn({(root_ / "outside" / "Vigilor").string(), "--end-with-parent"}, ""));
    ASSERT_TRUE(atm_test::WaitUntil([] { return fs::exists(fs::path(atm_test::RuntimeDir()) / "Vigilor/ready"); },
                                    10000));
    const fs::path port = host_ / "host.port";
    hostPid_ = atm_test::Spawn({atm_test::BinPath("testhost"), "--port-file", port.string(), "--record",
                                (host_ / "record.txt").string(), "--netheader", "2", "--script",
                                (Bank() / "host.script").string(), "--decoded", Decoded().string()},
                               "", &hostIn_);
    ASSERT_TRUE(atm_test::WaitUntil([&] { return fs::exists(port); }, 10000));
    std::ofstream(root_ / "HLX" / "NetWork.ini")
        << "[network]\ntcpipmode=0\n[TcpClientSession-0]\nip=127.0.0.1\nport=" << atm_test::ReadWhole(port.string())
        << "netheader=2\nMaskLog=1\n[NetworkPara_client_0]\nReconnInterval=200\n";
    hlxPid_ = atm_test::Spawn({(root_ / "HLX" / "HLX").string()}, (root_ / "HLX").string());
    ASSERT_NE(install_tree::WaitWindow("Protocol Window", 20000), nullptr);
    if (engine_) {
      ASSERT_NO_FATAL_FAILURE(engine_->Start());
      StartVarnel();
      return;
    }
    fs::remove(fs::path(atm_test::RuntimeDir()) / "DisplayStandIn" / "front.ready");
    // Started as the terminal starts a program, so that Varnel knows it for its display.
    std::string line = platform::ToWindowsPath((root_ / "Vistel").string()) + "\\Vistel.exe";
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &display_));
    ASSERT_TRUE(atm_test::WaitUntil(
        [] { return fs::exists(fs::path(atm_test::RuntimeDir()) / "DisplayStandIn" / "front.ready"); }, 10000));
  }

  void StartVarnel() {
    varnel_ = install_tree::Start(root_);
    main_ = install_tree::WaitWindow("ovarnel", 20000);
    ASSERT_NE(main_, nullptr);
  }

  // Varnel ends on the monitor's 999; its exit code.
  int StopVarnel() {
    if (varnel_ <= 0) return 0;
    RecordingWindow monitor("Monitor Stand-in");
    monitor.Send(main_, 999, nullptr, 0);
    int code = install_tree::WaitExit(varnel_, 30000);
    if (code == -1000) {
      kill(varnel_, SIGKILL);
      install_tree::WaitExit(varnel_, 5000);
    }
    varnel_ = -1;
    return code;
  }

  void Stop() {
    StopVarnel();
    if (hlxPid_ > 0) {
      if (HWND hlx = FindWindowA(nullptr, "Protocol Window")) {
        RecordingWindow sender("Terminal Test");
        sender.Send(hlx, 999, nullptr, 0);
      }
      End(hlxPid_, 3000);
    }
    if (hostIn_ >= 0) {
      Host("quit");
      close(hostIn_);
      hostIn_ = -1;
    }
    if (hostPid_ > 0) End(hostPid_, 5000);
    if (engine_) engine_->Stop();
    if (display_.hProcess) {
      TerminateProcess(display_.hProcess, 0);
      WaitForSingleObject(display_.hProcess, 5000);
      CloseHandle(display_.hProcess);
      CloseHandle(display_.hThread);
      display_ = {};
    }
    for (pid_t& p : pids_) End(p, 0);
    pids_.clear();
  }

  void Host(const std::string& command) {
    const std::string line = command + "\n";
    ASSERT_EQ(write(hostIn_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  // The host's decoded record, one object a message.
  std::vector<nlohmann::json> Messages() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(Decoded());
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) out.push_back(nlohmann::json::parse(line, nullptr, false));
    return out;
  }
  // The first host record object from index from on for which match is true.
  template <class Match>
  bool WaitMessage(Match match, nlohmann::json* got, int ms = 30000, size_t from = 0) {
    return atm_test::WaitUntil(
        [&] {
          const auto all = Messages();
          for (size_t i = from; i < all.size(); ++i)
            if (!all[i].is_discarded() && match(all[i])) {
              if (got) *got = all[i];
              return true;
            }
          return false;
        },
        ms);
  }
  // The bank's fast cash withdrawal of 150000 from the PIN state on: PIN,
  // fast cash, the amount, then the transaction request the host received.
  ::testing::AssertionResult FastCashRequest(const std::string& pin, size_t* at, nlohmann::json* request) {
    if (!KeysAt("STATE 001 TYPE B", pin, at)) return ::testing::AssertionFailure() << "no PIN state\n" << Trace();
    if (!KeysAt("STATE 004 TYPE E", "A", at)) return ::testing::AssertionFailure() << "no fast cash\n" << Trace();
    if (!KeysAt("STATE 010 TYPE E", "A", at)) return ::testing::AssertionFailure() << "no amount\n" << Trace();
    if (!WaitMessage([](const nlohmann::json& j) { return j.value("class", "") == "11"; }, request))
      return ::testing::AssertionFailure() << "no request\n" << atm_test::ReadWhole(Decoded().string());
    return ::testing::AssertionSuccess();
  }
  bool WaitNote(const std::string& prefix, int ms = 30000) {
    nlohmann::json got;
    return WaitMessage([&](const nlohmann::json& j) { return j.value("note", "").rfind(prefix, 0) == 0; }, &got, ms);
  }

  std::string Trace() const { return install_tree::ReadLogs(root_ / "VARNEL" / "Log", "TRACE"); }
  std::string Journal() const { return install_tree::ReadLogs(root_ / "VARNEL" / "Log", "EJ"); }
  // Waits until the trace holds text after position from; its position.
  size_t WaitTrace(const std::string& text, size_t from, int ms = 30000) const {
    size_t at = std::string::npos;
    atm_test::WaitUntil([&] { return (at = Trace().find(text, from)) != std::string::npos; }, ms);
    return at;
  }

  size_t WaitJournal(const std::string& text, size_t from = 0, int ms = 30000) const {
    size_t at = std::string::npos;
    atm_test::WaitUntil([&] { return (at = Journal().find(text, from)) != std::string::npos; }, ms);
    return at;
  }

  // The names of the screens the display program was told to show, in order.
  static std::vector<std::string> ScreensShown() {
    std::vector<std::string> names;
    std::ifstream in(fs::path(atm_test::RuntimeDir()) / "DisplayStandIn" / "front.rec", std::ios::binary);
    std::vector<char> record(8202);
    while (in.read(record.data(), static_cast<std::streamsize>(record.size()))) {
      int32_t command = 0;
      memcpy(&command, record.data(), sizeof command);
      if (command != 11) continue;  // show a screen by name
      std::string name;
      for (size_t at = 12; at + 1 < record.size(); at += 2) {
        const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(record[at]) |
                                                    static_cast<unsigned char>(record[at + 1]) << 8);
        if (unit == 0 || unit > 0x7E) break;
        name += static_cast<char>(unit);
      }
      names.push_back(name);
    }
    return names;
  }
  // The simulated dispenser's balance: "loaded", "cassettes", "taken", ...
  static std::map<std::string, int> CashCount() { return Balance("cash"); }
  // The same of the coin dispenser's hoppers.
  static std::map<std::string, int> CoinCount() { return Balance("coin"); }
  static std::map<std::string, int> Balance(const std::string& device) {
    std::map<std::string, int> out;
    std::istringstream words(Sim(device + " count"));
    std::string word;
    while (words >> word)
      if (const size_t eq = word.find('='); eq != std::string::npos) out[word.substr(0, eq)] = atoi(word.c_str() + eq + 1);
    return out;
  }
  std::map<std::string, std::string> SupplyCounters() const {
    return Section(root_ / "VARNEL" / "HLXConfig" / "Device.ini", "SupplyCounters");
  }

  static std::string Sim(const std::string& line) { return sim::ControlEndpoint::Send(line, 20000); }
  // Waits for a state's trace line after *at, then types keys there; false
  // when the state never came or the keys were refused.
  bool KeysAt(const std::string& state, const std::string& keys, size_t* at) const {
    if ((*at = WaitTrace(state, *at)) == std::string::npos) return false;
    return Sim("keys " + keys) == "OK";
  }
  // Repeats a control line until it answers OK.
  static bool SimUntilOk(const std::string& line, int ms = 30000) {
    return atm_test::WaitUntil([&] { return Sim(line) == "OK"; }, ms);
  }

  // Power-up with the bank's download (or another list), then a restart that takes it, then in service.
  void PowerUpWithTheBanksConfiguration(const fs::path& download = Bank() / "download.txt") {
    Start();
    ASSERT_NE(WaitJournal("LINE UP"), std::string::npos) << Journal();
    Host("download " + download.string());
    ASSERT_TRUE(WaitNote("download done")) << atm_test::ReadWhole(Decoded().string());
    ASSERT_EQ(StopVarnel(), 0);
    traceStart_ = Trace().size();
    const size_t journal = Journal().size();
    StartVarnel();
    ASSERT_NE(WaitJournal("ENTER OUTOFSERVICE MODE", journal), std::string::npos) << Journal();
    GoInService();
  }
  // Power-up of a terminal the host configured before (the bank's state
  // table and FIT in place), then in service.
  void PowerUpConfigured() {
    const fs::path hlx = root_ / "VARNEL" / "HLXConfig";
    fs::create_directories(hlx);
    fs::copy(Bank() / "state", hlx / "state", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy(Bank() / "fit", hlx / "fit", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    Start();
    ASSERT_NE(WaitJournal("ENTER OUTOFSERVICE MODE"), std::string::npos) << Journal();
    GoInService();
  }
  void GoInService() {
    Host("send 1<FS>000<FS><FS>1");
    ASSERT_NE(WaitTrace("INSERVICE: ZERO STATE 000.", traceStart_), std::string::npos) << Trace();
    ASSERT_EQ(Sim("pinkey W01 " + TestKey("W01")), "OK");
  }
  size_t traceStart_ = 0;

  // The real display program: its log, the screens it was told to show, in
  // order, and their pictures.
  fs::path Display() const { return root_ / "Vistel"; }
  std::string DisplayLog() const { return engine_ ? engine_->Log() : std::string(); }
  std::vector<screenpics::ShownScreen> VistelScreensShown() {
    return engine_ ? engine_->ScreensShown() : std::vector<screenpics::ShownScreen>();
  }
  // Renders the screens shown into out as NNN-<screen>.png (after Stop()).
  std::vector<std::string> ScreenPictures(const std::vector<screenpics::ShownScreen>& screens, const fs::path& out) {
    return engine_ ? engine_->Pictures(screens, out) : std::vector<std::string>();
  }

 private:
  static void End(pid_t& pid, int ms) {
    if (pid <= 0) return;
    if (install_tree::WaitExit(pid, ms) == -1000) {
      kill(pid, SIGTERM);
      if (install_tree::WaitExit(pid, 3000) == -1000) {
        kill(pid, SIGKILL);
        install_tree::WaitExit(pid, 3000);
      }
    }
    pid = -1;
  }
  fs::path root_, host_;
  pid_t varnel_ = -1, hlxPid_ = -1, hostPid_ = -1;
  PROCESS_INFORMATION display_{};
  std::unique_ptr<EngineDisplay> engine_;
  std::vector<pid_t> pids_;
  int hostIn_ = -1;
  HWND main_ = nullptr;
};

}  // namespace terminal

namespace terminal {

// The screens of a road among those the display program showed, in order,
// each with a page holding its text; onRoad gets their places in shown.
inline void ExpectScreensOnRoad(const std::vector<screenpics::ShownScreen>& shown,
                                const std::vector<std::pair<std::string, std::string>>& road, const std::string& log,
                                std::vector<size_t>* onRoad) {
  std::string names;
  for (const auto& s : shown) names += s.name + (s.page.empty() ? "(no page) " : " ");
  size_t next = 0;
  for (const auto& [name, text] : road) {
    auto it = std::find_if(shown.begin() + static_cast<long>(next), shown.end(),
                           [&](const screenpics::ShownScreen& s) { return s.name == name; });
    ASSERT_NE(it, shown.end()) << name << " after the screens before it: " << names << "\n" << log;
    next = static_cast<size_t>(it - shown.begin()) + 1;
    onRoad->push_back(next - 1);
    EXPECT_NE(it->page.find(text), std::string::npos) << name << ": " << it->page;
  }
}

// One picture a screen of the road in artefacts: NNN-<screen>.png of 800 x
// 600, not blank, each its own but for the same screen again; and the
// contact sheet of all the pictures, four a row, a quarter of their size.
inline void ExpectPicturesOfRoad(const std::vector<screenpics::ShownScreen>& shown, const std::vector<size_t>& onRoad,
                                 const std::vector<std::string>& pngs, const fs::path& artefacts) {
  ASSERT_EQ(pngs.size(), shown.size());
  std::vector<screenpics::Picture> pictures;
  for (size_t i : onRoad) {
    ASSERT_FALSE(pngs[i].empty()) << shown[i].name;
    char prefix[32];
    snprintf(prefix, sizeof prefix, "%03zu-", i + 1);
    EXPECT_EQ(fs::path(pngs[i]).filename(), std::string(prefix) + shown[i].name + ".png");
    EXPECT_EQ(fs::path(pngs[i]).parent_path(), artefacts);
    screenpics::Picture p = screenpics::ReadPng(pngs[i]);
    ASSERT_EQ(p.width, 800u) << pngs[i];
    ASSERT_EQ(p.height, 600u) << pngs[i];
    EXPECT_GT(screenpics::GreyVariance(p), 20.0) << pngs[i] << " is blank";
    pictures.push_back(std::move(p));
  }
  for (size_t a = 0; a + 1 < pictures.size(); ++a) {
    if (shown[onRoad[a]].name != shown[onRoad[a + 1]].name) {
      EXPECT_NE(pictures[a].pixels, pictures[a + 1].pixels) << pngs[onRoad[a]] << " and " << pngs[onRoad[a + 1]];
    }
  }
  // The same screen at both ends: the same picture (but for font smoothing).
  if (pictures.size() > 1 && shown[onRoad.front()].name == shown[onRoad.back()].name) {
    size_t off = 0;
    for (size_t i = 0; i < pictures.front().pixels.size(); ++i)
      off += std::abs(pictures.front().pixels[i] - pictures.back().pixels[i]) > 64;
    EXPECT_LT(off * 100, pictures.front().pixels.size()) << off << " bytes differ";
  }
  const std::string sheet = (artefacts / "contact-sheet.png").string();
  ASSERT_TRUE(screenpics::ContactSheet(pngs, sheet, 4, 4));
  size_t count = 0;
  for (const std::string& p : pngs) count += !p.empty();
  const screenpics::Picture s = screenpics::ReadPng(sheet);
  const unsigned rows = static_cast<unsigned>((count + 3) / 4);
  EXPECT_EQ(s.width, 4u * (200 + 8) + 8);
  EXPECT_EQ(s.height, rows * (150 + 8) + 8);
  EXPECT_GT(screenpics::GreyVariance(s), 20.0);
}

// The files under folders (but not under skip) that hold one of the secrets,
// each as "<path>: <secret's name>".
inline std::vector<std::string> FilesHolding(const std::vector<fs::path>& folders, const fs::path& skip,
                                             const std::map<std::string, std::string>& secrets) {
  std::vector<std::string> found;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path p = it->path();
      if (p.string().rfind(skip.string(), 0) == 0 || !it->is_regular_file(ec)) continue;
      std::ifstream in(p, std::ios::binary);
      std::string bytes(static_cast<size_t>(it->file_size(ec)), '\0');
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<size_t>(in.gcount()));
      if (bytes.compare(0, 4, "\x7F" "ELF") == 0) continue;  // a program of the tree
      for (const auto& [name, value] : secrets)
        if (!value.empty() && bytes.find(value) != std::string::npos) found.push_back(p.string() + ": " + name);
    }
  }
  return found;
}

}  // namespace terminal
