// The HLX program against the test host and a stand-in Varnel window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HLXDefs.h"
#include "TermToCntr.h"
#include "hlx_fixture.h"
#include "process_support.h"
#include "test_support.h"

using namespace hlx_test;

namespace {

using atm_test::Spawn;
using atm_test::WaitUntil;
void Copy(const std::string& from, const std::string& to) { atm_test::CopyProgram(from, to); }

class HlxProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    root = atm_test::MakeScratchDir("tree");
    for (const char* d : {"/HLX", "/HLX/Log", "/HLX/log", "/HLX/log/debuglog", "/VARNEL", "/VARNEL/Log",
                          "/VARNEL/hlxconfig", "/zepnetwork", "/Vistel"})
      mkdir((root + d).c_str(), 0700);
    Copy(atm_test::BinPath("HLX"), root + "/HLX/HLX");
    Copy(atm_test::BinPath("libSockline.so"), root + "/HLX/libSockline.so");
    WriteFile(root + "/HLX/hlx.ini", "[CONNECTION]\nConnectionMode=0\n[netheader]\ntype=2\n[TermCfg]\nHoldMSG=1\n");
    WriteFile(root + "/VARNEL/hlxconfig/zepconfig.ini", "[ReconnectInterval]\ntime=0\n");
    WriteFile(root + "/VARNEL/CommonConfig.ini", "[LOG]\nLogEncrypt=0\n[CUSTOMIZE]\nStripTerminatingCharacter=1\n");
    // The control application stand-in approves every review unchanged unless
    // its INI (read at each request) says otherwise.
    std::string control = atm_test::BinPath("outside/ControlApp");
    ASSERT_EQ(access(control.c_str(), X_OK), 0) << control;
    // Its records and answers start afresh with each test, in one test process too.
    std::filesystem::remove_all(atm_test::RuntimeDir() + "/ControlApp");
    std::filesystem::remove(atm_test::RuntimeDir() + "/ControlApp.ini");
    controlPid = Spawn({control, "--end-with-parent"}, "");
    ASSERT_TRUE(
        WaitUntil([] { return access((atm_test::RuntimeDir() + "/ControlApp/ready").c_str(), F_OK) == 0; }, 5000));
    record = root + "/host.log";
    std::string portFile = root + "/host.port";
    hostPid = Spawn({atm_test::BinPath("testhost"), "--port-file", portFile, "--record", record, "--netheader", "2"},
                    "", &hostIn);
    ASSERT_TRUE(WaitUntil([&] { return access(portFile.c_str(), F_OK) == 0; }, 5000));
    std::string port = ReadFile(portFile);
    WriteFile(root + "/HLX/NetWork.ini", "[network]\ntcpipmode=0\n[TcpClientSession-0]\nip=127.0.0.1\nport=" + port +
                                             "netheader=2\n[NetworkPara_client_0]\nReconnInterval=200\n");
  }
  void TearDown() override {
    if (hlxPid > 0) {
      kill(hlxPid, SIGKILL);
      waitpid(hlxPid, nullptr, 0);
    }
    if (hostIn >= 0) {
      Host("quit");
      close(hostIn);
    }
    if (hostPid > 0) waitpid(hostPid, nullptr, 0);
    if (controlPid > 0) {
      kill(controlPid, SIGTERM);
      waitpid(controlPid, nullptr, 0);
    }
  }
  void Host(const std::string& command) {
    std::string line = command + "\n";
    ASSERT_EQ(write(hostIn, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  // Waits for a line of the host's record (escaped as the test host writes it).
  bool HostGot(const std::string& line, int ms = 5000) {
    return WaitUntil([&] { return ReadFile(record).find(line + "\n") != std::string::npos; }, ms);
  }
  bool VarnelGot(int code, size_t* size = nullptr, int ms = 20000) {
    return WaitUntil(
        [&] {
          for (const CopyData& d : varnel.Messages())
            if (d.code == code) {
              if (size) *size = d.data.size();
              return true;
            }
          return false;
        },
        ms);
  }
  void ToHlx(int code, const std::string& record = std::string()) {
    varnel.SendFromVarnel(FindWindowA(nullptr, "Protocol Window"), code, record.empty() ? nullptr : record.data(),
                          static_cast<int>(record.size()));
  }
  // How the control application answers HLX's reviews of host messages (3301).
  void ControlAppAnswers(const std::string& section) {
    WriteFile(atm_test::RuntimeDir() + "/ControlApp.ini", section);
  }
  // The frames HLX sent the control application on its pipe, by request line
  // ("<seq> <pipe> <code> <data length> <frame length>").
  std::vector<std::string> ControlAppFrames(int code) {
    std::vector<std::string> frames;
    std::string folder = atm_test::RuntimeDir() + "/ControlApp/";
    std::istringstream log(ReadFile(folder + "requests.log"));
    std::string seq, pipe;
    int got = 0;
    long dataLength = 0, frameLength = 0;
    while (log >> seq >> pipe >> got >> dataLength >> frameLength)
      if (pipe == "IPC_PIPE_NAME_KIB_APP_FOR_HLX" && got == code) frames.push_back(ReadFile(folder + seq + ".bin"));
    return frames;
  }
  static std::string Frame(int code, const std::string& text) {
    char head[32];
    snprintf(head, sizeof(head), "%08d%08d", code, static_cast<int>(text.size()));
    return head + text;
  }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // The network library's log files in the program folder.
  std::string NetworkLog() {
    std::string text;
    for (const auto& e : std::filesystem::directory_iterator(root + "/HLX/Log"))
      if (e.path().filename().string().rfind("Sockline", 0) == 0) text += ReadFile(e.path().string());
    return text;
  }
  std::vector<int> VarnelCodes() {
    std::vector<int> codes;
    for (const CopyData& d : varnel.Messages()) codes.push_back(d.code);
    return codes;
  }
  std::string Today(const char* format, bool fullYear) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    char name[64];
    snprintf(name, sizeof(name), format, fullYear ? st.wYear : st.wYear - 2000, st.wMonth, st.wDay);
    return name;
  }

  std::string root, record;
  pid_t hostPid = -1, hlxPid = -1, controlPid = -1;
  int hostIn = -1;
  VarnelWindow varnel;
};

TEST_F(HlxProgram, ConnectsWhenOfflineTakesHostMessagesAndReportsTheLine) {
  hlxPid = Spawn({root + "/HLX/HLX"}, root + "/HLX");
  ASSERT_TRUE(WaitUntil([] { return FindWindowA(nullptr, "Protocol Window") != nullptr; }, 10000));
  // No connection before Varnel reports the terminal off-line: the same report
  // from another window is not taken.
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "NotVarnel";
  RegisterClassA(&wc);
  HWND intruder = CreateWindowExA(0, "NotVarnel", "intruder", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  COPYDATASTRUCT offline{TERM_OFFLINE, 0, nullptr};
  DWORD_PTR result = 0;
  SendMessageTimeoutA(FindWindowA(nullptr, "Protocol Window"), WM_COPYDATA, reinterpret_cast<WPARAM>(intruder),
                      reinterpret_cast<LPARAM>(&offline), SMTO_BLOCK, 5000, &result);
  DestroyWindow(intruder);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ReadFile(record), "");
  std::string folder = WinPath(root + "/VARNEL");
  ToHlx(TERM_APPDIR, folder + std::string(1, '\0'));
  // The host answers the power-up message with a scripted command.
  Host("reply 12<FS>000<FS><FS>B 1<FS>000<FS><FS>r3");
  ToHlx(TERM_OFFLINE);
  ASSERT_TRUE(VarnelGot(CNTR_LINEUP, nullptr, 10000));
  EXPECT_TRUE(HostGot("12<FS>000<FS><FS>B0000"));
  EXPECT_TRUE(VarnelGot(CNTR_KIB_NOTECONFIGCHECK));

  // State table and FIT downloads from the fixture files become one file per
  // entry, each answered with ready.
  Host(std::string("sendfile ") + HLX_TESTHOST_FIXTURES + "/state_load.txt");
  EXPECT_TRUE(HostGot("22<FS>000<FS><FS>9"));
  EXPECT_EQ(ReadFile(root + "/VARNEL/hlxconfig/state/000.txt"), "A001002003004005006007008");
  EXPECT_EQ(ReadFile(root + "/VARNEL/hlxconfig/state/123.txt"), "K" + std::string(24, '0'));
  Host(std::string("sendfile ") + HLX_TESTHOST_FIXTURES + "/fit_load.txt");
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(record).find("9\n22<FS>000<FS><FS>9\n") != std::string::npos; }, 5000));
  std::string fit;
  for (int i = 0; i < 123; ++i) fit += static_cast<char>('0' + i % 10);
  EXPECT_EQ(ReadFile(root + "/VARNEL/hlxconfig/fit/007.txt"), fit);
  EXPECT_EQ(ReadFile(root + "/VARNEL/hlxconfig/fit/009.txt"), "123" + std::string(120, '0'));
  // A FIT entry that would name a bad file is refused.
  Host("send 3<FS>000<FS><FS>15<FS>../123");
  EXPECT_TRUE(HostGot("22<FS>000<FS><FS>A"));

  // The control application reviews each host message: it replaces one (a go
  // in service becomes the cash-in status command), then discards one.
  ControlAppAnswers("[HLX_3301]\nResult=2\nText=1\x1C" "000\x1C\x1C" "7r\n");
  Host("send 1<FS>000<FS><FS>1");
  EXPECT_TRUE(VarnelGot(CNTR_WINCOR_CASHINSTATUS));
  ControlAppAnswers("[HLX_3301]\nResult=1\n");
  Host("send 1<FS>000<FS><FS>r1");
  // The stand-in reads its answer after recording the request: the next answer
  // is set only once HLX has logged the discard.
  ASSERT_TRUE(WaitUntil([&] { return NetworkLog().find("From Html Discard Msg.") != std::string::npos; }, 5000));
  ControlAppAnswers("");
  // A terminal command off-line reaches Varnel as its code (a NUL inside is stripped).
  Host("send 1<FS>000<FS><FS>\\x001");
  EXPECT_TRUE(VarnelGot(CNTR_GOINSERVICE));
  EXPECT_EQ(VarnelCodes(), (std::vector<int>{CNTR_LINEUP, CNTR_KIB_NOTECONFIGCHECK, CNTR_WINCOR_CASHINSTATUS,
                                              CNTR_GOINSERVICE}));
  std::vector<std::string> reviews = ControlAppFrames(3301);
  ASSERT_GE(reviews.size(), 6u);
  EXPECT_EQ(reviews[1], Frame(3301, Msg("3<FS>000<FS><FS>12<FS>000A001002003004005006007008<FS><FS>123K")));
  EXPECT_EQ(reviews[5], Frame(3301, Msg("1<FS>000<FS><FS>r1")));

  // In service with a request outstanding: the reply reaches Varnel as its record,
  // and a terminal command that comes meanwhile waits for the zero state.
  ToHlx(TERM_INSERVICE);
  ToHlx(TERM_TRANSREQ, std::string(TRANS_REQUEST_RECORD_SIZE, '\0'));
  // HLX answers the request's message at once and sends the request after:
  // the host replies once it has the request, as a host does.
  ASSERT_TRUE(HostGot("11<FS>000<FS><FS><FS><FS><FS><FS><FS><FS><FS><FS>"));
  Host("send 4<FS>000<FS><FS>123<FS>0102<FS>12341<FS>001HELLO");
  size_t size = 0;
  ASSERT_TRUE(VarnelGot(CNTR_TRANSREPLY, &size));
  EXPECT_EQ(size, 571544u);
  varnel.Clear();
  const std::string debugLog = root + "/HLX/log/debuglog/" + Today("TESTLOG%04d%02d%02d.log", true);
  const size_t holds = Count(ReadFile(debugLog), "hold message:");
  Host("send 1<FS>000<FS><FS>1");
  ASSERT_TRUE(WaitUntil([&] { return Count(ReadFile(debugLog), "hold message:") > holds; }, 5000));
  EXPECT_FALSE(VarnelGot(CNTR_GOINSERVICE, nullptr, 0));
  ToHlx(TERM_ENTERZEROSTATE);
  EXPECT_TRUE(VarnelGot(CNTR_GOINSERVICE));

  // The host drops the line.
  Host("close");
  EXPECT_TRUE(VarnelGot(CNTR_LINEDOWN, nullptr, 10000));
  // The control application heard of the connection, reviewed what HLX sent, and heard of the close.
  EXPECT_EQ(ControlAppFrames(3307), std::vector<std::string>{Frame(3307, "OnConnect")});
  EXPECT_TRUE(WaitUntil([&] { return ControlAppFrames(3308).size() == 1; }, 5000));
  EXPECT_EQ(ControlAppFrames(3308), std::vector<std::string>{Frame(3308, "OnClose")});
  std::vector<std::string> sent = ControlAppFrames(3302);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0], Frame(3302, Msg("12<FS>000<FS><FS>B0000")));

  // The logs: communication (masked both ways), message errors and debug lines.
  std::string com = ReadFile(root + "/VARNEL/Log/" + Today("COM%02d%02d%02d.log", false));
  EXPECT_NE(com.find("RECEIVE: 4\x1C" "000"), std::string::npos);
  EXPECT_NE(com.find("TRANSMIT: 12\x1C" "000"), std::string::npos);
  std::string err = ReadFile(root + "/HLX/Log/" + Today("msgerr%02d%02d%02d.log", false));
  EXPECT_NE(err.find("Event: Message Hold"), std::string::npos);
  std::string debug = ReadFile(debugLog);
  EXPECT_NE(debug.find("Proc hold message."), std::string::npos);

  // Varnel's stop ends the program.
  ToHlx(COPYDATA_EXIT);
  int status = 0;
  ASSERT_TRUE(WaitUntil([&] { return waitpid(hlxPid, &status, WNOHANG) == hlxPid; }, 10000));
  hlxPid = -1;
}

TEST_F(HlxProgram, TransactionRequestsReachTheHostAndTheReplyReachesVarnel) {
  hlxPid = Spawn({root + "/HLX/HLX"}, root + "/HLX");
  ASSERT_TRUE(WaitUntil([] { return FindWindowA(nullptr, "Protocol Window") != nullptr; }, 10000));
  ToHlx(TERM_APPDIR, WinPath(root + "/VARNEL") + std::string(1, '\0'));
  // The host answers every transaction request with a reply for co-ordination number A.
  Host(std::string("replyfile 11 ") + HLX_TESTHOST_FIXTURES + "/trans_reply.txt");
  ToHlx(TERM_OFFLINE);
  ASSERT_TRUE(VarnelGot(CNTR_LINEUP, nullptr, 10000));
  ASSERT_TRUE(HostGot("12<FS>000<FS><FS>B0000"));
  ToHlx(TERM_INSERVICE);

  const std::string mandatory =
      "11<FS>000<FS><FS>12345678<FS>1A<FS>4761739001010010=2212201<FS>TRACK3DATA<FS>AB  C   <FS>000000012000"
      "<FS>5F3A9C0D<FS>BUFB<FS>BUFC";
  const struct {
    TransRequest record;
    std::string host;  // as the test host records it
  } requests[] = {
      {TransRequest::Mandatory('A'), mandatory},
      {TransRequest::Mandatory('A')
           .Set(736, kTrack1)
           .Set(815, "0042")
           .Set(820, "3")
           .Set(861, "U123")
           .Set(1373, "0001")
           .Set(1378, "9F2701AA")
           .Set(3552, "1"),  // the reply need not carry chip data
       mandatory + "<FS>1" + kTrack1 + "<FS>200423<FS>U123<FS>5CAM00019F2701AA"},
      {TransRequest::Mandatory('A').Set(10326, "FPTR|01TEMPLATE").Set(10321, "<05"),
       mandatory + "<FS><FS><FS><05<FS>i01TEMPLATE"},
  };
  for (const auto& r : requests) {
    SCOPED_TRACE(r.host);
    varnel.Clear();
    ASSERT_EQ(r.record.bytes().size(), 14935u);
    ToHlx(TERM_TRANSREQ, r.record.bytes());
    EXPECT_TRUE(HostGot(r.host));
    size_t size = 0;
    ASSERT_TRUE(VarnelGot(CNTR_TRANSREPLY, &size));
    EXPECT_EQ(size, 571544u);
    std::vector<CopyData> got = varnel.Messages();
    EXPECT_EQ(got.back().data.substr(516750, 4), std::string("\x7B\0\0\0", 4));  // next state 123
    ToHlx(TERM_SENDREADY);
  }
  // The last ready has been reviewed and sent before the review answer changes.
  ASSERT_TRUE(WaitUntil([&] { return Count(ReadFile(record), "22<FS>000<FS><FS>9\n") == 3; }, 5000));
  // Command results, encryptor data and the Wincor-style ready from Varnel.
  std::string result = std::string("\x15") + std::string("C\0\0\0", 4) + "DONE" + std::string(1, '\0');
  ToHlx(TERM_CMD_EXECUTE_RET, result);
  EXPECT_TRUE(HostGot("22<FS>000<FS><FS>R<FS>CDONE"));
  ToHlx(TERM_EEKCLOADED, std::string("3KEY") + '\0');
  EXPECT_TRUE(HostGot("23<FS>000<FS><FS>3<FS>KEY"));
  ToHlx(TERM_SENDREADY_WINCOR, std::string("XTRA") + '\0');
  EXPECT_TRUE(HostGot("22<FS>000<FS><FS>9<FS>XTRA"));
  ToHlx(TERM_DEVFAULT, "D");
  EXPECT_TRUE(HostGot("12<FS>000<FS><FS>D0<FS>00000<FS><FS>00000"));
  // The control application reviewed each request without its track data and PIN block.
  std::vector<std::string> reviews = ControlAppFrames(3302);
  ASSERT_GE(reviews.size(), 4u);
  EXPECT_EQ(reviews[1], Frame(3302, MaskTermMessage(Msg(mandatory).c_str())));
  for (const std::string& review : reviews) {
    EXPECT_EQ(review.find("4761739001010010"), std::string::npos) << review;
    EXPECT_EQ(review.find("5F3A9C0D"), std::string::npos) << review;
  }

  // A request the control application rewrites goes out rewritten; the network
  // log shows both texts masked and the communication log the masked copy.
  ControlAppAnswers("[HLX_3302]\nResult=2\nText=" + Msg(mandatory + "<FS>1" + kTrack1) + "\n");
  ToHlx(TERM_TRANSREQ, requests[0].record.bytes());
  EXPECT_TRUE(HostGot(mandatory + "<FS>1" + kTrack1));
  ASSERT_TRUE(WaitUntil([&] { return NetworkLog().find("New Msg") != std::string::npos; }, 5000));
  std::string net = NetworkLog();
  std::string com = ReadFile(root + "/VARNEL/Log/" + Today("COM%02d%02d%02d.log", false));
  EXPECT_NE(com.find("TRANSMIT: 11\x1C"), std::string::npos);
  for (const std::string* log : {&net, &com}) {
    EXPECT_EQ(log->find("4761739001010010"), std::string::npos);
    EXPECT_EQ(log->find("5F3A9C0D"), std::string::npos);
    EXPECT_EQ(log->find("CARDHOLDER"), std::string::npos);
  }
  // A supervisor cash operation sends the reduced request.
  ControlAppAnswers("");
  ToHlx(TERM_CASSETTE_OPERATION, requests[1].record.bytes());
  EXPECT_TRUE(HostGot("11<FS>000<FS><FS><FS>1A<FS>4761739001010010=2212201<FS><FS>AB  C   <FS>000000012000"
                      "<FS>5F3A9C0D<FS>BUFB<FS>BUFC<FS><FS>200423"));
}

TEST_F(HlxProgram, StartUpByConnectionMode) {
  // An unknown connection mode ends the program at once, without a window.
  WriteFile(root + "/HLX/hlx.ini", "[CONNECTION]\nConnectionMode=7\n");
  hlxPid = Spawn({root + "/HLX/HLX"}, root + "/HLX");
  int status = 0;
  ASSERT_TRUE(WaitUntil([&] { return waitpid(hlxPid, &status, WNOHANG) == hlxPid; }, 5000));
  hlxPid = -1;
  EXPECT_EQ(FindWindowA(nullptr, "Protocol Window"), nullptr);

  // Without a host connection the dialog still answers Varnel, but never connects.
  WriteFile(root + "/HLX/hlx.ini", "[CONNECTION]\nConnectionMode=0\nIsNoConnectionHost=1\n[netheader]\ntype=2\n");
  hlxPid = Spawn({root + "/HLX/HLX"}, root + "/HLX");
  ASSERT_TRUE(WaitUntil([] { return FindWindowA(nullptr, "Protocol Window") != nullptr; }, 10000));
  ToHlx(TERM_APPDIR, WinPath(root + "/VARNEL") + std::string(1, '\0'));
  ToHlx(TERM_OFFLINE);
  ToHlx(TERM_LOCALINSERVICE);
  EXPECT_TRUE(VarnelGot(CNTR_GOINSERVICE));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(ReadFile(record), "");
  EXPECT_TRUE(ControlAppFrames(3307).empty());
  ToHlx(COPYDATA_EXIT);
  ASSERT_TRUE(WaitUntil([&] { return waitpid(hlxPid, &status, WNOHANG) == hlxPid; }, 10000));
  hlxPid = -1;
}

}  // namespace

namespace {

// Runs a program and returns what it wrote to standard output.
std::string RunAndRead(const std::vector<std::string>& argv) {
  std::string command;
  for (const std::string& a : argv) command += "'" + a + "' ";
  std::string out;
  if (FILE* p = popen((command + "2>/dev/null").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string Escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    char b[8];
    snprintf(b, sizeof(b), c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    out += b;
  }
  return out;
}

std::string IniValue(const std::string& file, const char* section, const char* key) {
  char v[512] = "";
  GetPrivateProfileStringA(section, key, "<none>", v, sizeof(v), WinPath(file).c_str());
  return v;
}

class HlxOnline : public HlxProgram {
 protected:
  // HLX started, Varnel's folder reported and the line up.
  void StartOnline() {
    hlxPid = Spawn({root + "/HLX/HLX"}, root + "/HLX");
    ASSERT_TRUE(WaitUntil([] { return FindWindowA(nullptr, "Protocol Window") != nullptr; }, 10000));
    ToHlx(TERM_APPDIR, WinPath(root + "/VARNEL") + std::string(1, '\0'));
    ToHlx(TERM_OFFLINE);
    ASSERT_TRUE(VarnelGot(CNTR_LINEUP, nullptr, 10000));
    ASSERT_TRUE(HostGot("12<FS>000<FS><FS>B0000"));
  }
  // Sends a fixture and waits for the n-th line of the host's record.
  bool SendAndWait(const char* fixture, const std::string& answer, size_t n) {
    Host(std::string("sendfile ") + HLX_TESTHOST_FIXTURES + "/" + fixture);
    return WaitUntil([&] { return Count(ReadFile(record), answer + "\n") >= n; }, 5000);
  }
  std::string ControlApp(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {atm_test::BinPath("outside/ControlApp"), "send", "IPC_PIPE_NAME_HLX_FOR_KIB_APP"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunAndRead(argv);
  }
};

TEST_F(HlxOnline, EveryDownloadClassFromTheHostBecomesItsFilesAndSettings) {
  // The communication log unmasked: key data stay hidden all the same.
  WriteFile(root + "/VARNEL/hlxconfig/zepconfig.ini", "[ReconnectInterval]\ntime=0\n[Options]\nLogMask=0\n");
  StartOnline();
  const std::string ready = "22<FS>000<FS><FS>9", reject = "22<FS>000<FS><FS>A";
  const char* readyLoads[] = {"screen_load.txt",  "param_load.txt",   "enparam_load.txt", "macsel_load.txt",
                              "emv_currency.txt", "emv_language.txt", "emv_terminal.txt", "emv_aids.txt",
                              "emv_aids_w.txt",   "cassette_map.txt", "config_id.txt",    "xml_load.txt",
                              "state_load.txt",   "fit_load.txt"};
  size_t readies = 0;
  for (const char* load : readyLoads) {
    SCOPED_TRACE(load);
    EXPECT_TRUE(SendAndWait(load, ready, ++readies));
  }
  const std::string v = root + "/VARNEL/", cfg = v + "hlxconfig/";
  EXPECT_EQ(ReadFile(root + "/Vistel/script/000/012.txt"), "WELCOME");
  EXPECT_EQ(ReadFile(root + "/Vistel/script/000/E1234.txt"), "EXTRA");
  EXPECT_EQ(IniValue(root + "/Vistel/script/000/KeyboardDataMap.ini", "001", "G"), "B");
  EXPECT_EQ(IniValue(cfg + "zepconfig.ini", "HLXENPARAM", "o01"), "9");
  EXPECT_EQ(IniValue(cfg + "zepconfig.ini", "HLXENPARAM", "t03"), "24");
  EXPECT_EQ(IniValue(cfg + "zepconfig.ini", "HLXENPARAM", "t05"), "45");
  EXPECT_EQ(IniValue(cfg + "zepconfig.ini", "TRANS_REQ", "FullMacing"), "2");
  EXPECT_EQ(IniValue(cfg + "EmvCfg/currency.ini", "01", "Data"), "77095F2A0209785F360102");
  EXPECT_EQ(IniValue(cfg + "EmvCfg/Lang.ini", "01", "ScrBase"), "100");
  EXPECT_EQ(IniValue(cfg + "EmvCfg/term.ini", "01", "Data"), "7703123456");
  EXPECT_EQ(IniValue(cfg + "EmvCfg/AppID_N.ini", "01", "AID_Primary"), "A0000000031010");
  EXPECT_EQ(IniValue(cfg + "EmvCfg/AppID_W.ini", "001", "TACDec"), "0000000000");
  EXPECT_EQ(ReadFile(cfg + "cassettemap/001.txt"), "21USD100");
  EXPECT_EQ(IniValue(cfg + "zepconfig.ini", "CONFIGID", "configid"), "0123");
  EXPECT_EQ(ReadFile(root + "/Vistel/reserved/HLX/HLXXML0.xml"), "<?xml version=\"1.0\"?><doc/>");

  // The machine's clock is never set: the host hears of the refusal.
  EXPECT_TRUE(SendAndWait("date_time.txt", reject, 1));
  // A malformed table is refused and leaves its file as it was.
  const std::string before = ReadFile(cfg + "EmvCfg/currency.ini");
  EXPECT_TRUE(SendAndWait("emv_currency_bad.txt", "22<FS>000<FS><FS>C<FS>B91", 1));
  EXPECT_EQ(ReadFile(cfg + "EmvCfg/currency.ini"), before);
  // Key loads and interactive responses reach Varnel, without an answer to the host.
  size_t size = 0;
  Host(std::string("sendfile ") + HLX_TESTHOST_FIXTURES + "/key_load.txt");
  ASSERT_TRUE(VarnelGot(CNTR_LOADKEY, &size));
  EXPECT_EQ(size, 4109u);
  ToHlx(TERM_INSERVICE);
  ToHlx(TERM_TRANSREQ, std::string(TRANS_REQUEST_RECORD_SIZE, '\0'));
  Host(std::string("sendfile ") + HLX_TESTHOST_FIXTURES + "/inter_trans.txt");
  ASSERT_TRUE(VarnelGot(CNTR_INTERTRANS, &size));
  EXPECT_EQ(size, 8141u);
  EXPECT_EQ(Count(ReadFile(record), ready + "\n"), readies);
  // Key data never reach a log of HLX.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root + "/HLX/Log")) {
    if (!e.is_regular_file()) continue;
    EXPECT_EQ(ReadFile(e.path().string()).find("011022033044055066077088"), std::string::npos);
  }
  std::string com = ReadFile(root + "/VARNEL/Log/" + Today("COM%02d%02d%02d.log", false));
  EXPECT_EQ(com.find("011022033044055066077088"), std::string::npos);
  // The new configuration ID goes out with the next terminal state answer.
  Host("send 1<FS>000<FS><FS>3");
  EXPECT_TRUE(HostGot("22<FS>000<FS><FS>F<FS>60123"));
}

TEST_F(HlxOnline, AJournalUploadStopsWithTheLineAndStartsAgainOnTheNextOne) {
  WriteFile(root + "/VARNEL/hlxconfig/device.ini", "[EJBLOCK]\nEJUploadStopForLineDown=1\n");
  std::string journal = "\xFF\xFE";
  for (char c : std::string("JOURNAL LINE")) journal += std::string(1, c) + '\0';
  WriteFile(root + "/VARNEL/Log/" + Today("EJ%02d%02d%02d.log", false), journal);
  StartOnline();
  Host("send 6<FS>000<FS><FS>1");
  EXPECT_TRUE(WaitUntil([&] { return Count(ReadFile(record), "000000000012012JOURNAL LINE\n") == 1; }, 5000));
  Host("close");
  ASSERT_TRUE(VarnelGot(CNTR_LINEDOWN, nullptr, 10000));
  varnel.Clear();
  ToHlx(TERM_OFFLINE);
  // The line down report takes three sends 5 s apart before the next cycle.
  ASSERT_TRUE(VarnelGot(CNTR_LINEUP, nullptr, 30000));
  // The acknowledgement wait ended with the line: the host's new start is served at once.
  Host("send 6<FS>000<FS><FS>1");
  EXPECT_TRUE(WaitUntil([&] { return Count(ReadFile(record), "000000000012012JOURNAL LINE\n") == 2; }, 5000))
      << ReadFile(record);
}

TEST_F(HlxOnline, TheControlApplicationsRequestsOnItsPipe) {
  WriteFile(root + "/VARNEL/hlxconfig/device.ini", "[DEVICES]\nmlpdeposit=0\ncoindispenser=0\n");
  StartOnline();
  // The terminal state message comes back behind the request's own header.
  std::string answer = ControlApp({"3304", "77"});
  EXPECT_EQ(answer, "0000330400000002" + Msg("22<FS>000<FS><FS>F<FS>MA0000000000000000"));
  // Raw bytes go to the host as they are; a transaction request record is sent as a request.
  answer = ControlApp({"3302", Msg("12<FS>000<FS><FS>RAW")});
  EXPECT_TRUE(HostGot("12<FS>000<FS><FS>RAW"));
  // The frame's length and eight more bytes, with the bytes the network took (header included).
  ASSERT_EQ(answer.size(), 16u + 11u + 8u) << Escape(answer);
  EXPECT_EQ(answer.substr(16, 8), "00000015");
  std::string app(8515, '\0');
  app.replace(10, 8, "12345678");
  app.replace(21, 7, "9999=11");
  app.replace(178, 12, "000000012000");
  WriteFile(root + "/app_request.bin", app);
  answer = ControlApp({"3197", "@" + root + "/app_request.bin"});
  EXPECT_TRUE(HostGot("11<FS>000<FS><FS>12345678<FS><FS>9999=11<FS><FS><FS>000000012000<FS><FS><FS>"));
  EXPECT_EQ(answer.size(), 8539u);
  // An injected host message is taken like one from the host; a log text reaches the communication log.
  WriteFile(root + "/inject.bin", Msg("1<FS>000<FS><FS>1"));
  ControlApp({"3305", "@" + root + "/inject.bin"});
  EXPECT_TRUE(VarnelGot(CNTR_GOINSERVICE));
  ControlApp({"3306", "CONTROL APP TEXT"});
  std::string com;
  EXPECT_TRUE(WaitUntil(
      [&] {
        com = ReadFile(root + "/VARNEL/Log/" + Today("COM%02d%02d%02d.log", false));
        return com.find("CONTROL APP TEXT") != std::string::npos;
      },
      5000));
  // A host reply comes back unpacked in the application's reply layout behind the request's header.
  std::string reply = Msg("4<FS>000<FS><FS>123<FS>0102<FS>12341<FS>001HELLO");
  WriteFile(root + "/reply.bin", reply);
  answer = ControlApp({"3198", "@" + root + "/reply.bin"});
  ASSERT_EQ(answer.size(), 570015u);
  char header[17];
  snprintf(header, sizeof(header), "%08d%08zu", 3198, reply.size());
  EXPECT_EQ(answer.substr(0, 16), header);
  int32_t nextState = 0, serial = 0, unpacked = -1;
  memcpy(&nextState, answer.data() + 16 + 516750, 4);
  memcpy(&serial, answer.data() + 16 + 516818, 4);
  memcpy(&unpacked, answer.data() + 16 + 522428, 4);
  EXPECT_EQ(nextState, 123);
  EXPECT_EQ(serial, 1234);
  EXPECT_EQ(unpacked, 0);
  EXPECT_NE(answer.find("HELLO"), std::string::npos);
  EXPECT_EQ(answer[16 + 522255], '0');  // the co-ordination number
  // Another program is not heard: HLX takes requests that reach the host from its control application only.
  WriteFile(root + "/HLX/hlx.ini", "[CONNECTION]\nConnectionMode=0\n[netheader]\ntype=2\n[ControlApp]\nProgram=Other\n");
  ControlApp({"3302", Msg("12<FS>000<FS><FS>NOT")});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(ReadFile(record).find("NOT"), std::string::npos);
}

}  // namespace

namespace {

class HlxDialup : public HlxProgram {
 protected:
  void StartDialup(int mode) {
    Copy(atm_test::BinPath("outside/rasdial"), root + "/HLX/rasdial");
    WriteFile(root + "/HLX/hlx.ini", "[CONNECTION]\nConnectionMode=1\n[DIALUP]\nDialupMode=" + std::to_string(mode) +
                                         "\nTimeDelayToDisconnect=0\nDialCommand=rasdial HOSTLINE operator s3cret\n"
                                         "[netheader]\ntype=2\n");
    std::filesystem::remove(atm_test::RuntimeDir() + "/rasdial.log");
    hlxPid = Spawn({root + "/HLX/HLX"}, root + "/HLX");
    ASSERT_TRUE(WaitUntil([] { return FindWindowA(nullptr, "Protocol Window") != nullptr; }, 10000));
    ToHlx(TERM_APPDIR, WinPath(root + "/VARNEL") + std::string(1, '\0'));
  }
  std::string Dials() { return ReadFile(atm_test::RuntimeDir() + "/rasdial.log"); }
  const std::string kHangUp = "disconnect\ndisconnect\ndisconnect\n";
  const std::string kDial = "dial HOSTLINE operator\n";
};

TEST_F(HlxDialup, ShortConnectionsAreDialledForASessionAndHungUpWhenIdle) {
  StartDialup(1);
  // Off-line: Varnel is put in service at once, without a line.
  ToHlx(TERM_OFFLINE);
  ASSERT_TRUE(VarnelGot(CNTR_GOINSERVICE));
  EXPECT_EQ(VarnelCodes(), (std::vector<int>{CNTR_LINEUP, CNTR_GOOUTOFSERVICE, CNTR_GOINSERVICE}));
  EXPECT_EQ(Dials(), "");
  // A session begins: the line is dialled and the host hears the power-up message.
  varnel.Clear();
  ToHlx(TERM_EXITZEROSTATE);
  ASSERT_TRUE(VarnelGot(CNTR_LINEUP, nullptr, 10000));
  EXPECT_TRUE(HostGot("12<FS>000<FS><FS>B0000"));
  EXPECT_EQ(Dials(), kDial);
  // The host's go-out-of-service is answered with ready and never reaches Varnel; go-in-service does.
  Host("send 1<FS>000<FS><FS>2");
  EXPECT_TRUE(HostGot("22<FS>000<FS><FS>9"));
  Host("send 1<FS>000<FS><FS>1");
  ASSERT_TRUE(VarnelGot(CNTR_GOINSERVICE));
  EXPECT_FALSE(VarnelGot(CNTR_GOOUTOFSERVICE, nullptr, 0));
  // Leaving the zero state while connected keeps the line.
  varnel.Clear();
  ToHlx(TERM_EXITZEROSTATE);
  EXPECT_TRUE(VarnelGot(CNTR_GOINSERVICE));
  // Back in the zero state with no idle time allowed: the line is hung up at once.
  ToHlx(TERM_ENTERZEROSTATE);
  EXPECT_TRUE(WaitUntil([&] { return Dials() == kDial + kHangUp; }, 10000)) << Dials();
  // The next session dials again.
  varnel.Clear();
  ToHlx(TERM_EXITZEROSTATE);
  EXPECT_TRUE(VarnelGot(CNTR_LINEUP, nullptr, 10000));
  EXPECT_TRUE(WaitUntil([&] { return Dials() == kDial + kHangUp + kDial; }, 5000)) << Dials();
  // The password of the dial command is in no log of HLX.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    if (e.path().filename() == "hlx.ini") continue;
    EXPECT_EQ(ReadFile(e.path().string()).find("s3cret"), std::string::npos) << e.path();
  }
}

TEST_F(HlxDialup, APermanentLineIsDialledAtEachCycleAndHungUpOnClose) {
  StartDialup(0);
  ToHlx(TERM_OFFLINE);
  ASSERT_TRUE(VarnelGot(CNTR_LINEUP, nullptr, 10000));
  EXPECT_TRUE(HostGot("12<FS>000<FS><FS>B0000"));
  EXPECT_EQ(Dials(), kHangUp + kDial);
  // Closing the window hangs up and leaves the dialog open.
  HWND dlg = FindWindowA(nullptr, "Protocol Window");
  DWORD_PTR result = 0;
  SendMessageTimeoutA(dlg, WM_CLOSE, 0, 0, SMTO_BLOCK, 10000, &result);
  EXPECT_TRUE(WaitUntil([&] { return Dials() == kHangUp + kDial + kHangUp; }, 5000)) << Dials();
  EXPECT_NE(FindWindowA(nullptr, "Protocol Window"), nullptr);
}

}  // namespace
