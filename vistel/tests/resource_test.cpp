// The screen and resource search: the order of the paths probed, the name
// mapping and fallbacks, the options of resources.ini and the names refused.
#include <gtest/gtest.h>

#include "app/CAtmcApp.h"
#include "config/tScreenRes.h"
#include "vistel_test_support.h"

namespace {

using vistel_test::ProgramFolder;

// For each probe of an ordered list, the files from it on exist: the search
// must find that probe, so it tries them in this order and stops at the first.
void ExpectProbeOrder(const ProgramFolder& tree, const std::vector<std::string>& probes,
                      const std::function<tScreenRes()>& search) {
  // Goes from the last probe back: after each write the files from i on exist, so finding probe i
  // shows it is tried before every later one.
  for (size_t i = probes.size(); i-- > 0;) {
    tree.Write(probes[i], "x");
    const tScreenRes found = search();
    EXPECT_TRUE(found.bFound) << probes[i];
    // The path is compared in its Windows form.
    EXPECT_EQ(found.strFilePath, tree.Windows(probes[i])) << "probe " << i;
  }
}

// HLX, language 1, pages allowed: the page folders of 001 and 000 first, then the local and plain
// scripts, then the reserved HLX script.
TEST(ScreenSearch, PathsOfAScreenAreTriedInOrder) {
  ProgramFolder tree("order");
  tree.Load();
  ExpectProbeOrder(tree,
                   {"html/001/012/012.html", "html/001/012.html", "html/001/012.htm", "html/000/012/012.html",
                    "html/000/012/012.htm", "script/localdata/001/012.txt", "script/localdata/000/012.txt",
                    "script/001/012.txt", "script/000/012.txt", "reserved/HLX/012.txt"},
                   [] { return tScreenRes(12, 1, 0); });
}

// Each row gives screen.ini switches, the language and script-only arguments, and the probe order
// they must give.
TEST(ScreenSearch, OrderSettingsOfATable) {
  struct Row {
    const char* name;
    const char* ini;
    int language;
    int scriptOnly;
    std::vector<std::string> probes;
  };
  // In the third row ReadReservedOrder=1 puts the reserved DDC script first, and the orders of 2
  // move pages and local scripts after the plain scripts; the fourth row has no 000 probe.
  const Row rows[] = {
      {"script only", "", 1, 1,
       {"script/localdata/001/012.txt", "script/localdata/000/012.txt", "script/001/012.txt", "script/000/012.txt",
        "reserved/HLX/012.txt"}},
      {"language 0", "", 0, 1, {"script/localdata/000/012.txt", "script/000/012.txt", "reserved/HLX/012.txt"}},
      {"reserved first, DDC, pages last, local last",
       "[Application]\nProtocol=1\nReadReservedOrder=1\nReadHtmlTxtOrder=2\nReadLocalScreenTxtOrder=2\nHtmlHaveIDDirct=0\n", 1, 0,
       {"reserved/DDC/012.txt", "script/001/012.txt", "script/000/012.txt", "script/localdata/001/012.txt",
        "script/localdata/000/012.txt", "html/001/012.html", "html/001/012/012.html", "html/001/012/012.htm",
        "html/000/012.html", "html/000/012.htm"}},
      {"default language left to the caller", "[Application]\nGoDefaultByLangeFirst=1\n", 1, 0,
       {"html/001/012/012.html", "html/001/012.html", "html/001/012.htm", "script/localdata/001/012.txt",
        "script/001/012.txt", "reserved/HLX/012.txt"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own folder, so one row's files cannot answer another's search.
    ProgramFolder tree(row.name);
    tree.Write("screen.ini", row.ini);
    tree.Load();
    ExpectProbeOrder(tree, row.probes, [&row] { return tScreenRes(12, row.language, row.scriptOnly); });
  }
}

TEST(ScreenNames, MappingAndFallbacks) {
  ProgramFolder tree("names");
  // EnhanceReplace maps screen numbers to other names: 012 to 020, 013 to 000, 014 to a name that
  // is not a number, 015 to -1.
  tree.Write("resources.ini", "[EnhanceReplace]\n012=020\n013=000\n014=abc\n015=-1\n");
  tree.Write("script/000/120.txt", "x");
  tree.Write("script/000/020.txt", "x");
  tree.Write("script/000/100.txt", "x");
  tree.Write("script/000/abc.txt", "x");
  tree.Write("script/000/0015.txt", "x");
  tree.Write("script/000/0016.txt", "x");
  tree.Write("html/000/C03.html", "x");
  tree.Write("html/000/C04.html", "x");
  tree.Write("script/000/A12.txt", "x");
  tree.Write("script/000/010.txt", "x");
  tree.Load();
  // With a base of 100 the mapped 020 becomes 20 + 100 = 120.
  CAtmcApp::oGetInstance()->m_iLanguageBase = 100;
  EXPECT_EQ(tScreenRes(12, 0, 0).strName, "120") << "020 plus the language base";
  EXPECT_EQ(tScreenRes(13, 0, 0).strName, "100") << "000 becomes the base";
  EXPECT_EQ(tScreenRes(14, 0, 0).strName, "abc");
  CAtmcApp::oGetInstance()->m_iLanguageBase = 5;
  EXPECT_EQ(tScreenRes(12, 0, 0).strName, "020") << "a base of 10 or less is not added";
  // The base is shared app state; tests set it back to 0.
  CAtmcApp::oGetInstance()->m_iLanguageBase = 0;
  // -1 is no mapping, so the number itself is written in four digits.
  EXPECT_EQ(tScreenRes(15, 0, 0).strName, "0015") << "-1 is no mapping";
  const tScreenRes sixteen(16, 0, 0);
  EXPECT_TRUE(sixteen.bFound);
  EXPECT_EQ(sixteen.strName, "0016");
  // Screen 3 is named C03 and, being found under html, is a page.
  const tScreenRes three(3, 0, 0);
  EXPECT_TRUE(three.bFound);
  EXPECT_EQ(three.strName, "C03");
  EXPECT_EQ(three.nKind, tScreenRes::kPage);
  EXPECT_FALSE(tScreenRes(4, 0, 0).bFound) << "4 has no C name";
  EXPECT_EQ(tScreenRes(4, 0, 0).strName, "0004");
  EXPECT_TRUE(tScreenRes(2071282, 0, 0).bFound);
  EXPECT_EQ(tScreenRes(2071282, 0, 0).strName, "A12");
  EXPECT_EQ(tScreenRes(std::string("2071282"), 0, 0).strName, "A12");
  // A two-character name gets the C prefix only when such a file exists, else four digits; the
  // C06.txt written later is seen by the next search.
  EXPECT_EQ(tScreenRes(std::string("06"), 0, 0).strName, "0006") << "C06 does not exist either";
  tree.Write("script/000/C06.txt", "x");
  EXPECT_EQ(tScreenRes(std::string("06"), 0, 0).strName, "C06");
  EXPECT_EQ(tScreenRes(std::string("7"), 0, 0).strName, "0007");
  EXPECT_EQ(tScreenRes(std::string("0012"), 0, 0).strName, "0012") << "four characters get no prefix";
  // Screen 10 is the zero screen, looped and full size, by number or as "10".
  const tScreenRes zero(10, 0, 0);
  EXPECT_EQ(zero.bLoop, 1) << "the zero screen";
  EXPECT_EQ(zero.bFullSize, 1);
  EXPECT_EQ(tScreenRes(std::string("10"), 0, 0).bLoop, 1);
  EXPECT_EQ(tScreenRes(11, 0, 0).bLoop, 0);
}

TEST(ScreenNames, AScreenFoundNowhereFallsBackToTheNamedResource) {
  ProgramFolder tree("named");
  // No script, page or reserved file matches 12, so the [resources] entry 0012 names the file; the
  // path found is lower case.
  tree.Write("resources.ini", "[resources]\n0012=pic.bmp|l\n");
  tree.Write("image/pic.bmp", "x");
  tree.Load();
  const tScreenRes screen(12, 0, 0);
  EXPECT_TRUE(screen.bFound);
  EXPECT_EQ(screen.strName, "0012");
  EXPECT_EQ(screen.nKind, tScreenRes::kPicture);
  EXPECT_EQ(screen.strFilePath, sLower(tree.Windows("image\\pic.bmp")));
  EXPECT_EQ(screen.bLoop, 0) << "a screen record's loop is the zero-screen test";
}

// A search learns which folders are missing; the next one must not take that
// over: a folder made since, and its file, are found.
TEST(ScreenSearch, FoldersMadeAfterASearchAreSeenByTheNext) {
  struct Row {
    const char* file;
    std::function<tScreenRes()> search;
  };
  // One search of each kind: language page, local script, reserved script by name, C page and
  // named sound.
  const Row rows[] = {
      {"html/001/012/012.html", [] { return tScreenRes(12, 1, 0); }},
      {"script/localdata/000/012.txt", [] { return tScreenRes(12, 1, 1); }},
      {"reserved/HLX/0013.txt", [] { return tScreenRes(std::string("13"), 0, 1); }},
      {"html/000/C03.htm", [] { return tScreenRes(3, 0, 0); }},
      {"audio/000/side.wav", [] { return tScreenRes(std::string("side.wav"), 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    ProgramFolder tree("made_later");
    tree.Load();
    // The first search runs while the folder does not exist.
    EXPECT_FALSE(row.search().bFound);
    tree.Write(row.file, "x");
    const tScreenRes found = row.search();
    EXPECT_TRUE(found.bFound);
    EXPECT_EQ(sLower(found.strFilePath), sLower(tree.Windows(row.file)));
  }
}

TEST(NamedResource, OptionsOfResourcesIni) {
  ProgramFolder tree("options");
  // This data screen size is what a full-size resource gets.
  tree.Write("screen.ini", "[DoubleScreen_mode]\nScreenDataWidth=1024\nScreenDataHeight=768\n");
  // Options after '|': l, f, o, s, and r with an optional width and height.
  tree.Write("resources.ini",
             "[resources]\nlogo1=pic.bmp|lf\nfull=pic.bmp|of\nloop=pic.bmp|ls\nsized=pic.bmp|r(640, 480)\n"
             "plain=pic.bmp|r(640)\n");
  tree.Write("image/pic.bmp", "x");
  tree.Load();
  const tScreenRes logo("logo1", 0);
  EXPECT_EQ(logo.strFileName, "pic.bmp");
  EXPECT_EQ(logo.nKind, tScreenRes::kPicture);
  EXPECT_EQ(logo.bLoop, 1);
  EXPECT_EQ(logo.bFullSize, 1);
  EXPECT_EQ(logo.nWidth, 1024);
  EXPECT_EQ(logo.nHeight, 768);
  EXPECT_EQ(tScreenRes("full", 0).bFullSize, 1) << "f wins over o";
  EXPECT_EQ(tScreenRes("loop", 0).bLoop, 0) << "s wins over l";
  const tScreenRes sized("sized", 0);
  // "r(640, 480)" gives an explicit size; "r(640)" sets the r option without one.
  EXPECT_EQ(sized.bExplicitSize, 1);
  EXPECT_EQ(sized.nWidth, 640);
  EXPECT_EQ(sized.nHeight, 480);
  EXPECT_EQ(sized.bOptionR, 1);
  const tScreenRes plain("plain", 0);
  EXPECT_EQ(plain.bOptionR, 1);
  EXPECT_EQ(plain.bExplicitSize, 0);

  // The default entry's options are every resource's defaults.
  tree.Write("resources.ini", "[resources]\ndefault=|lf\nown=pic.bmp|s\nother=pic.bmp\n");
  tree.Load();
  EXPECT_EQ(tScreenRes("other", 0).bLoop, 1);
  EXPECT_EQ(tScreenRes("other", 0).nWidth, 1024);
  EXPECT_EQ(tScreenRes("own", 0).bLoop, 0);
}

// Named resources are looked for by extension and class: class 1 pictures under logo, sounds under
// others, pages under html before html/000, then reserved/HLX.
TEST(NamedResource, FoldersByKindClassAndLanguage) {
  ProgramFolder tree("folders");
  tree.Write("logo/brand.png", "x");
  tree.Write("others/beep.wav", "x");
  tree.Write("html/page.html", "x");
  tree.Write("html/000/page.html", "x");
  tree.Write("html/only.html", "x");
  tree.Write("reserved/HLX/only.html", "x");
  tree.Write("html/000/deflt.html", "x");
  tree.Write("Upper.HTML", "x");
  tree.Load();
  // Language base 1 is set for these searches and reset at the end.
  CAtmcApp::oGetInstance()->m_iLanguageBase = 1;
  const tScreenRes logo("brand.png", 1);
  EXPECT_TRUE(logo.bFound);
  EXPECT_EQ(logo.strFilePath, sLower(tree.Windows("logo\\brand.png")));
  EXPECT_TRUE(tScreenRes("beep.wav", 1).bFound) << "a logo-class sound is under others";
  EXPECT_EQ(tScreenRes("page.html", 0).strFilePath, sLower(tree.Windows("html\\page.html")))
      << "the page folder itself before its language folder";
  EXPECT_EQ(tScreenRes("only.html", 0).strFilePath, sLower(tree.Windows("reserved\\HLX\\only.html")))
      << "no language folder: the reserved folder";
  const tScreenRes upper("Upper.HTML", 0);
  EXPECT_TRUE(upper.bFound);
  EXPECT_EQ(upper.strFilePath, sLower(tree.Windows("Upper.HTML")));
  tree.Write("screen.ini", "[Application]\nGoDefaultByLangeFirst=1\n");
  tree.Load();
  const tScreenRes deflt("deflt.html", 0);
  EXPECT_FALSE(deflt.bFound) << "the language probe finds it in 000, the folder search does not look there";
  EXPECT_EQ(deflt.nKind, tScreenRes::kPage) << "so it is not taken for a reserved script either";
  // A missing name keeps the kind of its extension and the bare name as its path.
  const tScreenRes missing("nowhere.mp3", 0);
  EXPECT_FALSE(missing.bFound);
  EXPECT_EQ(missing.nKind, tScreenRes::kSound);
  EXPECT_EQ(missing.strFilePath, "nowhere.mp3");
  CAtmcApp::oGetInstance()->m_iLanguageBase = 0;
}

TEST(NamedResource, NamesThatLeaveThePlainFileNameAreRefused) {
  ProgramFolder tree("unsafe");
  tree.Write("image/pic.bmp", "x");
  // Entries whose file names go up a folder, are absolute, name a subfolder or hold two dots.
  tree.Write("resources.ini", "[resources]\nup=..\\image\\pic.bmp\nabs=C:\\x.bmp\nsub=image\\pic.bmp\ntwo=a.b.bmp\n");
  // A real file above the program folder, so the refusal is tested against one that exists.
  std::ofstream(tree.root + "/outside.bmp") << "secret";
  tree.Load();
  for (const char* name : {"up", "abs", "sub", "two", "../outside.bmp", "..\\outside.bmp"}) {
    EXPECT_FALSE(tScreenRes(name, 0).bFound) << name;
  }
  EXPECT_FALSE(tScreenRes(std::string("..\\..\\x"), 0, 0).bFound);
  // Accepted: letters, digits, '-' and '_' with one extension; refused: empty, no stem, empty
  // extension, separators, spaces, two dots, '-' in the extension.
  for (const char* name : {"012", "C03", "logo-1.png", "a_b.txt"}) EXPECT_TRUE(bIsSafeResourceName(name)) << name;
  for (const char* name : {"", ".png", "a.", "a/b", "a b", "a.b.c", "a.p-g"}) EXPECT_FALSE(bIsSafeResourceName(name)) << name;
}

TEST(ScreenRes, AssignmentKeepsNameAndClass) {
  ProgramFolder tree("assign");
  tree.Write("logo/l.png", "x");
  tree.Load();
  tScreenRes mine("mine.png", 0);
  const tScreenRes other("l.png", 1);
  // Assignment copies the search result but keeps the target's name and class.
  mine = other;
  EXPECT_EQ(mine.strName, "mine.png");
  EXPECT_EQ(mine.nClass, 0);
  EXPECT_TRUE(mine.bFound);
  EXPECT_EQ(mine.strFilePath, other.strFilePath);
  // Self-assignment keeps the result found.
  mine = mine;
  EXPECT_TRUE(mine.bFound);
}

}  // namespace
