// The converter fixture: an application folder, the recording network, the
// control pipe and a stand-in Varnel window around one CCntrToTerm.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CntrToTerm.h"
#include "Global.h"
#include "HLXDlg.h"
#include "Log.h"
#include "Mac.h"
#include "hlx_fixture.h"
#include "test_support.h"

namespace hlx_test {

class Converter : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = atm_test::MakeScratchDir("hlx");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    mkdir((dir + "/VARNEL").c_str(), 0700);
    mkdir((dir + "/VARNEL/hlxconfig").c_str(), 0700);
    app = WinPath(dir + "/VARNEL");
    snprintf(g_szLogXDCPath, sizeof(g_szLogXDCPath), "%s\\", WinPath(dir).c_str());
    // The communication log and the display program's script folder in the
    // scratch folder too, as the program sets them from its own folder.
    mkdir((dir + "/VARNEL/Log").c_str(), 0700);
    snprintf(g_szComLogPath, sizeof(g_szComLogPath), "%s\\VARNEL\\Log\\", WinPath(dir).c_str());
    HlxLog().SetLogPath(g_szComLogPath);
    SetControlPipe(&pipe);
    CHLXDlg::m_poNetwork = &net;
    CGlobal::SetAppPath(app.c_str());
    CGlobal::ReadTerminalConfig();
    CGlobal::GetScriptFolder(app.c_str(), g_TermConfig.szScriptFolder, sizeof(g_TermConfig.szScriptFolder));
    g_bChipDataSent = g_bReplyChipDataRecv = g_bReplyArcRecv = 0;
    converter = std::make_unique<CCntrToTerm>();
    converter->ClearHoldMsg();
  }
  void TearDown() override {
    converter.reset();
    CMac::SetSourceForTest(nullptr);
    CHLXDlg::m_poNetwork = nullptr;
    SetControlPipe(nullptr);
  }
  void Zep(const char* section, const char* key, const char* value) {
    WritePrivateProfileStringA(section, key, value, (app + "\\hlxconfig\\zepconfig.ini").c_str());
    CGlobal::ReadTerminalConfig();
  }
  // Three host commands that come while a transaction runs: held.
  void HoldThreeCommands() {
    CGlobal::SetTermMode(3);
    CGlobal::SetZeroState(0);
    Proc("1<FS>000<FS><FS>1");
    Proc("1<FS>000<FS><FS>7r");
    Proc("1<FS>000<FS><FS>r1");
  }
  void Proc(const std::string& readable) {
    std::string m = Msg(readable);
    std::vector<char> buf(m.begin(), m.end());
    buf.resize(buf.size() + 16, 0);
    converter->ProcMsg(buf.data(), 0);
  }
  // In service with a transaction request (co-ordination number 1) awaiting its reply.
  void AwaitReply() {
    g_cLastMCN = '1';
    CGlobal::SetTermMode(3);
    CGlobal::SetZeroState(0);
    CGlobal::SetTransReqPending(1);
  }
  // The MAC service answers these 4 bytes; data, when given, receives what was MACed.
  void UseMac(const unsigned char (&value)[4], std::string* data = nullptr) {
    std::array<unsigned char, 4> v{value[0], value[1], value[2], value[3]};
    CMac::SetSourceForTest([v, data](const char* in, int length, unsigned char* mac, int) {
      if (data) data->assign(in, static_cast<size_t>(length));
      memcpy(mac, v.data(), 4);
      return 4;
    });
  }
  // Today's message error log.
  std::string MsgErrLog() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    char name[64];
    snprintf(name, sizeof(name), "/msgerr%02d%02d%02d.log", st.wYear - 2000, st.wMonth, st.wDay);
    return ReadFile(dir + name);
  }
  std::vector<int> VarnelCodes() {
    std::vector<int> codes;
    for (const CopyData& d : varnel.Messages()) codes.push_back(d.code);
    return codes;
  }
  std::string dir, app;
  FakeNetwork net;
  FakePipe pipe;
  VarnelWindow varnel;
  std::unique_ptr<CCntrToTerm> converter;
};

// The host's ready and command-reject answers.
inline const std::string kReady = Msg("22<FS>000<FS><FS>9");
inline const std::string kReject = Msg("22<FS>000<FS><FS>A");

}  // namespace hlx_test
