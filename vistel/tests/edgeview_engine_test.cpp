// The browser view on the real engine with the sample main frame page: the
// page loads, takes the devices, gets a device event as its JSON text (also
// the card reader's and PIN pad's events of the simulated terminal that this
// test serves), sends a key press back, and its rendering matches the golden
// picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/chromium_page_host.h"
#include "sim/control.h"
#include "sim/pin_pad.h"
#include "view/CEdgeView.h"
#include "vistel_test_support.h"

namespace {

struct KeyView : CEdgeView {
  std::vector<char> keys;
  int completions = 0;
  void vOnKey(char key) override { keys.push_back(key); }
  BOOL FireNavigateComplete(std::string, std::string) override {
    ++completions;
    return TRUE;
  }
};

TEST(EdgeViewEngine, MainFramePageTakesDevicesEventsAndKeys) {
  vistel_test::ProgramFolder folder("engine");
  std::filesystem::copy(std::filesystem::path(VISTEL_SAMPLES_DIR) / "reserved", folder.folder + "/reserved");
  folder.Write("controlConfig.ini", "[IDC_0]\r\nServiceName=IDC30\r\n[PIN_0]\r\nServiceName=PIN30\r\n");
  folder.Load();
  // This test holds the simulated devices, as the main application would.
  ASSERT_TRUE(sim::ControlEndpoint::Start());
  struct EndSim {
    ~EndSim() {
      sim::PinPadKeys::Instance().SetAccepting(false);
      sim::ControlEndpoint::Stop();
    }
  } endSim;
  char old[1024];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(folder.folder.c_str()), 0);
  {
    KeyView view;
    view.m_nWidth = 64;
    view.m_nHeight = 48;
    view.OnInitialUpdate();
    ASSERT_TRUE(view.m_bWebViewReady);
    // Pumps the page until done holds or the seconds have passed.
    auto pumpUntil = [&](const std::function<bool()>& done, int seconds) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      while (!done() && std::chrono::steady_clock::now() < deadline) view.PumpPage(100);
      return done();
    };
    pumpUntil([&] { return view.m_bDevicesInitialised != 0; }, 30);
    ASSERT_EQ(view.m_bDevicesInitialised, 1)
        << "the child frame's first load hands the devices over\n"
        << atm_test::ReadWhole(atm_test::RuntimeDir() + "/platform.log") << folder.Read("debuglog/debug.txt");
    std::string value;
    ASSERT_TRUE(view.Host().ExecuteScript("deviceHead", &value, 5000));
    EXPECT_EQ(value, "\"https://\"");

    std::string text = R"({"DeviceName":"IDC'0","EventName":"MediaInserted","Msg":"</script>"})";
    EXPECT_EQ(view.ProcessAllDeviceEvent(TRUE, TRUE, text), 1);
    ASSERT_TRUE(view.Host().ExecuteScript("JSON.stringify(deviceEvents)", &value, 5000));
    EXPECT_EQ(nlohmann::json::parse(value).get<std::string>(), "[" + text + "]");

    // A key pressed on the page comes back as the main frame's web message.
    ASSERT_TRUE(view.Host().ExecuteScript(
        "document.dispatchEvent(new KeyboardEvent('keydown', {keyCode: 65})), true", &value, 5000));
    pumpUntil([&] { return !view.keys.empty(); }, 20);
    EXPECT_EQ(view.keys, std::vector<char>{'A'});

    std::string shot = folder.folder + "/shot.png";
    ASSERT_TRUE(view.Host().Screenshot(shot)) << atm_test::ReadWhole(atm_test::RuntimeDir() + "/platform.log");
    std::string golden = atm_test::ReadWhole(std::string(VISTEL_GOLDEN_DIR) + "/main_frame_64x48.png");
    EXPECT_FALSE(golden.empty());
    EXPECT_TRUE(atm_test::ReadWhole(shot) == golden) << "the rendered page differs from the golden picture";

    // The simulated card and a key reach the page as the sinks' JSON texts.
    ASSERT_EQ(view.m_vecDeviceControls.size(), 2u);
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(view.m_vecDeviceControls[0]->Connected() && view.m_vecDeviceControls[1]->Connected()) &&
           std::chrono::steady_clock::now() < limit)
      view.PumpPage(100);
    ASSERT_EQ(sim::ControlEndpoint::Send("card insert 2=5622012345678904=2512"), "OK");
    sim::PinPadKeys::Instance().SetAccepting(true);
    ASSERT_EQ(sim::ControlEndpoint::Send("keys 7"), "OK");
    const std::string card = R"({"DeviceType":"IDC","DeviceName":"IDC30","EventName":"OnExeeMediaInserted","RetValue":0,)"
                             R"("EventMsg1":"","EventMsg2":"","EventMsg3":"","EventMsg4":"","EventMsg5":"",)"
                             R"("EventMsg6":"","EventMsg7":""})";
    const std::string key = R"({"DeviceType":"PIN","DeviceName":"PIN30","EventName":"OnPinKey","RetValue":0,)"
                            R"("EventMsg1":"37","EventMsg2":"","EventMsg3":"","EventMsg4":"","EventMsg5":"",)"
                            R"("EventMsg6":"","EventMsg7":""})";
    std::string events;
    limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
      view.PumpPage(100);
      ASSERT_TRUE(view.Host().ExecuteScript("JSON.stringify(deviceEvents)", &value, 5000));
      events = nlohmann::json::parse(value).get<std::string>();
      if (events.find(card) != std::string::npos && events.find(key) != std::string::npos) break;
    }
    // The two controls watch on threads of their own: either may come first.
    EXPECT_NE(events.find(card), std::string::npos) << events;
    EXPECT_NE(events.find(key), std::string::npos) << events;
    EXPECT_EQ(events.size(), text.size() + card.size() + key.size() + 4) << events;
  }
  ASSERT_EQ(chdir(old), 0);
}

}  // namespace
