// The font of one character set and the screen-resolution codes.
#pragma once

#include <string>

struct tScreenFont {
  tScreenFont(const std::string& resolution, char16_t designator);
  ~tScreenFont() = default;
  tScreenFont(const tScreenFont&) = default;
  tScreenFont& operator=(const tScreenFont&) = default;
  void vLoad();
  void vSave() const;
  // The font section of the designator: "FontConfig-%c", "FontConfig_%c" for a to z.
  std::string sSection() const;

  static const tScreenFont& oDefault();
  static void vRebuildDefault();

  char16_t wDesignator = 0;
  std::string strFace;
  std::string strNumberFace;
  int nWidth = 0;
  int nHeight = 0;
  int nWordSpace = 0;
  int nTopIndent = 0;
  int nLeftIndent = 0;
  std::string strResolution;
  int bShowCharOneByOne = 0;
  int nCodePage = 0;
  int bTextToImage = 0;

 private:
  struct tDefaultTag {};
  explicit tScreenFont(tDefaultTag);
};

struct tScreenResolution {
  // The row of the code; any other text gives "05", 800 by 600 (colours kept).
  void vFromCode(const std::string& code);
  const char* pszCode = "05";
  int nWidth = 800;
  int nHeight = 600;
  int nColours = 256;
};

// The code of the first row with that size, or an empty text.
std::string sResolutionCodeOfSize(int width, int height);
