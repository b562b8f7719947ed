// Amount entry displays laid into display templates.
#include <gtest/gtest.h>

#include <string>

#include "states/OInService.h"

namespace {

// Enters keys one by one from the empty display; the display afterwards.
std::string EnterKeys(const char* tmpl, const std::string& keys, std::string* digitsOut = nullptr) {
  // Both buffers start as "junk", so the reset call with count -1 must overwrite them and return
  // 0.
  char display[256] = "junk";
  char digits[256] = "junk";
  EXPECT_EQ(OInService::iFormatEntryDisplay(-1, tmpl, ' ', display, digits, 12), 0);
  int count = 0;
  for (char k : keys) {
    // count grows for every key, refused ones included, so in the case "1A2" the '2' arrives with
    // count 2 while only one digit is stored.
    OInService::iFormatEntryDisplay(count, tmpl, k, display, digits, 12);
    ++count;
  }
  if (digitsOut) *digitsOut = digits;
  return display;
}

}  // namespace

// E.g. "12345" into "USD *** **0 .00" gives "USD     123 .45": the last two digits go after the
// point, and the rest fill the '*' and '0' places from the right.
TEST(EntryDisplayFormat, DigitsFillTheTemplatesPlacesFromTheRight) {
  struct Case {
    const char* tmpl;
    const char* keys;
    const char* display;
    const char* digits;
  } cases[] = {
      {"USD *** **0 .00", "", "USD       0 .00", ""},
      {"USD *** **0 .00", "12345", "USD     123 .45", "12345"},
      {"USD *** **0 .00", "123456789", "USD 123 456 .78", "12345678"},  // eight places
      {"***,**0.00", "", "      0.00", ""},                               // no comma before a digit
      {"***,**0.00", "123456", "  1,234.56", "123456"},
      {"*0.00", "7", " 0.07", "7"},
      {"", "042", "042", "042"},                    // no template: the digits
      {"", "1234567890123", "123456789012", "123456789012"},  // twelve at most
      {"**0.00", "1A2", "  0.12", "12"},           // not a digit: refused
  };
  for (const auto& c : cases) {
    std::string digits;
    EXPECT_EQ(EnterKeys(c.tmpl, c.keys, &digits), c.display) << c.tmpl << " / " << c.keys;
    EXPECT_EQ(digits, c.digits) << c.tmpl << " / " << c.keys;
  }
  char display[256] = "";
  char digits[256] = "99";
  // A key that is not a digit is refused with 1.
  EXPECT_EQ(OInService::iFormatEntryDisplay(2, "**0.00", 'Z', display, digits, 12), 1);
  // Two stored digits fill the two places of "0.0", so the '5' is refused, yet the display still
  // shows the stored digits.
  EXPECT_EQ(OInService::iFormatEntryDisplay(2, "0.0", '5', display, digits, 12), 1) << "the places are full";
  EXPECT_STREQ(display, "9.9");
}

// Leading zeros are dropped, so "001234" gives amount "1234"; a value with more digits than the
// places or than twelve returns 1 and leaves both outputs empty.
TEST(EntryDisplayFormat, AmountValueWithTheTemplate) {
  struct Case {
    const char* tmpl;
    const char* value;
    int result;
    const char* display;
    const char* amount;
  } cases[] = {
      {"USD *** **0 .00", "001234", 0, "USD      12 .34", "1234"},
      {"USD *** **0 .00", "", 0, "USD       0 .00", ""},
      {"", "0012", 0, "12", "12"},
      {"*0.00", "12345", 1, "", ""},  // more digits than places: not shown cut
      {"", "1234567890123", 1, "", ""},
  };
  for (const auto& c : cases) {
    char display[256] = "junk";
    char amount[256] = "junk";
    EXPECT_EQ(OInService::iFormatWithTemplate(c.tmpl, c.value, display, amount), c.result) << c.value;
    EXPECT_STREQ(display, c.display) << c.value;
    EXPECT_STREQ(amount, c.amount) << c.value;
  }
}
