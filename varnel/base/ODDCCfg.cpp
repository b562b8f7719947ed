/*
 * Keeps section/key option values from ddcconfig\ZEPConfig.ini under the current working directory
 * in a map guarded by one mutex, and reads each pair from the file at most once. The global
 * instance loads five start-up options while it is being constructed. The Def getters load a pair
 * with its default before reading it. The plain getters only read the map, where a pair that was
 * never loaded becomes empty and converts to 0. The Option getters return 0 unless
 * g_oConfiguration.bIsDDC() is true.
 */
#include "base/ODDCCfg.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/ConfigIni.h"
#include "base/OConfiguration.h"

ODDCCfg g_oDDCCfg;
OCRManager g_oOCRManager;

ODDCCfg::ODDCCfg() : m_szFilePath{} { vLoadStartOptions(); }

ODDCCfg::~ODDCCfg() = default;

ODDCCfg& ODDCCfg::GetInstance() { return g_oDDCCfg; }

OCRManager& OCRManager::GetInstance() { return g_oOCRManager; }

void ODDCCfg::vLoadStartOptions() {
  vLoadOption("language", "automaticmethod", "0");
  vLoadOption("language", "availablekey", "abcd");
  vLoadOption("language", "mapingkey", "0");
  vLoadOption("RPrnTypePic", "enable", "0");
  vLoadOption("JPrnTypePic", "enable", "0");
}

void ODDCCfg::vReload() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_mapOptions.clear();
  }
  // The lock is released before reloading because vLoadOption takes the same non-recursive mutex.
  vLoadStartOptions();
}

void ODDCCfg::vLoadOption(const char* section, const char* key, const char* def) {
  if (!section || !key) return;
  char cwd[512] = {};
  // If the working directory cannot be read, the path starts at the ddcconfig folder with nothing
  // in front.
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  std::lock_guard<std::mutex> guard(m_lock);
  // The path is rebuilt on every call, so a change of working directory affects later loads.
  std::snprintf(m_szFilePath, sizeof m_szFilePath, "%s\\ddcconfig\\ZEPConfig.ini", cwd);
  auto k = std::make_pair(std::string(section), std::string(key));
  // A pair already in the map is kept, so a later call with another default leaves it unchanged;
  // only vReload clears it.
  if (m_mapOptions.count(k)) return;
  m_mapOptions[k] = cfgini::strGetText(m_szFilePath, section, key, def, 520);
}

std::string ODDCCfg::strValue(const char* section, const char* key) {
  std::lock_guard<std::mutex> guard(m_lock);
  // A pair asked for before it was loaded is entered with the empty value.
  return m_mapOptions[std::make_pair(std::string(section ? section : ""), std::string(key ? key : ""))];
}

int ODDCCfg::iGetOptionInt(const char* section, const char* key) {
  if (!g_oConfiguration.bIsDDC()) return 0;
  return std::atoi(strValue(section, key).c_str());
}

int ODDCCfg::iGetValueInt(const char* section, const char* key) { return std::atoi(strValue(section, key).c_str()); }

std::string ODDCCfg::strGetValue(const char* section, const char* key) { return strValue(section, key); }

int ODDCCfg::iGetOptionIntDef(const char* section, const char* key, const char* def) {
  if (!g_oConfiguration.bIsDDC()) return 0;
  // When not in DDC mode the pair is not loaded at all.
  vLoadOption(section, key, def);
  return iGetOptionInt(section, key);
}

int ODDCCfg::iGetValueIntDef(const char* section, const char* key, const char* def) {
  vLoadOption(section, key, def);
  return iGetValueInt(section, key);
}

std::string ODDCCfg::strGetValueDef(const char* section, const char* key, const char* def) {
  vLoadOption(section, key, def);
  return strGetValue(section, key);
}
