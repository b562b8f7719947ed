// Print data of transaction replies split into print records, and the
// receipt template merge.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <string>
#include <vector>

#include "Global.h"
#include "HLXDefs.h"
#include "hlx_fixture.h"
#include "test_support.h"

using namespace hlx_test;

namespace {

// Holds the fields of one tPrintRecord that the tests compare. The text is cut at its first NUL,
// or at the size of the field when the field is full.
struct Rec {
  int kind;
  int cut;
  std::string text;
  char charset;
  int attribute;
};

// Hands SplitPrintData a zeroed array of max records and returns the records it reports as filled.
// The result code goes to *result when it is given. Only the first record's printer is set to '2',
// yet every returned record is checked for '2', so the split must carry the printer code into each
// new record.
std::vector<Rec> Split(const std::string& data, int* result = nullptr, int max = MAX_PRINT_RECORDS) {
  std::vector<tPrintRecord> records(static_cast<size_t>(max));
  // Zeroing the array leaves each text field NUL-terminated wherever the split writes less than
  // the whole field.
  memset(records.data(), 0, records.size() * sizeof(tPrintRecord));
  records[0].printer = '2';
  int count = 0;
  int r = CGlobal::SplitPrintData(data.c_str(), records.data(), max, &count);
  if (result) *result = r;
  std::vector<Rec> out;
  for (int i = 0; i < count; ++i) {
    const tPrintRecord& p = records[static_cast<size_t>(i)];
    EXPECT_EQ(static_cast<uint32_t>(p.printer), static_cast<uint32_t>('2'));
    out.push_back({p.kind, p.cut, std::string(p.text, strnlen(p.text, sizeof(p.text))), p.charset,
                   static_cast<int>(p.attribute)});
  }
  return out;
}

TEST(PrintData, ControlCharactersAndEscapesMakeTheRecords) {
  const struct {
    const char* name;
    std::string data;
    std::vector<Rec> records;
  } cases[] = {
      {"line feed", "A\nB", {{1, 0, "A\r\nB", '1', 255}}},
      {"form feed", "A\fB", {{1, 1, "A", '1', 255}, {1, 0, "B", '1', 255}}},
      {"character set", "A\x1B(2B\n", {{1, 0, "A", '1', 255}, {1, 0, "B\r\n", '2', 255}, {1, 0, "", '2', 255}}},
      {"character set after a whole line", "X\nA\x1B(2B",
       {{1, 0, "X\r\n", '1', 255}, {1, 0, "A", '1', 255}, {1, 0, "B", '2', 255}}},
      {"spaces", "\x1B[3p|\x1B[5p|\x0E" "2|", {{1, 0, "   |          |  |", '1', 255}}},
      {"attribute", "A\x1B%012B\fC", {{1, 0, "A", '1', 255}, {1, 1, "B", '1', 12}, {1, 0, "C", '1', 12}}},
      {"stored block", "\x1B*1LOGO\x1B\\T\x1B/1\x1B\\",
       {{1, 0, "T", '1', 255}, {0, 0, "LOGO", '1', 255}, {1, 0, "", '1', 255}}},
      {"named item", "\x1BGPICTURE\x1B\\", {{0, 0, "PICTURE", '1', 255}, {1, 0, "", '1', 255}}},
      {"skipped sequences", "\x1Bk123\x1B\\\x1B&x\x1B\\\x1B" "2\x1Bw1\x1Bh123Z\x1BQ", {{1, 0, "Z\x1BQ", '1', 255}}},
  };
  // Each case compares the record count first, so a missing or extra record stops the case before
  // the fields are compared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Rec> got = Split(c.data);
    ASSERT_EQ(got.size(), c.records.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].kind, c.records[i].kind);
      EXPECT_EQ(got[i].cut, c.records[i].cut);
      EXPECT_EQ(got[i].text, c.records[i].text);
      EXPECT_EQ(got[i].charset, c.records[i].charset);
      EXPECT_EQ(got[i].attribute, c.records[i].attribute);
    }
  }
  // The stored block is still there for the next reply.
  std::vector<Rec> again = Split("\x1B/1\x1B\\");
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again[0].text, "LOGO");
}

// The 251 form feeds ask for 251 records, but only 250 are kept and the split returns 3. The 5000
// letters fill text fields of 2047 characters: 2047, 2047 and 5000 − 4094 = 906.
TEST(PrintData, RecordsRunOutAndLongTextsStayInTheirRecords) {
  std::string many;
  for (int i = 0; i < 251; ++i) many += "x\f";
  int r = 0;
  EXPECT_EQ(Split(many, &r).size(), 250u);
  EXPECT_EQ(r, 3);
  std::vector<Rec> got = Split(std::string(5000, 'a'));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text.size(), 2047u);
  EXPECT_EQ(got[2].text.size(), 5000u - 2 * 2047u);
}

// With max set to 3, the 3 × 2047 letters fill all three records before the tail is read. Each
// escape in the tail must then end with result 3 and no fourth record.
TEST(PrintData, EscapesAtTheEndOfTheRecordsStayInsideThem) {
  // Every record full, then an attribute change or a character set change:
  // the records ran out, nothing is written past them.
  for (const char* tail : {"\x1B%012B", "\x1B(2B", "\x1BGpic\x1B\\", "\x1B/1\x1B\\"}) {
    SCOPED_TRACE(tail);
    int r = 0;
    std::vector<Rec> got = Split(std::string(3 * 2047, 'a') + tail, &r, 3);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(got.size(), 3u);
  }
  // Space counts of any length: at most a record of spaces, no overflow.
  for (const char* digits : {"99999999999", "2147483647", "1073741825"}) {
    SCOPED_TRACE(digits);
    int r = 0;
    std::vector<Rec> got = Split(std::string("\x1B[") + digits + "pX", &r);
    EXPECT_EQ(r, 0);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().text.back(), 'X');
    EXPECT_EQ(got[0].text.size(), 2047u);
  }
}

// MergeReceiptForm is run from the HLX folder beside the Vistel tree, where it finds R01.txt.
// Without that file the data comes back unchanged. With "T1\r\nT2" the CR is dropped and the lines
// pair up as T1X1 and T2X2. Leftover data or template lines then stand alone, so X3 stays as it is
// and T2 and T3 need no data line.
TEST(PrintData, TheReceiptTemplateIsMergedLineByLine) {
  std::string dir = atm_test::MakeScratchDir("print");
  std::filesystem::create_directories(dir + "/Vistel/script/000");
  std::filesystem::create_directories(dir + "/HLX");
  ASSERT_EQ(chdir((dir + "/HLX").c_str()), 0);
  std::string out = "unchanged";
  CGlobal::MergeReceiptForm("X1\nX2", out);
  EXPECT_EQ(out, "X1\nX2");
  WriteFile(dir + "/Vistel/script/000/R01.txt", "T1\r\nT2");
  CGlobal::MergeReceiptForm("X1\nX2\nX3", out);
  EXPECT_EQ(out, "T1X1\nT2X2\nX3");
  WriteFile(dir + "/Vistel/script/000/R01.txt", "T1\nT2\nT3");
  CGlobal::MergeReceiptForm("X1", out);
  EXPECT_EQ(out, "T1X1\nT2\nT3");
}

}  // namespace
