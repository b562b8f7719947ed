// Screen script files by number and language, the reply's screen updates,
// the nested-page fill and the screen texts read back.
#include <gtest/gtest.h>
#include <windows.h>

#include "base/OBufferMgr.h"
#include "screen/OZEPScreen.h"
#include "screen/ScreenFileText.h"
#include "screen/tests/display_tree.h"

namespace {

using screen_test::DisplayTree;
namespace fs = std::filesystem;

// Each case wipes the script tree and writes only its own files, so the text that comes back shows
// which candidate won. A local file wins over a host file even when the local one has four digits
// (LOCAL4 over HOST). Among host files the three-digit name wins. A file in another language
// folder such as 001 is never found and gives 1.
TEST(ScreenFiles, ScreenDataIsSearchedLocalFirstThenThreeThenFourDigits) {
  DisplayTree tree;
  OScreen& screen = OScreen::GetInstance();
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    int number;
    const char* expected;  // nullptr: not found
  } cases[] = {
      {{{"localdata/000/123.txt", "LOCAL"}, {"000/123.txt", "HOST"}}, 123, "LOCAL"},
      {{{"localdata/000/0123.txt", "LOCAL4"}, {"000/123.txt", "HOST"}}, 123, "LOCAL4"},
      {{{"000/123.txt", "HOST"}, {"000/0123.txt", "HOST4"}}, 123, "HOST"},
      {{{"000/0123.txt", "HOST4"}}, 123, "HOST4"},
      {{{"001/123.txt", "OTHER LANGUAGE"}}, 123, nullptr},
      {{{"000/1234.txt", "BIG"}}, 1234, "BIG"},
  };
  for (const Case& c : cases) {
    // Without this removal, files left from an earlier case could answer for the next one and hide
    // the search order.
    fs::remove_all(tree.root() / "Vistel" / "script");
    for (const auto& [name, text] : c.files) tree.Write(fs::path("Vistel/script") / name, text);
    char buffer[1025] = {};
    // 0 means a candidate existed and its text was copied into the buffer; 1 means no candidate
    // was found.
    const int rc = screen.iGetScreenData(c.number, buffer);
    if (c.expected) {
      EXPECT_EQ(rc, 0) << c.expected;
      EXPECT_STREQ(buffer, c.expected);
    } else {
      EXPECT_EQ(rc, 1);
    }
  }
  std::string path;
  // No file for 77 exists at this point, yet the call still answers true and hands back the last
  // candidate it would try: the host four-digit name 0077.
  ASSERT_TRUE(screen.bGetScreenDirByScrName(77, path));
  EXPECT_EQ(path, std::string(g_szInstallRoot) + "\\Vistel\\script\\000\\0077.txt") << "the last candidate";
}

// Writing a screen in one digit form deletes the other form of the same number. Here writing 123
// removes 0123, while 0011 survives because no 011 is part of this update.
TEST(ScreenFiles, ReplyUpdatesWriteScreensAndReplaceTheOtherDigitForm) {
  DisplayTree tree;
  tree.Write("Vistel/script/000/0123.txt", "OLD FOUR");
  tree.Write("Vistel/script/000/0011.txt", "OLD");
  // Two groups; the four characters after the separator are skipped; @@5 is 005.
  g_oZEPScreen.vProcessScreenUpdate("123ABC\x1dxxxx@@5DEF\x1dyyyy099GHI\x1dzzzz9");
  EXPECT_EQ(tree.Read("Vistel/script/000/123.txt"), "ABC");
  EXPECT_FALSE(fs::exists(tree.root() / "Vistel/script/000/0123.txt"));
  EXPECT_EQ(tree.Read("Vistel/script/000/005.txt"), "DEF");
  EXPECT_EQ(tree.Read("Vistel/script/000/099.txt"), "GHI");
  EXPECT_TRUE(fs::exists(tree.root() / "Vistel/script/000/0011.txt"));
  // After the update, this buffer holds the full path of the last screen written, which is
  // 099.txt.
  EXPECT_EQ(OBufferMgr::GetInstance().pszGetBuffer(8949), std::string(g_szInstallRoot) + "\\Vistel\\script\\000\\099.txt");
  // Numbers of 1000 and more have four digits and delete nothing else.
  tree.Write("Vistel/script/000/234.txt", "THREE");
  // 234 is not another form of 1234, so writing the four-digit file leaves it alone.
  OScreen::GetInstance().iWriteScreenFile(1234, "BIG");
  EXPECT_EQ(tree.Read("Vistel/script/000/1234.txt"), "BIG");
  EXPECT_EQ(tree.Read("Vistel/script/000/234.txt"), "THREE");

  // An update that starts with a separator is ignored; screen 000 is not written in HLX.
  g_oZEPScreen.vProcessScreenUpdate("\x1d" "001XYZ");
  // Neither a separator at the start nor screen number 000 produces a file.
  g_oZEPScreen.vProcessScreenUpdate("000ZERO");
  EXPECT_FALSE(fs::exists(tree.root() / "Vistel/script/000/001.txt"));
  EXPECT_FALSE(fs::exists(tree.root() / "Vistel/script/000/000.txt"));

  // An offset of 1000 and more shifts the written number in HLX.
  g_oGeneric.m_iLanguageBase = 1000;
  // Worked number: screen 042 plus the offset 1000 gives file 1042.
  g_oZEPScreen.vProcessScreenUpdate("042SHIFTED");
  EXPECT_EQ(tree.Read("Vistel/script/000/1042.txt"), "SHIFTED");
  g_oGeneric.m_iLanguageBase = 0;
}

// Screen 050 is listed in SpecialHTMLProcess with nesting on, so its update fills page 200, named
// after the SO.
TEST(ScreenFiles, NestedPagesTakeTheUpdateSegmentsEscaped) {
  DisplayTree tree;
  tree.Write("Vistel/screen.ini", "[Application]\nHtmlnestoverlay=1\nSpecialHTMLProcess=000,050,\n");
  // Three closed fill regions and a trailing unclosed begin. Segments fill the closed regions in
  // order. A region left without a segment is emptied. The unclosed begin is left as it is.
  const std::string page =
      "<p><!--fill begin-->long old text one<!--fill end--></p>"
      "<p><!--fill begin-->old two<!--fill end--></p>"
      "<p><!--fill begin-->old three<!--fill end--></p><!--fill begin-->open";
  tree.Write("Vistel/HTML/000/200/200.html", page);
  // SO 200 names the page; segments run from three characters after each SI.
  g_oZEPScreen.vProcessScreenUpdate("050\x0e" "200\x0f" "AAFIRST\x0f" "BB<script>x</script>&\x1b(1");
  // A segment starts three characters after its SI, so AAFIRST gives FIRST. The second segment
  // ends at ESC and is HTML-escaped.
  const std::string filled = tree.Read("Vistel/HTML/000/200/200.html");
  EXPECT_EQ(filled,
            "<p><!--fill begin-->FIRST<!--fill end--></p>"
            "<p><!--fill begin-->&lt;script&gt;x&lt;/script&gt;&amp;<!--fill end--></p>"
            "<p><!--fill begin--><!--fill end--></p><!--fill begin-->open");
  // The filled page is also copied over the updated screen's own page, 050.
  EXPECT_EQ(tree.Read("Vistel/HTML/000/050/050.html"), filled) << "the updated screen's own page";

  // A screen not listed, or no SO: the page stays.
  g_oZEPScreen.vProcessScreenUpdate("051\x0e" "200\x0f" "AANEW\x1b");
  // Screen 051 is not in the list, so page 200 keeps its earlier fill.
  EXPECT_EQ(tree.Read("Vistel/HTML/000/200/200.html"), filled);
  // The target is the updated screen itself: its filled page is kept.
  tree.Write("Vistel/HTML/000/050/050.html", "<!--fill begin--><!--fill end-->");
  // With the target equal to the updated screen, the filled page is not overwritten by a copy
  // afterwards.
  g_oZEPScreen.vProcessScreenUpdate("050\x0e" "050\x0f" "AASELF\x1b");
  EXPECT_EQ(tree.Read("Vistel/HTML/000/050/050.html"), "<!--fill begin-->SELF<!--fill end-->");
}

// The text is what follows the last SI cursor (SI plus its two characters). Here that is Enter
// PIN, with the two trailing non-printing bytes coming back as spaces.
TEST(ScreenFiles, ScreenTextIsTheTailAfterTheLastCursor) {
  DisplayTree tree;
  tree.Write("Vistel/script/000/300.txt", "\x0c\x0f@@TITLE\x0f" "BBEnter PIN\x80\x01");
  tree.Write("Vistel/script/000/301.txt", "\x0f@@");
  tree.Write("Vistel/script/000/302.txt", "\x1b(1TEMPLATE");
  char buffer[1025] = {};
  EXPECT_EQ(g_oZEPScreen.iGetScreenText(300, buffer), 0);
  EXPECT_STREQ(buffer, "Enter PIN  ");
  // Both an empty tail and a missing file give 1.
  EXPECT_EQ(g_oZEPScreen.iGetScreenText(301, buffer), 1) << "nothing after the cursor";
  EXPECT_EQ(g_oZEPScreen.iGetScreenText(999, buffer), 1);
  char deposit[1025] = {};
  // 302 begins with ESC ( 1 and yields a template. 300 does not begin that way and fails.
  EXPECT_EQ(g_oZEPScreen.iGetDepositTemplate(302, deposit), 0);
  memset(deposit, 0, sizeof(deposit));
  EXPECT_NE(g_oZEPScreen.iGetDepositTemplate(300, deposit), 0);
  RECT rect{};
  g_oZEPScreen.GetScreenRect(&rect);
  EXPECT_EQ(rect.right, 640);
  EXPECT_EQ(rect.bottom, 480);
}

// The reader stops at 1024 bytes even though 3000 were written and the buffer has more room. A
// missing file gives false.
TEST(ScreenFiles, FileHelpersReadBoundedAndWriteWhole) {
  DisplayTree tree;
  OScreen& screen = OScreen::GetInstance();
  const std::string path = std::string(g_szInstallRoot) + "\\Vistel\\script\\000\\app.txt";
  fs::create_directories(tree.root() / "Vistel/script/000");
  EXPECT_TRUE(screen.bSetDataFromFile(path.c_str(), "APPLICATION LIST"));
  char buffer[1025] = {};
  EXPECT_TRUE(screen.bGetDataFromFile(path.c_str(), buffer));
  EXPECT_STREQ(buffer, "APPLICATION LIST");
  EXPECT_TRUE(screen.bSetDataFromFile(path.c_str(), std::string(3000, 'z').c_str()));
  char bounded[1100] = {};
  EXPECT_TRUE(screen.bGetDataFromFile(path.c_str(), bounded));
  EXPECT_EQ(strlen(bounded), 1024u) << "the reader keeps to its 1024 bytes";
  EXPECT_FALSE(screen.bGetDataFromFile((path + ".missing").c_str(), buffer));
  // All five HTML-special characters are replaced, including both quote kinds.
  EXPECT_EQ(screenfile::strEscapeHtml("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&#39;");
}

}  // namespace
