// Keeps card data and other sensitive values out of the trace logs, and
// reads INI values that are stored DES-encrypted.
#pragma once

#include <string>
#include <vector>

struct tMaskRule {
  std::string strPath;
  std::string strFileName;
  std::vector<std::string> vecMaskedKeys;
};

class CMaskSensitiveInfo {
 public:
  CMaskSensitiveInfo();
  virtual ~CMaskSensitiveInfo();
  static CMaskSensitiveInfo* GetInstance();

  std::string strMaskTrackData(const char* text, char fill);
  std::string strMaskTrack(int type, const char* text, std::string* name, char fill);
  std::string strMaskByClass(const char* text, int classCode, int ignored, char keep);
  std::string strRemoveChar(const char* text, char ch);

  int bLoadRules(const char* ruleFile, std::string& error);
  std::string strGetValue(const std::string& iniFile, const char* section, const char* key);
  void vSetRuleFolder(const std::string& folder) { m_strRuleFolder = folder; }
  // The 8-character DES key of the encrypted values (setting [Setting] DesKey of the rule file).
  void vSetKey(const std::string& key) { m_strKey = key; }

  std::string strEncryptValue(const std::string& plain, std::string& out);
  // False when the cipher text is not a whole number of upper-case hex blocks.
  bool strDecryptValue(const std::string& cipher, std::string& out);
  static void HexEncode(const unsigned char* bytes, std::string& out, int count);
  static bool HexDecode(const std::string& text, std::vector<unsigned char>& out, int length);

  const std::vector<tMaskRule>& GetRules() const { return m_vecRules; }

 private:
  std::string m_strStartFolder;
  std::vector<tMaskRule> m_vecRules;
  std::string m_strRuleFolder;
  int m_iMaskLimit;
  std::string m_strKey;
};
