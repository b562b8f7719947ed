// The presenter command coordinator.
#include "player/CScreenCoordinator.h"

#include <afxwin.h>

#include <algorithm>
#include <cstring>

#include "app/CAtmcApp.h"
#include "app/CMainFrame.h"
#include "app/ScreenControl.h"
#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "config/tScreenFont.h"
#include "config/tScreenRes.h"
#include "host/CReplaceKeys.h"
#include "player/ScriptGrammar.h"
#include "player/PlayerText.h"
#include "platform/path.h"
#include "view/CCommonView.h"

namespace {

// The one coordinator, made on the first oGetInstance call and deleted only by oResetInstance.
CScreenCoordinator* g_pCoordinator = nullptr;

// Every 50 ms (the timer set in the constructor) a blank command in driving-cycle mode goes into
// vQueueCommand. It is never stored. Its only effect is that the call takes and runs the front
// waiting command, so queued commands drain one per tick even when nothing new arrives. An
// iCommand of -1 keeps it apart from real commands in the logs.
void CALLBACK OnCoordinatorTimer(HWND, UINT, UINT_PTR, DWORD) {
  tScreenCommand tick;
  tick.vFromBytes(nullptr, 0);
  tick.iCommand = -1;
  tick.iParam = CMDMODE_DRIVING_CYCLE;
  CScreenCoordinator::oGetInstance()->vQueueCommand(tick);
}

// Only DebugMode 1 lets script texts into the log unmasked.
bool bVerbose() { return CConfiguration::oGetInstance()->m_nDebugMode == 1; }

// Texts that carry card or buffer data are masked in the logs.
std::u16string sMasked(const std::u16string& text) { return sWide("<" + std::to_string(text.size()) + " characters>"); }

}  // namespace

// The offset counts from the start of the whole record, not of acText. Callers read offsets 8 and
// 12. memcpy reads the four bytes without caring about alignment. Nothing checks that offset plus
// four stays inside the record, so callers must keep to fixed fields.
int32_t iIntAt(const tScreenCommand& command, size_t byteOffset) {
  int32_t value = 0;
  memcpy(&value, reinterpret_cast<const char*>(&command) + byteOffset, sizeof(value));
  return value;
}

// Offset and capacity count char16_t units of acText. An offset past the field gives an empty
// text. Otherwise the copy stops at the first zero unit, or after min(units left, capacity).
// Example: sTextAt(command, kTextAt12, 300) returns at most 300 units even when no terminator
// follows.
std::u16string sTextAt(const tScreenCommand& command, size_t unit, size_t capacity) {
  const size_t total = sizeof(command.acText) / sizeof(char16_t);
  if (unit >= total) return u"";
  const size_t limit = std::min(total - unit, capacity);
  size_t n = 0;
  while (n < limit && command.acText[unit + n] != 0) ++n;
  return std::u16string(command.acText + unit, n);
}

// Capacity is cut to what is left of the field. A capacity of 0 is refused because not even the
// terminator would fit.
bool bPutCommandText(tScreenCommand& command, size_t offsetUnits, size_t capacityUnits, const std::u16string& text) {
  const size_t total = sizeof(command.acText) / sizeof(char16_t);
  if (offsetUnits >= total || capacityUnits == 0) return false;
  capacityUnits = std::min(capacityUnits, total - offsetUnits);
  // One unit is kept for the terminator, so a capacity of 4097 holds 4096 characters. Example: a
  // 10-character text with capacity 5 copies 4 characters, writes the zero at unit 4, logs the cut
  // and returns false.
  const size_t n = std::min(text.size(), capacityUnits - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), command.acText + offsetUnits);
  command.acText[offsetUnits + n] = 0;
  // The shortened text stays written; false only reports that it was cut.
  if (n < text.size()) {
    vLogMessage("Command text of %zu characters cut to %zu.", text.size(), n);
    return false;
  }
  return true;
}

// The first call runs the constructor, which starts a window-less SetTimer. Its ticks reach only
// the message loop of the thread that made that call.
CScreenCoordinator* CScreenCoordinator::oGetInstance() {
  if (!g_pCoordinator) g_pCoordinator = new CScreenCoordinator();
  return g_pCoordinator;
}

// The destructor kills the old timer and the new instance starts its own. Pointers taken from
// oGetInstance before the reset no longer point to a live coordinator.
CScreenCoordinator* CScreenCoordinator::oResetInstance() {
  delete g_pCoordinator;
  g_pCoordinator = nullptr;
  return oGetInstance();
}

// Setting the presenter count to 2 here, over the header's 1, decides which registering view
// vAddPresenter marks as presented.
CScreenCoordinator::CScreenCoordinator() {
  CConfiguration* conf = CConfiguration::oGetInstance();
  if (conf->m_nDisableCursor) ShowCursor(FALSE);
  m_bTopMost = conf->m_nDisplayTopMode != 0;
  m_iPresenterCount = 2;
  // The timer id is kept for the destructor. A zero id (SetTimer failed) means no driving-cycle
  // ticks.
  m_uTimer = SetTimer(nullptr, 0, 50, OnCoordinatorTimer);
}

CScreenCoordinator::~CScreenCoordinator() {
  if (m_uTimer) KillTimer(nullptr, m_uTimer);
}

// A null view, a disabled coordinator or a view already in the table changes nothing. New views
// get the next number: 1, 2, and so on.
void CScreenCoordinator::vAddPresenter(CCommonView* view) {
  if (m_bDisabled || !view) return;
  for (const auto& entry : m_mapPresenters)
    if (entry.second.first == view) return;
  const int number = static_cast<int>(m_mapPresenters.size()) + 1;
  // With m_iPresenterCount 2, the first view (table size 0) starts idle, the second (size 1 == 2 -
  // 1) starts presented, and a third starts idle again.
  const int state = static_cast<int>(m_mapPresenters.size()) == m_iPresenterCount - 1 ? PRESENTER_PRESENTED : PRESENTER_IDLE;
  m_mapPresenters[number] = {view, state};
}

// Keeps the other views in their old order but numbers them again from 1, with their states.
// Example: removing view 1 of {1, 2, 3} makes the old 2 number 1, so a number read earlier may now
// name another view.
void CScreenCoordinator::vRemovePresenter(CCommonView* view) {
  std::map<int, std::pair<CCommonView*, int>> kept;
  for (const auto& entry : m_mapPresenters)
    if (entry.second.first != view) kept[static_cast<int>(kept.size()) + 1] = entry.second;
  m_mapPresenters.swap(kept);
}

// The first presenter is the one with the lowest number. A null view pointer only tests that one
// exists.
bool CScreenCoordinator::bFirstPresenter(CCommonView** view) const {
  if (m_mapPresenters.empty()) return false;
  if (view) *view = m_mapPresenters.begin()->second.first;
  return true;
}

void CScreenCoordinator::vSetFirstPresenterState(int state) {
  if (!m_mapPresenters.empty()) m_mapPresenters.begin()->second.second = state;
}

int CScreenCoordinator::iPresenterState(int number) const {
  const auto it = m_mapPresenters.find(number);
  return it == m_mapPresenters.end() ? -1 : it->second.second;
}

// The view must be registered, but the state that advances is always the first presenter's.
// Loading goes to background, and the next completion takes background to idle. Other states stay
// as they are.
void CScreenCoordinator::vLoadCompleted(CCommonView* view) {
  // The shell opens one document window, so one registered presenter is enough here.
  if (m_mapPresenters.empty() || m_iPresenterCount == 0) return;
  // The view number serves only the log lines.
  const int number = view ? view->GetViewNumber() : 0;
  bool known = false;
  for (const auto& entry : m_mapPresenters) known = known || entry.second.first == view;
  if (!known) {
    vLogMessage("***Active view[%d] INVALID_PRESENTER*****.", number);
    return;
  }
  int& state = m_mapPresenters.begin()->second.second;
  if (state == PRESENTER_LOADING) {
    vLogMessage("***Active view[%d].", number);
    state = PRESENTER_BACKGROUND;
  } else if (state == PRESENTER_BACKGROUND) {
    state = PRESENTER_IDLE;
  }
}

void CScreenCoordinator::vShowHtmlUrl(const std::u16string& address) {
  CCommonView* view = nullptr;
  if (!bFirstPresenter(&view)) {
    vLogMessage("System too busy, not free presenter");
    return;
  }
  CConfiguration* conf = CConfiguration::oGetInstance();
  view->vSetShowScrollBars(address.compare(0, 7, u"http://") == 0 ? 1 : 0);
  view->vSetSleepAfterLoad(1);
  conf->m_bPageLoading = 1;
  if (conf->m_nShowHtmlByMemery == 1)
    view->ShowHtmlFileByMemory(address);
  else
    view->LoadChildFrameSrc(address);
}

// A null command is ignored.
void CScreenCoordinator::vAddCommand(const tScreenCommand* command) {
  if (command) vQueueCommand(*command);
}

// Each call, a timer tick included, runs at most one command, and that is the front of the queue
// after the new one is placed. Normal and signal commands go to the back. Nested ones go to the
// front, so they run next. Commands in other modes are only logged.
void CScreenCoordinator::vQueueCommand(const tScreenCommand& command) {
  // A full queue loses only its oldest waiting command, never the rest.
  if (m_queue.size() >= kCommandQueueLimit) {
    vLogMessage("Command queue full(%zu): the oldest waiting command dropped", m_queue.size());
    m_queue.pop_front();
  }
  if (command.iParam != CMDMODE_DRIVING_CYCLE) {
    vLogMessage("Command bufferedsize(%zu)", m_queue.size());
    vLogWide(sCommandText(command));
    // A set-buffer command is stored at once and never queued. The name is the first kTextAt42
    // units and the value follows. A new value therefore lands before older queued commands run,
    // and this call runs no waiting command.
    if (command.iCommand == SCREENCMD_SETBUFFER) {
      CAtmcApp::oGetInstance()->m_mapBuffers[sTextAt(command, 0, kTextAt42)] = sTextAt(command, kTextAt42, 4098);
      return;
    }
    if (command.iParam == CMDMODE_NORMAL || command.iParam == CMDMODE_SIGNAL)
      m_queue.push_back(command);
    else if (command.iParam == CMDMODE_NESTED)
      m_queue.push_front(command);
  }
  // Example: the queue holds [A, B] and a normal C arrives. The queue becomes [A, B, C], A runs
  // now and [B, C] wait for the next calls.
  if (m_queue.empty()) return;
  // The command is copied before pop_front because the queued element is gone after it.
  const tScreenCommand first = m_queue.front();
  m_queue.pop_front();
  vExecuteCommand(first);
}

// Builds the log line for a command. The mode prefix covers normal, nested and driving cycle;
// signal mode has no label of its own and prints as "[Unknown] ".
std::u16string CScreenCoordinator::sCommandText(const tScreenCommand& command) const {
  std::u16string prefix;
  switch (command.iParam) {
    case CMDMODE_NORMAL: prefix = u"[Normal] "; break;
    case CMDMODE_NESTED: prefix = u"[Nested] "; break;
    case CMDMODE_DRIVING_CYCLE: prefix = u"[Driving Cycle] "; break;
    default: prefix = u"[Unknown] "; break;
  }
  // Script texts are masked to their length unless DebugMode is 1. Track 1 data and buffer values
  // are masked at every debug level.
  const bool verbose = bVerbose();
  auto named = [&](const char* name, const std::u16string& text) {
    return prefix + u"Presenter command data[" + sWide(name) + u" -> |" + text + u"]";
  };
  auto numbered = [&](const char* name, int value) { return named(name, sWide(std::to_string(value))); };
  switch (command.iCommand) {
    // Integer fields sit at byte 8 or byte 12 depending on the command, the same offsets
    // vExecuteCommand reads.
    case SCREENCMD_SETSCREENNUMBER: return numbered("set screen number", iIntAt(command, 12));
    case SCREENCMD_SETDISPLAYMODE: return numbered("set display mode", iIntAt(command, 8));
    case SCREENCMD_SNAPSHOT: return numbered("snapshot", iIntAt(command, 12));
    case SCREENCMD_SELECTLANGUAGE: return numbered("Select language", iIntAt(command, 8));
    case SCREENCMD_SHOWSCRIPT: {
      const std::u16string text = sTextAt(command, 0, 4098);
      return named("show script", verbose ? text : sMasked(text));
    }
    case SCREENCMD_TRACK1DATA: return named("track1 data", sMasked(sTextAt(command, 0, 4098)));
    // The buffer name follows "Set Buffer" with no separator; only the value is masked.
    case SCREENCMD_SETBUFFER:
      return prefix + u"Presenter command data[Set Buffer" + sTextAt(command, 0, kTextAt42) + u" -> |" +
             sMasked(sTextAt(command, kTextAt42, 4098)) + u"]";
    case SCREENCMD_SETSCREENNAME: return named("set screen name", sTextAt(command, kTextAt12, 300));
    case SCREENCMD_SCREENFILE: return named("screen file", sTextAt(command, kTextAt12, 513));
    case SCREENCMD_HTMLFILE: return named("html file", sTextAt(command, kTextAt12, 513));
    case SCREENCMD_INITIALIZE: return prefix + u"Presenter command data[intialize]";
    case SCREENCMD_LOADFIRSTSCREEN: return prefix + u"Presenter command data[load first screen]";
    case SCREENCMD_IDLETIMEOUT: return prefix + u"Idle screen timed out";
    default: return prefix + sWide("Presenter command data[cmd:" + std::to_string(command.iCommand) + "]");
  }
}

// One "[view number-state]" per presenter in table order. The number is the view's own
// GetViewNumber, not the table key. A state outside 0 to 4 prints as Unknown.
std::u16string CScreenCoordinator::sPresenterStatus() const {
  static const char* const kNames[] = {"Idle", "Loading", "Loaded", "Presented", "Background"};
  std::string line = "Presenter Status[";
  for (const auto& entry : m_mapPresenters) {
    const int state = entry.second.second;
    const int number = entry.second.first ? entry.second.first->GetViewNumber() : 0;
    line += "[" + std::to_string(number) + "-" + (state >= 0 && state <= 4 ? kNames[state] : "Unknown") + "] ";
  }
  return sWide(line + "].");
}

// Runs one command. Every case returns, and most read their integer argument at byte 8 or 12 of
// the record.
void CScreenCoordinator::vExecuteCommand(const tScreenCommand& command) {
  CConfiguration* conf = CConfiguration::oGetInstance();
  CScreenPlayer* player = CScreenPlayer::oGetInstance();
  vLogMessage("Execute command");
  vLogWide(sCommandText(command));
  vLogWide(sPresenterStatus());
  // Runs before a screen is played by number or by name. It clears the touch-FDK and PAE modes and
  // arms the screen-end signal, not the script-end one. Clearing the background sound stops
  // iProcFF from putting the old sound back into the next page.
  auto screenResets = [&] {
    m_iTouchFdkMode = 0;
    conf->m_nDisableTouchFDKKey = 0;
    m_iPaeMode = 0;
    conf->m_bSignalOnScreenEnd = 1;
    conf->m_bSignalOnScriptEnd = 0;
    player->m_strBgSound.clear();
  };
  switch (command.iCommand) {
    case SCREENCMD_SETSCREENNUMBER:
      // A -1 at byte 8 drops the command entirely, before any state is reset.
      if (iIntAt(command, 8) == -1) return;
      screenResets();
      vPlayScreenNumber(command);
      vLogMessage("Set Screen Number: %d", iIntAt(command, 12));
      return;
    case SCREENCMD_SHOWSCRIPT:
      // Signal-mode scripts arm the script-end signal; CScreenPlayer::bPresent sets the load event
      // for it and clears it.
      if (command.iParam == CMDMODE_SIGNAL) conf->m_bSignalOnScriptEnd = 1;
      vPlayScript(command);
      return;
    case SCREENCMD_SETDISPLAYMODE:
      player->vSetDisplayMode(iIntAt(command, 8));
      return;
    case SCREENCMD_TRACK1DATA:
      CAtmcApp::oGetInstance()->m_strTrack1 = sTextAt(command, 0, 4098);
      return;
    case SCREENCMD_EXITAPP:
      // PostMessage rather than SendMessage: the frame handles the command after this one has
      // returned.
      if (CWnd* frame = AfxGetMainWnd()) frame->PostMessage(WM_COMMAND, 0xE141, 0);
      return;
    case SCREENCMD_SNAPSHOT:
      vPlayScreenNumber(command);
      return;
    case SCREENCMD_SETBUFFER:
      CAtmcApp::oGetInstance()->m_mapBuffers[sTextAt(command, 0, kTextAt42)] = sTextAt(command, kTextAt42, 4098);
      return;
    case SCREENCMD_SELECTLANGUAGE:
      CAtmcApp::oGetInstance()->m_iLanguageBase = iIntAt(command, 8);
      return;
    case SCREENCMD_MAINTENANCEMODE:
      CAtmcApp::oGetInstance()->vSetScreenMode(iIntAt(command, 8));
      return;
    case SCREENCMD_AUDIOGUIDANCE:
      vAudioGuidance(command);
      return;
    case SCREENCMD_BRINGTOTOP:
      vBringToTop();
      return;
    case SCREENCMD_SETSCREENNAME:
      if (iIntAt(command, 8) == -1) return;
      screenResets();
      // A '1' at unit kUnitAt612 lets CScreenPlayer::iProcTXT skip a text block that ends the
      // screen's script.
      conf->m_iTrimScreenLastText = command.acText[kUnitAt612] == u'1' ? 1 : 0;
      vPlayScreenName(command);
      vLogMessage("Set Screen name: %s", sWideToUtf8(sTextAt(command, kTextAt12, 300)).c_str());
      return;
    case SCREENCMD_SCREENCONTROL:
      vExecuteScreenControl(command);
      return;
    case SCREENCMD_CHEQUEINFO:
      vLoadScreenChequeInfo(&conf->m_tChequeInfo, conf->m_strChequeInfoFile.c_str());
      return;
    case SCREENCMD_AUDIOHINTOFF:
      m_iAudioScreenMode = 0;
      return;
    case SCREENCMD_AUDIOSCREEN:
      // The language base from byte 12 goes to the player here, not to the application as in
      // SELECTLANGUAGE.
      m_iAudioScreenMode = iIntAt(command, 8);
      player->m_iLanguageBase = iIntAt(command, 12);
      return;
    case SCREENCMD_SCREENOFFSET:
      player->m_iLanguageBase = iIntAt(command, 8);
      return;
    case SCREENCMD_PAEMODE:
      m_iPaeMode = iIntAt(command, 8);
      vShowPaeTexts();
      return;
    case SCREENCMD_INITIALIZE:
      // Sets the count back to 2 before the frame is asked for a new view, so the view registering
      // second starts as presented.
      m_iPresenterCount = 2;
      vNewPresenterView();
      return;
    case SCREENCMD_SHOWLOGO: {
      // With protocol 1 and a screen whose resolution code is not "05", a nested resolution script
      // is forwarded before the logo page. Each forward is a synchronous SendMessage, so the frame
      // handles the script before the logo.
      const SIZE size = conf->GetScreenDataSize();
      if (conf->m_nProtocol == 1 && sResolutionCodeOfSize(size.cx, size.cy) != "05") {
        tScreenCommand resolution;
        resolution.vFromBytes(nullptr, 0);
        resolution.iCommand = SCREENCMD_SHOWSCRIPT;
        resolution.iParam = CMDMODE_NESTED;
        bPutCommandText(resolution, 0, 4097, u"\x1BM05");
        vForwardToFrame(resolution);
      }
      tScreenCommand logo;
      logo.vFromBytes(nullptr, 0);
      logo.iCommand = SCREENCMD_HTMLFILE;
      logo.iParam = CMDMODE_NESTED;
      bPutCommandText(logo, kTextAt12, 513, sWide(conf->m_strModuleFolder + "\\reserved\\logo.html"));
      vForwardToFrame(logo);
      if (CMainFrame* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd())) frame->vStartFirstScreenTimer();
      return;
    }
    case SCREENCMD_LOADFIRSTSCREEN: {
      // Waiting commands are dropped. The frame then gets the resolution script (configured, or
      // "05" when empty) and the normal set-screen-name command for the last screen (or "003").
      m_queue.clear();
      tScreenCommand resolution;
      resolution.vFromBytes(nullptr, 0);
      resolution.iCommand = SCREENCMD_SHOWSCRIPT;
      resolution.iParam = CMDMODE_NESTED;
      const std::string init = conf->m_strInitResolution.empty() ? "05" : conf->m_strInitResolution;
      bPutCommandText(resolution, 0, 4097, u"\x1BM" + sWide(init));
      vForwardToFrame(resolution);
      tScreenCommand first;
      first.vFromBytes(nullptr, 0);
      first.iCommand = SCREENCMD_SETSCREENNAME;
      first.iParam = CMDMODE_NORMAL;
      const std::string last = conf->m_strLastScreen.empty() ? "003" : conf->m_strLastScreen;
      bPutCommandText(first, kTextAt12, 300, sWide(last));
      // The load-completed event is reset before the first screen is forwarded, so a set left from
      // an earlier page is not taken as this page's load.
      if (conf->m_hHtmlLoadlCompleted) ResetEvent(conf->m_hHtmlLoadlCompleted);
      conf->m_nInitialScreenState = 1;
      vForwardToFrame(first);
      vLogMessage("LoadInitialScreen and Set Nested Screen Number: %s", last.c_str());
      return;
    }
    case SCREENCMD_IDLETIMEOUT:
      player->bContinuePlay(command);
      return;
    case SCREENCMD_SCREENFILE:
      vPlayScreenFile(command);
      return;
    case SCREENCMD_HTMLFILE:
      vShowHtml(sTextAt(command, kTextAt12, 513), command);
      return;
    default:
      vLogMessage("Unsupported presenter command:[%d].", command.iCommand);
      return;
  }
}

// Nothing is sent while disabled or without a main window. SendMessageA returns only after the
// frame has handled WM_COPYDATA, which is why a pointer to the caller's record is enough. dwData
// marks the record as a queued screen command and cbData is the full record size.
void CScreenCoordinator::vForwardToFrame(const tScreenCommand& command) {
  CWnd* frame = AfxGetMainWnd();
  if (m_bDisabled || !frame || !frame->GetSafeHwnd()) {
    vLogMessage("Forward of command %d: no main frame window.", command.iCommand);
    return;
  }
  COPYDATASTRUCT cds{static_cast<ULONG_PTR>(COPYDATA_QUEUED_SCREEN_COMMAND), sizeof(command),
                     const_cast<tScreenCommand*>(&command)};
  ::SendMessageA(frame->GetSafeHwnd(), WM_COPYDATA, reinterpret_cast<WPARAM>(frame->GetSafeHwnd()),
                 reinterpret_cast<LPARAM>(&cds));
}

// Stops the first presenter's idle delay and clears the player's pause, so the next play does not
// stop on the old delay.
void CScreenCoordinator::vClearDelaySetting() {
  CCommonView* view = nullptr;
  if (bFirstPresenter(&view)) view->StopIdleDelay();
  CScreenPlayer* player = CScreenPlayer::oGetInstance();
  player->m_bDelay = 0;
  player->m_bWaitMovie = 0;
  player->m_iDelayMs = 0;
}

void CScreenCoordinator::vBringToTop() {
  CConfiguration* conf = CConfiguration::oGetInstance();
  // In DebugMode 1 the window is left where it is.
  if (conf->m_nDebugMode == 1) return;
  // Top-most and back: the window ends in front, not top-most.
  if (CWnd* frame = AfxGetMainWnd()) {
    frame->ShowWindow(SW_SHOW);
    // Sleep(1) yields between the two ShowWindow calls.
    Sleep(1);
    frame->ShowWindow(SW_SHOWNORMAL);
  }
  // The cursor is hidden again when the configuration disables it.
  if (conf->m_nDisableCursor) ShowCursor(FALSE);
  vLogMessage("Bring Vistel to to Topmost");
}

// Flips the flag and queues a nested script that shows the new state as a label. Nested puts it at
// the front, and vQueueCommand then runs the front, so the label runs in this call. Example: [A]
// becomes [label, A] and the label runs.
void CScreenCoordinator::vToggleTopMost() {
  m_bTopMost = !m_bTopMost;
  tScreenCommand label;
  label.vFromBytes(nullptr, 0);
  label.iCommand = SCREENCMD_SHOWSCRIPT;
  label.iParam = CMDMODE_NESTED;
  bPutCommandText(label, 0, 4097,
                  std::u16string(u"\f\x0F@@\x1BPTCCCLR-1\x1B\\") + (m_bTopMost ? u"TOP MOST ON " : u"TOP MOST OFF"));
  vQueueCommand(label);
}

// The player's result is not passed on.
void CScreenCoordinator::vPlayScript(const tScreenCommand& command) {
  CScreenPlayer::oGetInstance()->bPlayScriptText(command);
}

// The player's result is not passed on.
void CScreenCoordinator::vPlayScreenFile(const tScreenCommand& command) {
  CScreenPlayer::oGetInstance()->iPlayScreenFile(command);
}


// SendMessage: the frame has handled the command before this returns.
void CScreenCoordinator::vNewPresenterView() {
  if (CWnd* frame = AfxGetMainWnd()) frame->SendMessage(WM_COMMAND, 0xE100, 0);
}

// PAE mode 1 shows the cancel key. Mode 2 shows the ten digit keys plus C, E and CL. Any other
// mode adds nothing. Key names are used as spelled in the ini.
void CScreenCoordinator::vShowPaeTexts() {
  CCommonView* view = nullptr;
  if (!bFirstPresenter(&view)) return;
  std::vector<std::string> keys;
  if (m_iPaeMode == 1) {
    keys.push_back("Cancel_Key");
  } else if (m_iPaeMode == 2) {
    for (int i = 0; i < 10; ++i) keys.push_back("Nnumber_Key_" + std::to_string(i));
    keys.insert(keys.end(), {"Nnumber_Key_C", "Nnumber_Key_E", "Nnumber_Key_CL"});
  }
  const std::string& ini = CConfiguration::oGetInstance()->m_strScreenIni;
  for (const std::string& key : keys) {
    // Each KEY_POS entry of the screen ini is cut to 1024 characters. A missing or empty entry
    // inserts nothing.
    std::u16string text = sUtf8ToWide(sReadProfileText("KEY_POS", key.c_str(), "", ini));
    if (text.size() > 1024) text.resize(1024);
    if (!text.empty()) view->DynamicInsertHtml(u"PAE", text);
  }
}

// Splits on commas and trims spaces, tabs and line ends from each piece. Every piece is passed on,
// empty ones included. Example: "001, 002," yields "001", "002" and "". The loop ends when from
// passes the text's end.
void CScreenCoordinator::vFillKeysFromScreens(const std::u16string& list) {
  size_t from = 0;
  while (from <= list.size()) {
    size_t comma = list.find(u',', from);
    if (comma == std::u16string::npos) comma = list.size();
    std::u16string name = list.substr(from, comma - from);
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (!name.empty() && blank(name.front())) name.erase(0, 1);
    while (!name.empty() && blank(name.back())) name.pop_back();
    vFillKeysFromScreen(name);
    from = comma + 1;
  }
}

// Looks up the screen in the current language, then in language 0 when configured and the current
// language is not 0. Only script screens are read. Protocol 0 parses in mode 1, the others in mode
// 2.
void CScreenCoordinator::vFillKeysFromScreen(const std::u16string& name) {
  CConfiguration* conf = CConfiguration::oGetInstance();
  const int language = CAtmcApp::oGetInstance()->m_iLanguageBase;
  tScreenRes res(sWideToUtf8(name), language, 0);
  if (!res.bFound && conf->m_nGoDefaultByLangeFirst == 1 && language != 0) res = tScreenRes(sWideToUtf8(name), 0, 0);
  if (!res.bFound || res.nKind != tScreenRes::kScript) return;
  std::u16string text;
  if (!bReadTextFile(res.strFilePath, text)) return;
  std::vector<tParsedItem> items;
  CParseBlock().Parse(items, conf->m_nProtocol == 0 ? 1 : 2, text);
  CReplaceKeys* keys = CReplaceKeys::oGetInstance();
  std::u16string key;
  for (const tParsedItem& item : items) {
    // An item with id 4 longer than one character sets the current key to its text after the first
    // character. Each id-1 item becomes a voice item under the current key, which is empty until
    // the first id-4 item.
    if (item.m_oDef.iId == 4 && item.m_strText.size() > 1) {
      key = item.m_strText.substr(1);
    } else if (item.m_oDef.iId == 1) {
      std::u16string voice = item.m_strText;
      keys->iAddVoiceItem(name, key, voice, 1);
    }
  }
}
