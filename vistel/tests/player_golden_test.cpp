// Whole screens of both dialects played into pages whose HTML is compared
// with the files under tests/golden/player (ATM_UPDATE_GOLDEN=1 writes them).
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "player_support.h"
#include "app/CAtmcApp.h"
#include "recording_page_host.h"
#include "view/CVistelEdgeView.h"

namespace {

// One screen for both golden tests: the stem of its .html and .png golden files, the dialect given
// to the fixture (0 for the hlx_ entries, 1 for the ddc_ ones), settings lines added after the
// fixture's own, and the script that is played.
struct Screen {
  const char* name;
  int protocol;
  const char* settings;
  const char16_t* script;
};

// Each name is also the golden file stem. An entry whose settings are not empty is played only
// into HTML, because the engine test skips it.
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

// For the name "hlx_hello" this gives VISTEL_TESTS_DIR followed by /golden/player/hlx_hello.html.
std::string GoldenPath(const std::string& name) {
  return std::string(VISTEL_TESTS_DIR) + "/golden/player/" + name + ".html";
}

// Every screen gets a new fixture with ShowHtmlByMemery=1 ahead of its own settings. The
// coordinator is reset before the recording presenter is made, so no screen sees the pages or
// state left by the one before it.
TEST(PlayerGolden, Screens) {
  // Only the variable's presence is checked, so even an empty value makes the run write the golden
  // files.
  const bool update = std::getenv("ATM_UPDATE_GOLDEN") != nullptr;
  for (const Screen& screen : kScreens) {
    vistel_test::PlayerFixture f(screen.protocol, std::string("ShowHtmlByMemery=1\r\n") + screen.settings);
    CScreenCoordinator::oResetInstance();
    vistel_test::RecordingPresenter presenter;
    presenter.host.AnswerScript("insert_div_to_child_frame_by_tag(", "true");
    // A fixed track value keeps the page of the track screen the same from run to run.
    CAtmcApp::oGetInstance()->m_strTrack1 = u"J<DOE>";
    tScreenCommand c;
    c.vFromBytes(nullptr, 0);
    c.iCommand = SCREENCMD_SHOWSCRIPT;
    bPutCommandText(c, 0, 4097, screen.script);
    f.player->bPlayScriptText(c);
    ASSERT_FALSE(presenter.host.calls.empty()) << screen.name;
    // The page function and its first argument, the page or fragment.
    std::string got = vistel_test::LastCall(presenter.host);
    // Only the first bar, the one between the page function and its argument, becomes a line
    // break, so the golden file opens with the function name. Bars inside the page stay as they
    // are.
    const size_t bar = got.find('|');
    if (bar != std::string::npos) got[bar] = '\n';
    // The program folder differs per run.
    for (size_t at = got.find(f.conf->m_strModuleFolder); at != std::string::npos;
         at = got.find(f.conf->m_strModuleFolder, at))
      got.replace(at, f.conf->m_strModuleFolder.size(), "{base}");
    // When writing, the comparison is skipped, so such a run passes whatever the player produced.
    if (update) {
      std::ofstream(GoldenPath(screen.name), std::ios::binary) << got;
      continue;
    }
    EXPECT_EQ(got, atm_test::ReadWhole(GoldenPath(screen.name))) << screen.name;
  }
}

// An RGBA picture read from a PNG file; empty when it cannot be read.
struct GoldenPicture {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> pixels;
};

// Uses libpng's simplified API. The header is read first, then the format is forced to 8-bit RGBA
// so each pixel is four bytes, and the whole image is read into one buffer with the default row
// stride. Either failure returns the empty picture, which the comparison reports as unreadable.
GoldenPicture ReadGoldenPng(const std::string& path) {
  GoldenPicture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    // Once the begin step has succeeded, the image holds libpng resources that must be freed if
    // the finish step fails.
    png_image_free(&image);
    return picture;
  }
  picture.width = image.width;
  picture.height = image.height;
  picture.pixels = std::move(pixels);
  return picture;
}

// Empty when the pictures agree: same size, and at most 1% of the pixels off
// by more than 64 in a channel (font smoothing may differ between engines).
std::string GoldenPictureDifference(const GoldenPicture& got, const GoldenPicture& want) {
  // A missing golden file therefore fails the comparison instead of passing.
  if (got.pixels.empty() || want.pixels.empty()) return "unreadable picture";
  if (got.width != want.width || got.height != want.height)
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height);
  size_t off = 0;
  // Only red, green and blue are compared; alpha is ignored. The bytes are promoted to int before
  // the subtraction, so std::abs sees the signed difference. The break counts a pixel once,
  // however many of its channels are off.
  for (size_t i = 0; i < got.pixels.size(); i += 4)
    for (size_t k = 0; k < 3; ++k)
      if (std::abs(got.pixels[i + k] - want.pixels[i + k]) > 64) {
        ++off;
        break;
      }
  const size_t count = got.pixels.size() / 4;
  // The 1% limit in whole numbers: with 10000 pixels, 100 pixels off gives 10000, which is not
  // above the count, so it passes; 101 pixels off fails.
  if (off * 100 > count) return std::to_string(off) + " of " + std::to_string(count) + " pixels differ";
  return "";
}

// The same screens on the browser engine, one engine per dialect, each
// screen's rendering compared with tests/golden/player/<name>.png.
TEST(PlayerGolden, ScreensOnTheEngine) {
  // One fixture and one engine view per dialect; that dialect's screens are then played one after
  // another into the same view.
  const bool update = std::getenv("ATM_UPDATE_GOLDEN") != nullptr;
  int rendered = 0;
  for (int protocol : {0, 1}) {
    vistel_test::PlayerFixture f(protocol);
    std::filesystem::copy(std::filesystem::path(VISTEL_SAMPLES_DIR) / "reserved", f.tree.folder + "/reserved");
    CScreenCoordinator* coordinator = CScreenCoordinator::oResetInstance();
    CAtmcApp::oGetInstance()->m_strTrack1 = u"J<DOE>";
    HANDLE loaded = f.conf->m_hHtmlLoadlCompleted;
    ASSERT_NE(loaded, nullptr);
    CVistelEdgeView view;
    view.OnInitialUpdate();
    ASSERT_TRUE(view.m_bWebViewReady);
    // The view is pumped up to 100 times until it reports its devices ready. If it never does, the
    // fixture log is printed.
    for (int i = 0; i < 100 && !view.m_bDevicesInitialised; ++i) view.PumpPage(100);
    ASSERT_EQ(view.m_bDevicesInitialised, 1) << f.Log();
    for (const Screen& screen : kScreens) {
      // Blinking pictures change while they are taken.
      if (screen.protocol != protocol || *screen.settings) continue;
      // Each screen from the player's start state, as in the HTML table above.
      CScreenPlayer::oResetInstance();
      tScreenCommand c;
      c.vFromBytes(nullptr, 0);
      c.iCommand = SCREENCMD_SHOWSCRIPT;
      bPutCommandText(c, 0, 4097, screen.script);
      // The event is reset before the command is queued, so a signal left over from the previous
      // screen is not taken as the end of this one.
      ResetEvent(loaded);
      f.conf->m_bSignalOnScreenEnd = 1;
      coordinator->vAddCommand(&c);
      // The event is polled with a zero wait between pumps, so the page keeps being driven while
      // the screen plays.
      for (int i = 0; i < 100 && WaitForSingleObject(loaded, 0) != WAIT_OBJECT_0; ++i) view.PumpPage(100);
      ASSERT_EQ(WaitForSingleObject(loaded, 0), WAIT_OBJECT_0) << screen.name << "\n" << f.Log();
      // One more pump after the event, before the screenshot is taken.
      view.PumpPage(200);
      const std::string shot = f.tree.folder + "/" + screen.name + ".png";
      ASSERT_TRUE(view.Host().Screenshot(shot)) << screen.name;
      const std::string golden = std::string(VISTEL_GOLDEN_DIR) + "/player/" + screen.name + ".png";
      // In update mode the golden file is overwritten by the new shot and then compared with it,
      // so the check passes.
      if (update) std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
      EXPECT_EQ(GoldenPictureDifference(ReadGoldenPng(shot), ReadGoldenPng(golden)), "")
          << screen.name << ": the rendering differs from " << golden << " (see " << shot << ")";
      ++rendered;
    }
  }
  // Fifteen entries of the table have empty settings. This lower bound fails the run if the skip
  // condition drops too many of them.
  EXPECT_GE(rendered, 12);
}

}  // namespace
