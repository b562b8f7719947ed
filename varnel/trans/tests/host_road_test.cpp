// The road of a transaction through the real host link program: the 'I'
// state's request goes to HLX, the test host records the message HLX made
// of it and answers; HLX's reply record comes back through the main
// window's intake and the interpreter runs it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/OATMDlg.h"
#include "process_support.h"
#include "app/tests/install_tree.h"
#include "trans_fixture.h"

using namespace transtest;

namespace {

// Message codes the test sends to the host link window: the application directory, going offline,
// and the exit request used in TearDown.
constexpr int kTermAppDir = 6;
constexpr int kTermOffline = 2;
constexpr int kTermExit = 999;

using atm_test::Spawn;
using atm_test::WaitUntil;
void Copy(const std::string& from, const std::string& to) { atm_test::CopyProgram(from, to); }

// Varnel's main window as the host link program sees it: "ovarnel", whose
// host messages go through the main window's own intake.
std::atomic<int> g_hostMessages{0};
// Stands in for the main window: each WM_COPYDATA goes to one static OATMDlg's host-message
// intake, built on the first message and kept for the rest of the process.
LRESULT CALLBACK MainProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    static OATMDlg dialog;
    dialog.vOnHostMessage(reinterpret_cast<COPYDATASTRUCT*>(lParam));
    ++g_hostMessages;
    return TRUE;
  }
  return DefWindowProcA(h, msg, wParam, lParam);
}

class HostRoad : public TransTest {
 protected:
  // Skips when HLX, testhost or ControlApp is missing, builds a scratch install tree with HLX's
  // files, and starts ControlApp and then the test host before writing HLX's network settings.
  void SetUp() override {
    TransTest::SetUp();
    for (const char* program : {"HLX", "testhost", "outside/ControlApp"})
      if (access(atm_test::BinPath(program).c_str(), X_OK) != 0) GTEST_SKIP() << program << " not built";
    root_ = atm_test::MakeScratchDir("road");
    for (const char* d : {"/HLX", "/HLX/Log", "/HLX/log", "/HLX/log/debuglog", "/VARNEL", "/VARNEL/Log",
                          "/VARNEL/hlxconfig", "/zepnetwork", "/Vistel"})
      mkdir((root_ + d).c_str(), 0700);
    Copy(atm_test::BinPath("HLX"), root_ + "/HLX/HLX");
    Copy(atm_test::BinPath("libSockline.so"), root_ + "/HLX/libSockline.so");
    std::ofstream(root_ + "/HLX/hlx.ini") << "[CONNECTION]\nConnectionMode=0\n[netheader]\ntype=2\n";
    std::ofstream(root_ + "/VARNEL/hlxconfig/zepconfig.ini") << "[ReconnectInterval]\ntime=0\n";
    std::ofstream(root_ + "/VARNEL/CommonConfig.ini") << "[LOG]\nLogEncrypt=0\n";
    // ControlApp's runtime state is removed before the spawn so that the ready file polled next
    // can only come from this run.
    std::filesystem::remove_all(atm_test::RuntimeDir() + "/ControlApp");
    std::filesystem::remove(atm_test::RuntimeDir() + "/ControlApp.ini");
    controlPid_ = Spawn({atm_test::BinPath("outside/ControlApp"), "--end-with-parent"}, "");
    ASSERT_TRUE(
        WaitUntil([] { return access((atm_test::RuntimeDir() + "/ControlApp/ready").c_str(), F_OK) == 0; }, 5000));
    record_ = root_ + "/host.log";
    const std::string portFile = root_ + "/host.port";
    hostPid_ = Spawn({atm_test::BinPath("testhost"), "--port-file", portFile, "--record", record_, "--netheader", "2"},
                     "", &hostIn_);
    // NetWork.ini needs the port the host picked, so it is written only once the host has produced
    // its port file.
    ASSERT_TRUE(WaitUntil([&] { return access(portFile.c_str(), F_OK) == 0; }, 5000));
    std::ofstream(root_ + "/HLX/NetWork.ini") << "[network]\ntcpipmode=0\n[TcpClientSession-0]\nip=127.0.0.1\nport="
                                             << ReadFile(portFile)
                                             << "netheader=2\n[NetworkPara_client_0]\nReconnInterval=200\n";
    main_ = std::make_unique<LoopWindow>("RoadMainWindow", "ovarnel", MainProc);
    // The main window must exist and be published in g_hMainWnd before HLX starts, because HLX's
    // reply records arrive through it.
    g_hMainWnd = main_->hwnd_;
  }
  // HLX is asked to exit with kTermExit; if WaitExit reports -1000 after 5 s it is killed and
  // reaped. The host gets "quit" before its stdin closes, and g_hMainWnd is cleared before its
  // window is destroyed.
  void TearDown() override {
    if (hlxPid_ > 0) {
      COPYDATASTRUCT cds{kTermExit, 0, nullptr};
      g_oGeneric.iSendIPCMsg(HOST_LINK_WINDOW, &cds);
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
    g_hMainWnd = nullptr;
    main_.reset();
    TransTest::TearDown();
  }
  // Sends one command line to the test host's stdin; a short write fails the test, and the ASSERT
  // returns only from this helper.
  void Host(const std::string& command) {
    const std::string line = command + "\n";
    ASSERT_EQ(write(hostIn_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  // Polls the host's record file until the line appears or ms milliseconds pass.
  bool HostGot(const std::string& line, int ms = 5000) {
    return WaitUntil([&] { return ReadFile(record_).find(line) != std::string::npos; }, ms);
  }
  // An empty payload is sent as a null pointer with size 0; any send result but 0 fails the test.
  void ToHlx(int code, const std::string& data = "") {
    COPYDATASTRUCT cds{static_cast<ULONG_PTR>(code), static_cast<DWORD>(data.size()),
                       data.empty() ? nullptr : const_cast<char*>(data.data())};
    ASSERT_EQ(g_oGeneric.iSendIPCMsg(HOST_LINK_WINDOW, &cds), 0);
  }
  std::string root_, record_;
  pid_t controlPid_ = -1, hostPid_ = -1, hlxPid_ = -1;
  int hostIn_ = -1;
  std::unique_ptr<LoopWindow> main_;
};

tStateRecord WithdrawalRequest() {
  tStateRecord s{};
  s.type = 'I';
  const int v[8] = {10, 20, 1, 0, 1, 1, 1, 0};  // track 2, op code, amount, PIN
  memcpy(s.value, v, sizeof v);
  s.fieldCount = 8;
  return s;
}

}  // namespace

TEST_F(HostRoad, WithdrawalRequestReachesTheHostAndItsReplyRuns) {
  // HLX has its window only after start-up, so nothing is sent until WaitWindow finds it within 10
  // s.
  hlxPid_ = Spawn({root_ + "/HLX/HLX"}, root_ + "/HLX");
  ASSERT_NE(install_tree::WaitWindow(HOST_LINK_WINDOW, 10000), nullptr);
  // The path goes in Windows form, and the trailing NUL is counted in the payload size.
  ToHlx(kTermAppDir, platform::ToWindowsPath(root_ + "/VARNEL") + std::string(1, '\0'));
  // The host answers the request: next state 123, serial 0042, function '1',
  // co-ordination number 4, and a journal print group.
  std::ofstream(root_ + "/reply.txt") << "4<FS>000<FS><FS>123<FS><FS>00421<FS>401WITHDRAWAL 120.00 TAKEN\n";
  // The host answers with this file the messages whose recorded text starts with 11, as the
  // withdrawal request below does.
  Host("replyfile 11 " + root_ + "/reply.txt");
  ToHlx(kTermOffline);
  // HLX comes online through the offline code, and the line-up has to reach the intake before
  // in-service is sent.
  ASSERT_TRUE(WaitUntil([] { return iTakeHostMsg() == CNTR_LINEUP; }, 10000)) << "line up through the intake";
  ToHlx(TERM_INSERVICE);

  Buffers().vSetBufferStr(89, "4761739001010010=25122011143878089");
  Buffers().vSetBufferStr(8892, "AB  C   ");
  Buffers().vSetBufferStr(65, "000000012000");
  Buffers().vSetBufferStr(64, "5F3A9C0D");
  Buffers().vSetMCON('3');
  Table({{'1', "f", 1}});
  g_oConfiguration.m_aiHostTimer[3] = 20;
  // The request state yields 10 only after HLX's reply has come back through MainProc and been
  // run.
  EXPECT_EQ(OInService::GetInstance().iRunTransRequestState(WithdrawalRequest()), 10);

  EXPECT_TRUE(HostGot("11<FS>000<FS><FS>")) << ReadFile(record_);
  const std::string got = ReadFile(record_);
  EXPECT_NE(got.find("<FS>4761739001010010=25122011143878089<FS><FS>AB  C   <FS>000000012000<FS>5F3A9C0D<FS><FS>"),
            std::string::npos)
      << got;
  // The journal must show the reply's print group, the serial 0042 from "00421", and next state
  // 123.
  EXPECT_EQ(Count(Journal(), "WITHDRAWAL 120.00 TAKEN"), 1u) << "journal print of the reply";
  EXPECT_NE(Journal().find("TRANSACTION SERIAL NUMBER:0042"), std::string::npos);
  EXPECT_EQ(OProcFunction::GetInstance().m_tReplyInfo.iNextState, 123);
}
