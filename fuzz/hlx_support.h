// HLX with a private application folder, a network and a control
// application that answer nothing, and no main application window.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <platform/path.h>

#include "CntrToTerm.h"
#include "ControlPipe.h"
#include "Global.h"
#include "HLXDlg.h"
#include "Log.h"
#include "NetworkItf.h"
#include "fuzz_support.h"

namespace fuzzsupport {

class QuietNetwork : public ONetworkItf {
 public:
  int32_t StartService(int32_t, int32_t) override { return 0; }
  int32_t StopService(int32_t, int32_t) override { return 0; }
  int32_t SendData(int32_t, int32_t, int32_t, const char*, int32_t length, int32_t) override { return length; }
  int32_t RecvData(int32_t, int32_t, int32_t, char*, int32_t*, int32_t) override { return 1; }
  int32_t GetNetworkStatus(int32_t, int32_t) override { return 1; }
  int32_t ExecuteCMD(const char*, const char*, const char*, int32_t) override { return 0; }
  void vReserved1() override {}
  void vReserved2(int32_t) override {}
  void Release() override {}
};

class QuietPipe : public IControlPipe {
 public:
  int SendAndRecv(const char*, const char*, int, char*, int, int) override { return -1; }
  int SendData(const char*, const char*, int len) override { return len; }
  int ExecuteCMD(int, const char*, int) override { return 0; }
  void SetBufferParameter(int, int) override {}
  void SetLogFun(HlxPipeLogFun) override {}
};

// The native path of HLX's application folder (VARNEL), made once.
inline const std::string& HlxApp() {
  static const std::string native = [] {
    const std::string dir = Runtime() + "/hlx";
    for (const char* sub : {"", "/VARNEL", "/VARNEL/hlxconfig", "/VARNEL/Stateless", "/VARNEL/Stateless/download"})
      mkdir((dir + sub).c_str(), 0700);
    if (chdir(dir.c_str()) != 0) return dir;
    static const std::string app = platform::ToWindowsPath(dir + "/VARNEL");
    snprintf(g_szLogXDCPath, sizeof(g_szLogXDCPath), "%s\\", platform::ToWindowsPath(dir).c_str());
    static QuietPipe pipe;
    static QuietNetwork net;
    SetControlPipe(&pipe);
    CHLXDlg::m_poNetwork = &net;
    CGlobal::SetAppPath(app.c_str());
    CGlobal::ReadTerminalConfig();
    return dir + "/VARNEL";
  }();
  return native;
}

}  // namespace fuzzsupport
