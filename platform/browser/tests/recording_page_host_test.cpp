// The recording page host keeps to the page host's contract: nothing before
// Start, events only to the listener of a started host, bindings by name.
#include "recording_page_host.h"
#include "recording_page_listener.h"

#include <gtest/gtest.h>

namespace {

using Listener = platform::RecordingPageListener;

// Calls before Start and a second Start fail. Binding calls, navigation, load and messages raised
// while started reach the listener in order. A message raised after Stop does not.
TEST(RecordingPageHost, RecordsCallsAndRaisesEventsOnlyWhileStarted) {
  platform::RecordingPageHost host;
  Listener listener;
  EXPECT_FALSE(host.Navigate("x.html")) << "not started";
  ASSERT_TRUE(host.Start(&listener, 800, 600));
  EXPECT_FALSE(host.Start(&listener, 800, 600)) << "started once";
  // Registers "1" as the result for scripts matched by the text "InitAllDevice("; the next call is
  // one of them.
  host.AnswerScript("InitAllDevice(", "1");
  std::string result;
  EXPECT_TRUE(host.ExecuteScript("InitAllDevice('https://')", &result, 9000));
  EXPECT_EQ(result, "1");
  EXPECT_FALSE(host.ExecuteScript("unknown()", &result, 10)) << "no answer is a script error";
  EXPECT_TRUE(host.AddBinding("ProcessAllDeviceEvent"));
  EXPECT_TRUE(host.RaiseBindingCall("ProcessAllDeviceEvent", "[1]"));
  // A name never passed to AddBinding is refused and reaches no listener.
  EXPECT_FALSE(host.RaiseBindingCall("other", "[]"));
  host.RaiseFrameNavigated("main.html");
  host.RaiseLoadCompleted("main.html", true);
  host.RaiseWebMessage("{\"MainFrame\":1}");
  host.Stop();
  host.RaiseWebMessage("late");
  EXPECT_EQ(listener.got, (std::vector<std::string>{"call ProcessAllDeviceEvent[1]", "nav main.html", "load main.html ok",
                                                    "msg {\"MainFrame\":1}"}));
  // calls records even the refused Navigate made before Start, so it comes first and Stop comes
  // last.
  ASSERT_FALSE(host.calls.empty());
  EXPECT_EQ(host.calls.front().operation, "Navigate");
  EXPECT_EQ(host.calls.back().operation, "Stop");
}

}  // namespace
