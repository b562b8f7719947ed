// Report files of the configuration folder and the tags of print templates.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Dscreen/IDScreen.h"
#include "base/OConfiguration.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

class ReportTemplate : public ::testing::Test {
 protected:
  // Points the run folder and the common configuration path at a scratch VARNEL folder, so the
  // report files and profile writes below stay there. The previous values are saved and put back
  // in TearDown.
  void SetUp() override {
    savedRun_ = g_oConfiguration.strRunFolder();
    memcpy(savedCommon_, g_oConfiguration.m_szCommonConfigPath, sizeof savedCommon_);
    savedMode_ = g_oConfiguration.IsSupportManualPrintCount;
    run_ = fs::path(atm_test::MakeScratchDir("reporttemplate")) / "VARNEL";
    fs::create_directories(run_);
    g_oConfiguration.vSetRunFolder(run_.string().c_str());
    snprintf(g_oConfiguration.m_szCommonConfigPath, sizeof g_oConfiguration.m_szCommonConfigPath, "%s",
             (run_ / "CommonConfig.ini").string().c_str());
  }
  void TearDown() override {
    g_oConfiguration.vSetRunFolder(savedRun_.c_str());
    memcpy(g_oConfiguration.m_szCommonConfigPath, savedCommon_, sizeof savedCommon_);
    g_oConfiguration.IsSupportManualPrintCount = savedMode_;
  }
  // Binary mode keeps "\r\n" as written, so the tests control the line endings exactly.
  void File(const char* name, const std::string& text) { std::ofstream(run_ / name, std::ios::binary) << text; }
  // Fills tag in report with value; the report (and value) afterwards.
  static bool Fill(const char* tag, std::string* value, std::string* report, size_t reportSize = 512) {
    char v[256] = "";
    snprintf(v, sizeof v, "%s", value->c_str());
    std::string r(reportSize, '\0');
    snprintf(r.data(), r.size(), "%s", report->c_str());
    const bool ok = ODScreen::bFillTemplateTag(tag, v, sizeof v, r.data(), r.size());
    *value = v;
    *report = r.c_str();
    return ok;
  }
  fs::path run_;
  std::string savedRun_;
  char savedCommon_[sizeof g_oConfiguration.m_szCommonConfigPath] = {};
  int32_t savedMode_ = 0;
};

}  // namespace

TEST_F(ReportTemplate, ReportFileLinesWithoutCommentsAppendedWithinTheBuffer) {
  // Comment lines starting with ';' and empty lines are dropped. The rest are joined with "\r\n"
  // after whatever the buffer already holds, so "HEAD" stays first.
  File("Report.txt", "; heading comment\r\nLINE 1\r\n\r\n;another\nLINE 2\n");
  File("Comments.txt", ";only\r\n;comments\r\n");
  WritePrivateProfileStringA("CUSTOMIZE", "DeleteRTNLine", "1", g_oConfiguration.m_szCommonConfigPath);
  char out[64] = "HEAD";
  ASSERT_TRUE(ODScreen::bReadTextFile(out, sizeof out, "Report.txt"));
  EXPECT_STREQ(out, "HEAD\r\nLINE 1\r\nLINE 2");
  EXPECT_EQ(g_iDeleteRTNLine, 1);

  char empty[16] = "";
  EXPECT_TRUE(ODScreen::bReadTextFile(empty, sizeof empty, "Comments.txt"));
  EXPECT_STREQ(empty, "");
  EXPECT_FALSE(ODScreen::bReadTextFile(empty, sizeof empty, "Missing.txt"));

  // "HEAD" plus both lines needs more than 12 bytes. The read then fails and leaves the buffer
  // unchanged instead of truncating.
  char small[12] = "HEAD";
  EXPECT_FALSE(ODScreen::bReadTextFile(small, sizeof small, "Report.txt")) << "does not fit";
  EXPECT_STREQ(small, "HEAD");
}

// The parameter must sit in brackets right after the tag. A blank before '[', a missing ']' or an
// empty pair gives no parameter. "[[a]b]" gives "a".
TEST_F(ReportTemplate, TagParameterRightBehindTheTag) {
  struct Case {
    const char* text;
    bool found;
    const char* param;
  } cases[] = {
      {"count <Cash>[%6d] end", true, "%6d"},
      {"count <Cash> [%6d]", false, ""},  // a blank before the bracket
      {"count <Cash>[%6d", false, ""},
      {"count <Cash>[]", false, ""},
      {"<Cash>[[a]b]", true, "a"},
      {"<Other>[x]", false, ""},
  };
  for (const auto& c : cases) {
    char out[32] = "";
    EXPECT_EQ(ODScreen::bGetTemplateTagParam("<Cash>", c.text, out, sizeof out), c.found) << c.text;
    EXPECT_STREQ(out, c.param) << c.text;
  }
}

// In plain mode (flag 0) the value is appended to the report.
TEST_F(ReportTemplate, TagsFilledInTemplateModeAppendedInPlainMode) {
  g_oConfiguration.IsSupportManualPrintCount = 0;
  std::string value = "SECTION";
  std::string report = "REPORT ";
  EXPECT_TRUE(Fill("<Cash>", &value, &report));
  EXPECT_EQ(report, "REPORT SECTION");

  // In template mode each tag followed by a bracket parameter is replaced by the value. "%4d" with
  // 12 gives "12", not a padded number. A bare tag stays.
  g_oConfiguration.IsSupportManualPrintCount = 1;
  value = "12";
  report = "A <Cash>[%4d] B <Cash>[%4d] C <Cash>";
  EXPECT_TRUE(Fill("<Cash>", &value, &report));
  EXPECT_EQ(report, "A 12 B 12 C <Cash>") << "the tag with its parameter, each time";
  value = "";
  report = "X<Cash>Y";
  EXPECT_TRUE(Fill("<Cash>", &value, &report));
  EXPECT_EQ(report, "X Y") << "an empty value leaves a blank";

  // An AbnormalInfo tag splits the report: the value becomes the text up to and including the tag,
  // and the report becomes the text after the newline.
  value = "ignored";
  report = "HEAD <AbnormalInfo>[n1]\nTAIL";
  EXPECT_TRUE(Fill("<AbnormalInfo>", &value, &report));
  EXPECT_EQ(value, "HEAD <AbnormalInfo>");
  EXPECT_EQ(report, "TAIL");

  // If the result would not fit the 8-byte report buffer, the fill fails and the report is left
  // unchanged.
  value = "a much longer value";
  report = "<Cash>";
  EXPECT_FALSE(Fill("<Cash>", &value, &report, 8)) << "does not fit the report";
  EXPECT_EQ(report, "<Cash>");
}
