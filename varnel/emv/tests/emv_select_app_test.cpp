// The cardholder's application choice on the FDK pages.
#include <atomic>
#include <chrono>
#include <thread>

#include "emv/OEMVHandler.h"
#include "screen/OScreen.h"
#include "states/OKey.h"
#include "trans/tests/trans_fixture.h"

using namespace transtest;

namespace {

// Waits until the selection has asked for its n-th key since the trace offset.
bool bSelectAppAskedForKey(size_t from, size_t n) {
  for (int i = 0; i < 2000; ++i) {
    if (Count(TraceText().substr(from), "iSelectApp_HLXSpec and wait for key to Input") >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class EmvSelectApp : public TransTest {
 protected:
  void SetUp() override {
    TransTest::SetUp();
    OEMVHandler& emv = OEMVHandler::GetInstance();
    emv.m_iEmvMode = 0;
    emv.vResetTransaction();
    g_oConfiguration.IsSelectSpecificApp = 1;
    g_oConfiguration.SpecifiedAppName[0] = 0;
    g_oConfiguration.m_iKeyboardType = 0;
    OScreen& screen = OScreen::GetInstance();
    screen.iWriteScreenFile(500, "\x0F" "A0&&S&&LJ************&&E");
    screen.iWriteScreenFile(501, "\x0F" "B0&&S&&CDMORE&&E");
    screen.iWriteScreenFile(502, "\x0F" "G0&&S&&CDBACK&&E");
    screen.iWriteScreenFile(320, "SELECT");
  }
  void TearDown() override {
    OEMVHandler& emv = OEMVHandler::GetInstance();
    emv.m_bHaveAppsMenu = 0;
    emv.vResetTransaction();
    g_oConfiguration.IsSelectSpecificApp = 0;
    TransTest::TearDown();
  }
  // A and I carry names; the next-page key is B, the previous-page key G.
  void TwoKeyMenu() {
    const int32_t fdk[8] = {500, 0, 0, 0, 0, 0, 0, 500};
    const int32_t nav[5] = {501, 2, 502, 6, 0};
    OEMVHandler::GetInstance().SetAppsMenu(320, fdk, nav);
  }
  // The selection in a thread answered by the given keys, one per page shown.
  int Select(std::vector<const char*> names, const std::string& keys, int* chosen) {
    const size_t from = TraceText().size();
    std::atomic<int> result{-1};
    std::thread selection([&] {
      result = OEMVHandler::GetInstance().iSelectApp_HLXSpec(const_cast<char**>(names.data()),
                                                            static_cast<unsigned>(names.size()), chosen);
    });
    for (size_t i = 0; i < keys.size(); ++i) {
      EXPECT_TRUE(bSelectAppAskedForKey(from, i + 1)) << i;
      OKey::vInjectKey(keys[i]);
    }
    selection.join();
    return result;
  }
  static std::string PageFile(int number) {
    char text[8192] = {};
    OScreen::GetInstance().iGetScreenData(number, text);
    return text;
  }
};

}  // namespace

TEST_F(EmvSelectApp, NamesFitTheTemplateFields) {
  OScreen& screen = OScreen::GetInstance();
  screen.iWriteScreenFile(510, "&&S&&RJ******&&E");
  screen.iWriteScreenFile(511, "&&S&&CD**********&&E");
  screen.iWriteScreenFile(512, "&&S******|******&&E");
  screen.iWriteScreenFile(513, "&&S******");
  struct {
    int screen;
    const char* name;
    int result;
    const char* text;
  } cases[] = {
      {510, "ABC", 1, "   ABC"},
      {511, "VISA", 1, "   VISA   "},
      {512, "MASTERCARD", 1, "MASTE-|RCARD "},
      {512, "MASTERCARD DEBIT PLUS", 1, "MASTE-|RCARD "},
      {513, "ABC", 0, ""},
      {514, "ABC", 0, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(c.result, OEMVHandler::GetInstance().FormatAppName(c.name, c.screen, &out)) << c.screen << c.name;
    EXPECT_EQ(out, c.text) << c.screen << " " << c.name;
  }
}

TEST_F(EmvSelectApp, PagesWithNextAndPreviousKeys) {
  TwoKeyMenu();
  std::vector<const char*> names = {"Visa Credit", "Visa Debit", "Local\x1b[2J Card"};
  int chosen = -1;
  // Page 1: I, A and B (more); B turns the page, G comes back, then I on page 2.
  EXPECT_EQ(0, Select(names, "BGBI", &chosen));
  EXPECT_EQ(2, chosen);
  OEMVHandler& emv = OEMVHandler::GetInstance();
  EXPECT_EQ(2, emv.m_iSelectedAPPID);
  EXPECT_STREQ(emv.m_szSelectedAppName, "Local[2J Card") << "control characters of the card's label dropped";
  EXPECT_EQ(PageFile(6888), std::string("\x0F" "A0VISA CREDIT ") + "\x0F" "A0VISA DEBIT  " + "\x0F" "B0MORE");
  EXPECT_EQ(PageFile(6889), std::string("\x0F" "A0LOCAL[2J CAR") + "\x0F" "G0BACK");
  EXPECT_EQ(PageFile(320), "SELECT") << "the selection screen's own text is put back";
  const std::string trace = TraceText();
  EXPECT_NE(trace.find("wait for key to Input: %IAB"), std::string::npos);
  EXPECT_NE(trace.find("wait for key to Input: %IG"), std::string::npos);
}

TEST_F(EmvSelectApp, CancelFilterAndMissingMenus) {
  std::vector<const char*> names = {"VISA CREDIT", "MAESTRO"};
  int chosen = -1;
  EXPECT_EQ(4, Select(names, "", &chosen)) << "no menus";
  snprintf(g_oConfiguration.SpecifiedAppName, sizeof g_oConfiguration.SpecifiedAppName, "MAESTRO");
  EXPECT_EQ(0, Select(names, "", &chosen)) << "the one name the filter lets through";
  EXPECT_EQ(1, chosen);
  EXPECT_EQ(-1, OEMVHandler::GetInstance().m_iSelectedAPPID);
  g_oConfiguration.SpecifiedAppName[0] = 0;
  TwoKeyMenu();
  EXPECT_EQ(1044, Select({}, "", &chosen));
  EXPECT_EQ(101, Select(names, "%", &chosen));
  const int32_t none[8] = {};
  const int32_t nav[5] = {};
  OEMVHandler::GetInstance().SetAppsMenu(320, none, nav);
  EXPECT_EQ(4, Select(names, "", &chosen)) << "no usable FDK";
}
