// The presenter command queue: what runs at once, what waits for the timer,
// the bound of 128 records, SET BUFFER and unknown queue modes.
#include <gtest/gtest.h>

#include "app/CAtmcApp.h"
#include "player_support.h"

// Drives the screen coordinator's command queue in two ways: through its public entry, and through
// a helper that appends straight to the private queue to build a backlog. Each test builds a Queue
// fixture. The fixture resets the coordinator singleton and makes commands with codes the
// presenter does not support, so every execution leaves an "Unsupported presenter command:[code]"
// mark in the log, which Executed() reads back in order. A driving-cycle command with code -1
// serves as a timer tick that runs one waiting command and is not itself executed. The tests cover
// immediate, signal, nested and unknown modes, SET BUFFER, screen number -1, keeping buffer and
// track values out of the log, the 128-record bound, cutting of long texts, and loading the first
// screen through the main frame.
struct CoordinatorQueueAccess {
  static void Push(CScreenCoordinator* c, const tScreenCommand& command) { c->m_queue.push_back(command); }
};

namespace {

using vistel_test::PlayerFixture;

struct Queue : PlayerFixture {
  // Resetting the singleton gives each test an empty queue, so no test sees commands left over
  // from an earlier one.
  Queue() : PlayerFixture(0) { coordinator = CScreenCoordinator::oResetInstance(); }
  // A command whose execution is visible in the log: an unsupported code.
  static tScreenCommand Cmd(int code, int mode) {
    tScreenCommand c;
    // The record is built from zero bytes first, and only the code and mode are overwritten, so
    // the text fields stay empty.
    c.vFromBytes(nullptr, 0);
    c.iCommand = code;
    // The queue mode travels in iParam. For example, Cmd(31, CMDMODE_NORMAL) is a Normal record
    // with code 31.
    c.iParam = mode;
    return c;
  }
  void Tick() { coordinator->vQueueCommand(Cmd(-1, CMDMODE_DRIVING_CYCLE)); }
  // The codes executed so far, in order.
  std::vector<int> Executed() const {
    std::vector<int> out;
    const std::string log = Log();
    const std::string mark = "Unsupported presenter command:[";
    // Searching again from at + 1 finds every mark in turn. stoi reads only the leading digits, so
    // "...command:[31]." yields 31.
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
      out.push_back(std::stoi(log.substr(at + mark.size())));
    return out;
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // Stepping by one character also counts occurrences that overlap.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  CScreenCoordinator* coordinator = nullptr;
};

TEST(Coordinator, QueueOrder) {
  Queue q;
  q.coordinator->vQueueCommand(Queue::Cmd(12, CMDMODE_NORMAL));
  EXPECT_EQ(q.Executed(), std::vector<int>{12}) << "an empty queue runs the command at once";
  // Only the public entry logs the buffered size; here it is zero because the fixture began empty.
  EXPECT_NE(q.Log().find("Command bufferedsize(0)"), std::string::npos);
  EXPECT_NE(q.Log().find("[Normal] Presenter command data[cmd:12]"), std::string::npos);

  // Three waiting Normal commands: one runs per further entry; a Nested one goes first.
  q.coordinator->vQueueCommand(Queue::Cmd(21, CMDMODE_SIGNAL));  // runs at once
  // These records are pushed past the public entry, so they wait rather than run.
  for (int code : {31, 32, 33}) CoordinatorQueueAccess::Push(q.coordinator, Queue::Cmd(code, CMDMODE_NORMAL));
  // The nested command runs at once even though three commands are waiting, and it takes none of
  // them from the queue.
  q.coordinator->vQueueCommand(Queue::Cmd(40, CMDMODE_NESTED));
  EXPECT_EQ(q.Executed().back(), 40) << "nested runs before the waiting ones";
  EXPECT_EQ(q.coordinator->iQueued(), 3u);
  // Only the log written after this point is searched, so the earlier "bufferedsize" lines are not
  // counted.
  const size_t lines = q.Log().size();
  q.Tick();
  q.Tick();
  q.Tick();
  EXPECT_EQ(q.Executed(), (std::vector<int>{12, 21, 40, 31, 32, 33})) << "one per tick, oldest first";
  // A fourth tick on the empty queue runs nothing and leaves the count at zero.
  q.Tick();
  EXPECT_EQ(q.coordinator->iQueued(), 0u);
  const std::string after = q.Log().substr(lines);
  EXPECT_EQ(Queue::Count(after, "Command bufferedsize"), 0) << "timer ticks are not logged as commands";
}

TEST(Coordinator, SetBufferUnknownModeAndScreenNumberMinusOne) {
  Queue q;
  CoordinatorQueueAccess::Push(q.coordinator, Queue::Cmd(60, CMDMODE_NORMAL));
  CoordinatorQueueAccess::Push(q.coordinator, Queue::Cmd(61, CMDMODE_NORMAL));
  // Mode 7 is no known mode. The command is logged as [Unknown] and never executed, yet the oldest
  // waiting command (60) still runs.
  q.coordinator->vQueueCommand(Queue::Cmd(50, 7));
  EXPECT_NE(q.Log().find("[Unknown] Presenter command data[cmd:50]"), std::string::npos);
  EXPECT_EQ(q.Executed(), std::vector<int>{60}) << "mode 7 is not queued; the oldest still runs";

  tScreenCommand buffer = Queue::Cmd(SCREENCMD_SETBUFFER, CMDMODE_NORMAL);
  // The buffer name fills the text from 0 up to kTextAt42, and the value starts at kTextAt42 with
  // a limit of 200.
  bPutCommandText(buffer, 0, kTextAt42, u"AMOUNT");
  bPutCommandText(buffer, kTextAt42, 200, u"12345");
  q.coordinator->vQueueCommand(buffer);
  EXPECT_EQ(CAtmcApp::oGetInstance()->m_mapBuffers[u"AMOUNT"], u"12345");
  EXPECT_EQ(q.Executed(), std::vector<int>{60}) << "SET BUFFER does not advance the queue";
  EXPECT_EQ(q.coordinator->iQueued(), 1u);
  q.Tick();
  EXPECT_EQ(q.Executed(), (std::vector<int>{60, 61}));
  EXPECT_EQ(q.Log().find("12345"), std::string::npos) << "the buffer value stays out of the log";
  // The log records the value only as its length, five characters here.
  EXPECT_NE(q.Log().find("Set BufferAMOUNT -> |<5 characters>]"), std::string::npos);

  tScreenCommand number = Queue::Cmd(SCREENCMD_SETSCREENNUMBER, CMDMODE_NORMAL);
  const int32_t minusOne = -1;
  // The screen number is read as a raw 32-bit integer from the start of the text, so -1 is written
  // in binary form.
  memcpy(number.acText, &minusOne, sizeof(minusOne));
  // The flag is cleared first so that any change made by the command would show.
  q.conf->m_bSignalOnScreenEnd = 0;
  q.coordinator->vQueueCommand(number);
  EXPECT_EQ(q.conf->m_bSignalOnScreenEnd, 0) << "-1 changes nothing";
  EXPECT_EQ(q.Log().find("Set Screen Number:"), std::string::npos);

  tScreenCommand track = Queue::Cmd(SCREENCMD_TRACK1DATA, CMDMODE_NORMAL);
  bPutCommandText(track, 0, 4097, u"%B4111111111111111^DOE/JOHN");
  q.coordinator->vQueueCommand(track);
  EXPECT_EQ(CAtmcApp::oGetInstance()->m_strTrack1, u"%B4111111111111111^DOE/JOHN");
  EXPECT_EQ(q.Log().find("4111111111111111"), std::string::npos) << "track data stays out of the log";
}

TEST(Coordinator, AFullQueueDropsOnlyItsOldestCommand) {
  Queue q;
  // Records pile up only while commands run inside commands; put them there directly.
  CoordinatorQueueAccess::Push(q.coordinator, Queue::Cmd(100, CMDMODE_NORMAL));
  // One record with code 100 plus 127 records with code 200 make 128, which fills the queue
  // exactly.
  for (int i = 1; i < 128; ++i) CoordinatorQueueAccess::Push(q.coordinator, Queue::Cmd(200, CMDMODE_NORMAL));
  // Worked count for a full queue: of 128 records, the oldest (100) is dropped, the next one (200)
  // runs, and 12 is appended, leaving 128 - 1 - 1 + 1 = 127.
  q.coordinator->vQueueCommand(Queue::Cmd(12, CMDMODE_NORMAL));
  EXPECT_NE(q.Log().find("Command queue full(128): the oldest waiting command dropped"), std::string::npos);
  EXPECT_EQ(q.Executed(), std::vector<int>{200}) << "the oldest is gone, the next waiting one runs";
  EXPECT_EQ(q.coordinator->iQueued(), 127u) << "the new command waits behind the others";
}

TEST(Coordinator, ScriptsPlayAndLongTextsAreCut) {
  Queue q;
  tScreenCommand c = Queue::Cmd(SCREENCMD_SHOWSCRIPT, CMDMODE_NORMAL);
  const std::u16string longText(5000, u'x');
  // With a limit of 4097, the 5000 characters are cut to 4096 plus a terminator, and the call
  // returns false.
  EXPECT_FALSE(bPutCommandText(c, 0, 4097, longText));
  EXPECT_EQ(std::char_traits<char16_t>::length(c.acText), 4096u);
  EXPECT_NE(q.Log().find("Command text of 5000 characters cut to 4096."), std::string::npos);
  tScreenCommand file = Queue::Cmd(SCREENCMD_HTMLFILE, CMDMODE_NORMAL);
  EXPECT_FALSE(bPutCommandText(file, kTextAt12, 513, std::u16string(600, u'p')));
  // A slot of 513 starting at kTextAt12 ends with its terminator at offset 512.
  EXPECT_EQ(file.acText[kTextAt12 + 512], 0);
  EXPECT_TRUE(bPutCommandText(file, kTextAt12, 513, u"short"));
  const int topMost = q.coordinator->m_bTopMost;
  // Toggling top-most plays a script as a Nested command. The log shows its block label and a
  // character count but not the text.
  q.coordinator->vToggleTopMost();
  EXPECT_NE(q.coordinator->m_bTopMost, topMost);
  EXPECT_NE(q.Log().find("[Nested] Presenter command data[show script -> |<"), std::string::npos);
  EXPECT_NE(q.Log().find("Script block[TXT\t|12 characters]"), std::string::npos) << "the label played, its text kept out";
  q.coordinator->vQueueCommand(Queue::Cmd(12, CMDMODE_NORMAL));
  EXPECT_NE(q.Log().find("Unsupported presenter command:[12]."), std::string::npos);
}

}  // namespace

#include "app/CMainFrame.h"

namespace {

TEST(Coordinator, LoadFirstScreenGoesThroughTheOwnMainFrame) {
  Queue q;
  CMainFrame frame;
  ASSERT_TRUE(frame.LoadFrame("Vistel - Front"));
  CWinApp app("test");
  // Making the frame the application's main window lets the coordinator find it; the test expects
  // no "no main frame window" line in the log.
  app.m_pMainWnd = &frame;
  // The state starts at 0 so that the move to 1 shows the initial-screen path ran.
  q.conf->m_nInitialScreenState = 0;
  q.coordinator->vQueueCommand(Queue::Cmd(SCREENCMD_LOADFIRSTSCREEN, CMDMODE_NORMAL));
  const std::string log = q.Log();
  EXPECT_EQ(q.conf->m_nInitialScreenState, 1);
  EXPECT_NE(log.find("[Nested] Presenter command data[show script"), std::string::npos) << log;
  EXPECT_NE(log.find("Script block[CRS\t|\x1BM05]"), std::string::npos) << "the resolution script ran inside";
  EXPECT_NE(log.find("[Normal] Presenter command data[set screen name -> |003]"), std::string::npos) << log;
  EXPECT_NE(log.find("LoadInitialScreen and Set Nested Screen Number: 003"), std::string::npos);
  EXPECT_EQ(log.find("no main frame window"), std::string::npos);
  frame.DestroyFrame();
}

}  // namespace
