// The library's helpers on their own: the XML configuration reader, the
// rotating log file and the path helpers.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Common/FileHelper.h"
#include "Common/XLogFile.h"
#include "Common/XmlConfig.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps byte-order marks and zero bytes exact. A file that cannot be opened gives an
// empty string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One document for every reader case: attributes (one empty), a comment before text, items with
// and without id, case entries with each mix of attribute and text, and a Set subtree that the
// write test changes.
const char kConfig[] =
    "<?xml version=\"1.0\"?>\n"
    "<Config>\n"
    "  <Base ErrorKey=\"ErrCode\" Empty=\"\">base text</Base>\n"
    "  <Mixed><!-- note -->later text</Mixed>\n"
    "  <Group><Item id=\"1\"/><Item/><Item id=\"3\"/></Group>\n"
    "  <CIM><ERROR_Desc>\n"
    "    <case code=\"7\">Jam</case><case/><case code=\"9\"/><case>only text</case>\n"
    "  </ERROR_Desc></CIM>\n"
    "  <Set><Base>base text</Base><Group><Item/></Group><Empty/></Set>\n"
    "</Config>\n";

TEST(XmlConfigReader, ReadsByPath) {
  XmlConfigImp xml;
  ASSERT_EQ(1, xml.ParseXmlString(kConfig));
  const struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"/Config/Base/@ErrorKey", "ErrCode"},
      {"/Other/Base/@ErrorKey", "ErrCode"},  // the root's name is not compared
      {"/Config/ Base \t/@ErrorKey", "ErrCode"},
      {"/Config/Base/@LogLevel", "0"},  // absent: the default
      {"/Config/Base/@Empty", ""},
      {"/Config/Base", "base text"},
      {"/Config/Mixed", "0"},  // the first child is no text
      {"/Config", "0"},        // two pieces
  };
  // The default "0" tells an absent value apart from an empty one. A failing case prints its path.
  for (auto& c : cases) EXPECT_EQ(c.want, xml.GetValue(c.path, "0")) << c.path;

  // The Item without an id is left out of the list.
  EXPECT_EQ((std::vector<stringx>{"1", "3"}), xml.GetValueList("/Config/Group/Item/@id"));
  std::vector<FIELD> cases2 = xml.GetAttrTextList("/Config/CIM/ERROR_Desc/case", "code");
  ASSERT_EQ(3u, cases2.size());  // the one with neither attribute nor text is skipped
  EXPECT_EQ(FIELD("7", "Jam"), cases2[0]);
  EXPECT_EQ(FIELD("9", ""), cases2[1]);
  EXPECT_EQ(FIELD("", "only text"), cases2[2]);
}

// A missing file makes LoadFile return 0. After that, every read gives its default or an empty
// list, and GetTableValue gives -1.
TEST(XmlConfigReader, FailedLoadGivesDefaults) {
  XmlConfigImp xml;
  EXPECT_EQ(0, xml.LoadFile(atm_test::RuntimeDir() + "/missing.xml"));
  EXPECT_EQ("dflt", xml.GetValue("/Config/Base/@ErrorKey", "dflt"));
  EXPECT_TRUE(xml.GetValueList("/Config/Group/Item/@id").empty());
  EXPECT_TRUE(xml.GetAttrTextList("/Config/CIM/ERROR_Desc/case", "code").empty());
  stringx out;
  EXPECT_EQ(-1, xml.GetTableValue("/Config/CIM/ERROR_Desc", "case", "code", "7", "code", out));
}

// Each write changes the file directly, and the reload below checks the result.
TEST(XmlConfigReader, WritesValuesAndRecords) {
  std::string file = atm_test::MakeScratchDir("xml") + "/conf.xml";
  std::ofstream(file) << kConfig;
  XmlConfigImp xml;
  // On an element leaf, "Mode=2" becomes the attribute Mode="2" and the element's text stays, as
  // the reads after the reload show.
  EXPECT_EQ(1, xml.SetValue("/Config/Set/Base", "Mode=2", file));  // element leaf: an attribute of it
  EXPECT_EQ(1, xml.SetValue("/Config/Set/@Key", "Mode=2", file));  // attribute leaf: the whole text
  EXPECT_EQ(1, xml.SetValue("/Config/Set/Group", "replaced", file));  // the first child element goes
  EXPECT_EQ(1, xml.SetValue("/Config/Set/Empty", "added", file));
  EXPECT_EQ(1, xml.SetRecord("/Config/Set/Entry", {"n=1"}, "A", file));
  // A record with the same name replaces the first, so only n="2" is left.
  EXPECT_EQ(1, xml.SetRecord("/Config/Set/Entry", {"n=2"}, "A", file));  // same record: updated
  // These writes fail with 0, and the file is not changed.
  EXPECT_EQ(0, xml.SetValue("/Config/Table", "x", file));                // three pieces
  EXPECT_EQ(0, xml.SetValue("/Config/Set/Missing", "x", file));

  ASSERT_EQ(1, xml.LoadFile(file));
  EXPECT_EQ("2", xml.GetValue("/Config/Set/Base/@Mode", ""));
  EXPECT_EQ("base text", xml.GetValue("/Config/Set/Base", ""));
  EXPECT_EQ("Mode=2", xml.GetValue("/Config/Set/@Key", ""));
  EXPECT_EQ("replaced", xml.GetValue("/Config/Set/Group", ""));
  EXPECT_EQ("added", xml.GetValue("/Config/Set/Empty", ""));
  EXPECT_EQ((std::vector<stringx>{"2"}), xml.GetValueList("/Config/Set/Entry/@n"));

  std::string fresh = fs::path(file).parent_path().string() + "/new.xml";
  XmlConfigImp created;
  EXPECT_EQ(1, created.OpenOrCreate(fresh));
  EXPECT_FALSE(fs::exists(fresh));  // written only by SaveFile
  EXPECT_EQ(1, created.SaveFile(fresh));
  EXPECT_TRUE(fs::exists(fresh));
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = atm_test::MakeScratchDir("logfile"); }
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  // Files of the folder whose name holds the rotation's " - " stamp.
  int Rotated() const {
    int n = 0;
    // Each file whose name holds " - " adds one, through the bool.
    for (auto& e : fs::directory_iterator(dir_)) n += e.path().filename().string().find(" - ") != std::string::npos;
    return n;
  }
  std::string dir_;
};

// Each encoding writes its own mark: FF FE and little-endian pairs for UTF-16, EF BB BF for UTF-8,
// and no mark for ANSI.
TEST_F(LogFileTest, NewFileStartsWithTheMarkOfItsEncoding) {
  const struct {
    int encoding;
    std::string head;
  } cases[] = {{LOG_ENCODING_UTF16, std::string("\xFF\xFE" "A\0B\0", 6)},
               {LOG_ENCODING_UTF8, "\xEF\xBB\xBF" "AB"},
               {LOG_ENCODING_ANSI, "AB"}};
  for (auto& c : cases) {
    std::string path = Path(("enc" + std::to_string(c.encoding) + ".log").c_str());
    XLogFile log;
    ASSERT_EQ(0, log.Open(path.c_str(), c.encoding, 0xFFFFFFFFu));
    EXPECT_TRUE(log.Write("AB", 2));
    EXPECT_TRUE(log.Close());
    EXPECT_TRUE(log.Close());  // a closed file closes again
    EXPECT_EQ(c.head, ReadBytes(path)) << c.encoding;
  }
  XLogFile log;
  ASSERT_EQ(0, log.Open(Path("count.log").c_str(), LOG_ENCODING_UTF16, 0xFFFFFFFFu));
  uint32_t before = log.GetFileSize();
  log.Write("ABCDE", 1);  // the length is not used in UTF-16
  // Five characters at two bytes each give 10, so all of "ABCDE" is written up to its terminator.
  EXPECT_EQ(before + 10, log.GetFileSize());
}

// A file whose mark matches the encoding is appended to; one that differs is kept under a stamped
// name and a new file starts.
TEST_F(LogFileTest, ExistingFileIsAppendedOrRotatedByItsMark) {
  std::string path = Path("trace.log");
  std::ofstream(path, std::ios::binary) << std::string("\xFF\xFE" "x\0", 4);
  {
    XLogFile log;
    ASSERT_EQ(0, log.Open(path.c_str(), LOG_ENCODING_UTF16, 0xFFFFFFFFu));
    log.Write("y", 1);
  }
  EXPECT_EQ(std::string("\xFF\xFE" "x\0y\0", 6), ReadBytes(path));
  EXPECT_EQ(0, Rotated());
  {
    XLogFile log;  // the same file in UTF-8: kept under a stamped name, a new file begins
    ASSERT_EQ(0, log.Open(path.c_str(), LOG_ENCODING_UTF8, 0xFFFFFFFFu));
    log.Write("z", 1);
  }
  EXPECT_EQ(1, Rotated());
  EXPECT_EQ("\xEF\xBB\xBF" "z", ReadBytes(path));
}

TEST_F(LogFileTest, RotatesAtTheSizeLimit) {
  std::string path = Path("limit.log");
  XLogFile log;
  log.SetMaxFileSize(100);  // below the floor: 65536
  ASSERT_EQ(0, log.Open(path.c_str(), LOG_ENCODING_ANSI, 0xFFFFFFFFu));
  // The limit is set after Open, so it applies to the writes below.
  log.SetMaxFileSize(65536);
  std::string chunk(65000, 'a');
  // 65000 bytes are under 65536, so nothing rotates.
  log.Write(chunk.c_str(), static_cast<int>(chunk.size()));
  EXPECT_EQ(0, Rotated());
  std::string more(600, 'b');
  // 65000 + 600 = 65600 bytes pass the limit, so the whole write lands before the rotation, which
  // is why the rotated file holds 65600 bytes.
  log.Write(more.c_str(), static_cast<int>(more.size()));  // lands in the old file, which then rotates
  EXPECT_EQ(1, Rotated());
  log.Write("c", 1);
  // The new file is ANSI, so it has no mark and holds only "c".
  EXPECT_EQ("c", ReadBytes(path));
  for (auto& e : fs::directory_iterator(dir_))
    if (e.path().filename().string().find(" - ") != std::string::npos) {
      EXPECT_EQ(65600u, fs::file_size(e.path()));
    }
}

// Encoding 3 is refused. While the file is open, neither the encoding nor the name can change.
TEST_F(LogFileTest, SettingsOfTheFile) {
  XLogFile log;
  EXPECT_FALSE(log.SetEncoding(3));
  EXPECT_TRUE(log.SetEncoding(LOG_ENCODING_UTF8));
  ASSERT_TRUE(log.SetFileName(Path("s.log").c_str()));
  ASSERT_EQ(0, log.OpenFile());
  EXPECT_FALSE(log.SetEncoding(LOG_ENCODING_UTF16));  // not while open
  EXPECT_FALSE(log.SetFileName(Path("t.log").c_str()));
}

TEST(FileHelper, FoldersOfPathsAndExistence) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {{"", ""}, {"C:\\", ""}, {"C:\\a", "C:\\"}, {"C:\\Log\\ZEP_XFS_LOG\\IDC.log", "C:\\Log\\ZEP_XFS_LOG\\"}};
  for (auto& c : cases) EXPECT_EQ(c.folder, GetFolderOfPath(c.path)) << c.path;

  std::string dir = atm_test::MakeScratchDir("files");
  std::ofstream(dir + "/a.txt") << "x";
  std::ofstream(dir + "/.cfg") << "x";
  fs::create_directory(dir + "/sub");
  EXPECT_EQ(0, FolderNotExists(dir));
  // A folder does not count as a missing file.
  EXPECT_EQ(0, FileNotExists(dir));
  EXPECT_EQ(1, FolderNotExists(dir + "/a.txt"));
  EXPECT_EQ(0, FileNotExists(dir + "/a.txt"));
  EXPECT_EQ(1, FileNotExists(dir + "/none.txt"));
  std::vector<stringx> files;
  // Only regular files with a name before the dot are listed, so ".cfg" and "sub" are left out,
  // and each entry is the given prefix plus the name. A missing folder returns 1.
  EXPECT_EQ(0, ListFilesInFolder(files, (dir + "\\").c_str()));
  EXPECT_EQ((std::vector<stringx>{dir + "\\a.txt"}), files);
  EXPECT_EQ(1, ListFilesInFolder(files, (dir + "/missing\\").c_str()));
}

}  // namespace
