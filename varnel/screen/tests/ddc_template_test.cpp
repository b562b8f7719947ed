// DDC format templates: keys taken into the built-in and file templates, the
// customer text, the entered content and buffers formatted for the display.
#include <gtest/gtest.h>

#include "base/OBufferMgr.h"
#include "screen/CDDCFormatTemplate.h"
#include "screen/tests/display_tree.h"

namespace {

using screen_test::DisplayTree;

// CDDCFormatTemplate and g_oConfiguration are process-wide, so each test selects its template
// again and resets the buffer flags.
class DdcTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These files supply the "$" symbol, "," separator and "." point that the expected strings
    // contain.
    tree_.Write("Vistel/script/000/004.txt", "$");
    tree_.Write("Vistel/script/000/005.txt", ",");
    tree_.Write("Vistel/script/000/006.txt", ".");
    g_oConfiguration.ClearLeadingZeroOfShowBuffer = 0;
    g_oConfiguration.ClearPointZeroOfShowBuffer = 0;
  }
  void TearDown() override {
    // Resets the flags that BufferIsFormattedThroughATemplateFile sets, so they do not leak into
    // later tests.
    g_oConfiguration.ClearLeadingZeroOfShowBuffer = 0;
    g_oConfiguration.ClearPointZeroOfShowBuffer = 0;
  }
  // Selects a template; position: the positioning space the states send after
  // selection (method B counts it as a key).
  CDDCFormatTemplate& Select(int selector, int number = 0, bool position = true) {
    CDDCFormatTemplate& t = CDDCFormatTemplate::GetInstance();
    t.vSetTemplateNumber(selector, number);
    if (position) t.iFillInputData(' ', 1);
    return t;
  }
  void File(int number, const std::string& text) {
    char name[64];
    // Template numbers become three-digit names, e.g. 5 gives Templates/005.txt.
    snprintf(name, sizeof(name), "Vistel/script/Templates/%03d.txt", number);
    tree_.Write(name, text);
  }
  DisplayTree tree_;
};

// Built-in template 9998 fills amounts from the right with two decimals. Nine digits are taken;
// the tenth is refused, and only that refusal sets the full flag.
TEST_F(DdcTemplateTest, BuiltInAmountTemplateFillsFromTheRight) {
  CDDCFormatTemplate& t = Select(9998);
  EXPECT_EQ(t.iGetDisplayMethodType(), 2);
  EXPECT_EQ(t.strCustomerShow(), "$       0.00");
  const char* shown[] = {"$       0.01", "$       0.12", "$       1.23", "$      12.34", "$     123.45", "$   1,234.56"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(t.iFillInputData(static_cast<char>('1' + i), 0), 1);
    EXPECT_EQ(t.strCustomerShow(), shown[i]) << i;
    if (i == 2) {
      EXPECT_EQ(t.strCustomerInputContent(), "123");
    }
  }
  for (char k : {'7', '8', '9'}) EXPECT_EQ(t.iFillInputData(k, 0), 1);
  EXPECT_EQ(t.strCustomerShow(), "$1234,567.89");
  EXPECT_FALSE(t.bIsInputFull());
  EXPECT_EQ(t.iFillInputData('0', 0), 0) << "the tenth key is refused";
  EXPECT_TRUE(t.bIsInputFull());
  EXPECT_EQ(t.strCustomerShow(), "$1234,567.89");
}

// Without the positioning space, every key counts. "B9999" shows its 9s until keys reach them, and
// 5 characters take six accepted keys.
TEST_F(DdcTemplateTest, MethodBCountsKeysAndShowsReachedPositions) {
  File(1, "B9999");
  CDDCFormatTemplate& t = Select(9999, 1, false);
  EXPECT_EQ(t.strCustomerShow(), "9999");
  t.iFillInputData('1', 0);
  EXPECT_EQ(t.iFillInputData('2', 0), 1);
  EXPECT_EQ(t.strCustomerShow(), "0099");
  int taken = 2;
  while (t.iFillInputData('3', 0) == 1) ++taken;
  EXPECT_EQ(taken, 6) << "a template of length 5 takes six keys";
  EXPECT_FALSE(t.bIsInputFull());

  File(2, "BXXXX");
  CDDCFormatTemplate& x = Select(9999, 2, false);
  // An X template shows blanks until reached, and the entered content is the reached Xs.
  EXPECT_EQ(x.strCustomerShow(), "    ");
  x.iFillInputData('1', 0);
  x.iFillInputData('2', 0);
  EXPECT_EQ(x.strCustomerShow(), "XX  ");
  EXPECT_EQ(x.strCustomerInputContent(), "XX");
}

TEST_F(DdcTemplateTest, OtherFirstCharactersKeepEveryCharacterAndSuffixesShowTheDecimalPoint) {
  // A first character that is not a method letter gives method type 0.
  File(3, "4XXXX");
  CDDCFormatTemplate& t = Select(9999, 3);
  EXPECT_EQ(t.iGetDisplayMethodType(), 0);
  EXPECT_EQ(t.strCustomerShow(), "$    ");
  // A D template ending in 6 shows a trailing decimal point.
  File(4, "D04AAAAAA6");
  CDDCFormatTemplate& d = Select(9999, 4);
  const std::string shown = d.strCustomerShow();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), '.');
  EXPECT_EQ(shown.front(), '$');
}

TEST_F(DdcTemplateTest, MissingTemplateFileTakesTheTwelveDigitDTemplate) {
  // Template 77 has no file, so the default D template is loaded.
  CDDCFormatTemplate& t = Select(9999, 77);
  EXPECT_EQ(t.m_strTemplate, "D04AAAAAAAAAA6AA");
  EXPECT_EQ(t.iGetDisplayMethodType(), 3);
  EXPECT_EQ(t.strCustomerShow().substr(0, 1), "$");
}

TEST_F(DdcTemplateTest, KeysOutsideTheRangeAreRefusedAndBuffersArePadded) {
  CDDCFormatTemplate& t = Select(9998);
  const std::string before = t.strCustomerShow();
  // Keys 97, 31 and 0xE9 are refused and leave the display unchanged.
  EXPECT_EQ(t.iFillInputData(static_cast<char>(97), 0), 0);
  EXPECT_EQ(t.iFillInputData(static_cast<char>(31), 0), 0);
  EXPECT_EQ(t.iFillInputData(static_cast<char>(0xE9), 0), 0);
  EXPECT_EQ(t.strCustomerShow(), before);
  // Buffer 65 is left-padded with zeros to 8 characters. Longer values, buffer 66 and a null value
  // are not padded; null yields an empty string.
  EXPECT_EQ(t.strFillDollarBuffer(65, "1234"), "00001234");
  EXPECT_EQ(t.strFillDollarBuffer(65, "123456789"), "123456789");
  EXPECT_EQ(t.strFillDollarBuffer(66, "1234"), "1234");
  EXPECT_EQ(t.strFillDollarBuffer(65, nullptr), "");
}

TEST_F(DdcTemplateTest, BufferIsFormattedThroughATemplateFile) {
  File(5, "C04ZZZZ5ZZ9699");
  OBufferMgr::GetInstance().vSetBufferStr(65, "00012300");
  CDDCFormatTemplate& t = CDDCFormatTemplate::GetInstance();
  // "00012300" through template 5 shows "$ 000,123.00". Clearing leading zeros blanks them and the
  // separator before them, and clearing point zeros drops ".00".
  EXPECT_EQ(t.strGetInputWithSpeicifedBufferId(65, 5), "$ 000,123.00");
  g_oConfiguration.ClearLeadingZeroOfShowBuffer = 1;
  EXPECT_EQ(t.strGetInputWithSpeicifedBufferId(65, 5), "$     123.00");
  g_oConfiguration.ClearPointZeroOfShowBuffer = 1;
  EXPECT_EQ(t.strGetInputWithSpeicifedBufferId(65, 5), "$     123");
}

}  // namespace
