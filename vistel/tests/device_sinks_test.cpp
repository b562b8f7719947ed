// The device controls' event sinks: each dispatch id fills the JSON event
// text as its row says; the application sink calls the page, the device sinks
// post; rows without output, unknown ids and short argument lists send nothing.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "recording_page_host.h"
#include "view/CDeviceEventSinks.h"
#include "view/CEdgeView.h"
#include "vistel_test_support.h"

namespace {

using A = tEventArg;

struct Sinks : ::testing::Test {
  void SetUp() override {
    folder.Load();
    view = std::make_unique<CEdgeView>(host);
    view->CreateWebView();
    // The script answer is registered before the recorded calls are cleared, so calls made while
    // creating the view never reach Sent().
    host.AnswerScript("ProcessAllDeviceEvent(", "true");
    host.calls.clear();
  }
  // The JSON text of the last call, or "" when nothing was sent.
  std::string Sent() {
    if (host.calls.empty()) return "";
    const auto& c = host.calls.back();
    std::string json = c.text;
    // For a script call, the argument is what lies between the first '(' and the last ')'. For
    // example, ProcessAllDeviceEvent("...") yields the quoted literal.
    if (c.operation == "ExecuteScript") json = json.substr(json.find('(') + 1, json.rfind(')') - json.find('(') - 1);
    // Clearing here means the next Sent() call sees only new calls.
    host.calls.clear();
    // The string literal is parsed back to the event text and prefixed with the operation, so one
    // string compares both.
    return c.operation + " " + nlohmann::json::parse(json).get<std::string>();
  }
  static std::string Hex(const std::string& text) {
    std::u16string hex;
    // Expectations are hex-encoded with the class's own encoder, so they match its uppercase form.
    CDeviceEventBase::bHexEncode(hex, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    return sWideToUtf8(hex);
  }
  static std::string Text(const char* type, const char* name, const char* event, int ret,
                          std::vector<std::string> messages) {
    // Padding to seven empty messages gives "" for each. The encoder fails on zero length and
    // leaves its output empty.
    messages.resize(7);
    std::string out = std::string("{\"DeviceType\":\"") + type + "\",\"DeviceName\":\"" + name + "\",\"EventName\":\"" +
                      event + "\",\"RetValue\":" + std::to_string(ret);
    for (int i = 0; i < 7; ++i) out += ",\"EventMsg" + std::to_string(i + 1) + "\":\"" + Hex(messages[i]) + "\"";
    return out + "}";
  }
  vistel_test::ProgramFolder folder;
  platform::RecordingPageHost host;
  std::unique_ptr<CEdgeView> view;
};

TEST_F(Sinks, RowsFillTheEventText) {
  CDeviceEventAPP app;
  CDeviceEventBCR bcr(u"Bcr1");
  CDeviceEventCAM cam(u"Cam");
  CDeviceEventCDM cdm(u"Cdm");
  // The cheque sink is expected to report the name KibCheque whatever name it is given.
  CDeviceEventCheque cheque(u"ignored");
  CDeviceEventIDC idc(u"Idc");
  CDeviceEventSIU siu(u"Siu");
  CDeviceEventNetwork net(u"Net");
  CDeviceEventPIN pin(u"Pin");
  struct Case {
    CDeviceEventSink* sink;
    int dispid;
    std::vector<tEventArg> args;
    std::string expected;  // "" nothing sent
  };
  // The application sink goes through ExecuteScript and the device sinks through PostWebMessage.
  // An integer argument is used as RetValue in some rows and as a decimal text message in others,
  // and some rows drop arguments: ids 41 and 13 keep fewer of their arguments. Unknown ids, rows
  // without output and short lists, such as id 71 or bcr id 4, send nothing and give "".
  const std::vector<Case> cases = {
      {&app, 22, {A::Int(15)}, "ExecuteScript " + Text("KibApp", "KibApp", "OnTimer", 0, {"15"})},
      {&app, 23, {A::Text(u"1"), A::Text(u"2"), A::Text(u"3"), A::Text(u"4"), A::Text(u"5"), A::Text(u"6"), A::Text(u"7")},
       "ExecuteScript " + Text("KibApp", "KibApp", "OnBeginProcessFlashCmd", 0, {"1", "2", "3", "4", "5", "6", "7"})},
      {&app, 59, {A::Int(-2), A::Text(u"a"), A::Int(3), A::Text(u"b"), A::Text(u"c"), A::Text(u"d"), A::Int(7)},
       "ExecuteScript " + Text("KibApp", "KibApp", "OnEndRecognizeImage", -2, {"a", "3", "b", "c", "d", "7"})},
      {&app, 56, {A::Text(u"ON"), A::Int(4)}, "ExecuteScript " + Text("KibApp", "KibApp", "OnCardReaderChipPower", 4, {"ON"})},
      {&app, 41, {A::Int(9)}, "ExecuteScript " + Text("KibApp", "KibApp", "OnTransReply", 0, {})},
      {&app, 71, {}, ""},
      {&bcr, 1, {A::Int(0), A::Text(u"AB"), A::Text(u"")}, "PostWebMessage " + Text("BCR", "Bcr1", "OnReadComplete", 0, {"AB"})},
      {&bcr, 4, {A::Int(1), A::Int(2), A::Int(3)}, ""},
      {&cam, 13, {A::Int(1), A::Int(2), A::Int(3)}, "PostWebMessage " + Text("CAM", "Cam", "OnVideoCallSysStatus", 0, {"1", "2"})},
      {&cdm, 27, {A::Int(5), A::Int(6)}, "PostWebMessage " + Text("CDM", "Cdm", "OnPartialDispense", 0, {"5"})},
      {&cheque, 5, {A::Int(1), A::Text(u"a"), A::Text(u"b"), A::Text(u"c"), A::Int(4), A::Int(5)},
       "PostWebMessage " + Text("CHEQUE", "KibCheque", "InputAmountEx", 1, {"a", "b", "c", "4", "5"})},
      {&idc, 14, {A::Text(u"x"), A::Text(u"y")}, "PostWebMessage " + Text("IDC", "Idc", "OnSrveCardAction", 0, {"x", "y"})},
      {&siu, 4, {A::Text(u"1"), A::Text(u"2"), A::Text(u"3"), A::Text(u"4")},
       "PostWebMessage " + Text("SIU", "Siu", "OnSrveSiuPortStatus", 0, {"1", "2", "3"})},
      {&net, 4, {A::Int(8), A::Text(u"ok")}, "PostWebMessage " + Text("NETWORK", "Net", "OnSendDataComplete", 8, {"ok"})},
      {&net, 6, {}, ""},
      {&pin, 2, {A::Int(3)}, "PostWebMessage " + Text("PIN", "Pin", "OnPinKey", 3, {})},
      {&pin, 1, {}, ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    c.sink->m_pView = view.get();
    host.calls.clear();
    // Invoke returns S_OK even in the rows that send nothing.
    EXPECT_EQ(c.sink->Invoke(c.dispid, c.args), S_OK);
    EXPECT_EQ(Sent(), c.expected) << "case " << i;
  }
}

TEST_F(Sinks, ASecondEventKeepsNothingOfTheFirstAndTrackDataStayOutOfTheLog) {
  CDeviceEventIDC idc(u"Idc");
  idc.m_pView = view.get();
  // Track data is passed in a message, so the debug log must not contain its hex form.
  idc.Invoke(7, {A::Text(u";4000123412341234=2512"), A::Text(u"t2"), A::Text(u"t3")});
  EXPECT_EQ(folder.Read("debuglog/debug.txt").find(Hex(";4000123412341234=2512")), std::string::npos);
  idc.Invoke(3, {A::Int(2)});
  // The second event's messages are all empty, so nothing from the track event carries over.
  EXPECT_EQ(Sent(), "PostWebMessage " + Text("IDC", "Idc", "OnEjectCardComplete", 2, {}));
  // A sink without a view fills its record and sends nothing.
  CDeviceEventDEP dep(u"");
  dep.Invoke(5, {A::Int(1)});
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(sWideToUtf8(dep.m_strEventName), "OnEntryComplete");
}

}  // namespace
