// The note mix over logical cash boxes: both methods, by a table of cases.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cash/ONotesAllotAlgorithm.h"
#include "cash_fixture.h"

namespace {

using cashtest::Box;

// method is written as notesAllotMethod before the mix. requested holds counts by note type
// starting at index 0. result is the expected return of iAllotDispenseNotes, and allotted is
// compared only when result is 0.
struct MixCase {
  const char* name;
  int method;  // [CDM] notesAllotMethod
  std::vector<tCashBoxInfo> boxes;
  std::vector<int32_t> requested;  // per note type 1..8
  int result;
  std::map<std::string, int> allotted;  // id -> notes of the request table
};

class NoteMix : public cashtest::CashTerminal, public ::testing::WithParamInterface<MixCase> {};

// Maps each non-empty id in the request table to its requested count. strnlen bounds the read at 6
// characters, so an id filling the whole field without a terminator is still read within it.
std::map<std::string, int> Table() {
  std::map<std::string, int> out;
  for (const tNotesAllot& n : OCashBox::GetInstance().pGetDispenseAllot()->aNotes) {
    if (n.szId[0]) out[std::string(n.szId, strnlen(n.szId, 6))] = n.iRequested;
  }
  return out;
}

TEST_P(NoteMix, FillsTheRequestTable) {
  const MixCase& c = GetParam();
  WritePrivateProfileStringA("CDM", "notesAllotMethod", std::to_string(c.method).c_str(),
                             g_oConfiguration.m_szCommonConfigPath);
  // All 32 slots are cleared first, so the mix sees only the case's boxes.
  tCashBoxInfo boxes[32];
  OCashBox::vClearCashBoxInfo(boxes, 32);
  for (size_t i = 0; i < c.boxes.size(); ++i) boxes[i] = c.boxes[i];
  OCashBox::GetInstance().vSetAllCashBox(boxes);
  int32_t requested[8] = {};
  for (size_t i = 0; i < c.requested.size(); ++i) requested[i] = c.requested[i];
  EXPECT_EQ(OCashBox::GetInstance().iAllotDispenseNotes(requested), c.result) << c.name;
  if (c.result == 0) {
    EXPECT_EQ(Table(), c.allotted) << c.name;
  }
}

// Method 0 fills in id order whatever the storage order, so B stored first still yields A 30, B
// 10. Method 1 shares by notes held: 5/5/5 asked 14 leaves C3 one short, and 100/300 asked 40
// splits exactly 10/30. Failing rows cover asking more than the 80 notes held, an absent type,
// only empty or missing cassettes, zero requested, and a second type failing after the first
// filled.
const MixCase kCases[] = {
    {"fill in id order", 0, {Box("A", '1', 1, 100, 30), Box("B", '2', 1, 100, 50)}, {40}, 0, {{"A", 30}, {"B", 10}}},
    {"fill: first cassette enough", 0, {Box("A", '1', 1, 100, 30), Box("B", '2', 1, 100, 50)}, {20}, 0,
     {{"A", 20}, {"B", 0}}},
    {"fill ignores the stored order", 0, {Box("B", '1', 1, 100, 50), Box("A", '2', 1, 100, 30)}, {40}, 0,
     {{"A", 30}, {"B", 10}}},
    {"proportional 5/5/5 asked 14", 1,
     {Box("C1", '1', 1, 100, 5), Box("C2", '2', 1, 100, 5), Box("C3", '3', 1, 100, 5)}, {14}, 0,
     {{"C1", 5}, {"C2", 5}, {"C3", 4}}},
    {"proportional 1/1/100 asked 101", 1,
     {Box("C1", '1', 1, 100, 1), Box("C2", '2', 1, 100, 1), Box("C3", '3', 1, 100, 100)}, {101}, 0,
     {{"C1", 1}, {"C2", 1}, {"C3", 99}}},
    {"proportional exact shares", 1, {Box("A", '1', 1, 100, 100), Box("B", '2', 1, 100, 300)}, {40}, 0,
     {{"A", 10}, {"B", 30}}},
    {"two types", 0, {Box("A", '1', 1, 100, 10), Box("B", '2', 2, 50, 10)}, {3, 4}, 0, {{"A", 3}, {"B", 4}}},
    {"over the maximum (fill)", 0, {Box("A", '1', 1, 100, 30), Box("B", '2', 1, 100, 50)}, {81}, 1, {}},
    {"over the maximum (proportional)", 1, {Box("A", '1', 1, 100, 30), Box("B", '2', 1, 100, 50)}, {81}, 1, {}},
    {"no cassette of the type", 0, {Box("A", '1', 1, 100, 30)}, {0, 5}, 1, {}},
    {"type of empty and missing cassettes", 0, {Box("A", '1', 1, 100, 0, '2'), Box("B", '2', 1, 100, 10, '4')}, {5},
     1, {}},
    {"nothing requested", 0, {Box("A", '1', 1, 100, 30)}, {0}, 1, {}},
    {"denominations that cannot make the amount", 0,
     {Box("A", '1', 1, 100, 2), Box("B", '2', 1, 50, 10)}, {4}, 1, {}},
    {"a later type fails after an earlier one filled", 0, {Box("A", '1', 1, 100, 30)}, {5, 5}, 1, {}},
};

// Builds each test name from the case name, with every non-alphanumeric character replaced by '_',
// since gtest parameter names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, NoteMix, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

using NoteMixOnDevice = cashtest::CashTerminal;

// The jammed CAS1 makes the first dispense fail. After the reject and the status refresh, the same
// 8-note request is placed wholly in CAS2, and CAS1 is absent from the table.
TEST_F(NoteMixOnDevice, ACassetteMarkedEmptyAfterAFailedDispenseIsLeftOut) {
  // The dispenser paid nothing from CAS1 (empty); the next mix takes CAS2.
  Load({cashtest::Cas("CAS1", '1', 100, 5), cashtest::Cas("CAS2", '2', 100, 50)});
  tCashBoxInfo boxes[32];
  OCashBox::GetInstance().vGetAllCashBox(boxes);
  // Every box with an id gets note type 1, so the mix has two cassettes of one type to choose
  // between.
  for (tCashBoxInfo& b : boxes) b.iNoteType = b.szId[0] ? 1 : 0;  // both cassettes hold type 1
  OCashBox::GetInstance().vSetAllCashBox(boxes);
  sim::CashDispenser::Instance().SetJammed("CAS1", true);
  int32_t requested[8] = {8};
  ASSERT_EQ(OCashBox::GetInstance().iAllotDispenseNotes(requested), 0);
  EXPECT_FALSE(g_pCDM->iDispense(OCashBox::GetInstance().pGetDispenseAllot()));
  // The reject of the stacker clears the transport; the refresh shows CAS1 in error.
  int rejected = 0;
  EXPECT_TRUE(g_pCDM->bReject(&rejected));
  ASSERT_EQ(OCashBox::GetInstance().iRefreshCashBoxStatus(), 0);
  ASSERT_EQ(OCashBox::GetInstance().iAllotDispenseNotes(requested), 0);
  std::map<std::string, int> t;
  for (const tNotesAllot& n : OCashBox::GetInstance().pGetDispenseAllot()->aNotes)
    if (n.szId[0]) t[n.szId] = n.iRequested;
  EXPECT_EQ(t, (std::map<std::string, int>{{"CAS2", 8}}));
  ExpectBalance();
}

// Asking 10 notes of a type whose only box, hopper '2', holds 3 fails, and the DDC code becomes
// "0185". A later good mix of 2 sets it back to "0004". The boxes are cleared at the end because
// OCashBox is shared with later tests.
TEST(NoteMixErrorCode, TheDdcCodeNamesTheLastBoxOfAFailingTypeAndIsRestoredAfterASuccess) {
  ONotesAllotAlgorithm& mix = *ONotesAllotAlgorithm::oGetInstance();
  tCashBoxInfo boxes[32];
  OCashBox::vClearCashBoxInfo(boxes, 32);
  boxes[0] = Box("A", '2', 1, 100, 3);
  OCashBox::GetInstance().vSetAllCashBox(boxes);
  int32_t tooMany[8] = {10};
  EXPECT_EQ(mix.iNotesAllot(tooMany, 8), 1);
  char code[8];
  mix.vGetDDCErrorCode(code);
  EXPECT_STREQ(code, "0185") << "hopper '2'";
  int32_t fine[8] = {2};
  EXPECT_EQ(mix.iNotesAllot(fine, 8), 0);
  mix.vGetDDCErrorCode(code);
  EXPECT_STREQ(code, "0004") << "the configured default";
  OCashBox::vClearCashBoxInfo(boxes, 32);
  OCashBox::GetInstance().vSetAllCashBox(boxes);
}

}  // namespace
