// The browser view over the recording page host: the creation chain, the
// child frame's hooks and the one device initialisation, script results,
// script arguments as JSON literals, web messages, the control list and the
// controls' events.
#include "view/CEdgeView.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/chromium_page_host.h"
#include "recording_page_host.h"
#include "sim/control.h"
#include "vistel_test_support.h"

namespace {

// Records every navigation hook and key as text, so a test can compare them in order.
struct SpyView : CEdgeView {
  using CEdgeView::CEdgeView;
  std::vector<std::string> hooks;
  BOOL FireNavigateComplete(std::string url, std::string) override {
    hooks.push_back("complete " + url);
    return TRUE;
  }
  BOOL FireOnBeforeNavigate(std::string url, std::string, BOOL*) override {
    hooks.push_back("before " + url);
    return TRUE;
  }
  void vOnKey(char key) override { hooks.push_back(std::string("key ") + key); }
};

// Keeps only the scripts executed, in call order, and drops navigations and posts.
std::vector<std::string> Scripts(const platform::RecordingPageHost& host) {
  std::vector<std::string> out;
  for (const auto& c : host.calls)
    if (c.operation == "ExecuteScript") out.push_back(c.text);
  return out;
}

struct EdgeViewTest : ::testing::Test {
  void SetUp() override { folder.Load(); }
  vistel_test::ProgramFolder folder;
  platform::RecordingPageHost host;
};

TEST_F(EdgeViewTest, StartsTheHostOnTheMainFramePageAndInitialisesDevicesOnce) {
  SpyView view(host);
  // Before starting, the root URL keeps its mixed case; after OnInitialUpdate it is the lower-case
  // display origin.
  EXPECT_EQ(view.m_strRootUrl, "https://Kib.Screen/");
  view.OnInitialUpdate();
  ASSERT_TRUE(host.started);
  char windows[1024] = {};
  GetCurrentDirectoryA(sizeof windows, windows);
  std::string root = windows;
  // The expected folder is the current directory with forward slashes and a trailing slash,
  // compared in upper case.
  for (char& c : root)
    if (c == '\\') c = '/';
  root += "/";
  // The folder is served on the display origin.
  EXPECT_EQ(view.m_strRootUrl, "https://kib.screen/");
  EXPECT_EQ(view.m_strRootFolder, XStringTools(root).MakeUpper());
  ASSERT_EQ(host.calls.back().operation, "Navigate");
  EXPECT_EQ(host.calls.back().text, "https://kib.screen/reserved/main_frame_edge.html");

  // about:blank updates the frame address but reports nothing; the first
  // completed frame navigation still hands the devices to the page.
  host.AnswerScript("InitAllDevice(", "true");
  host.RaiseChildFrameNavigating("about:blank");
  host.RaiseChildFrameLoaded("about:blank");
  // about:blank fires no hooks but still counts as the first completed frame load, which sets the
  // devices as initialised.
  EXPECT_TRUE(view.hooks.empty());
  EXPECT_EQ(view.m_bDevicesInitialised, 1);
  host.RaiseChildFrameNavigating("file:///s/a.html");
  host.RaiseChildFrameLoaded("file:///s/a.html");
  host.RaiseLoadCompleted("file:///m.html", true);
  EXPECT_EQ(view.hooks, (std::vector<std::string>{"before file:///s/a.html", "complete file:///s/a.html",
                                                   "complete file:///s/a.html"}));
  EXPECT_EQ(Scripts(host), (std::vector<std::string>{"InitAllDevice(\"https://\");"})) << "once only";
}

TEST_F(EdgeViewTest, ScriptResultIsOneOnlyForTrueOrTheNumberOne) {
  SpyView view(host);
  // This call is made before CreateWebView, so there is no browser and the result is 0.
  EXPECT_EQ(view.CallEdgeJavaScript(10, TRUE, TRUE, "x()"), 0) << "no browser yet";
  view.CreateWebView();
  const std::pair<const char*, int> table[] = {{"true", 1}, {"1", 1}, {"\"1\"", 0}, {"false", 0},
                                               {"null", 0}, {"2", 0},  {"\"true\"", 0}};
  // A fresh host and view per row keep one row's answer from reaching another.
  for (const auto& [answer, want] : table) {
    platform::RecordingPageHost h;
    SpyView v(h);
    v.CreateWebView();
    h.AnswerScript("f(", answer);
    EXPECT_EQ(v.CallEdgeJavaScript(100, TRUE, TRUE, "f()"), want) << answer;
    // A call that does not wait never sees the answer and always gives 0.
    EXPECT_EQ(v.CallEdgeJavaScript(100, FALSE, TRUE, "f()"), 0) << "without waiting";
  }
  EXPECT_EQ(view.CallEdgeJavaScript(10, TRUE, TRUE, "unanswered()"), 0) << "a script error or time-out";
}

TEST_F(EdgeViewTest, EventTextsEnterTheScriptAsJsonLiterals) {
  SpyView view(host);
  view.CreateWebView();
  host.AnswerScript("ProcessAllDeviceEvent(", "true");
  host.AnswerScript("RegisterCtrlWnd(", "true");
  // The text holds a quote, a backslash and a closing script tag, which must all arrive as data.
  std::string text = R"({"DeviceName":"IDC'1\\","Msg":"</script>');alert(1);//"})";
  EXPECT_EQ(view.ProcessAllDeviceEvent(TRUE, TRUE, text), 1);
  EXPECT_EQ(view.RegisterCtrlWnd(), 1);
  std::u16string wide = u"{\"a\":\"\u00e9\"}";
  view.OnDeviceEventMessage(reinterpret_cast<WPARAM>(wide.c_str()), 0);
  view.OnDeviceEventMessage(0, 0);
  // Each argument is a JSON string literal, so every quote and backslash is escaped.
  // RegisterCtrlWnd gets '', the UTF-16 message arrives as UTF-8, and a null WPARAM gives "".
  EXPECT_EQ(Scripts(host),
            (std::vector<std::string>{
                "ProcessAllDeviceEvent(\"{\\\"DeviceName\\\":\\\"IDC'1\\\\\\\\\\\",\\\"Msg\\\":\\\"</script>');alert(1);//\\\"}\");",
                "RegisterCtrlWnd('');", "ProcessAllDeviceEvent(\"{\\\"a\\\":\\\"\u00e9\\\"}\");",
                "ProcessAllDeviceEvent(\"\");"}));
}

TEST_F(EdgeViewTest, WebMessagesOfTheMainFramePage) {
  struct Case {
    const char* json;
    int disableKeys;
    std::vector<std::string> hooks;
  } cases[] = {
      {"\"MainFrame,OnKeyPress,0,65\"", 0, {"key A"}},
      {"\"MainFrame,OnKeyPress,0,321\"", 0, {"key A"}},  // low 8 bits
      {"\"MainFrame,OnKeyPress,0,65\"", 1, {}},
      {"\"MainFrame,OnKeyPress,0\"", 0, {}},
      {"\"mainframe,OnKeyPress,0,65\"", 0, {}},
      {"\"MainFrame,OnMouseUp,1,2,3\"", 0, {}},
      {"\"MainFrame,SetVirtualHostNameToFolderMapping,x\"", 0, {}},
      {"{\"not\":\"a string\"}", 0, {}},
  };
  for (const auto& c : cases) {
    // This setting is global, so every row sets it and the test puts it back to 0 at the end.
    CConfiguration::oGetInstance()->m_nDisableRecvKeyDownMsg = c.disableKeys;
    platform::RecordingPageHost h;
    SpyView v(h);
    v.CreateWebView();
    h.RaiseWebMessage(c.json);
    EXPECT_EQ(v.hooks, c.hooks) << c.json << " disable " << c.disableKeys;
  }
  CConfiguration::oGetInstance()->m_nDisableRecvKeyDownMsg = 0;
}

TEST_F(EdgeViewTest, ControlListPacksNamesByIndexAndFamily) {
  folder.Write("controlConfig.ini",
               "[IDC_3]\nServiceName=CardReader\n[IDC_7]\nServiceName=Card2\n[IDC_10]\nServiceName=Never\n"
               "[PTR_1]\nServiceName=\n[PTR_2]\nOther=x\n[CAM_9]\nServiceName=Camera\n[PIN_0]\nServiceName=" +
                   std::string(128, 'p') + "\n");
  folder.Load();
  SpyView view(host);
  view.LoadControlConfig();
  auto name = [&](int family, int slot) { return sWideToAnsi(view.m_szNames[family][slot]); };
  // The IDC names from sections 3 and 7 are packed into slots 0 and 1; the section numbered 10
  // adds nothing.
  EXPECT_EQ(view.m_nNameCount[0], 2);
  EXPECT_EQ(name(0, 0), "CardReader");
  EXPECT_EQ(name(0, 1), "Card2");
  EXPECT_EQ(view.m_nNameCount[3], 0) << "empty or missing ServiceName";
  EXPECT_EQ(view.m_nNameCount[11], 1);
  EXPECT_EQ(name(11, 0), "Camera");
  // A 128-character name does not fit its slot, so the PIN family is left with no names.
  EXPECT_EQ(view.m_nNameCount[2], 0) << "a name longer than its slot is refused";
}

TEST_F(EdgeViewTest, CreatedControlsReportThroughTheirSinksAsWebMessages) {
  folder.Write("controlConfig.ini", "[IDC_0]\nServiceName=IDC30\n[CAM_0]\nServiceName=CAM30\n");
  folder.Load();
  ASSERT_TRUE(sim::ControlEndpoint::Start());
  struct EndSim {
    ~EndSim() { sim::ControlEndpoint::Stop(); }
  } endSim;
  SpyView view(host);
  view.OnInitialUpdate();
  // Only the card reader control is created, and it gets exactly one sink. The platform log names
  // the camera as not available.
  ASSERT_EQ(view.m_vecDeviceControls.size(), 1u) << "the camera has no stand-in";
  EXPECT_EQ(view.m_vecDeviceSinks.size(), 1u);
  EXPECT_NE(atm_test::ReadWhole(atm_test::RuntimeDir() + "/platform.log").find("CAM CONTROL NOT AVAILABLE"),
            std::string::npos);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The card is sent only once the control has connected, so the event is not lost.
  while (!view.m_vecDeviceControls[0]->Connected() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(sim::ControlEndpoint::Send("card insert 2=5622012345678904=2512"), "OK");
  std::string posted;
  end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (posted.empty() && std::chrono::steady_clock::now() < end) {
    // Pumping with 0 delivers pending events; the loop keeps the last posted text until one
    // appears.
    view.PumpPage(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const auto& c : host.calls)
      if (c.operation == "PostWebMessage") posted = c.text;
  }
  ASSERT_FALSE(posted.empty()) << "the card event reaches the page";
  EXPECT_EQ(nlohmann::json::parse(posted).get<std::string>(),
            R"({"DeviceType":"IDC","DeviceName":"IDC30","EventName":"OnExeeMediaInserted","RetValue":0,)"
            R"("EventMsg1":"","EventMsg2":"","EventMsg3":"","EventMsg4":"","EventMsg5":"","EventMsg6":"",)"
            R"("EventMsg7":""})");
}

}  // namespace
