// Screen fonts and resolution codes.
#include "config/tScreenFont.h"

#include <windows.h>

#include <memory>

#include "app/VistelLog.h"
#include "config/CConfiguration.h"

namespace {

std::unique_ptr<tScreenFont> g_pDefaultFont;

struct tResolutionRow {
  const char* code;
  int width;
  int height;
  int colours;
};
const tResolutionRow kResolutions[] = {
    {"00", 640, 480, 16}, {"01", 320, 240, 256}, {"02", 320, 200, 256},
    {"03", 640, 480, 256}, {"04", 1024, 768, 256}, {"05", 800, 600, 256},
};

}  // namespace

tScreenFont::tScreenFont(tDefaultTag) {
  CConfiguration* conf = CConfiguration::oGetInstance();
  strFace = strNumberFace = "HLXAlphanumeric1";
  // Protocol 0 gets a 41 by 120 cell and other protocols 33 by 88; vLoad then lets the designator
  // '0' section override them.
  nWidth = conf->m_nProtocol == 0 ? 41 : 33;
  nHeight = conf->m_nProtocol == 0 ? 120 : 88;
  wDesignator = u'0';
  vLoad();
}

tScreenFont::tScreenFont(const std::string& resolution, char16_t designator) {
  *this = oDefault();
  wDesignator = designator;
  strResolution = resolution;
  vLoad();
}

const tScreenFont& tScreenFont::oDefault() {
  // Built lazily through the configuration; vRebuildDefault drops it so the next build reads the
  // current configuration.
  if (!g_pDefaultFont) g_pDefaultFont.reset(new tScreenFont(tDefaultTag{}));
  return *g_pDefaultFont;
}

void tScreenFont::vRebuildDefault() {
  g_pDefaultFont.reset();
  oDefault();
}

std::string tScreenFont::sSection() const {
  const std::string designator = sWideToAnsi(std::u16string(1, wDesignator));
  // Windows profile section names ignore case, so lower-case designators get an underscore to stay
  // apart from upper-case ones: 'a' gives FontConfig_a and 'A' gives FontConfig-A.
  const bool lower = wDesignator >= u'a' && wDesignator <= u'z';
  return (lower ? "FontConfig_" : "FontConfig-") + designator;
}

void tScreenFont::vLoad() {
  const std::string section = sSection();
  const std::string& ini = CConfiguration::oGetInstance()->m_strScreenIni;
  auto readInt = [&](const char* key, int current) {
    return static_cast<int>(GetPrivateProfileIntA(section.c_str(), key, current, ini.c_str()));
  };
  // Each key falls back to the field's current value; numbername falls back to the face just read.
  strFace = sReadProfileText(section.c_str(), "name", strFace.c_str(), ini);
  strNumberFace = sReadProfileText(section.c_str(), "numbername", strFace.c_str(), ini);
  nWidth = readInt("width", nWidth);
  nHeight = readInt("height", nHeight);
  nWordSpace = readInt("wordSpace", nWordSpace);
  nTopIndent = readInt("topIndent", nTopIndent);
  nLeftIndent = readInt("leftIndent", nLeftIndent);
  bShowCharOneByOne = readInt("ShowCharOneByOne", bShowCharOneByOne);
  nCodePage = readInt("CodePage", nCodePage);
  bTextToImage = readInt("TextToImage", bTextToImage);
}

void tScreenFont::vSave() const {
  const std::string section = sSection();
  const std::string& ini = CConfiguration::oGetInstance()->m_strScreenIni;
  // Only the face name and width are written back.
  WritePrivateProfileStringA(section.c_str(), "name", strFace.c_str(), ini.c_str());
  WritePrivateProfileStringA(section.c_str(), "width", platform::FormatWindows("%d", nWidth).c_str(), ini.c_str());
}

void tScreenResolution::vFromCode(const std::string& code) {
  for (const tResolutionRow& row : kResolutions) {
    if (code == row.code) {
      pszCode = row.code;
      nWidth = row.width;
      nHeight = row.height;
      nColours = row.colours;
      return;
    }
  }
  pszCode = "05";
  nWidth = 800;
  nHeight = 600;
}

std::string sResolutionCodeOfSize(int width, int height) {
  // Rows are tested in table order, so 640 by 480 gives "00", never "03".
  for (const tResolutionRow& row : kResolutions)
    if (row.width == width && row.height == height) return row.code;
  return {};
}
