// The screen resource record: a screen number or a resource name turned into
// a file below the program folder, with its kind and display options.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A screen or resource name that may stand in a path: letters, digits, '_'
// and '-', with at most one extension (a dot and letters or digits).
bool bIsSafeResourceName(const std::string& name);
// The name of a screen number: three digits, or the three-character code of
// numbers from 1000000 on.
std::string sScreenNumberToName(int screenNumber);

struct tScreenRes {
  enum { kNone = 0, kPicture, kPcx, kSound, kVideo, kFlash, kPage, kSettings, kScript, kReserved };

  // A numbered screen, for the language folders of language, with no page
  // searched when scriptOnly is set.
  tScreenRes(int screenNumber, int language, int scriptOnly);
  // A screen given by name.
  tScreenRes(const std::string& screenName, int language, int scriptOnly);
  // A named resource (class 0 ordinary, 1 logo).
  tScreenRes(const std::string& resourceName, int resourceClass);
  tScreenRes(const tScreenRes&) = default;
  // Copies every field but the name and the class.
  tScreenRes& operator=(const tScreenRes& other);

  std::string sFolderOfKind(int kind) const;
  static int iKindOfExtension(const std::string& extension);
  static int iKindOfFile(const std::string& fileName);

  // The default record "default", built on first use; its options are the
  // default options of every named resource.
  static const tScreenRes& oDefault();
  static void vRebuildDefault();

  std::string strName;
  std::string strFileName;
  std::string strFilePath;
  int bFound = 0;
  int bLoop = 0;
  int bFullSize = 0;
  int bExplicitSize = 0;
  int bOptionR = 0;
  int nWidth = 0;
  int nHeight = 0;
  int bOptionC = 0;
  int nKind = 0;
  int nClass = 0;

 private:
  struct tDefaultTag {};
  bool bSearchScreenFile(int language, int scriptOnly);
  void vSearchResourceFile();
  tScreenRes(tDefaultTag);
  void vTest(const std::string& path);
  bool bFolderExists(const std::string& folder);
  void vSearchPage(const std::string& root, int language);
  void vMapAndSearch(int language, int scriptOnly);
  void vFallBack(const std::string& unmapped, int language, int scriptOnly, bool tryCName, int cNumber);
  void vConvert();

  // The folders one construction found or missed: its names share them, and a
  // file of a missing folder is missing too. Emptied when it ends, so that a
  // later search sees files and folders added since.
  std::vector<std::pair<std::string, bool>> m_folders;
};
