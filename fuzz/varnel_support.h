// Varnel over a private run folder <runtime>/<name>/VARNEL, the current
// folder: its configuration folder in both spellings the program uses, the
// files it reads empty (every setting at its default) so that each read
// finds its file at once, the shared data store and the buffers.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <string>

#include <platform/path.h>

#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "fuzz_support.h"

namespace fuzzsupport {

// protocol: 0 HLX, 1 DDC; folders: more folders under <runtime>/<name>.
inline std::string VarnelRunFolder(const std::string& name, int protocol, std::initializer_list<const char*> folders) {
  const std::string root = Runtime() + "/" + name;
  const std::string run = root + "/VARNEL";
  const char* config = protocol == 1 ? "DDCConfig" : "HLXConfig";
  for (const std::string& dir : {root, run, run + "/" + config}) mkdir(dir.c_str(), 0700);
  if (symlink(config, (run + "/" + (protocol == 1 ? "ddcconfig" : "hlxconfig")).c_str()) != 0 && errno != EEXIST)
    return root;
  for (const char* sub : folders) mkdir((root + sub).c_str(), 0700);
  for (const std::string& file : {run + "/" + config + "/ZEPConfig.ini", run + "/" + config + "/Device.ini",
                                  run + "/CommonConfig.ini", run + "/Config.ini"})
    if (FILE* f = fopen(file.c_str(), "ab")) fclose(f);
  g_oHoldwell.CreateServer(16 * 1024 * 1024, "ZEP_WOSA_SHARE_MEMORY_NAME");
  OBufferMgr::GetInstance().vInitBuffers();
  g_oConfiguration.vSetRunFolder(platform::ToWindowsPath(run).c_str());
  g_oConfiguration.m_iProtocol = protocol;
  g_oConfiguration.vSetConfigPaths();
  if (chdir(run.c_str()) != 0) return root;
  return root;
}

}  // namespace fuzzsupport
