// Host downloads through the real host link program and the test host, then
// Varnel's own reload of what the host link program wrote: states, FIT
// entries, parameters and timers, the configuration ID, screens and the
// XML store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/AppGlobals.h"
#include "app/tests/install_tree.h"
#include "base/OConfiguration.h"
#include "base/tests/config_fixture.h"
#include "emv/OEmvCfg.h"
#include "generic/tests/recording_window.h"
#include "process_support.h"
#include "screen/CConvertXMLVoice.h"
#include "screen/OScreen.h"
#include "states/CStateManager.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using atm_test::Spawn;
using atm_test::WaitUntil;
using cfgtest::ReadFile;
using cfgtest::WriteFile;

// Codes of the messages sent to the host link window through ToHlx. kLineUp is the code the
// recording window waits for in SetUp.
constexpr int kTermOffline = 2, kTermAppDir = 6, kTermExit = 999;
constexpr int kLineUp = 3;

#ifndef HLX_TESTHOST_FIXTURES
// Fixture folder of the test host: under the source tree unless the build defines
// HLX_TESTHOST_FIXTURES.
std::string Fixtures() { return (install_tree::SourceRoot() / "tools" / "testhost" / "fixtures").string(); }
#else
std::string Fixtures() { return HLX_TESTHOST_FIXTURES; }
#endif

// Turns forward slashes into backslashes, so /tmp/r/VARNEL becomes \tmp\r\VARNEL, for paths handed
// to code that expects Windows paths.
std::string WinPath(const fs::path& p) {
  std::string s = p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// Counts non-overlapping occurrences by stepping past each match, so "aaaa" holds "aa" twice.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class DownloadReload : public ::testing::Test {
 protected:
  // Builds an install tree with the host link program, then starts the control application, the
  // test host and the host link program, in that order. It waits until the host link reports the
  // line up, and skips when any program is not built.
  void SetUp() override {
    for (const char* program : {"HLX", "testhost", "outside/ControlApp"})
      if (access(atm_test::BinPath(program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " not built";
    cfgtest::EnsureStore();
    root_ = cfgtest::MakeTree("reload");
    for (const char* d : {"HLX/Log", "HLX/log/debuglog", "VARNEL/Log", "Vistel/script/000", "Vistel/reserved/HLX"})
      fs::create_directories(root_ / d);
    WriteFile(root_ / "VARNEL" / "HLXConfig" / "ZEPConfig.ini", "[ReconnectInterval]\ntime=0\n");
    WriteFile(root_ / "VARNEL" / "CommonConfig.ini", "[LOG]\nLogEncrypt=0\n");
    atm_test::CopyProgram(atm_test::BinPath("HLX"), (root_ / "HLX" / "HLX").string());
    atm_test::CopyProgram(atm_test::BinPath("libSockline.so"), (root_ / "HLX" / "libSockline.so").string());
    WriteFile(root_ / "HLX" / "hlx.ini", "[CONNECTION]\nConnectionMode=0\n[netheader]\ntype=2\n");
    // The control application reviews each message of the host link.
    fs::remove_all(atm_test::RuntimeDir() + "/ControlApp");
    fs::remove(atm_test::RuntimeDir() + "/ControlApp.ini");
    controlPid_ = Spawn({atm_test::BinPath("outside/ControlApp"), "--end-with-parent"}, "");
    ASSERT_TRUE(
        WaitUntil([] { return access((atm_test::RuntimeDir() + "/ControlApp/ready").c_str(), F_OK) == 0; }, 5000));
    record_ = (root_ / "host.log").string();
    const std::string portFile = (root_ / "host.port").string();
    hostPid_ = Spawn({atm_test::BinPath("testhost"), "--port-file", portFile, "--record", record_, "--netheader", "2"},
                     "", &hostIn_);
    // The test host writes its port file once it is listening. NetWork.ini is then built to point
    // the host link at that port.
    ASSERT_TRUE(WaitUntil([&] { return access(portFile.c_str(), F_OK) == 0; }, 5000));
    WriteFile(root_ / "HLX" / "NetWork.ini", "[network]\ntcpipmode=0\n[TcpClientSession-0]\nip=127.0.0.1\nport=" +
                                                 ReadFile(portFile) +
                                                 "netheader=2\n[NetworkPara_client_0]\nReconnInterval=200\n");
    // The window named ovarnel must exist before the host link starts, since SetUp waits for the
    // line-up message sent to it.
    varnel_ = std::make_unique<RecordingWindow>("ovarnel");
    hlxPid_ = Spawn({(root_ / "HLX" / "HLX").string()}, (root_ / "HLX").string());
    ASSERT_TRUE(WaitUntil([] { return FindWindowA(nullptr, "Protocol Window") != nullptr; }, 10000));
    // The application folder is sent with a trailing NUL byte.
    ToHlx(kTermAppDir, WinPath(root_ / "VARNEL") + std::string(1, '\0'));
    ToHlx(kTermOffline);
    ASSERT_TRUE(WaitUntil(
        [] {
          for (const RecordingWindow::Got& got : RecordingWindow::Received())
            if (got.code == kLineUp) return true;
          return false;
        },
        10000));
  }
  void TearDown() override {
    // Asks the host link to exit and kills it when WaitExit gives -1000 after 5000 ms. Then it
    // quits and reaps the test host and stops the control application.
    if (hlxPid_ > 0) {
      ToHlx(kTermExit);
      if (install_tree::WaitExit(hlxPid_, 5000) == -1000) {
        kill(hlxPid_, SIGKILL);
        waitpid(hlxPid_, nullptr, 0);
      }
    }
    if (hostIn_ >= 0) {
      Host("quit");
      close(hostIn_);
    }
    if (hostPid_ > 0) waitpid(hostPid_, nullptr, 0);
    if (controlPid_ > 0) {
      kill(controlPid_, SIGTERM);
      waitpid(controlPid_, nullptr, 0);
    }
    varnel_.reset();
  }
  // Writes one command line to the test host's standard input; a short write fails the test.
  void Host(const std::string& command) {
    const std::string line = command + "\n";
    ASSERT_EQ(write(hostIn_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  void ToHlx(int code, const std::string& data = "") {
    HWND hlx = FindWindowA(nullptr, "Protocol Window");
    ASSERT_NE(hlx, nullptr);
    // Empty data is sent as a null pointer with size 0.
    ASSERT_TRUE(varnel_->Send(hlx, code, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size())));
  }
  // Sends a fixture and waits for the n-th answer of that text.
  bool Load(const char* fixture, const std::string& answer, size_t n) {
    // Answers are counted in the host's record file, so n is cumulative over the test: the k-th
    // load waits for k ready answers.
    Host("sendfile " + Fixtures() + "/" + fixture);
    return WaitUntil([&] { return Count(ReadFile(record_), answer + "\n") >= n; }, 5000);
  }
  // Varnel's configuration of the tree, loaded as at start.
  std::unique_ptr<OConfiguration> Varnel() {
    // Loads the tree's configuration as at start: run folder, then config paths, then the load.
    // This object is separate from g_oConfiguration.
    auto cfg = std::make_unique<OConfiguration>();
    cfg->vSetRunFolder((root_ / "VARNEL").string().c_str());
    cfg->vSetConfigPaths();
    cfg->iLoadConfig();
    return cfg;
  }

  fs::path root_;
  std::string record_;
  pid_t hostPid_ = -1, hlxPid_ = -1, controlPid_ = -1;
  int hostIn_ = -1;
  std::unique_ptr<RecordingWindow> varnel_;
};

const std::string kReady = "22<FS>000<FS><FS>9";

TEST_F(DownloadReload, EachDownloadClassIsWhatVarnelsReloadReads) {
  // Each download class is loaded in turn, and each must bring one more ready answer before the
  // next is sent.
  size_t readies = 0;
  for (const char* load : {"state_load.txt", "fit_load.txt", "param_load.txt", "enparam_load.txt", "config_id.txt",
                           "screen_load.txt", "xml_load.txt", "emv_aids.txt", "emv_currency.txt", "emv_language.txt",
                           "emv_terminal.txt"}) {
    SCOPED_TRACE(load);
    ASSERT_TRUE(Load(load, kReady, ++readies)) << ReadFile(record_);
  }
  std::unique_ptr<OConfiguration> cfg = Varnel();
  // The state tables are cleared first, so the states checked below come from this reload.
  CStateManager::GetInstance().iClearStateTables();
  ASSERT_EQ(0, cfg->iReloadHostConfig());
  // State table: the states the host sent, by number and type.
  tStateRecord state{};
  ASSERT_TRUE(CStateManager::GetInstance().bGetStateRecord(0, &state));
  EXPECT_EQ(state.type, 'A');
  EXPECT_EQ(state.value[0], 1);
  ASSERT_TRUE(CStateManager::GetInstance().bGetStateRecord(123, &state));
  EXPECT_EQ(state.type, 'K');
  // FIT: entries 007 and 009 of the load.
  EXPECT_EQ(cfg->m_aFit[9].iFirst, 123);
  // Parameters, timers and the configuration ID.
  EXPECT_EQ(cfg->m_aiHostOption[1], 9);
  EXPECT_EQ(cfg->m_aiHostTimer[3], 24);
  EXPECT_EQ(cfg->m_aiHostTimer[5], 45);
  EXPECT_STREQ(cfg->m_szConfigId, "0123");
  // Screens: the display's screen data by number.
  snprintf(g_szInstallRoot, sizeof(g_szInstallRoot), "%s", WinPath(root_).c_str());
  std::vector<char> screen(64 * 1024, 0);
  ASSERT_EQ(0, OScreen::GetInstance().iGetScreenData(12, screen.data()));
  EXPECT_STREQ(screen.data(), "WELCOME");
  // The XML store is taken into the voice configuration, the host's file kept as its backup.
  CConvertXMLVoice().ConvertConfigXmlFile(WinPath(root_).c_str());
  EXPECT_TRUE(fs::exists(root_ / "Vistel" / "reserved" / "HLX" / "HLXXML0_Backup.xml"));

  // EMV tables: the texts the kernel owner gives the kernel.
  {
    // OEmvCfg is used with the global configuration's run folder pointed at the tree, and the
    // folder is restored afterwards. The checks are EXPECTs, so the restore always runs.
    const std::string saved = g_oConfiguration.strRunFolder();
    g_oConfiguration.vSetRunFolder((root_ / "VARNEL").string().c_str());
    OEmvCfg emv;
    std::string text;
    emv.iGetAppIdList(&text);
    EXPECT_EQ(text, "A0000000031010=");
    emv.iGetTermData(&text);
    EXPECT_EQ(text, "7703123456");
    emv.iGetCurrData(&text, "5F2A");
    EXPECT_EQ(text, "77095F2A0209785F360102");
    emv.iGetLangList(&text);
    EXPECT_EQ(text.substr(0, 2), "en");
    g_oConfiguration.vSetRunFolder(saved.c_str());
  }

  // A second state load replaces what the next reload reads; a malformed FIT load leaves the files.
  Host("send 3<FS>000<FS><FS>12<FS>123J001002");
  ASSERT_TRUE(WaitUntil([&] { return Count(ReadFile(record_), kReady + "\n") > readies; }, 5000));
  Host("send 3<FS>000<FS><FS>15<FS>../123");
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(record_).find("22<FS>000<FS><FS>C<FS>") != std::string::npos; }, 5000));
  // After the reload, state 123 has the new type, FIT entry 9 is unchanged, and no file named 123
  // has appeared in the VARNEL folder.
  ASSERT_EQ(0, cfg->iReloadHostConfig());
  ASSERT_TRUE(CStateManager::GetInstance().bGetStateRecord(123, &state));
  EXPECT_EQ(state.type, 'J');
  EXPECT_EQ(cfg->m_aFit[9].iFirst, 123);
  EXPECT_FALSE(fs::exists(root_ / "VARNEL" / "123"));
}

}  // namespace
