// HLX with a private application folder (its logs and the display program's
// script folder beside it), a network and a control application that answer
// nothing, and no main application window.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <platform/path.h>

#include "CntrToTerm.h"
#include "ControlPipe.h"
#include "EJ.h"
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
  int SendAndRecv(const char*, const char*, int, char*, int, int) override { return 0; }
  int SendData(const char*, const char*, int len) override { return len; }
  int ExecuteCMD(int, const char*, int) override { return 0; }
  void SetBufferParameter(int, int) override {}
  void SetLogFun(HlxPipeLogFun) override {}
};

// The native path of HLX's application folder (VARNEL), made once.
inline const std::string& HlxApp() {
  static const std::string native = [] {
    const std::string dir = Runtime() + "/hlx";
    for (const char* sub : {"", "/log", "/log/debuglog", "/VARNEL", "/VARNEL/hlxconfig", "/VARNEL/Stateless",
                            "/VARNEL/Stateless/download", "/VARNEL/Log", "/Vistel", "/Vistel/script",
                            "/Vistel/script/000", "/Vistel/script/reserved", "/Vistel/script/reserved/HLX"})
      mkdir((dir + sub).c_str(), 0700);
    // The configuration folder in both spellings HLX uses, and the files it
    // reads (empty: every setting at its default), so that each read finds
    // its file at once.
    if (symlink("hlxconfig", (dir + "/VARNEL/HLXConfig").c_str()) != 0 && errno != EEXIST) return dir;
    for (const char* file : {"/hlx.ini", "/VARNEL/CommonConfig.ini", "/VARNEL/hlxconfig/ZEPConfig.ini",
                             "/VARNEL/hlxconfig/device.ini"})
      if (FILE* f = fopen((dir + file).c_str(), "ab")) fclose(f);
    if (chdir(dir.c_str()) != 0) return dir;
    static const std::string app = platform::ToWindowsPath(dir + "/VARNEL");
    const std::string root = platform::ToWindowsPath(dir);
    snprintf(g_szLogXDCPath, sizeof(g_szLogXDCPath), "%s\\", root.c_str());
    snprintf(g_szComLogPath, sizeof(g_szComLogPath), "%s\\VARNEL\\Log\\", root.c_str());
    snprintf(g_szEJPath, sizeof(g_szEJPath), "%s\\VARNEL\\Log\\", root.c_str());
    HlxLog().SetLogPath(g_szComLogPath);
    static QuietPipe pipe;
    static QuietNetwork net;
    SetControlPipe(&pipe);
    CHLXDlg::m_poNetwork = &net;
    CGlobal::SetAppPath(app.c_str());
    CGlobal::ReadTerminalConfig();
    CGlobal::GetScriptFolder(app.c_str(), g_TermConfig.szScriptFolder, sizeof(g_TermConfig.szScriptFolder));
    return dir + "/VARNEL";
  }();
  return native;
}

// HLX's logs.
inline void HlxTidyLogs() {
  const std::string dir = Runtime() + "/hlx";
  TidyLogs({dir, dir + "/log/debuglog", dir + "/VARNEL/Log"});
}

}  // namespace fuzzsupport
