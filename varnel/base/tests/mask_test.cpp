/*
 * Tests the sensitive-data masker: card tracks and card numbers, masking by character class, hex
 * encoding, loading masking rules from an ini list, and enciphering of values. The stateless cases
 * go through the shared instance, and the rule cases use a local instance inside a scratch run
 * folder so that relative ini names resolve there. In the encryption test the order of calls
 * matters: a rule list is loaded before values are read back, and each reload with another key
 * setting changes what later encrypt and decrypt calls produce on that instance.
 */
#include <gtest/gtest.h>

#include "base/MaskSensitiveInfo.h"
#include "log_test_support.h"

using logtest::RunFolder;
using logtest::WriteFile;

namespace {

// Every test outside the fixture goes through this one instance, so those tests share it.
CMaskSensitiveInfo& Mask() { return *CMaskSensitiveInfo::GetInstance(); }

TEST(MaskTrack, CardNumberKeepsSixAndFourAndNothingAfterIt) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      // Card number alone.
      {"4111111111111111", "411111******1111"},
      // Full track 2: the discretionary data is hidden, the separators stay.
      {"4111111111111111=251210112345678901234", "411111******1111=*********************"},
      {";4111111111111111=2512101?", ";411111******1111=*******?"},
      // No digit: unchanged.
      {"ABCDEF", "ABCDEF"},
      // Too short to be a card number: unchanged.
      {"1234567890", "1234567890"},
      {"", ""},
  };
  // The cases show the rule: a 16-digit number keeps its first six and last four digits and hides
  // six. After '=' every character is hidden (21 digits give 21 stars), while ';', '=' and '?'
  // stay as they are.
  for (const auto& c : cases) EXPECT_EQ(Mask().strMaskTrackData(c.in, '*'), c.out) << c.in;
  // A null track gives an empty string.
  EXPECT_EQ(Mask().strMaskTrackData(nullptr, '*'), "");
}

TEST(MaskTrack, ByTrackType) {
  std::string name;
  // Track 1 with '#' as the mask: the card number follows the six-and-four rule, the name between
  // the '^' marks is hidden and copied out through the name pointer, and the rest is hidden.
  EXPECT_EQ(Mask().strMaskTrack(1, "%B4111111111111111^DOE/JOHN^2512101000", &name, '#'),
            "%B411111######1111^########^##########");
  EXPECT_EQ(name, "DOE/JOHN");
  // The count is made on the digit run before '=': the 19 digits of the track 3 case leave 9
  // hidden, and the 11 digits of the short track leave 1 hidden.
  EXPECT_EQ(Mask().strMaskTrack(2, "4111111111111111=2512101", nullptr, '*'), "411111******1111=*******");
  // Track 3 is masked too (format code and card number form one digit run).
  EXPECT_EQ(Mask().strMaskTrack(3, "0141111111111111111=7240", nullptr, '*'), "014111*********1111=****");
  // A short track is masked as well.
  EXPECT_EQ(Mask().strMaskTrack(2, "41111111111=", nullptr, '*'), "411111*1111=");
  EXPECT_EQ(Mask().strMaskTrack(1, nullptr, &name, '*'), "");
}

TEST(MaskByClass, ClassesAndKeepCharacter) {
  const struct {
    const char* in;
    int cls;
    char keep;
    const char* out;
  } cases[] = {
      {"A1*b2", 6, '*', "*****"}, {"12=34", 13, '=', "**=**"}, {"a1B2.", 1, 0, "a*B*."},  {"a1B2.", 2, 0, "*1*2."},
      {"a1B2.", 3, 0, "*1B2."},   {"a1B2.", 4, 0, "a1*2."},    {"a1B2.", 5, 0, "a1B2*"},  {"a1B2.", 7, 0, "**B*."},
      {"a1B2.", 8, 0, "a***."},   {"a1B2.", 9, 0, "a*B**"},    {"a1B2.", 10, 0, "*1*2*"}, {"a1B2.", 11, 0, "a1*2*"},
      {"a1B2.", 12, 0, "*1B2*"},  {"a1B2.", 99, 0, "a1B2."},
  };
  // From the cases: class 1 hides digits, 2 letters, 3 lower case, 4 upper case and 5 other
  // characters, classes 7 to 12 combine two of these, 6 and 13 hide every character of their input
  // except the keep character, and an unknown class leaves the text unchanged.
  for (const auto& c : cases) EXPECT_EQ(Mask().strMaskByClass(c.in, c.cls, 0, c.keep), c.out) << c.cls;
  EXPECT_EQ(Mask().strMaskByClass(nullptr, 6, 0, '*'), "");
  // Every occurrence of the character is removed.
  EXPECT_EQ(Mask().strRemoveChar("12**34", '*'), "1234");
  EXPECT_EQ(Mask().strRemoveChar(nullptr, '*'), "");
}

TEST(MaskHex, EncodeAndStrictDecode) {
  const unsigned char bytes[] = {0x00, 0xAB, 0xFF};
  std::string hex;
  // Encoding gives two upper-case hex digits per byte. Decoding takes the hex length (6 for 3
  // bytes) and rejects lower-case digits and an odd length.
  CMaskSensitiveInfo::HexEncode(bytes, hex, 3);
  EXPECT_EQ(hex, "00ABFF");
  std::vector<unsigned char> back;
  EXPECT_TRUE(CMaskSensitiveInfo::HexDecode(hex, back, 6));
  EXPECT_EQ(back, std::vector<unsigned char>(bytes, bytes + 3));
  EXPECT_FALSE(CMaskSensitiveInfo::HexDecode("00abff", back, 6));
  EXPECT_FALSE(CMaskSensitiveInfo::HexDecode("00A", back, 3));
}

// Each rule test gets its own scratch run folder as the current folder.
class MaskRulesTest : public ::testing::Test {
 protected:
  RunFolder run_{"maskrules"};
};

TEST_F(MaskRulesTest, LoadsListedFilesAndReportsMissingOnes) {
  CMaskSensitiveInfo mask;
  std::string error;
  // A list file that does not exist makes the load return 0.
  EXPECT_EQ(mask.bLoadRules("NoSuchRules.ini", error), 0);

  // A listed file that cannot be found adds no rule, and this load leaves the error text empty.
  WriteFile(run_.Path("Rules.ini"), "[1]\npath=Empty\n");
  EXPECT_EQ(mask.bLoadRules("Rules.ini", error), 1);
  EXPECT_TRUE(mask.GetRules().empty());
  EXPECT_EQ(error, "");

  WriteFile(run_.Path("Keys.ini"), "[KEY]\nPassword=ABC\n");
  WriteFile(run_.Path("Blank.ini"), "no section here\n");
  // Only Keys.ini, which has a section, becomes a rule, with its MaskData split at commas.
  // Blank.ini, which has no section, is dropped silently, and the missing Gone.ini is named in the
  // error text.
  WriteFile(run_.Path("Rules.ini"),
            "[1]\npath=Keys.ini\nMaskData=Password,Pin\n[2]\npath=Blank.ini\n[3]\npath=Gone.ini\n");
  EXPECT_EQ(mask.bLoadRules("Rules.ini", error), 1);
  ASSERT_EQ(mask.GetRules().size(), 1u);
  EXPECT_EQ(mask.GetRules()[0].strFileName, "Keys.ini");
  EXPECT_EQ(mask.GetRules()[0].vecMaskedKeys, (std::vector<std::string>{"Password", "Pin"}));
  EXPECT_NE(error.find("Gone.ini is empty, please check it first!"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(MaskRulesTest, EncryptedValuesReadBackInPlainText) {
  CMaskSensitiveInfo mask;
  std::string cipher8, cipher3;
  // Both the 8-character value and the 3-character value encrypt to 16 hex digits, which is a
  // single 8-byte block.
  mask.strEncryptValue("12345678", cipher8);
  EXPECT_EQ(cipher8.size(), 16u);  // no padding block
  mask.strEncryptValue("abc", cipher3);
  EXPECT_EQ(cipher3.size(), 16u);
  EXPECT_EQ(cipher3.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  std::string plain;
  EXPECT_TRUE(mask.strDecryptValue(cipher8, plain));
  EXPECT_EQ(plain, "12345678");
  EXPECT_TRUE(mask.strDecryptValue(cipher3, plain));
  EXPECT_EQ(plain, "abc");
  // Lower-case digits and partial blocks are not cipher text.
  std::string lower = cipher3;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // Lower-casing changes the text only when the cipher contains a letter, so an all-numeric cipher
  // skips this check.
  if (lower != cipher3) {
    EXPECT_FALSE(mask.strDecryptValue(lower, plain));
  }
  // Fourteen hex digits are not a whole block; a failed decrypt also empties the output.
  EXPECT_FALSE(mask.strDecryptValue(cipher3.substr(0, 14), plain));
  EXPECT_EQ(plain, "");

  // A listed key of a listed file is decrypted; other keys are read as they stand.
  WriteFile(run_.Path("Keys.ini"), "[KEY]\nPassword=" + cipher3 + "\nUser=bob\n");
  WriteFile(run_.Path("Rules.ini"), "[1]\npath=Keys.ini\nMaskData=Password\n");
  std::string error;
  ASSERT_EQ(mask.bLoadRules("Rules.ini", error), 1);
  // strPath is the path the rule resolved, and it is passed to strGetValue together with a section
  // and a key.
  const std::string keys = mask.GetRules()[0].strPath;
  EXPECT_EQ(mask.strGetValue(keys, "KEY", "Password"), "abc");
  EXPECT_EQ(mask.strGetValue(keys, "KEY", "User"), "bob");
  // A key that is not in the file reads as the text "No value".
  EXPECT_EQ(mask.strGetValue(keys, "KEY", "Missing"), "No value");

  // Without the setting the key is the built-in default, so values
  // enciphered under it stay readable.
  WriteFile(run_.Path("Rules.ini"), "[Setting]\nDesKey=qurtaspx\n[1]\npath=Keys.ini\nMaskData=Password\n");
  ASSERT_EQ(mask.bLoadRules("Rules.ini", error), 1);
  std::string named;
  mask.strEncryptValue("abc", named);
  // The same cipher text shows that the key named in the setting enciphers exactly as the default
  // does.
  EXPECT_EQ(named, cipher3);

  // The key is a setting: another key gives another cipher text.
  WriteFile(run_.Path("Rules.ini"), "[Setting]\nDesKey=otherkey\n[1]\npath=Keys.ini\nMaskData=Password\n");
  ASSERT_EQ(mask.bLoadRules("Rules.ini", error), 1);
  std::string other;
  mask.strEncryptValue("abc", other);
  EXPECT_NE(other, cipher3);
  // The stored Password was enciphered under the earlier key, so after the switch it no longer
  // reads back as "abc".
  EXPECT_NE(mask.strGetValue(keys, "KEY", "Password"), "abc");
}

}  // namespace
