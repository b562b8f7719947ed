// The DDC EMV status messages: the [EMVFUNCS] keys by state type and flag,
// the tag data with the application file's extra tags, the masked card data
// and the notice to the host link window.
#include <filesystem>
#include <fstream>

#include "../../generic/tests/recording_window.h"
#include "cash/ODDCMsgEMV.h"
#include "emv/OEMVHandler.h"
#include "generic/OGeneric.h"
#include "trans/tests/trans_fixture.h"

using namespace transtest;

namespace {

// Unit separator (0x1F) that ends the tag and the value of each TransStatus entry.
const std::string kUSep = "\x1f";

// Runs in EMV mode 3, whose application file is ddcconfig/emvcfg/AppId_D.ini; the status file is
// removed first so each test reads only the keys it writes.
class DdcEmvMessages : public TransTest {
 protected:
  void SetUp() override {
    TransTest::SetUp();
    g_oConfiguration.vSetRunFolder(dir_.c_str());
    ASSERT_EQ(1, OEMVHandler::GetInstance().Initialize());
    OEMVHandler::GetInstance().m_iEmvMode = 3;
    status_ = dir_ + "/Device.ini";
    std::filesystem::remove(status_);
    ODDCMsgEMV::oGetInstance()->vSetStatusFile(status_.c_str());
    std::filesystem::create_directories(dir_ + "/ddcconfig/emvcfg");
  }
  void TearDown() override {
    OEMVHandler::GetInstance().m_iEmvMode = 0;
    TransTest::TearDown();
  }
  std::string Key(const char* key) {
    char value[4096] = "";
    GetPrivateProfileStringA("EMVFUNCS", key, "<none>", value, sizeof value, status_.c_str());
    return value;
  }
  // Overwrites the mode 3 application file, whose NSolicited_DOL names the extra tags.
  void AppFile(const std::string& text) { std::ofstream(dir_ + "/ddcconfig/emvcfg/AppId_D.ini") << text; }
  std::string status_;
};

}  // namespace

TEST_F(DdcEmvMessages, KeysByStateTypeAndFlag) {
  ODDCMsgEMV& msg = *ODDCMsgEMV::oGetInstance();
  // vSetMsgData returns nonzero when it writes; DeviceIdentifier is SV followed by the state type.
  EXPECT_NE(msg.vSetMsgData(77, ":77:02:01", 0), 0);
  EXPECT_EQ(Key("DeviceIdentifier"), "SV77");
  EXPECT_EQ(Key("StatusCode"), ":77:02:01");
  EXPECT_EQ(Key("TransStatus"), "<none>") << "flag 0: no tag data";
  // Each write replaces the keys of the one before.
  msg.vSetMsgData(71, ":71:01:09", 1);
  EXPECT_EQ(Key("DeviceIdentifier"), "SV71");
  EXPECT_EQ(Key("StatusCode"), ":71:01:09");
  EXPECT_EQ(Key("TransStatus"), "<none>") << "only state type 77 writes tag data";
  EXPECT_EQ(msg.vSetMsgData(73, nullptr, 0), 0) << "a null status writes nothing";
  EXPECT_EQ(Key("StatusCode"), ":71:01:09");

  RecordingWindow host(HOST_LINK_WINDOW);
  // The unsolicited message goes to the host link window, captured by the RecordingWindow as
  // message code 8 with the data c, 0x16 and 1.
  EXPECT_EQ(msg.vSendUnsoliMsg(), 0);
  bool seen = false;
  for (const auto& got : RecordingWindow::Received()) seen = seen || (got.code == 8 && got.data == std::string("c\x16" "1"));
  EXPECT_TRUE(seen) << "TERM_DEVFAULT 'c', 22, '1'";
}

TEST_F(DdcEmvMessages, TagDataWithTheApplicationsExtraTagsAndTheCardDataMasked) {
  // TLV in hex: 5A with 8 bytes, 57 with 0x11 = 17 bytes, 9F02 with 6 bytes.
  const std::string data = "5A085622012345678904" "5711" "5622012345678904D2512101100001234F" "9F0206000000012000";
  ASSERT_EQ(0, OEMVHandler::GetInstance().pGetConvertIntf()->iSetTLV(data.c_str(), static_cast<int>(data.size())));
  const struct {
    const char* file;
    const char* extra;  // the extra tag entries expected after the base list
    const char* count;
  } cases[] = {
      {"", "", "023"},                                                       // no application file
      {"[00]\nAID_Primary=A000000333\nNSolicited_DOL=9F53\n", "", "023"},    // no section matches
      {"[00]\nAID_Primary=\nNSolicited_DOL=NODATA\n", "", "023"},             // NODATA: no extra tags
      {"[01]\nAID_Primary=\nNSolicited_DOL=9F539F029F53\n", "9F53\x1f" "5A\x1f", "024"},  // empty AID_Primary matches
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    AppFile(c.file);
    EXPECT_NE(ODDCMsgEMV::oGetInstance()->vSetMsgData(77, ":77:10:01", 1), 0);
    const std::string tags = Key("TransStatus");
    // TransStatus starts with 9077, 00 and the entry count: 023 for the base list, 024 when the
    // DOL 9F53 9F02 9F53 adds 9F53 once, as 9F02 is already in the base list and the repeat is not
    // counted again.
    EXPECT_EQ(tags.rfind("9077" "00" + std::string(c.count) + kUSep, 0), 0u) << tags;
    EXPECT_NE(tags.find(kUSep + "9F02" + kUSep + "000000012000" + kUSep), std::string::npos) << tags;
    EXPECT_NE(tags.find(kUSep + "5A" + kUSep + "562201******8904" + kUSep), std::string::npos) << tags;
    // Track 2 equivalent masked as 6 clear digits, 6 stars and the last 4, then 18 stars: its 34
    // hex characters are 16 PAN digits and 18 more.
    EXPECT_NE(tags.find(kUSep + "57" + kUSep + "562201******8904" + std::string(18, '*') + kUSep), std::string::npos)
        << tags;
    // A tag the kernel has no value for still gets an entry, with an empty value.
    EXPECT_NE(tags.find(kUSep + "9F37" + kUSep + kUSep), std::string::npos) << "an unread tag: " << tags;
    const std::string tail = "9F37" + kUSep + kUSep + c.extra;
    // The extra tags come last, after 9F37.
    EXPECT_EQ(tags.substr(tags.size() - tail.size()), tail);
  }
  // The whole status file is read after all cases, so the check covers every write.
  std::ifstream in(status_);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file.find("5622012345678904"), std::string::npos) << "no card number in clear";
  EXPECT_EQ(file.find("D2512101"), std::string::npos) << "no track 2 equivalent in clear";
}
