// Presenter command 63.
#include "app/ScreenControl.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "XStringTools.h"
#include "app/CAtmcApp.h"
#include "app/CMainFrame.h"
#include "app/CVistelApp.h"
#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "player/CScreenCoordinator.h"
#include "player/CScreenPlayer.h"
#include "player/PlayerText.h"
#include "view/CCommonView.h"
#include "view/CExtendHtmlView.h"
#include "view/CVistelEdgeView.h"

namespace {

// Handles presenter command 63: the sub-code is read as the integer at byte 8, a value as the
// integer at byte 12, and an optional text from unit 4 of the text field. vExecuteScreenControl
// switches on the sub-code and sends each case to the configuration, the cursor, the player, the
// main frame or the browser view. Text arguments are split on ":" or "," and converted to numbers
// with atoi, so a part that is not a number becomes 0. Unknown sub-codes are ignored, and
// sub-codes 11 and 12 do nothing unless BrowserType is 1.
enum eScreenControl {
  SCREENCTRL_TOUCHFDK = 1,
  SCREENCTRL_DELETELISTED = 2,
  SCREENCTRL_RESTORECURSOR = 3,
  SCREENCTRL_SHOWCURSOR = 4,
  SCREENCTRL_HIDECURSOR = 5,
  SCREENCTRL_RELOADCOLOURS = 7,
  SCREENCTRL_ZEROSCREEN = 8,
  SCREENCTRL_SCREENDATASIZE = 9,
  SCREENCTRL_WINDOWPOS = 10,
  SCREENCTRL_REGISTERCTRLWND = 11,
  SCREENCTRL_TOUCH = 12,
};

// The text from +16 (unit 4 of the text field) up to its terminator.
std::u16string sControlText(const tScreenCommand& command) { return sTextAt(command, 4, 4094); }

std::vector<std::string> vParts(const std::u16string& text, const char* separator) {
  std::vector<std::string> parts;
  // Each part is converted from the wide text to UTF-8 before it is returned.
  for (const XStringToolsW& part : XStringToolsW(text).Split(sWide(separator).c_str())) parts.push_back(sWideToUtf8(part));
  return parts;
}

// The browser view of sub-codes 11 and 12: the one created last, with BrowserType 1.
CVistelEdgeView* pEdgeView() {
  // With any other browser type this returns null, so the callers skip their action.
  return CConfiguration::oGetInstance()->m_nBrowserType == 1 ? theApp.m_pEdgeView : nullptr;
}

void vSetTouchFdkKeys(int mode, const std::u16string& keys) {
  CConfiguration* conf = CConfiguration::oGetInstance();
  conf->m_nDisableTouchFDKKey = mode;
  // At most kTouchFdkKeyUnits - 1 units are kept, and the array is zero-filled first, so the last
  // unit is always a terminator. A list that is too long loses its tail, and this is logged.
  const size_t n = std::min(keys.size(), kTouchFdkKeyUnits - 1);
  std::fill(std::begin(conf->m_szTouchFdkKeys), std::end(conf->m_szTouchFdkKeys), u'\0');
  std::copy(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n), conf->m_szTouchFdkKeys);
  if (n < keys.size()) vLogMessage("Touch FDK key list of %zu characters cut to %zu.", keys.size(), n);
}

void vSetScreenDataSize(const std::u16string& text) {
  const std::vector<std::string> parts = vParts(text, ":");
  // "800:600" sets 800 by 600. Text with no ":" changes nothing, and parts that are not numbers
  // set 0.
  if (parts.size() < 2) return;
  CConfiguration* conf = CConfiguration::oGetInstance();
  conf->m_nScreenDataWidth = atoi(parts[0].c_str());
  conf->m_nScreenDataHeight = atoi(parts[1].c_str());
}

// x, y, width, height, order, flags: the main frame's rectangle and the screen sizes.
void vMoveDisplayWindow(const std::u16string& text) {
  const std::vector<std::string> parts = vParts(text, ",");
  // Six comma-separated parts are needed, for example "0,0,1024,768,TOP,NOMOVE"; fewer change
  // nothing.
  if (parts.size() < 6) return;
  const int x = atoi(parts[0].c_str()), y = atoi(parts[1].c_str());
  const int width = atoi(parts[2].c_str()), height = atoi(parts[3].c_str());
  if (width <= 0 || height <= 0) {
    vLogMessage("Display window size %dx%d refused.", width, height);
    return;
  }
  CConfiguration* conf = CConfiguration::oGetInstance();
  // The main and the sub sizes both take the new size; vShowFullScreen reads these sizes later.
  conf->m_nMainScreenWidth = conf->m_nSubScreenWidth = width;
  conf->m_nMainScreenHeight = conf->m_nSubScreenHeight = height;
  const int order = CMainFrame::iParseZOrder(parts[4]);
  const UINT flags = CMainFrame::uParseSetWindowPosFlags(parts[5]);
  constexpr UINT kNoSize = 0x1, kShowWindow = 0x40, kHideWindow = 0x80;
  if (CMainFrame* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd())) {
    frame->m_placement.rcNormalPosition = RECT{x, y, x + width, y + height};
    // The hide flag wins over the show flag. Since an empty flag list parses as 0x40, the window
    // is then shown.
    if (flags & kHideWindow) frame->ShowWindow(SW_HIDE);
    else if (flags & kShowWindow) frame->ShowWindow(SW_SHOW);
  }
  // The window order has no effect on the engine's page; the page takes the size.
  vLogMessage("Display window moved to %d,%d size %dx%d, order %d, flags 0x%X.", x, y, width, height, order, flags);
  CCommonView* view = nullptr;
  // The page is resized unless NOSIZE is set and a first presenter exists. The edge host is
  // preferred over the HTML host.
  if (!(flags & kNoSize) && CScreenCoordinator::oGetInstance()->bFirstPresenter(&view)) {
    if (view->m_pEdgeHost) view->m_pEdgeHost->vResizePage(width, height);
    else if (view->m_pHtmlHost) view->m_pHtmlHost->vResizePage(width, height);
  }
}

// A touch release from the host's text: x a decimal number, the point inside the display window.
void vTouchAt(CVistelEdgeView& view, const std::u16string& text, int y) {
  const std::string digits = sTrim(sWideToUtf8(text));
  const SIZE size = CConfiguration::oGetInstance()->GetScreenSize();
  int x = -1;
  // Only one to six decimal digits are accepted after trimming: " 120 " gives 120, while "12a"
  // leaves -1 and the touch is logged and ignored.
  if (!digits.empty() && digits.size() <= 6 && std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
      }))
    x = atoi(digits.c_str());
  // x and y must lie within the configured screen size, from 0 up to width - 1 and height - 1; y
  // is the integer at byte 12.
  if (x < 0 || x >= size.cx || y < 0 || y >= size.cy) {
    vLogMessage("Touch at %s,%d outside the %dx%d window ignored.", x < 0 ? "?" : std::to_string(x).c_str(), y,
                static_cast<int>(size.cx), static_cast<int>(size.cy));
    return;
  }
  view.vOnTouch(x, y);
}

}  // namespace

void CScreenCoordinator::vDeleteListedElements() {
  CConfiguration* conf = CConfiguration::oGetInstance();
  CScreenPlayer* player = CScreenPlayer::oGetInstance();
  for (const std::string& id : conf->m_vecPaeDivIds) player->iDeletePageElement(sWide(id));
  // The list is cleared after the deletes, so a second call deletes nothing.
  conf->m_vecPaeDivIds.clear();
}

void vExecuteScreenControl(const tScreenCommand& command) {
  CConfiguration* conf = CConfiguration::oGetInstance();
  const int value = iIntAt(command, 12);
  switch (iIntAt(command, 8)) {
    case SCREENCTRL_TOUCHFDK:
      vSetTouchFdkKeys(value, sControlText(command));
      return;
    case SCREENCTRL_DELETELISTED:
      CScreenCoordinator::oGetInstance()->vDeleteListedElements();
      return;
    case SCREENCTRL_RESTORECURSOR:
      conf->m_cursor.vRestoreCursor();
      return;
    case SCREENCTRL_SHOWCURSOR:
      conf->m_cursor.vShowCursor();
      return;
    case SCREENCTRL_HIDECURSOR:
      conf->m_cursor.vHideCursor();
      return;
    case SCREENCTRL_RELOADCOLOURS: {
      conf->vReloadColours();
      tTextState& text = CScreenPlayer::oGetInstance()->m_oTextState;
      // The reloaded colours are copied into the player's text state, so text drawn later uses
      // them.
      text.m_crFore = conf->m_crForeground;
      text.m_crBack = conf->m_crBackground;
      return;
    }
    case SCREENCTRL_ZEROSCREEN:
      // "010" is the value taken when [Application] ZeroScreen is missing from the screen INI, and
      // the stored track 1 text is cleared.
      conf->m_strZeroScreen = sReadProfileText("Application", "ZeroScreen", "010", conf->m_strScreenIni);
      CAtmcApp::oGetInstance()->m_strTrack1.clear();
      return;
    case SCREENCTRL_SCREENDATASIZE:
      vSetScreenDataSize(sControlText(command));
      return;
    case SCREENCTRL_WINDOWPOS:
      vMoveDisplayWindow(sControlText(command));
      return;
    case SCREENCTRL_REGISTERCTRLWND:
      if (CVistelEdgeView* view = pEdgeView()) view->RegisterCtrlWnd();
      return;
    case SCREENCTRL_TOUCH:
      if (CVistelEdgeView* view = pEdgeView()) vTouchAt(*view, sControlText(command), value);
      return;
    default:
      return;
  }
}
