// The contactless reader's configuration records from their text files and
// the contactless transaction's TLV data.
#include "emv/CEmvclessConfiguration.h"
#include "emv_kernel/emv_tlv.h"
#include "trans/tests/trans_fixture.h"

using namespace transtest;

namespace {

// Upper-level hex of n bytes through the kernel's ToHex, so TLV buffers can be compared as
// strings.
std::string Hex(const uint8_t* data, int n) { return emvk::ToHex(data, static_cast<size_t>(n)); }

class ClessConfig : public TransTest {
 protected:
  // The temporary stream writes the text and closes the file by the end of the statement, before
  // the configuration reads it.
  void Write(const char* name, const std::string& text) { std::ofstream(dir_ + "/" + name) << text; }
  std::unique_ptr<CEmvclessConfiguration> config_ = std::make_unique<CEmvclessConfiguration>();
};

}  // namespace

// A data element line is TYPE|TAG|VALUE. In the cases, ASC takes the text bytes as they are, so
// "MERCHANT1" is 9 bytes with length 09. A line without a value gives length 00. A lower-case type
// works, and spaces and CR LF inside a hex value are skipped. A line with no separators builds
// nothing.
TEST_F(ClessConfig, DataElementLines) {
  struct Case {
    const char* line;
    const char* encoded;  // empty: nothing appended
  } cases[] = {
      {"HEX|9F1A|0840", "9F1A020840"},
      {"ASC|9F16|MERCHANT1", "9F16094D45524348414E5431"},
      {"HEX|DF8124", "DF812400"},
      {"hex|9F02|00 00 00\r\n00 01 00", "9F0206000000000100"},
      {"HEX|9G02|01", "FFFFFFFF0101"},  // a malformed tag is still appended
      {"HEX|9F02|123", "9F0202120" "3"},  // a lone last digit is a one-digit number
      {"9F02", ""},
  };
  for (const auto& c : cases) {
    tTLVItem item;
    const bool built = CEmvclessConfiguration::bBuildElement(c.line, &item);
    // A line is expected to build exactly when its case lists an encoding; the line is printed on
    // failure.
    EXPECT_EQ(built, c.encoded[0] != 0) << c.line;
    if (built) {
      EXPECT_EQ(Hex(item.ucTLV, static_cast<int>(item.uiTLVLength)), c.encoded) << c.line;
    }
  }
  tTLVItem item;
  // 400 hex digits are 200 bytes, more than 127, so the length takes two bytes, 81 C8 (0xC8 =
  // 200). Only tag, length and the first value byte AA are compared.
  ASSERT_TRUE(CEmvclessConfiguration::bBuildElement("HEX|9F4B|" + std::string(400, 'A'), &item));
  EXPECT_EQ(Hex(item.ucTLV, 5), "9F4B81C8AA") << "200 bytes: length 81 C8";
}

TEST_F(ClessConfig, LoadsTheFourFilesIntoTheRecord) {
  Write("EMVClessCommon.txt",
        "[EmvclessConfigure]\r\nIsLoad=1\r\n[SetICCTransData]\r\nAmountAuthorisedFlag=1\r\n"
        "AmountAuthorisedDefault=9F0206000000000100\r\n"
        "[TerminalData]\r\nCountry=HEX|9F1A|0840\r\nName=ASC|9F16|MERCHANT1\r\nFlag=HEX|DF8124\r\n"
        "[LocalData]\r\nType=HEX|9C|00\r\n");
  Write("EMVClessApplication.txt",
        "[Application]\r\nNumOfEntry=2\r\n[Application_0001]\r\nAppId=A0000000031010\r\nASI=1\r\n"
        "TransactionType=0\r\nKernelID=03\r\nConfigDataCount=2\r\nConfigData_1=HEX|9F09|008C\r\n"
        "ConfigData_2=HEX|DF8120|0000000000\r\n[Application_0002]\r\nAppId=A0000000041010\r\nKernelID=02\r\n");
  Write("EMVClessCAKey.txt",
        "[CAKEY]\r\nNumOfEntry=1\r\n[CAKEY_0001]\r\nRID=A000000003\r\nIndex=92\r\nExponent=03\r\n"
        "Modulus=C0FF\r\nHashValue=AB\r\nAlgorithmIndicator=01\r\nAlgorithmHash=1\r\n");
  Write("EMVClessConfigGroup.txt",
        "[ConfigGroup]\r\nNumOfEntry=1\r\n[ConfigGroup_00]\r\nA=HEX|9F35|22\r\n[ConfigGroup_01]\r\nA=HEX|9F35|14\r\n");
  int load = 0;
  // A return of 0 and load 1 come from IsLoad=1 in the common file.
  EXPECT_EQ(0, config_->iLoadConfig(dir_.c_str(), 0, &load));
  EXPECT_EQ(load, 1);
  const tEmvclessConfigureData& c = config_->tGetConfigureData();
  // The terminal data elements are joined in file order.
  EXPECT_EQ(Hex(c.abTerminalData, c.iTerminalDataLength), "9F1A020840" "9F16094D45524348414E5431" "DF812400");
  ASSERT_EQ(c.iApplicationCount, 2);
  EXPECT_EQ(Hex(c.atApplications[0].abAid, c.atApplications[0].iAidLength), "A0000000031010");
  EXPECT_EQ(c.atApplications[0].iASI, 1);
  // ConfigData_1 and ConfigData_2 are appended in index order: 9F09 with length 02, then DF8120
  // with length 05.
  EXPECT_EQ(Hex(c.atApplications[0].abConfigData, c.atApplications[0].iConfigDataLength),
            "9F0902008C" "DF8120050000000000");
  EXPECT_EQ(Hex(c.atApplications[1].abKernelId, c.atApplications[1].iKernelIdLength), "02");
  ASSERT_EQ(c.iCAKeyCount, 1);
  EXPECT_EQ(c.atCAKeys[0].usIndex, 0x92);
  EXPECT_EQ(Hex(c.atCAKeys[0].abModulus, c.atCAKeys[0].iModulusLength), "C0FF");
  EXPECT_EQ(c.iGroupCount, 1);
  // NumOfEntry=1 loads only ConfigGroup_00, even though ConfigGroup_01 is in the file.
  EXPECT_EQ(Hex(c.atGroups[0].abData, c.atGroups[0].iDataLength), "9F350122") << "only ConfigGroup_00 of one";
  tTLVItem local;
  EXPECT_TRUE(config_->oLocalData().bFindTag("9C", &local));

  // The transaction data: the default amount replaces any amount; 9C replaced in place.
  Buffers().vSetBufferStr(8953, "");
  // Buffer 8953 and the transaction TLV start empty, so the expected text holds only what the next
  // three calls add.
  config_->vClearTransTLV();
  config_->vSetICCTransTLV("9C01015F2A020840", 16, 0);
  // With AmountAuthorisedFlag=1, the default amount 100 replaces the given 99999.
  config_->vSetICCTransTLV("9F0206000000099999", 18, 0x9F02);
  // Tag 9C is replaced where it stands, so 9C stays first with value 09.
  config_->vSetICCTransTLV("9C0109", 6, 0x9C);
  EXPECT_EQ(Buffer(8953), "9C01095F2A0208409F0206000000000100");
  int length = 0;
  config_->pGetTransData(&length);
  // 17 bytes are 9C 01 09 (3), 5F2A 02 0840 (5) and 9F02 06 000000000100 (9).
  EXPECT_EQ(length, 17);
  // Missing files: nothing to load.
  EXPECT_EQ(0, config_->iLoadConfig((dir_ + "/none").c_str(), 0, &load));
  EXPECT_EQ(load, 0);
  EXPECT_EQ(config_->tGetConfigureData().iApplicationCount, 0);
}
