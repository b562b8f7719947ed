// The JSON event text of a device sink and its two ways to the page.
#include "view/CDeviceEventBase.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "recording_page_host.h"
#include "view/CEdgeView.h"
#include "vistel_test_support.h"

namespace {

TEST(DeviceEventBase, JsonTextHasAllKeysAndHexMessages) {
  CDeviceEventBase e;
  e.m_strDeviceType = u"KibApp";
  e.m_strDeviceName = u"KibApp";
  e.m_strEventName = u"OnTimer";
  e.m_strEventMsg[0] = u"15";
  std::u16string json;
  ASSERT_TRUE(e.bBuildEventJson(json));
  // Each message is written as the uppercase hex of its bytes: "15" becomes 31 35, that is "3135".
  // Unset messages stay "".
  EXPECT_EQ(sWideToUtf8(json),
            R"({"DeviceType":"KibApp","DeviceName":"KibApp","EventName":"OnTimer","RetValue":0,"EventMsg1":"3135",)"
            R"("EventMsg2":"","EventMsg3":"","EventMsg4":"","EventMsg5":"","EventMsg6":"","EventMsg7":""})");
  EXPECT_EQ(sWideToUtf8(e.m_strEventMsg[0]), "3135") << "the member holds its hexadecimal form";

  // A quote in a configured name is escaped, not left to end the string.
  e.vClearEventData();
  EXPECT_TRUE(e.m_strEventMsg[0].empty());
  e.m_strDeviceName = u"IDC\"1";
  e.m_nRetValue = -5;
  ASSERT_TRUE(e.bBuildEventJson(json));
  // The quote in the name is escaped inside the JSON, and a negative return value is written as a
  // plain number.
  EXPECT_NE(sWideToUtf8(json).find(R"("DeviceName":"IDC\"1","EventName":"","RetValue":-5,)"), std::string::npos);

  // The output starts as "x", which shows that encoding replaces it rather than appending. Each
  // byte becomes two uppercase digits, including 00.
  std::u16string hex = u"x";
  const unsigned char bytes[] = {0x00, 0xE9, 0x7F};
  EXPECT_TRUE(CDeviceEventBase::bHexEncode(hex, bytes, 3));
  EXPECT_EQ(sWideToUtf8(hex), "00E97F");
  EXPECT_FALSE(CDeviceEventBase::bHexEncode(hex, nullptr, 3));
  EXPECT_FALSE(CDeviceEventBase::bHexEncode(hex, bytes, 0));
  // After the failed calls (null bytes, zero length), the output is empty.
  EXPECT_TRUE(hex.empty());
}

TEST(DeviceEventBase, PostsOrCallsThePageOnlyWithAView) {
  vistel_test::ProgramFolder folder;
  folder.Load();
  CDeviceEventBase e;
  e.m_strDeviceType = u"IDC";
  e.m_strDeviceName = u"CardReader";
  e.m_strEventName = u"OnMediaInserted";
  // Without a view, neither path reaches a page, and both return 0.
  EXPECT_EQ(e.iPostEventMessage(), 0);
  EXPECT_EQ(e.iCallEventScript(), 0);

  platform::RecordingPageHost host;
  CEdgeView view(host);
  view.CreateWebView();
  e.m_pView = &view;
  // The recorded host answers true, which is what makes the script call return 1.
  host.AnswerScript("ProcessAllDeviceEvent(", "true");
  EXPECT_EQ(e.iPostEventMessage(), S_OK);
  EXPECT_EQ(e.iCallEventScript(), 1);
  std::string text = sWideToUtf8(e.m_strEventJson);
  ASSERT_GE(host.calls.size(), 2u);
  // The post is the second-to-last recorded call, and the script call is the last.
  const auto& post = host.calls[host.calls.size() - 2];
  EXPECT_EQ(post.operation, "PostWebMessage");
  // The posted text is a JSON string literal that holds the whole event text.
  EXPECT_EQ(nlohmann::json::parse(post.text).get<std::string>(), text);
  EXPECT_EQ(host.calls.back().text, "ProcessAllDeviceEvent(" + post.text + ");");
}

}  // namespace
