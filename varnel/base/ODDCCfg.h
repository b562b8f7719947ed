// Options that only the DDC dialect reads, kept after their first read, and
// the hook for note OCR data.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

class ODDCCfg {
 public:
  ODDCCfg();
  virtual ~ODDCCfg();
  static ODDCCfg& GetInstance();

  void vLoadOption(const char* section, const char* key, const char* def);
  int iGetOptionInt(const char* section, const char* key);
  int iGetValueInt(const char* section, const char* key);
  std::string strGetValue(const char* section, const char* key);
  int iGetOptionIntDef(const char* section, const char* key, const char* def);
  int iGetValueIntDef(const char* section, const char* key, const char* def);
  std::string strGetValueDef(const char* section, const char* key, const char* def);

  // Forgets every pair and loads the start-up options again (tests).
  void vReload();
  const char* pszFilePath() const { return m_szFilePath; }

 private:
  void vLoadStartOptions();
  // The pair's value; a pair not yet in the map is entered empty.
  std::string strValue(const char* section, const char* key);

  // The map is read and extended from several threads.
  std::mutex m_lock;
  std::map<std::pair<std::string, std::string>, std::string> m_mapOptions;
  char m_szFilePath[600];
};

class OCRManager {
 public:
  virtual ~OCRManager() = default;
  static OCRManager& GetInstance();
  void vSetOCRInfo(const char*, int) {}
  void vReset() {}
};

extern ODDCCfg g_oDDCCfg;
extern OCRManager g_oOCRManager;
