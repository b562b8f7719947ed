// The presenter view on the real engine: a host screen played by the
// coordinator becomes a page file that the main frame page loads in its
// child frame; the load signals the end of the screen, a fragment goes into
// the shown page, a page call reaches the native bridge, and the rendering
// matches the golden picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/CAtmcApp.h"
#include "player_support.h"
#include "view/CVistelEdgeView.h"

namespace {

std::string Eval(CVistelEdgeView& view, const std::string& script) {
  std::string value;
  if (!view.Host().ExecuteScript(script, &value, 5000)) return "<failed>";
  const nlohmann::json j = nlohmann::json::parse(value, nullptr, false);
  return j.is_string() ? j.get<std::string>() : value;
}

TEST(PresenterEngine, AHostScreenIsShownInTheChildFrameAndSignalsItsEnd) {
  vistel_test::PlayerFixture f(0, "[DoubleScreen_mode]\r\nMainScreenWidth=320\r\nMainScreenHeight=240\r\n");
  std::filesystem::copy(std::filesystem::path(VISTEL_SAMPLES_DIR) / "reserved", f.tree.folder + "/reserved");
  CScreenCoordinator* coordinator = CScreenCoordinator::oResetInstance();
  HANDLE loaded = f.conf->m_hHtmlLoadlCompleted;
  ASSERT_NE(loaded, nullptr);
  ResetEvent(loaded);
  {
    CVistelEdgeView view;
    view.OnInitialUpdate();
    ASSERT_TRUE(view.m_bWebViewReady);
    for (int i = 0; i < 100 && !view.m_bDevicesInitialised; ++i) view.PumpPage(100);
    ASSERT_EQ(view.m_bDevicesInitialised, 1) << f.Log();

    tScreenCommand c;
    c.vFromBytes(nullptr, 0);
    c.iCommand = SCREENCMD_SHOWSCRIPT;
    bPutCommandText(c, 0, 4097, u"\f\x0F" u"BCWELCOME <1>");
    f.conf->m_bSignalOnScreenEnd = 1;
    coordinator->vAddCommand(&c);
    for (int i = 0; i < 100 && WaitForSingleObject(loaded, 0) != WAIT_OBJECT_0; ++i) view.PumpPage(100);
    ASSERT_EQ(WaitForSingleObject(loaded, 0), WAIT_OBJECT_0) << "the page's load signals the screen's end\n" << f.Log();
    EXPECT_NE(f.Log().find("***Active view[" + std::to_string(view.m_nViewNumber) + "]."), std::string::npos);
    EXPECT_NE(Eval(view, "screenFrame().src").find("https://kib.screen/TEMPHTML/VISTEPFILES"), std::string::npos);
    const std::string shown = Eval(view, "screenDocument().body.innerText.replace(/\\u00a0/g, ' ')");
    EXPECT_NE(shown.find("WELCOME <1>"), std::string::npos) << shown;

    // A script without a clear screen adds to the page shown.
    bPutCommandText(c, 0, 4097, u"\x0F" u"DCMORE");
    coordinator->vAddCommand(&c);
    EXPECT_NE(Eval(view, "screenDocument().body.innerText").find("MORE"), std::string::npos) << f.Log();

    // A card reader's event reaches the page as its JSON text, posted.
    CDeviceEventIDC reader(u"CardReader");
    reader.m_pView = &view;
    reader.Invoke(13, {tEventArg::Text(u"AB")});
    std::string events;
    for (int i = 0; i < 50 && events.find("OnSrveMediaDetected") == std::string::npos; ++i) {
      view.PumpPage(50);
      events = Eval(view, "JSON.stringify(deviceEvents)");
    }
    EXPECT_NE(events.find(R"("DeviceType":"IDC","DeviceName":"CardReader","EventName":"OnSrveMediaDetected")"),
              std::string::npos) << events;
    EXPECT_NE(events.find(R"("EventMsg1":"4142")"), std::string::npos) << events;

    // A touch on the page reaches the page's function through the bridge.
    view.vOnTouch(5, 6);
    EXPECT_EQ(Eval(view, "typeof OnMouseButtonUp"), "function");

    std::string shot = f.tree.folder + "/screen.png";
    ASSERT_TRUE(view.Host().Screenshot(shot));
    const std::string golden = std::string(VISTEL_GOLDEN_DIR) + "/presenter_hlx_320x240.png";
    if (std::getenv("ATM_UPDATE_GOLDEN")) std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(atm_test::ReadWhole(shot) == atm_test::ReadWhole(golden))
        << "the rendered screen differs from " << golden << " (see " << shot << ")";

    if (std::getenv("ATM_SHOW_LOG")) std::cerr << f.Log();
    // The snapshot replaces one file.
    EXPECT_TRUE(view.bSnapshot());
    EXPECT_TRUE(view.bSnapshot());
    EXPECT_TRUE(f.tree.Exists("snapshot/000.png"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.tree.folder + "/snapshot"),
                            std::filesystem::directory_iterator()),
              1);
  }
}

}  // namespace
