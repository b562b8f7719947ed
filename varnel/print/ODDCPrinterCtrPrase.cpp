/*
 * Renders host print text containing control sequences onto a bitmap canvas and hands the bitmap
 * to the owning IPrinterDev as a form. vConfigure must come first: it reads fonts, page size and
 * names from ODDCCfg, sets the owner and creates the canvas. iParseText splits text with vTokenize
 * into runs, each ending at a control sequence from m_vecCtrl. It draws each run, then applies
 * that sequence's effect with vApply, which can change the style, cut, or rewrite the next run
 * from buffers, files, includes or font changes. iPrintPicture saves and prints the page and
 * starts a blank one.
 */
#include "print/ODDCPrinterCtrPrase.h"

#include "print/RptrBmpMode/CFontFace.h"

#include <platform/path.h>
#include <unistd.h>
#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "app/AppGlobals.h"
#include "base/ODDCCfg.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "screen/OScreen.h"
#include "Hardware/CRcptSiuManager.h"

namespace {

// kNone marks the trailing run that ends at no control sequence. kNoEffect sequences are
// recognised and dropped without any action.
enum Effect {
  kNone, kW0, kW1, kH0, kH1, kE0, kE1, kU0, kU1, kL0, kNoEffect, kBuffer, kCut, kFile, kInclude, kFontChange,
  kFont1, kFont0, kVT, kCR, kSO
};

const char kEsc = 27;

// Gives "" when getcwd fails.
std::string strCwd() {
  char cwd[512] = {};
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  return cwd;
}

// The name before the first semicolon (at least one character) and the rest.
bool bNameAndRest(const std::string& text, std::string& name, std::string& rest) {
  const size_t semi = text.find(';');
  // A leading semicolon, or none at all, fails; "logo;abc" gives "logo" and "abc".
  if (semi == std::string::npos || semi == 0) return false;
  name = text.substr(0, semi);
  rest = text.substr(semi + 1);
  return true;
}

}  // namespace

// Two font entries: 0 is the primary font and 1 the first font.
ODDCPrinterCtrPrase::ODDCPrinterCtrPrase()
    : m_vecFonts(2),
      m_iCrMode(1),
      m_iBaseWidth(0),
      m_iBaseHeight(0),
      m_iPicWidth(576),
      m_iPicHeight(830),
      m_iNewPage(1),
      m_pOwner(nullptr),
      m_iIncludeDepth(0),
      m_iFirstFontChanged(0),
      m_iTextOffsetX(0) {
  memset(&m_tStyle, 0, sizeof(m_tStyle));
  const std::string esc(1, kEsc);
  // Entry 0 must stay empty, because tokens use index 0 for the trailing run. vTokenize takes the
  // first entry that matches, in this order. Form feed maps to a cut.
  m_vecCtrl = {{"", kNone},
               {esc + "W0", kW0},        {esc + "W1", kW1},     {esc + "h0", kH0},     {esc + "h1", kH1},
               {esc + "E0", kE0},        {esc + "E1", kE1},     {esc + "U0", kU0},     {esc + "U1", kU1},
               {esc + "L0", kL0},        {esc + "L1", kNoEffect}, {esc + "B", kBuffer}, {esc + "C", kCut},
               {esc + "D", kFile},       {esc + "I", kInclude}, {esc + "s", kFontChange}, {esc + "4", kFont1},
               {esc + "5", kFont0},      {esc + "$", kNoEffect}, {esc + "%", kNoEffect}, {esc + "&", kNoEffect},
               {esc + "'", kNoEffect},   {esc + "(", kNoEffect}, {esc + "@", kFont0},  {"\x0B", kVT},
               {"\x0C", kCut},           {"\x0D", kCR},         {"\x0E", kSO}};
}

ODDCPrinterCtrPrase::~ODDCPrinterCtrPrase() = default;

void ODDCPrinterCtrPrase::vConfigure(const char* section, IPrinterDev* owner) {
  ODDCCfg& cfg = ODDCCfg::GetInstance();
  auto text = [&](const char* key, const char* def) { return cfg.strGetValueDef(section, key, def); };
  auto number = [&](const char* key, const char* def) { return atoi(text(key, def).c_str()); };
  m_vecFonts[0].strFaceName = text("primaryfontname", "Verdana");
  m_vecFonts[0].iCharSet = number("primarycharacter", "0");
  m_vecFonts[1].strFaceName = text("firstfontname", "Verdana");
  m_vecFonts[1].iCharSet = number("firstcharacter", "0");
  // A copy of font 1 as configured, so iPrintPicture can restore it after a file font change.
  m_tFirstFontConfigured = m_vecFonts[1];
  m_strPicName = text("picname", "C:\\xfs\\Form\\RPTR\\content.bmp");
  m_strFormName = text("formatname", "RPTR_STR");
  m_strMediaName = text("medianame", "ReceiptMedia");
  m_iPicWidth = number("picwidth", "576");
  m_iPicHeight = number("picheight", "830");
  m_iBaseWidth = number("fontwidth", "14");
  m_iBaseHeight = number("fontheight", "28");
  m_tStyle.nWordSpace = number("WordSpace", "0");
  m_tStyle.nLineSpace = number("LineSpace", "0");
  m_iTextOffsetX = number("TextOffsetX", "0");
  m_iCrMode = number("ctrlcr", "1");
  m_tStyle.lf.lfHeight = m_iBaseHeight;
  m_tStyle.lf.lfWidth = m_iBaseWidth;
  vApplyFont(0);
  m_pOwner = owner;
  m_oCanvas.iCreate(m_iPicWidth, m_iPicHeight, 1, 1, 0);
}

void ODDCPrinterCtrPrase::vApplyFont(int entry) {
  m_tStyle.lf.lfCharSet = static_cast<uint8_t>(m_vecFonts[entry].iCharSet);
  vSetFaceName(m_tStyle, m_vecFonts[entry].strFaceName.c_str());
}

// Only ESC and bytes 11 to 14 are checked against the table. An unmatched ESC stays in the text,
// and line feeds are never controls. Each token is the text before a match with that match's
// index, plus a final token with index 0: "ab\x1BE1cd" gives {"ab", E1} and {"cd", 0}.
std::vector<TStrOperate> ODDCPrinterCtrPrase::vTokenize(const std::string& text) const {
  std::vector<TDataInfo> matches;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c != 27 && (c < 11 || c > 14)) continue;
    for (size_t i = 1; i < m_vecCtrl.size(); ++i) {
      if (text.compare(pos, m_vecCtrl[i].strSeq.size(), m_vecCtrl[i].strSeq) == 0) {
        matches.push_back({static_cast<int32_t>(pos), static_cast<int32_t>(i)});
        // Skips past the matched sequence so its bytes are not scanned again.
        pos += m_vecCtrl[i].strSeq.size() - 1;
        break;
      }
    }
  }
  std::vector<TStrOperate> tokens;
  size_t from = 0;
  for (const TDataInfo& m : matches) {
    tokens.push_back({text.substr(from, m.iPos - from), m.iIndex});
    from = m.iPos + m_vecCtrl[m.iIndex].strSeq.size();
  }
  tokens.push_back({text.substr(from), 0});
  return tokens;
}

std::shared_ptr<CFontFace> ODDCPrinterCtrPrase::oCanvasFont() const {
  return CFontFace::oGet(m_tStyle.lf.lfFaceName, m_tStyle.lf.lfHeight, m_tStyle.lf.lfWidth, m_tStyle.lf.lfWeight, false);
}

void ODDCPrinterCtrPrase::vDraw(const std::string& text) { m_oCanvas.iDrawText(text, m_tStyle); }

int ODDCPrinterCtrPrase::iParseText(const char* text, int length) {
  if (!text) return 0;
  // A positive length reads up to that many bytes or to the first NUL; otherwise the text is read
  // to its NUL.
  std::string t = length > 0 ? std::string(text, strnlen(text, length)) : std::string(text);
  // The first call on a new page starts where it is; every later call is prefixed with a line feed
  // so it begins a new line.
  if (m_iNewPage) m_iNewPage = 0;
  else t = "\n" + t;
  // CRLF becomes a line feed before tokenising, so only a lone CR reaches the CR control.
  for (size_t at = t.find("\r\n"); at != std::string::npos; at = t.find("\r\n", at)) t.replace(at, 2, "\n");
  std::vector<TStrOperate> tokens = vTokenize(t);
  for (size_t i = 0; i < tokens.size(); ++i) {
    // Only a non-empty next run is offered, so effects that consume text do nothing at the end or
    // just before another control. The effect runs after its own run is drawn and can rewrite the
    // next run before it is drawn.
    std::string* following = i + 1 < tokens.size() && !tokens[i + 1].strText.empty() ? &tokens[i + 1].strText : nullptr;
    if (!tokens[i].strText.empty()) vDraw(tokens[i].strText);
    vApply(m_vecCtrl[tokens[i].iIndex].iEffect, following);
  }
  return 0;
}

bool ODDCPrinterCtrPrase::bBufferAllowed(int id) {
  // The amount buffer and the general-purpose buffers B and C.
  return id == 65 || id == 66 || id == 67;
}

// Allows 1 to 128 characters of letters, digits, '_', '-' and '.', with no "..", so no path
// separator can appear.
bool ODDCPrinterCtrPrase::bSafeFileName(const std::string& name) {
  if (name.empty() || name.size() > 128 || name.find("..") != std::string::npos) return false;
  for (unsigned char c : name)
    if (!isalnum(c) && c != '_' && c != '-' && c != '.') return false;
  return true;
}

std::string ODDCPrinterCtrPrase::strReadFile(const std::string& windowsPath) {
  std::string content;
  platform::ReadRegularFile(windowsPath, &content);  // a folder or unreadable file reads as nothing
  return content;
}

void ODDCPrinterCtrPrase::vCut() {
  // The cut reaches the device only with a receipt printer type set and an owner.
  if (g_oConfiguration.m_iReceiptPrinterType && m_pOwner) {
    tDevReturn ret[kDevReturnEntries];
    memset(ret, 0, sizeof(ret));
    m_pOwner->iCut(ret);
  }
  // The receipt guide light goes off at once when the host does not time it.
  if (GetPrivateProfileIntA("cutreceipt", "mode", 0, g_oConfiguration.m_szZEPConfigPath) == 0)
    CRcptSiuManager::GetInstance()->vSetLightTimer(0);
}

void ODDCPrinterCtrPrase::vApply(int effect, std::string* following) {
  std::string name, rest;
  switch (effect) {
    case kW0: m_tStyle.lf.lfWidth = m_iBaseWidth; break;
    case kW1:
      // Doubles the configured width; with a width of 0 it doubles the current font's average
      // width instead. The height case works the same way.
      m_tStyle.lf.lfWidth = 2 * (m_iBaseWidth ? m_iBaseWidth : oCanvasFont()->iAverageWidth());
      break;
    case kH0: m_tStyle.lf.lfHeight = m_iBaseHeight; break;
    case kH1:
      m_tStyle.lf.lfHeight = 2 * (m_iBaseHeight ? m_iBaseHeight : oCanvasFont()->iCellHeight());
      break;
    case kE0: m_tStyle.lf.lfWeight = 400; break;
    case kE1: m_tStyle.lf.lfWeight = 700; break;
    case kU0: m_tStyle.lf.lfUnderline = 0; break;
    case kU1: m_tStyle.lf.lfUnderline = 1; break;
    case kL0: m_tStyle.lf.lfEscapement = 0; break;
    case kFont1: vApplyFont(1); break;
    case kFont0: vApplyFont(0); break;
    case kCut: vCut(); break;
    // With ctrlcr 2 or more, CR draws two line feeds.
    case kCR: vDraw(m_iCrMode >= 2 ? "\n\n" : "\n"); break;
    case kBuffer:
      // ESC B, a selector character and the buffer id character: both are
      // replaced by the buffer's content, for the buffers of the allow-list.
      if (following && following->size() >= 2) {
        // The first character after ESC B is ignored and the second is the id: "xB..." gives 66.
        // An id outside the allow-list still drops the two characters.
        const int id = static_cast<unsigned char>((*following)[1]);
        following->erase(0, 2);
        if (bBufferAllowed(id)) {
          char value[512] = {0};
          OBufferMgr::GetInstance().vGetBufferStr(id, value);
          following->insert(0, value);
        }
      }
      break;
    case kFile:
      if (following && bNameAndRest(*following, name, rest) && bSafeFileName(name)) {
        // Reads ddcconfig\ptr\name under the working folder; the content replaces "name;" and rest
        // follows it. An empty or unreadable file leaves the text, "name;" included, to be drawn
        // as it is.
        const std::string content = strReadFile(strCwd() + "\\ddcconfig\\ptr\\" + name);
        if (!content.empty()) *following = content + rest;
      }
      break;
    case kInclude:
      if (following && following->size() >= 3 && m_iIncludeDepth <= 4) {
        name = following->substr(0, 3) + ".txt";
        if (bSafeFileName(name)) {
          char path[700];
          snprintf(path, sizeof path, "%s\\Vistel\\script\\%03d\\%s", g_szInstallRoot,
                   OScreen::GetInstance().m_nLanguage, name.c_str());
          const std::string content = strReadFile(path);
          bool plain = true;
          // The content is refused when any run left after tokenising still has a character below
          // space other than a line feed, such as a tab.
          for (const TStrOperate& token : vTokenize(content))
            for (unsigned char c : token.strText)
              if (c < ' ' && c != '\n') plain = false;
          if (plain) {
            ++m_iIncludeDepth;
            // The included text is drawn at once, through a nested parse, before the rest of the
            // current run.
            if (!content.empty()) iParseText(content.c_str(), 0);
            --m_iIncludeDepth;
          }
        }
        following->erase(0, 3);
      }
      break;
    case kFontChange:
      if (following && bNameAndRest(*following, name, rest)) {
        m_iFirstFontChanged = 1;
        ODDCCfg& cfg = ODDCCfg::GetInstance();
        // The charset comes from the filecharacterset section; the default -1 leaves font 1
        // unchanged. The name and semicolon are dropped either way, and the next font 1 selection
        // or VT uses the change.
        const int charSet = atoi(cfg.strGetValueDef("filecharacterset", name.c_str(), "-1").c_str());
        if (charSet != -1) {
          m_vecFonts[1].iCharSet = charSet;
          m_vecFonts[1].strFaceName = cfg.strGetValueDef("filefont", name.c_str(), "0");
        }
        *following = rest;
      }
      break;
    case kVT:
      if (following && !following->empty()) {
        // Draws one character in font 1 and then selects font 0, whichever font was active before.
        vApplyFont(1);
        vDraw(following->substr(0, 1));
        vApplyFont(0);
        following->erase(0, 1);
      }
      break;
    case kSO:
      if (following && !following->empty()) {
        // The character after SO becomes that many spaces, from 1 to 15 ('1' to '9', then ':' to
        // '?'): "3ab" becomes "   ab". Any other character is left in place and drawn.
        const int n = (*following)[0] - '0';
        if (n >= 1 && n <= 15) following->replace(0, 1, std::string(n, ' '));
      }
      break;
    default: break;
  }
}

// Saves the canvas with the text offset, starts a blank page, and prints the saved picture as the
// configured form. Returns -1 without an owner.
int ODDCPrinterCtrPrase::iPrintPicture() {
  m_oCanvas.iSaveToFile(m_strPicName.c_str(), m_iTextOffsetX);
  m_oCanvas.vReset();
  m_oCanvas.iCreate(m_iPicWidth, m_iPicHeight, 1, 1, 0);
  m_iNewPage = 1;
  const int rc = m_pOwner ? m_pOwner->iPrintForm(m_strFormName.c_str(), m_strMediaName.c_str(), 0, 0, 0, 0, 0, 0, 0,
                                                 0, 0)
                          : -1;
  if (m_iFirstFontChanged) {
    // Font 1 goes back to its configured value, but the current style is not reapplied here.
    m_vecFonts[1] = m_tFirstFontConfigured;
    m_iFirstFontChanged = 0;
  }
  return rc;
}
