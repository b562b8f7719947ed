// The release-file integrity checker of the screen controller: verifies a
// screen's page files against the release digest list before the screen is
// shown, and records the page's digest again afterwards.
#pragma once

#include <map>
#include <string>

#include "aux/CHashCalculator.h"

class CUpdateHash {
 public:
  using tHashTable = std::map<std::string, std::string>;

  virtual ~CUpdateHash() = default;
  // 1 when no invalid file was found (altered files are restored), else 0.
  int iCheckScreenFiles(const char* screenName);
  // 1 when the list was read (and rewritten when it changed), else 0.
  int iUpdateScreenHash(const char* screenName);

  static bool bFileExists(const std::string& path);
  // 1 with the deciphered list in text; 0 on any failure.
  static int bDecryptHashList(const std::string& path, std::string& text);
  // Records "name"=digest CR LF; a later record for a name wins.
  static void vParseHashList(const std::string& text, tHashTable& table);
  // Enciphers the plain list into the same path with "0" appended; the plain
  // file is deleted in every case.
  static int bEncryptHashList(const std::string& plainPath);
  // The key of a full path in the list: the base folder as "$zep", lower case.
  static std::string strStoredName(const std::string& path);

 private:
  std::string strDigest(const std::string& path);
  void vRestore(const std::string& storedName);

  CHashCalculator m_oCalculator;
};
