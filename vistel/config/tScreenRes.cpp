// Screen resource records: the file search and the screen-name mapping.
#include "config/tScreenRes.h"

#include <windows.h>

#include <memory>

#include "app/CAtmcApp.h"
#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "config/PcxPicture.h"

namespace {

std::unique_ptr<tScreenRes> g_pDefault;

// Empty text counts as all digits.
bool bAllDigits(const std::string& text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Pads short numbers to three digits: "7" gives "007".
std::string sShortName(const std::string& text) { return platform::FormatWindows("%03d", iAtoi(text)); }

// For numbers from 1000000 up, m gives up to three bytes: (m/16384) masked to 8 bits,
// (m%16384)/128 and m%128. The name stops at the first zero byte, so a zero first byte gives an
// empty name, which bIsSafeResourceName refuses.
std::string sThreeCharacterCode(long long number) {
  const long long m = number - 1000000;
  std::string name;
  const char bytes[3] = {static_cast<char>((m / 16384) & 0xFF), static_cast<char>((m % 16384) / 128),
                         static_cast<char>(m % 128)};
  for (char b : bytes) {
    if (!b) break;
    name += b;
  }
  return name;
}

std::string sExtensionOf(const std::string& fileName) {
  // A dot before the last slash belongs to a folder and gives no extension; the result keeps the
  // dot, as in ".jpg".
  const size_t slash = fileName.find_last_of("\\/");
  const size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return fileName.substr(dot);
}

}  // namespace

// Allows at most one dot, neither first nor last. Before it only letters, digits, '_' and '-' may
// appear, after it only letters and digits. "C01.txt" passes, while "a.b.c", ".ini" and any name
// with a slash or backslash fail, so a name cannot add folders to the paths built from it.
bool bIsSafeResourceName(const std::string& name) {
  if (name.empty()) return false;
  size_t dots = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (c == '.') {
      if (++dots > 1 || i == 0 || i + 1 == name.size()) return false;
    } else if (dots == 1 ? !letterOrDigit : !(letterOrDigit || c == '_' || c == '-')) {
      return false;
    }
  }
  return true;
}

std::string sScreenNumberToName(int screenNumber) {
  if (screenNumber >= 1000000) return sThreeCharacterCode(screenNumber);
  return platform::FormatWindows("%03d", screenNumber);
}

// ---- construction -------------------------------------------------------------

tScreenRes::tScreenRes(int screenNumber, int language, int scriptOnly) {
  strName = sScreenNumberToName(screenNumber);
  const std::string unmapped = strName;
  vMapAndSearch(language, scriptOnly);
  // Screens 0, 1, 2, 3 and 6 may also be found as C00, C01, C02, C03 and C06.
  const bool cName = screenNumber == 0 || screenNumber == 1 || screenNumber == 2 || screenNumber == 3 ||
                     screenNumber == 6;
  vFallBack(unmapped, language, scriptOnly, cName, screenNumber);
  bLoop = CConfiguration::oGetInstance()->bIsZeroScreen(screenNumber) ? 1 : 0;
  // m_folders caches folder checks for one construction only, so it is emptied once the search
  // ends.
  m_folders.clear();
}

tScreenRes::tScreenRes(const std::string& screenName, int language, int scriptOnly) {
  if (screenName.size() < 3) {
    strName = sShortName(screenName);
  } else if (bAllDigits(screenName) && screenName.size() <= 18 && std::stoll(screenName) >= 1000000) {
    strName = sThreeCharacterCode(std::stoll(screenName));
  } else {
    strName = screenName;
  }
  const std::string unmapped = strName;
  vMapAndSearch(language, scriptOnly);
  // Names that are not all digits get -1 and never take a C name.
  int value = bAllDigits(screenName) && screenName.size() <= 9 ? iAtoi(screenName) : -1;
  const bool cName = bAllDigits(screenName) && (value == 0 || value == 1 || value == 2 || value == 3 || value == 6);
  vFallBack(unmapped, language, scriptOnly, cName, value);
  bLoop = strName == CConfiguration::oGetInstance()->m_strZeroScreen ? 1 : 0;
  m_folders.clear();
}

tScreenRes::tScreenRes(tDefaultTag) {
  strName = "default";
  vSearchResourceFile();
  m_folders.clear();
}

tScreenRes::tScreenRes(const std::string& resourceName, int resourceClass) {
  nClass = resourceClass;
  // The default record's options are copied first, so the entry's own options in
  // vSearchResourceFile change only what they name.
  const tScreenRes& base = oDefault();
  strFileName = base.strFileName;
  bLoop = base.bLoop;
  bFullSize = base.bFullSize;
  bExplicitSize = base.bExplicitSize;
  bOptionR = base.bOptionR;
  bOptionC = base.bOptionC;
  nWidth = base.nWidth;
  nHeight = base.nHeight;
  strName = resourceName.size() >= 3 ? resourceName : sShortName(resourceName);
  vSearchResourceFile();
  m_folders.clear();
}

tScreenRes& tScreenRes::operator=(const tScreenRes& other) {
  // strName, nClass and m_folders are not copied, so a record that adopts a fallback keeps its own
  // name.
  if (this == &other) return *this;
  strFileName = other.strFileName;
  strFilePath = other.strFilePath;
  bFound = other.bFound;
  bLoop = other.bLoop;
  bFullSize = other.bFullSize;
  bExplicitSize = other.bExplicitSize;
  bOptionR = other.bOptionR;
  nWidth = other.nWidth;
  nHeight = other.nHeight;
  bOptionC = other.bOptionC;
  nKind = other.nKind;
  return *this;
}

const tScreenRes& tScreenRes::oDefault() {
  if (!g_pDefault) g_pDefault.reset(new tScreenRes(tDefaultTag{}));
  return *g_pDefault;
}

void tScreenRes::vRebuildDefault() {
  g_pDefault.reset();
  oDefault();
}

// ---- mapping and fallbacks ------------------------------------------------------

void tScreenRes::vMapAndSearch(int language, int scriptOnly) {
  CConfiguration* conf = CConfiguration::oGetInstance();
  const std::string unmapped = strName;
  // EnhanceReplace maps one screen name to another; "-1" marks a missing entry and restores the
  // name.
  strName = sReadProfileText("EnhanceReplace", strName.c_str(), "-1", conf->m_strResourcesIni);
  const int base = CAtmcApp::oGetInstance()->m_iLanguageBase;
  if (strName == "-1") {
    strName = unmapped;
  } else if (conf->m_nProtocol == 0 && base > 10) {
    const int value = iAtoi(strName);
    if (value >= 1) strName = platform::FormatWindows("%03d", value + base);
    else if (strName == "000") strName = platform::FormatWindows("%03d", base);
  }
  bSearchScreenFile(language, scriptOnly);
}

void tScreenRes::vFallBack(const std::string& unmapped, int language, int scriptOnly, bool tryCName, int cNumber) {
  // Fallbacks run in order until a file is found: the name before mapping, a three-character name
  // with a leading zero ("007" becomes "0007"), the C name, then a resource entry of that name.
  if (!bFound && strName != unmapped) {
    strName = unmapped;
    bSearchScreenFile(language, scriptOnly);
  }
  if (!bFound && strName.size() == 3) {
    strName = "0" + strName;
    bSearchScreenFile(language, scriptOnly);
  }
  if (!bFound && tryCName) {
    const std::string kept = strName;
    strName = platform::FormatWindows("C%02d", cNumber);
    bSearchScreenFile(language, scriptOnly);
    if (!bFound) strName = kept;
  }
  if (!bFound) {
    tScreenRes named(strName, 0);
    if (named.bFound) *this = named;
  }
  if (!bFound) nKind = 0;
  // Every screen record ends full size with no explicit size or options, including one taken from
  // a resource entry.
  bFullSize = 1;
  bExplicitSize = bOptionR = bOptionC = nWidth = nHeight = 0;
}

// ---- searches ---------------------------------------------------------------------

void tScreenRes::vTest(const std::string& path) {
  strFilePath = path;
  const size_t slash = path.rfind('\\');
  // A folder known to be missing skips the file check; a path without a backslash is checked
  // directly.
  bFound = (slash == std::string::npos || bFolderExists(path.substr(0, slash))) && bPathExists(path) ? 1 : 0;
}

bool tScreenRes::bFolderExists(const std::string& folder) {
  auto known = [this](const std::string& f) -> const bool* {
    for (const auto& [name, exists] : m_folders)
      if (name == f) return &exists;
    return nullptr;
  };
  if (const bool* exists = known(folder)) return *exists;
  const size_t slash = folder.rfind('\\');
  // Only a parent already in the cache is consulted. A parent known to be missing marks the child
  // missing without asking the file system.
  const bool* parent = slash == std::string::npos ? nullptr : known(folder.substr(0, slash));
  const bool exists = parent && !*parent ? false : bPathExists(folder);
  m_folders.emplace_back(folder, exists);
  return exists;
}

std::string tScreenRes::sFolderOfKind(int kind) const {
  // Class 1 pictures live in logo, and any other nonzero class uses others.
  if (nClass == 1 && (kind == kPicture || kind == kPcx)) return "logo";
  if (nClass != 0) return "others";
  switch (kind) {
    case kPicture:
    case kPcx: return "image";
    case kSound: return "audio";
    case kVideo:
    case kFlash: return "video";
    case kPage: return "html";
    case kSettings: return ".";
    case kScript: return "script";
    case kReserved: return CConfiguration::oGetInstance()->m_nProtocol == 0 ? "reserved\\HLX" : "reserved\\DDC";
    default: return "others";
  }
}

int tScreenRes::iKindOfExtension(const std::string& extension) {
  struct tKind {
    const char* ext;
    int kind;
  };
  static const tKind kinds[] = {
      {".JPG", kPicture}, {".JPEG", kPicture}, {".BMP", kPicture}, {".PNG", kPicture}, {".GIF", kPicture},
      {".PCX", kPcx},     {".WAV", kSound},    {".WAVE", kSound},  {".MP3", kSound},   {".WMA", kSound},
      {".MPEG", kVideo},  {".MPG", kVideo},    {".MPG2", kVideo},  {".AVI", kVideo},   {".ASF", kVideo},
      {".RMVB", kVideo},  {".WMV", kVideo},    {".MP4", kVideo},   {".SWF", kFlash},   {".HTML", kPage},
      {".HTM", kPage},    {".INI", kSettings}, {".TEXT", kScript}, {".TXT", kScript},
  };
  // Extensions match in any case; unknown ones give kNone.
  const std::string upper = sUpper(extension);
  for (const tKind& k : kinds)
    if (upper == k.ext) return k.kind;
  return kNone;
}

int tScreenRes::iKindOfFile(const std::string& fileName) { return iKindOfExtension(sExtensionOf(fileName)); }

void tScreenRes::vSearchPage(const std::string& root, int language) {
  CConfiguration* conf = CConfiguration::oGetInstance();
  nKind = kPage;
  auto folderLayout = [&](int lang) { return platform::FormatWindows("%s\\html\\%03d\\%s", root.c_str(), lang, strName.c_str()); };
  auto flatLayout = [&](int lang) { return platform::FormatWindows("%s\\html\\%03d", root.c_str(), lang); };
  // With m_nHtmlHaveIDDirct 1 the page is first sought as html\lang\name\name.html; with 0 that
  // folder layout comes second; other values use only the flat html\lang layout.
  const bool idFolderFirst = conf->m_nHtmlHaveIDDirct == 1;
  const bool idFolderSecond = conf->m_nHtmlHaveIDDirct == 0;
  // Each test is skipped once a file is found, so strFileName keeps the extension that matched.
  auto test = [&](const std::string& folder, const char* ext) {
    if (bFound) return;
    strFileName = strName + ext;
    vTest(folder + "\\" + strFileName);
  };
  test(idFolderFirst ? folderLayout(language) : flatLayout(language), ".html");
  const std::string second = idFolderSecond ? folderLayout(language) : flatLayout(language);
  test(second, ".html");
  test(second, ".htm");
  // Language 000 pages are tried only for another language and only when m_nGoDefaultByLangeFirst
  // is 0.
  if (language != 0 && conf->m_nGoDefaultByLangeFirst == 0) {
    const std::string third = idFolderFirst ? folderLayout(0) : flatLayout(0);
    test(third, ".html");
    test(third, ".htm");
  }
}

bool tScreenRes::bSearchScreenFile(int language, int scriptOnly) {
  CConfiguration* conf = CConfiguration::oGetInstance();
  nClass = 0;
  bFound = 0;
  // A refused name ends this search with no path, though the caller's fallbacks may still try
  // other names.
  if (!bIsSafeResourceName(strName)) {
    vLogMessage("SCREEN NAME [%s] REFUSED.", strName.c_str());
    strFilePath.clear();
    return false;
  }
  const std::string& root = conf->m_strModuleFolder;
  auto reserved = [&] {
    if (bFound) return;
    nKind = kReserved;
    vTest(platform::FormatWindows("%s\\%s\\%s.txt", root.c_str(), sFolderOfKind(kReserved).c_str(), strName.c_str()));
  };
  // Reserved text is tried first when m_nReadReservedOrder is 1 and last otherwise. Pages come
  // before or after scripts by m_nReadHtmlTxtOrder, and scriptOnly skips them. nKind keeps the
  // kind of the last place tried.
  if (conf->m_nReadReservedOrder == 1) reserved();
  if (!bFound && !scriptOnly && conf->m_nReadHtmlTxtOrder == 1) vSearchPage(root, language);
  if (!bFound) {
    nKind = kScript;
    strFileName = strName + ".txt";
    const std::string d = root + "\\script";
    const bool noDefaultLang = conf->m_nGoDefaultByLangeFirst != 0;
    auto test = [&](const std::string& path) {
      if (!bFound) vTest(path);
    };
    auto local = [&](int lang) { return platform::FormatWindows("%s\\localdata\\%03d\\%s", d.c_str(), lang, strFileName.c_str()); };
    auto plain = [&](int lang) { return platform::FormatWindows("%s\\%03d\\%s", d.c_str(), lang, strFileName.c_str()); };
    // Order 1 puts localdata before the plain folders, order 2 after them, and other values skip
    // localdata. For order 1, language 2 and name "007": localdata\002\007.txt,
    // localdata\000\007.txt, 002\007.txt, 000\007.txt.
    if (conf->m_nReadLocalScreenTxtOrder == 1) {
      test(local(language));
      if (!noDefaultLang) test(local(0));
    }
    test(plain(language));
    if (language != 0 && !noDefaultLang) test(plain(0));
    if (conf->m_nReadLocalScreenTxtOrder == 2) {
      test(local(language));
      if (language != 0 && !noDefaultLang) test(local(0));
    }
  }
  if (!bFound && !scriptOnly && conf->m_nReadHtmlTxtOrder == 2) vSearchPage(root, language);
  if (conf->m_nReadReservedOrder != 1) reserved();
  return bFound != 0;
}

void tScreenRes::vSearchResourceFile() {
  CConfiguration* conf = CConfiguration::oGetInstance();
  const int language = CAtmcApp::oGetInstance()->m_iLanguageBase;
  const std::string& root = conf->m_strModuleFolder;
  // Entries read "file|options"; a missing entry uses the name itself as the file.
  const std::string value = sReadProfileText("resources", strName.c_str(), strName.c_str(), conf->m_strResourcesIni);
  std::string options;
  const size_t bar = value.find('|');
  if (bar != std::string::npos) {
    strFileName = sTrim(value.substr(0, bar));
    options = value.substr(bar + 1);
  } else {
    strFileName = value;
  }
  const std::string lower = sLower(options);
  auto has = [&lower](char c) { return lower.find(c) != std::string::npos; };
  // Later letters win: s clears a loop set by l, and f sets full size after o has cleared it.
  if (has('l')) bLoop = 1;
  if (has('s')) bLoop = 0;
  if (has('r')) bOptionR = 1;
  if (has('o')) bFullSize = nWidth = nHeight = 0;
  if (has('f')) {
    bFullSize = 1;
    const SIZE size = conf->GetScreenDataSize();
    nWidth = size.cx;
    nHeight = size.cy;
  }
  if (has('c')) bOptionC = 1;
  // r with "(w, h)" sets an explicit size after f, so "logo.bmp|f r(320, 240)" ends full size at
  // 320 by 240.
  if (has('r')) {
    const size_t open = options.find('('), close = options.find(')');
    if (open != std::string::npos && close != std::string::npos && close > open) {
      const std::string inner = options.substr(open + 1, close - open - 1);
      const size_t comma = inner.find(',');
      if (comma != std::string::npos) {
        bExplicitSize = 1;
        nWidth = iAtoi(sTrim(inner.substr(0, comma)));
        nHeight = iAtoi(sTrim(inner.substr(comma + 1)));
      }
    }
  }

  const std::string& f = strFileName;
  nKind = iKindOfFile(f);
  bFound = 0;
  strFilePath.clear();
  // A refused file name is kept as the path, with bFound left at 0.
  if (!bIsSafeResourceName(f)) {
    // Only plain file names are looked for, below the program folder.
    if (strName != "default") vLogMessage("RESOURCE FILE NAME [%s] OF [%s] REFUSED.", f.c_str(), strName.c_str());
    strFilePath = f;
    return;
  }
  if (nKind == kScript && conf->m_nReadReservedOrder == 1) {
    nKind = kReserved;
    vTest(platform::FormatWindows("%s\\%s\\%s", root.c_str(), sFolderOfKind(kReserved).c_str(), f.c_str()));
    if (!bFound) nKind = kScript;
  }
  // Pages and scripts try their kind's folder for the language, then 000; failing both, the search
  // moves on to the reserved folder.
  if (!bFound && (nKind == kPage || nKind == kScript)) {
    const std::string folder = sFolderOfKind(nKind);
    vTest(platform::FormatWindows("%s\\%s\\%03d\\%s", root.c_str(), folder.c_str(), language, f.c_str()));
    if (!bFound) vTest(platform::FormatWindows("%s\\%s\\000\\%s", root.c_str(), folder.c_str(), f.c_str()));
    if (!bFound) nKind = kReserved;
  }
  // Next come the kind folder itself, its language folder, its 000 folder (skipped for language 0
  // or when m_nGoDefaultByLangeFirst is set) and finally the program folder.
  const std::string folder = sFolderOfKind(nKind);
  vTest(platform::FormatWindows("%s\\%s\\%s", root.c_str(), folder.c_str(), f.c_str()));
  if (!bFound) {
    vTest(platform::FormatWindows("%s\\%s\\%03d\\%s", root.c_str(), folder.c_str(), language, f.c_str()));
    if (!bFound && language != 0 && conf->m_nGoDefaultByLangeFirst == 0)
      vTest(platform::FormatWindows("%s\\%s\\000\\%s", root.c_str(), folder.c_str(), f.c_str()));
  }
  if (!bFound) vTest(platform::FormatWindows("%s\\%s", root.c_str(), f.c_str()));
  if (bFound) {
    vConvert();
    return;
  }
  // When nothing is found, the kind is taken from the extension again and the bare file name
  // stands as the path.
  nKind = iKindOfFile(f);
  strFilePath = f;
}

void tScreenRes::vConvert() {
  // Runs for every found file. Non-PCX paths are not converted but still come back lowercased,
  // while a PCX path and file name are replaced by the JPEG name.
  OPictureConvertPCXToBMP::oGetInstance()->iConvertPcxFile(strFilePath);
  strFilePath = OPictureConvertPCXToBMP::sConvertedName(strFilePath);
  strFileName = OPictureConvertPCXToBMP::sConvertedName(strFileName);
}
