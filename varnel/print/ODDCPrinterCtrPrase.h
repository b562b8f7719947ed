// The DDC printer control sequences: receipt and journal text with escape
// sequences and control characters, drawn into a one-bit canvas and printed
// as a form through the owner's printer interface at the cut.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "print/IPrinterDev.h"
#include "print/RptrBmpMode/CTextImage.h"

class CFontFace;

struct TDDCtrl {
  std::string strSeq;
  int iEffect;
};

struct TCharacterSet {
  int32_t iCharSet = 0;
  std::string strFaceName;
};

struct TDataInfo {
  int32_t iPos;
  int32_t iIndex;
};

struct TStrOperate {
  std::string strText;
  int32_t iIndex;
};

class ODDCPrinterCtrPrase {
 public:
  ODDCPrinterCtrPrase();
  virtual ~ODDCPrinterCtrPrase();

  void vConfigure(const char* section, IPrinterDev* owner);
  // Draws the text (length > 0: that many bytes) into the canvas.
  int iParseText(const char* text, int length);
  // Prints the canvas through the owner and starts a new one.
  int iPrintPicture();

  // For the owner and tests.
  const tTextStyle& Style() const { return m_tStyle; }
  CTextImage& Canvas() { return m_oCanvas; }
  const std::string& FormName() const { return m_strFormName; }
  const std::string& MediaName() const { return m_strMediaName; }
  const std::string& PictureName() const { return m_strPicName; }
  const TCharacterSet& Font(int i) const { return m_vecFonts[i]; }

  // Buffers ESC B may print (by id); never the PIN, track or key buffers.
  static bool bBufferAllowed(int id);
  // File names ESC D and ESC I may open: letters, digits, '_', '-', '.', no "..".
  static bool bSafeFileName(const std::string& name);

 private:
  std::vector<TStrOperate> vTokenize(const std::string& text) const;
  void vApply(int index, std::string* following);
  void vApplyFont(int entry);
  void vCut();
  void vDraw(const std::string& text);
  // The font the canvas draws the current style with.
  std::shared_ptr<CFontFace> oCanvasFont() const;
  static std::string strReadFile(const std::string& windowsPath);

  std::vector<TDDCtrl> m_vecCtrl;
  std::vector<TCharacterSet> m_vecFonts;
  TCharacterSet m_tFirstFontConfigured;
  std::string m_strPicName;
  std::string m_strFormName;
  std::string m_strMediaName;
  int32_t m_iCrMode;
  int32_t m_iBaseWidth;
  int32_t m_iBaseHeight;
  tTextStyle m_tStyle;
  CTextImage m_oCanvas;
  int32_t m_iPicWidth;
  int32_t m_iPicHeight;
  int32_t m_iNewPage;
  IPrinterDev* m_pOwner;
  int32_t m_iIncludeDepth;
  int32_t m_iFirstFontChanged;
  int32_t m_iTextOffsetX;
};
