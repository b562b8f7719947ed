/*
 * Resolves configuration file and folder paths through a singleton that is created on first use.
 * The root is taken once from the program path, or from the running executable's own path, and
 * cached. Each indexed path is then built from that root plus a protocol-dependent folder name and
 * cached in its own slot. vSetProgramPath clears both caches, so later calls rebuild from the new
 * program path.
 */
#include "base/OConfigParameter.h"

#include <windows.h>

#include "base/OConfiguration.h"

OConfigParameter::OConfigParameter() = default;

OConfigParameter::~OConfigParameter() = default;

OConfigParameter& OConfigParameter::GetInstance() {
  // Because the object is never deleted, the reference stays valid for callers that run during
  // static destruction.
  static OConfigParameter* instance = new OConfigParameter();  // never freed
  return *instance;
}

void OConfigParameter::vSetProgramPath(const std::string& programPath) {
  m_strProgram = programPath;
  m_strRoot.clear();
  // Cached paths are built from the root, so they are cleared together with it; otherwise
  // strGetPath would keep returning paths under the old root.
  for (std::string& p : m_astrPath) p.clear();
}

std::string OConfigParameter::strGetRootPath() {
  if (m_strRoot.empty()) {
    std::string path = m_strProgram;
    if (path.empty()) {
      char self[512] = {};
      // If the module path call fails, path stays empty and the root becomes empty.
      if (GetModuleFileNameA(nullptr, self, sizeof self) > 0) path = self;
    }
    // Cut at the last separator twice: the program's folder, then its parent.
    for (int i = 0; i < 2; ++i) {
      // Example: "C:\Apps\Bin\Varnel.exe" becomes "C:\Apps\Bin" and then "C:\Apps". A path with no
      // separator is left unchanged.
      size_t cut = path.find_last_of("\\/");
      if (cut != std::string::npos) path.resize(cut);
    }
    m_strRoot = path;
  }
  return m_strRoot;
}

std::string OConfigParameter::strGetPath(int index) {
  // Only indexes 0..15 are built, so the array's slot 16 is never filled here.
  if (index < 0 || index > 15) return "";
  if (!m_astrPath[index].empty()) return m_astrPath[index];
  const std::string b = strGetRootPath();
  // The protocol prefix is read only when a path is built. Once cached, a path does not follow a
  // later protocol change.
  const std::string p = g_oConfiguration.bIsHLX() ? "HLX" : "DDC";
  std::string path;
  switch (index) {
    case 0:
    case 8:
    case 15:
      // Indexes 0, 8 and 15 all name the same ZEPConfig.ini file.
      path = b + "\\Varnel\\" + p + "Config\\ZEPConfig.ini";
      break;
    case 1:
      path = b + "\\Varnel\\" + p + "Config\\Device.ini";
      break;
    case 2:
      path = b + "\\Varnel\\AMAcfg.ini";
      break;
    case 3:
      path = b + "\\Varnel\\Config.ini";
      break;
    case 4:
      path = b + "\\" + p + "\\" + p + ".ini";
      break;
    case 5:
      path = b + "\\Vistel\\";
      break;
    case 6:
      path = b + "\\Varnel\\" + p + "Config\\";
      break;
    case 7:
      path = b + "\\KIBCameraAgent\\EyeConfig.ini";
      break;
    case 9:
      path = b + "\\Vistel\\screen.ini";
      break;
    case 10:
      path = b + "\\Vistel\\resources.ini";
      break;
    case 11:
      path = b + "\\zepmonitor\\Monitor.ini";
      break;
    case 12:
      path = b + "\\Vistel\\script\\";
      break;
    case 13:
      path = b + "\\Vistel\\reserved\\" + p;
      break;
    case 14:
      path = b + "\\Vistel\\LocalData\\script\\";
      break;
  }
  // Every index from 0 to 15 has a case, so each cached path is non-empty.
  m_astrPath[index] = path;
  return path;
}
