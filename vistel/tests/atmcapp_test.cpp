// The link to the main application: the key record, buffer requests answered
// through their file, and the faults that must not show an earlier answer.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/CAtmcApp.h"
#include "app/CMainFrame.h"
#include "platform/clock.h"
#include "standin_window.h"
#include "vistel_test_support.h"

namespace {

using vistel_test::ProgramFolder;
using vistel_test::StandInWindow;

// Creates the log and Templates folders before the load, and works from the program folder. The
// frame becomes the app's main window, so records go out with its handle as sender.
class AtmcAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tree.folder + "/debuglog");
    std::filesystem::create_directories(tree.folder + "/script/Templates");
    SetCurrentDirectoryA(tree.Windows().c_str());
    tree.Load();
    ASSERT_TRUE(frame.LoadFrame("Vistel - Front"));
    app.m_pMainWnd = &frame;
  }
  std::string Log() const { return tree.Read("debuglog/debug.txt"); }
  // Copies at most one record, so a short payload is never read past its end; the size check
  // reports the mismatch.
  static tScreenAppMsg Record(const StandInWindow::Got& got) {
    tScreenAppMsg msg{};
    EXPECT_EQ(got.data.size(), sizeof(msg));
    memcpy(&msg, got.data.data(), std::min(sizeof(msg), got.data.size()));
    return msg;
  }
  ProgramFolder tree;
  CMainFrame frame;
  CWinApp app{"test"};
};

TEST_F(AtmcAppTest, AKeyIsTheExactRecordFromTheMainWindow) {
  const std::string before = Log();
  // With no main application window the send returns 0 and writes nothing to the log.
  EXPECT_EQ(CAtmcApp::oGetInstance()->iSendKeyDown('A'), 0) << "no main application";
  EXPECT_EQ(Log(), before) << "and nothing logged";
  StandInWindow varnel(kMainAppWindow);
  EXPECT_NE(CAtmcApp::oGetInstance()->iSendKeyDown('7'), 0);
  const auto got = varnel.Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, 0u);
  EXPECT_EQ(got[0].sender, frame.m_hWnd);
  // 5144 bytes: the first int32 is 2, so its low byte is 2, and the key sits at byte 16, the start
  // of acData.
  std::string expected(5144, '\0');
  expected[0] = 2;
  expected[16] = '7';
  EXPECT_EQ(got[0].data, expected);
}

TEST_F(AtmcAppTest, ABufferRequestIsAnsweredThroughItsFile) {
  const std::string folder = tree.folder;
  StandInWindow varnel(kMainAppWindow, [folder](const StandInWindow::Got& got) {
    tScreenAppMsg msg{};
    memcpy(&msg, got.data.data(), sizeof(msg));
    std::ofstream(folder + "/script/Templates/buffer_" + msg.acData + ".txt") << "answer of " << msg.acData;
  });
  EXPECT_EQ(CAtmcApp::oGetInstance()->GetBufferContent("065", 12, false), u"answer of 065");
  EXPECT_EQ(CAtmcApp::oGetInstance()->GetBufferContent("066", 0, true), u"answer of 066");
  const auto got = varnel.Received();
  ASSERT_EQ(got.size(), 2u);
  const tScreenAppMsg first = Record(got[0]), second = Record(got[1]);
  // false sends SCREENMSG_GETBUFFER with the given parameter; true sends SCREENMSG_GETBUFFERALL.
  EXPECT_EQ(first.iCode, SCREENMSG_GETBUFFER);
  EXPECT_EQ(first.iParam, 12);
  EXPECT_STREQ(first.acData, "065");
  EXPECT_EQ(second.iCode, SCREENMSG_GETBUFFERALL);
  EXPECT_EQ(second.iParam, 0);
  EXPECT_EQ(first.acRest[0], 0);
}

TEST_F(AtmcAppTest, AnEarlierAnswerIsNeverShown) {
  // A file left from an earlier customer, and no main application.
  tree.Write("script/Templates/buffer_065.txt", "4000 0000 0000 0002");
  EXPECT_EQ(CAtmcApp::oGetInstance()->GetBufferContent("065", 0, false), u"");
  EXPECT_NE(Log().find("Failed GetBufferContent(065) OnSendMessage."), std::string::npos);
  // A failed send also deletes the answer file, so a later request cannot read it.
  EXPECT_FALSE(tree.Exists("script/Templates/buffer_065.txt"));

  // A main application that answers without writing the file.
  tree.Write("script/Templates/buffer_065.txt", "stale");
  StandInWindow silent(kMainAppWindow);
  // A reply without a new file also gives an empty answer, never the stale text.
  EXPECT_EQ(CAtmcApp::oGetInstance()->GetBufferContent("065", 0, false), u"");
}

TEST_F(AtmcAppTest, ASendThatTimesOutFailsVisibly) {
  tree.Write("script/Templates/buffer_065.txt", "stale");
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  StandInWindow hung(kMainAppWindow, [release](const StandInWindow::Got&) { WaitForSingleObject(release, 20000); });
  platform::FakeClock clock;
  platform::SetClock(&clock);
  std::atomic<bool> done{false};
  // Advances the fake clock 1000 ms every 5 ms of real time, so the send's time limit passes
  // quickly.
  std::thread advance([&] {
    while (!done) {
      clock.Advance(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const std::u16string text = CAtmcApp::oGetInstance()->GetBufferContent("065", 0, false);
  done = true;
  advance.join();
  platform::SetClock(nullptr);
  SetEvent(release);
  EXPECT_EQ(text, u"");
  EXPECT_NE(Log().find("Failed GetBufferContent(065) SendMessage: no answer."), std::string::npos);
  CloseHandle(release);
}

TEST_F(AtmcAppTest, NamesAreCutInTheRecordAndRefusedWhenTheyLeaveTheFolder) {
  StandInWindow varnel(kMainAppWindow);
  // A 1100-character name is still sent, cut to 1023 characters.
  CAtmcApp::oGetInstance()->GetBufferContent(std::string(1100, 'B'), 1, false);
  // Names that climb out of the folder, contain a slash, are empty or carry a drive are refused
  // and never sent.
  for (const char* bad : {"..\\..\\VARNEL\\x", "a/b", "", "C:\\x"})
    EXPECT_EQ(CAtmcApp::oGetInstance()->GetBufferContent(bad, 1, false), u"") << bad;
  const auto got = varnel.Received();
  ASSERT_EQ(got.size(), 1u) << "refused names are not sent";
  const tScreenAppMsg msg = Record(got[0]);
  EXPECT_EQ(strnlen(msg.acData, sizeof(msg.acData)), 1023u);
}

// The key record is 5144 bytes with acData at byte 16; the command record is 8204.
TEST(ScreenAppMsg, LayoutOfTheRecord) {
  EXPECT_EQ(sizeof(tScreenAppMsg), 5144u);
  EXPECT_EQ(offsetof(tScreenAppMsg, acData), 16u);
  EXPECT_EQ(sizeof(tScreenCommand), 8204u);
}

}  // namespace
