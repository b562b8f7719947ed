// The presenter command coordinator: the queue of presenter commands from the
// main frame, their execution one at a time, and the presenters that show pages.
#pragma once

#include <windows.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "player/CScreenPlayer.h"
#include "player/tScreenCommand.h"

constexpr int CMDMODE_NORMAL = 0;
constexpr int CMDMODE_NESTED = 1;
constexpr int CMDMODE_DRIVING_CYCLE = 2;
constexpr int CMDMODE_SIGNAL = 3;
constexpr size_t kCommandQueueLimit = 128;

class CCommonView;

enum ePresenterState { PRESENTER_IDLE = 0, PRESENTER_LOADING, PRESENTER_LOADED, PRESENTER_PRESENTED, PRESENTER_BACKGROUND };

class CScreenCoordinator {
 public:
  static CScreenCoordinator* oGetInstance();
  // A new coordinator with an empty queue (tests).
  static CScreenCoordinator* oResetInstance();
  virtual ~CScreenCoordinator();

  void vQueueCommand(const tScreenCommand& command);
  // The main frame's entry: as vQueueCommand.
  void vAddCommand(const tScreenCommand* command);
  void vExecuteCommand(const tScreenCommand& command);
  // Sends the command to the own main frame as COPYDATA_QUEUED_SCREEN_COMMAND.
  void vForwardToFrame(const tScreenCommand& command);
  std::u16string sCommandText(const tScreenCommand& command) const;
  std::u16string sPresenterStatus() const;
  void vClearDelaySetting();
  void vToggleTopMost();
  // Presenter command 10: the display window comes to the front (not with DebugMode 1).
  void vBringToTop();
  // Screen control 2: the page elements listed by the player leave the shown page; the list is emptied.
  void vDeleteListedElements();
  void vPlayScript(const tScreenCommand& command);
  void vPlayScreenFile(const tScreenCommand& command);
  void vPlayScreenNumber(const tScreenCommand& command);
  void vPlayScreenName(const tScreenCommand& command);
  void vShowHtml(const std::u16string& path, const tScreenCommand& command);
  void vAudioGuidance(const tScreenCommand& command);
  void vNewPresenterView();
  void vShowPaeTexts();
  // Stops the views' timers when the zero screen was shown and clears the
  // player's waiting state; always true.
  bool bLeaveZeroScreen();

  // Presenters by number from 1, in the order they registered; the first one shows the pages.
  void vAddPresenter(CCommonView* view);
  // Takes a view out of the table (a view that goes, and tests).
  void vRemovePresenter(CCommonView* view);
  bool bFirstPresenter(CCommonView** view) const;
  // The state of the first presenter (a page was handed to it); nothing without one.
  void vSetFirstPresenterState(int state);
  // The state of the presenter with that number, or -1.
  int iPresenterState(int number) const;
  // The screens of a page's comma-separated fill list become voice items.
  void vFillKeysFromScreens(const std::u16string& list);
  void vFillKeysFromScreen(const std::u16string& name);
  // The presenter of the view becomes the shown one.
  void vLoadCompleted(CCommonView* view);
  // Loads a page file or address in the current presenter.
  void vShowHtmlUrl(const std::u16string& address);

  size_t iQueued() const { return m_queue.size(); }

  // While set, commands are not taken and nothing is forwarded.
  bool m_bDisabled = false;
  int m_bTopMost = 1;
  int m_iPresenterCount = 1;
  int m_iTouchFdkMode = 0;
  int m_iPaeMode = 0;
  int m_iAudioScreenMode = 0;
  int m_bZeroScreenShown = 0;
  // "%03d" of the screen last played by number (or its name), empty after a one-line script.
  std::u16string m_strScreenNumber;
  // Ids of elements of the shown page that are removed later.
  std::vector<std::string> m_vecPageElementIds;
  // The screen an idle time-out switches out to.
  std::u16string m_strSwitchOutScreen;

 private:
  friend struct CoordinatorQueueAccess;
  CScreenCoordinator();
  std::deque<tScreenCommand> m_queue;
  std::map<int, std::pair<CCommonView*, int>> m_mapPresenters;
  UINT_PTR m_uTimer = 0;
};

// The int at a byte offset of the record.
int32_t iIntAt(const tScreenCommand& command, size_t byteOffset);
// The text from unit offset of the text field, at most capacity units, up to its terminator.
std::u16string sTextAt(const tScreenCommand& command, size_t unit, size_t capacity);
// Copies a text into a command's text field from unit offset, cut to capacity
// units with the terminator; false (and a log line) when it had to be cut.
bool bPutCommandText(tScreenCommand& command, size_t offsetUnits, size_t capacityUnits, const std::u16string& text);
