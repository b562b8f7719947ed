/*
 * Tests OConfiguration's table loaders on XML given as text or loaded from the sample tree: kernel
 * function flags, denominations against the cash box's money boxes, the function-to-screen map
 * file, decoding of a FIT entry, and the key, EMV-mode and encoding helpers. Tables builds a fresh
 * configuration whose run folder is a scratch tree, with a parsed document attached. It holds that
 * document as a member, so the document lives as long as the configuration that uses it. Each test
 * checks both the loader's return value and which fields it filled, including what stays zero or
 * unchanged on bad input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Markup.h"
#include "base/OConfiguration.h"
#include "app/DeviceGlobals.h"
#include "cash/OCashBox.h"
#include "config_fixture.h"

namespace {

using namespace cfgtest;

struct Tables {
  std::unique_ptr<OConfiguration> cfg = std::make_unique<OConfiguration>();
  CMarkup xml;
  // By default each Tables makes a new "tables" tree; passing a root shares one tree, as the
  // screen-map and key tests do.
  explicit Tables(const std::string& zep, const fs::path& root = MakeTree("tables")) {
    cfg->vSetRunFolder((root / "VARNEL").string().c_str());
    xml.SetDoc(zep.c_str());
    cfg->vSetConfigXml(&xml);
  }
};

TEST(TablesTest, KernelFunctionFlags) {
  std::string funcs;
  // Builds 65 DDC entries with identifiers cycling A to Z and functions K0 to K64, one more than
  // the slots filled.
  for (int i = 0; i < 65; ++i) funcs += "<f hlxfuncflag=\"" + std::string(1, static_cast<char>('A' + i % 26)) + "\" kernelfuncflag=\"K" + std::to_string(i) + "\"/>";
  Tables t("<zep><HLXtoKernelFuncFlag>"
           "<f hlxfuncflag=\"A\" kernelfuncflag=\"DP\" existnextstate=\"0\"/>"
           "<f hlxfuncflag=\"B\" kernelfuncflag=\"P\" existnextstate=\"00\"/>"
           "<f hlxfuncflag=\"\" kernelfuncflag=\"Q\"/>"
           "</HLXtoKernelFuncFlag><DDCtoKernelFuncFlag>" + funcs + "</DDCtoKernelFuncFlag><Empty/></zep>");
  OConfiguration& c = *t.cfg;
  // existnextstate gives 0 only for exactly "0"; "00" or a missing attribute give 1, and an empty
  // hlxfuncflag gives identifier 0.
  ASSERT_EQ(0, c.iLoadKernelFuncFlags());
  EXPECT_EQ('A', c.m_aKernelFuncFlag[0].cIdentifier);
  EXPECT_STREQ("DP", c.m_aKernelFuncFlag[0].szKernelFunc);
  EXPECT_EQ(0, c.m_aKernelFuncFlag[0].cExistNextState);
  EXPECT_EQ(1, c.m_aKernelFuncFlag[1].cExistNextState);  // "00" is not "0"
  EXPECT_EQ(0, c.m_aKernelFuncFlag[2].cIdentifier);
  EXPECT_EQ(1, c.m_aKernelFuncFlag[2].cExistNextState);
  // Protocol 1 makes the loader read the DDC table instead of the HLX one.
  c.m_iProtocol = 1;
  ASSERT_EQ(0, c.iLoadKernelFuncFlags());
  EXPECT_STREQ("K63", c.m_aKernelFuncFlag[63].szKernelFunc);  // the 65th is ignored
  Tables none("<zep><HLXtoKernelFuncFlag/></zep>");
  // Both an empty table and a missing table return 1.
  EXPECT_EQ(1, none.cfg->iLoadKernelFuncFlags());
  Tables missing("<zep><Other><x/></Other></zep>");
  EXPECT_EQ(1, missing.cfg->iLoadKernelFuncFlags());
}

TEST(TablesTest, DenominationsFromTheSampleTree) {
  OCashBox& cash = OCashBox::GetInstance();
  cash.vClearMoneyBoxes();
  // Money boxes for units 1 and 3 are registered before loading, and the test then checks which of
  // them the loader marks as used.
  cash.bAddMoneyBox("IDR", 1, 50000);
  cash.bAddMoneyBox("IDR", 3, 20000);
  CMarkup xml;
  ASSERT_TRUE(xml.Load((SamplesDir() / "VARNEL" / "data" / "zep.xml").string().c_str()));
  auto c = std::make_unique<OConfiguration>();
  c->vSetConfigXml(&xml);
  ASSERT_EQ(0, c->iLoadDenominations());
  EXPECT_STREQ("IDR", c->m_aDenomination[1].szCurrency);
  EXPECT_EQ(100000, c->m_aDenomination[1].iDenomination);
  EXPECT_EQ(1, c->m_aDenomination[1].cUsed);
  EXPECT_EQ(0, c->m_aDenomination[2].cUsed);
  ASSERT_EQ(2u, c->m_vecMoneyBox.size());
  EXPECT_EQ(1, c->m_vecMoneyBox[0].cUsed);
  EXPECT_EQ(0, c->m_vecMoneyBox[1].cUsed);
  Tables none("<zep><Denomination/></zep>");
  // An empty Denomination table returns 1 and leaves the entries zero.
  EXPECT_EQ(1, none.cfg->iLoadDenominations());
  EXPECT_EQ(0, none.cfg->m_aDenomination[0].iDenomination);
  cash.vClearMoneyBoxes();
}

TEST(TablesTest, FunctionToScreenMap) {
  fs::path root = MakeTree("fscreen");
  Tables t("<zep/>", root);
  // A missing map file returns 0.
  EXPECT_EQ(0, t.cfg->iLoadFunctionScreenMap());  // no file
  WriteFile(root / "VARNEL" / "Stateless" / "FunctionID_Map_Screen.xml",
            "<Config><FunctionID_Map_Screen TransReplyNextScreenNumber=\"77\">"
            "<Param FunctionID=\" A \" ScreenNumber=\" 123 \"/>"
            "<Param FunctionID=\"A\" ScreenNumber=\"999\"/>"
            "<Param FunctionID=\"B\" ScreenNumber=\"12X\"/>"
            "<Param FunctionID=\"C\" ScreenNumber=\"\"/>"
            "</FunctionID_Map_Screen></Config>");
  // Spaces are trimmed and the first line for 'A' wins, so 'A' maps to "123" and not "999". The
  // non-numeric "12X" fails yet is still copied out, and an empty screen leaves the output
  // unchanged.
  ASSERT_EQ(1, t.cfg->iLoadFunctionScreenMap());
  EXPECT_EQ(77, t.cfg->m_iTransReplyNextScreen);
  std::string s = "keep";
  EXPECT_TRUE(t.cfg->bGetFunctionScreen(s, 'A'));
  EXPECT_EQ("123", s);
  EXPECT_FALSE(t.cfg->bGetFunctionScreen(s, 'B'));
  EXPECT_EQ("12X", s);
  s = "keep";
  EXPECT_FALSE(t.cfg->bGetFunctionScreen(s, 'C'));
  EXPECT_EQ("keep", s);
  WriteFile(root / "VARNEL" / "Stateless" / "FunctionID_Map_Screen.xml", "<Config><Other/></Config>");
  // A file without the map element, and XML that does not parse, both return 0.
  EXPECT_EQ(0, t.cfg->iLoadFunctionScreenMap());
  WriteFile(root / "VARNEL" / "Stateless" / "FunctionID_Map_Screen.xml", "<Config><Other>");
  EXPECT_EQ(0, t.cfg->iLoadFunctionScreenMap());
}

// Writes each byte as three decimal digits, so 0x12 becomes "018" and 0xFF becomes "255".
std::string FitEntry(const std::vector<int>& bytes) {
  std::string s;
  char b[4];
  for (int v : bytes) {
    std::snprintf(b, sizeof b, "%03d", v);
    s += b;
  }
  return s;
}

TEST(TablesTest, FitEntryDecoding) {
  auto c = std::make_unique<OConfiguration>();
  std::vector<int> bytes = {7, 0x12, 0x34, 0x5F, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (int i = 0; i < 8; ++i) bytes.push_back(0xA0 + i);
  for (int i = 0; i < 8; ++i) bytes.push_back(0x10 + i);
  bytes.insert(bytes.end(), {0xAB, 0xCD, 0xEF, 11, 12, 99, 99, 99, 13});
  std::string entry = FitEntry(bytes);
  entry[0] = '@';  // '@' counts as the digit 0
  c->vDecodeFitEntry(entry.c_str(), 7);
  const tFitRecord& f = c->m_aFit[7];
  EXPECT_EQ(7, f.iFirst);
  EXPECT_STREQ("12345?????", f.szInstitutionId);
  EXPECT_EQ(1, f.aiByteFields[0]);
  EXPECT_EQ(10, f.aiByteFields[9]);
  EXPECT_STREQ("A0A1A2A3A4A5A6A7", f.sz8ByteField);
  EXPECT_STREQ("1011121314151617", f.szPEKEY);
  EXPECT_STREQ("ABCDEF", f.sz3ByteField);
  EXPECT_EQ(11, f.aiTwoFields[0]);
  EXPECT_EQ(12, f.aiTwoFields[1]);
  EXPECT_EQ(0, f.aiThreeFields[0]);
  EXPECT_EQ(13, f.iLast);
  // A 3-digit entry fills only the first field, and the rest read as zero.
  c->vDecodeFitEntry("001", 8);  // a short entry reads as empty fields
  EXPECT_EQ(1, c->m_aFit[8].iFirst);
  EXPECT_EQ(0, c->m_aFit[8].iLast);
  // An index of 5000 is outside the table, so nothing is written.
  c->vDecodeFitEntry(entry.c_str(), 5000);  // outside the table: nothing
}

TEST(TablesTest, CardlessKeysEmvModeAndKeyHelpers) {
  fs::path root = MakeTree("keys");
  WriteFile(root / "VARNEL" / "HLXConfig" / "ZEPConfig.ini", "[Transaction]\nFORCEDEMVMODE=2\nEMVMODE=1\n");
  Tables t("<zep/>", root);
  OConfiguration& c = *t.cfg;
  // The ini file is read on each call: FORCEDEMVMODE takes precedence while it is present, and
  // EMVMODE is used once it is gone.
  EXPECT_EQ(2, c.iGetEMVMode());
  WriteFile(root / "VARNEL" / "HLXConfig" / "ZEPConfig.ini", "[Transaction]\nEMVMODE=1\n");
  EXPECT_EQ(1, c.iGetEMVMode());
  std::strcpy(c.m_aszStateKey[18], "123");
  char state[32] = {};
  // '!' reads slot 18 as this test sets it; 'E' and '0' find no state.
  EXPECT_TRUE(c.bGetStateForKey('!', state));
  EXPECT_STREQ("123", state);
  EXPECT_FALSE(c.bGetStateForKey('E', state));
  EXPECT_FALSE(c.bGetStateForKey('0', state));
  c.m_iNoCard = 1;
  std::strcpy(c.CardNumerForNoCard, "12");
  // m_iNoCard and a card number are not enough; IsMapState must be set as well.
  EXPECT_FALSE(c.bSupportNoCard());
  c.IsMapState = 1;
  EXPECT_TRUE(c.bSupportNoCard());
  char kvv[8];
  c.vGetKVVFromEPP('3', kvv);
  EXPECT_STREQ("000000", kvv);
  // The PIN pad's key store computes the check value; this one computes
  // none, so the text stays "000000".
  OUserKey keys;
  OUserKey* savedKeys = g_pUserKey;
  g_pUserKey = &keys;
  std::strcpy(kvv, "XXXXXX");
  c.vGetKVVFromEPP('4', kvv);
  EXPECT_STREQ("000000", kvv);
  // The encryption-mode flag (the third encryption value) stops it.
  c.m_iEncryptionValue3 = 1;
  std::strcpy(kvv, "XXXXXX");
  c.vGetKVVFromEPP('1', kvv);
  EXPECT_STREQ("XXXXXX", kvv);  // nothing done
  g_pUserKey = savedKeys;
  c.m_iEncryptionValue3 = 0;
  char norm[16];
  // Empty input gives "000000". Spaces are dropped and 3 bytes give 6 hex digits, so "12 34 56 78"
  // gives "123456".
  EXPECT_EQ(6, OConfiguration::iNormaliseKVV("", norm, 3));
  EXPECT_STREQ("000000", norm);
  EXPECT_EQ(6, OConfiguration::iNormaliseKVV("12 34 56 78", norm, 3));
  EXPECT_STREQ("123456", norm);
  char b64[32];
  EXPECT_EQ(8, OConfiguration::iBase64Encode(reinterpret_cast<const unsigned char*>("abcd"), 0, b64));
  EXPECT_STREQ("YWJjZA==", b64);
  unsigned char raw[16];
  EXPECT_EQ(4, OConfiguration::iBase64Decode("YWJjZA==", 0, raw));
  EXPECT_EQ(0, std::memcmp(raw, "abcd", 4));
  std::string spaced;
  const unsigned char bytes[2] = {0x0F, 0xA0};
  OConfiguration::vBytesToSpacedHex(bytes, 2, spaced);
  // Each byte is written as a space followed by two upper-case hex digits.
  EXPECT_EQ(" 0F A0", spaced);
  char swapped[8];
  // The nibbles of each byte are swapped, so 0x0F becomes "F0" and 0xA0 becomes "0A". A 4-byte
  // output has no room for four digits and the zero, so only the first byte's 2 digits are
  // written.
  EXPECT_EQ(4, OConfiguration::iBytesToSwappedHex(bytes, 2, swapped, sizeof swapped));
  EXPECT_STREQ("F00A", swapped);
  EXPECT_EQ(2, OConfiguration::iBytesToSwappedHex(bytes, 2, swapped, 4));
  std::strcpy(c.m_szExtActiveFDKs, "FDKA");
  // Adding the same key twice succeeds both times, but the key is listed only once; it also
  // becomes the terminate key, and the count of keys in use is 1.
  EXPECT_TRUE(c.bAddExtendedPinKey("FDKB"));
  EXPECT_TRUE(c.bAddExtendedPinKey("FDKB"));
  EXPECT_STREQ("FDKA,FDKB", c.m_szExtActiveFDKs);
  EXPECT_STREQ("FDKB", c.m_szExtTerminateFDKs);
  EXPECT_EQ(1, c.m_iExtPinKeysInUse);
}

}  // namespace
