// Whole screens of both dialects played into pages whose HTML is compared
// with the files under tests/golden/player (ATM_UPDATE_GOLDEN=1 writes them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "player_support.h"
#include "app/CAtmcApp.h"
#include "recording_page_host.h"

namespace {

struct Screen {
  const char* name;
  int protocol;
  const char* settings;
  const char16_t* script;
};

const Screen kScreens[] = {
    {"hlx_hello", 0, "", u"\f\x0F" u"DEHELLO"},
    {"hlx_wrap_from_margin", 0, "", u"\f0123456789012345678901234567890123456789"},
    {"hlx_split_from_column_10", 0, "", u"\f\x0F@J0123456789012345678901234567890123456789"},
    {"hlx_full_screen", 0, "", u"\f\x0FOXabcdefghij"},
    {"hlx_colours", 0, "", u"\f\x1B[21;30mRED\x1B[00m\x0F" u"A@DEFAULT"},
    {"hlx_margin_and_cr", 0, "", u"\f\x1B[04pONE\rTWO\rTHREE"},
    {"hlx_escaping", 0, "", u"\f<script>alert('x')</script> & \"q\""},
    {"hlx_blink_secondary_set", 0, "DisableBlink=0\r\n", u"\f\x1B[10mBL\vINK"},
    {"hlx_track1", 0, "", u"\f\x0F" u"B@NAME:\t"},
    {"hlx_fragment_without_clear", 0, "", u"\x0F" u"C@PART"},
    {"ddc_select_colours", 1, "", u"\f\x1B" u"C1E\x0F" u"BCYELLOW ON BLUE"},
    {"ddc_second_charset", 1, "", u"\fA\vAB\v1"},
    {"ddc_cr_keeps_row", 1, "", u"\fLEFT\rX"},
    {"ddc_line_feed_run", 1, "", u"\fAB\r\nCD\nEF\bG"},
    {"ddc_clear_screen_defaults", 1, "", u"\x1B[71m\x1B[62m\fDEFAULTS"},
    {"ddc_rgb_colours", 1, "", u"\f\x1B" u"CZ000000255255255000RGB"},
};

std::string GoldenPath(const std::string& name) {
  return std::string(VISTEL_TESTS_DIR) + "/golden/player/" + name + ".html";
}

TEST(PlayerGolden, Screens) {
  const bool update = std::getenv("ATM_UPDATE_GOLDEN") != nullptr;
  for (const Screen& screen : kScreens) {
    vistel_test::PlayerFixture f(screen.protocol, std::string("ShowHtmlByMemery=1\r\n") + screen.settings);
    CScreenCoordinator::oResetInstance();
    vistel_test::RecordingPresenter presenter;
    presenter.host.AnswerScript("insert_div_to_child_frame_by_tag(", "true");
    CAtmcApp::oGetInstance()->m_strTrack1 = u"J<DOE>";
    tScreenCommand c;
    c.vFromBytes(nullptr, 0);
    c.iCommand = SCREENCMD_SHOWSCRIPT;
    bPutCommandText(c, 0, 4097, screen.script);
    f.player->bPlayScriptText(c);
    ASSERT_FALSE(presenter.host.calls.empty()) << screen.name;
    // The page function and its first argument, the page or fragment.
    std::string got = vistel_test::LastCall(presenter.host);
    const size_t bar = got.find('|');
    if (bar != std::string::npos) got[bar] = '\n';
    // The program folder differs per run.
    for (size_t at = got.find(f.conf->m_strModuleFolder); at != std::string::npos;
         at = got.find(f.conf->m_strModuleFolder, at))
      got.replace(at, f.conf->m_strModuleFolder.size(), "{base}");
    if (update) {
      std::ofstream(GoldenPath(screen.name), std::ios::binary) << got;
      continue;
    }
    EXPECT_EQ(got, atm_test::ReadWhole(GoldenPath(screen.name))) << screen.name;
  }
}

}  // namespace
