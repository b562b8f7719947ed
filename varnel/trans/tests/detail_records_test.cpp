// The reply's serial number in the hub's transaction counter and the
// transaction-detail records, and the printed date, time and account number
// in the same records.
#include <memory>
#include <string>

#include "cheque/CChequeImp.h"
#include "deposit/CashDepositImp.h"
#include "trans_fixture.h"

using namespace transtest;

namespace {

class DetailRecords : public TransTest {
 protected:
  // The facade is installed as the CashDepositImp instance, and both cheque detail records are
  // cleared, so the three records start equal. TearDown removes the instance before facade_ is
  // destroyed.
  void SetUp() override {
    TransTest::SetUp();
    facade_ = std::make_unique<CashDepositImp>();
    CashDepositImp::SetInstance(facade_.get());
    vClearDetails();
  }
  void TearDown() override {
    CashDepositImp::SetInstance(nullptr);
    vClearDetails();
    TransTest::TearDown();
  }
  // Value-initialises cheque detail records 0 and 1.
  static void vClearDetails() {
    *CChequeImp::GetInstance().GetTransDetail(0) = tTransDetail{};
    *CChequeImp::GetInstance().GetTransDetail(1) = tTransDetail{};
  }
  // The field of the three records, which must agree.
  template <typename Field>
  std::string Field3(Field field) {
    // Returns the facade record's field and expects cheque records 0 and 1 to hold the same value.
    const std::string a = field(*facade_->GetTransDetail());
    EXPECT_EQ(field(*CChequeImp::GetInstance().GetTransDetail(0)), a);
    EXPECT_EQ(field(*CChequeImp::GetInstance().GetTransDetail(1)), a);
    return a;
  }
  std::unique_ptr<CashDepositImp> facade_;
};

TEST_F(DetailRecords, ASerialNumberCountsOnceAndEntersTheDetailRecords) {
  OGeneric& hub = g_oGeneric;
  // The last serial starts at 41. In each step the count before the reply is set, and the count
  // after it is checked.
  hub.iSetLastTransSerialNo(41);
  hub.m_iTotalTransCount = 5;
  struct Step {
    int serial;
    int countBefore;
    int countAfter;
  } steps[] = {{42, 5, 6}, {42, 6, 6}, {43, 9999998, 0}, {9, 0, 1}};
  for (const Step& s : steps) {
    hub.m_iTotalTransCount = s.countBefore;
    reply_->iSerial = s.serial;
    OProcFunction::GetInstance().vFreeFuncCmdMsg();
    ASSERT_EQ(OProcFunction::GetInstance().iSetFuncCmdMsg(reply_.get()), 0);
    EXPECT_EQ(hub.m_iTotalTransCount, s.countAfter) << s.serial;
    EXPECT_EQ(hub.iGetLastTransSerialNo(), s.serial);
    char seq[8];
    // The detail records hold the serial as four digits, for example "0042" or "0009".
    std::snprintf(seq, sizeof seq, "%04d", s.serial);
    EXPECT_EQ(Field3([](const tTransDetail& d) { return std::string(d.szSEQ); }), seq);
  }
}

TEST_F(DetailRecords, PrintedDateTimeAndMaskedAccountByTheSelectorsFormats) {
  struct Case {
    const char* settings;
    char selector;
    const char* text;
    const char* time;
    const char* account;
  } cases[] = {
      {"3DateFormat=1\n3TimeFormat=7\n3AccountFormat=13,16\n", '3', "03/15 14:07 6222021234567890 CASH",
       "03/15 14:07", "62************90"},
      {"1DateFormat=-11\n1TimeFormat=-5\n", '1', "RECEIPT 12/31 23:59", "12/31 23:59", ""},
      {"4TimeFormat=1\n", '4', "9:30 NOT A TIME", "", ""},
      {"4AccountFormat=30,4\n", '4', "TOO SHORT", "", ""},
      {"3DateFormat=1\n", '4', "03/15 OTHER SELECTOR", "", ""},
      {"bAccountFormat=1,3\n", 'b', "ABC", "", "ABC"},
  };
  for (const Case& k : cases) {
    // All three records are cleared per case, so a value left by the previous case cannot pass.
    vClearDetails();
    *facade_->GetTransDetail() = tTransDetail{};
    Common(std::string("[CUSTOMIZE]\n") + k.settings);
    OProcFunction::GetInstance().vGetTimeAccount(k.text, k.selector);
    EXPECT_EQ(Field3([](const tTransDetail& d) { return std::string(d.szTime); }), k.time) << k.text;
    EXPECT_EQ(Field3([](const tTransDetail& d) { return std::string(d.szAccount); }), k.account) << k.text;
  }
}

// Receipt and journal lines of a reply carry the date and account.
TEST_F(DetailRecords, ReplyPrintDataFillsTheRecords) {
  // Selector '1' with DateFormat 1 and AccountFormat 7,10 gives "11/02" and "12******90" from the
  // print line.
  Common("[CUSTOMIZE]\n1DateFormat=1\n1AccountFormat=7,10\n");
  PrintEntry(0, '1', "11/02 1234567890 WITHDRAWAL\r\n");
  OProcFunction::GetInstance().vFreeFuncCmdMsg();
  ASSERT_EQ(OProcFunction::GetInstance().iSetFuncCmdMsg(reply_.get()), 0);
  EXPECT_EQ(Field3([](const tTransDetail& d) { return std::string(d.szTime); }), "11/02");
  EXPECT_EQ(Field3([](const tTransDetail& d) { return std::string(d.szAccount); }), "12******90");

  // Cheque print text: kept for the cheque modules, with its own formats.
  Common("[CUSTOMIZE]\nbAccountFormat=1,8\n");
  // The previous print entries are cleared, so only the cheque line is processed.
  memset(reply_->aPrint, 0, sizeof reply_->aPrint);
  PrintEntry(0, 'b', "87654321 PAY TO BEARER");
  OProcFunction::GetInstance().vFreeFuncCmdMsg();
  ASSERT_EQ(OProcFunction::GetInstance().iSetFuncCmdMsg(reply_.get()), 0);
  // The cheque text is kept whole and the print flag becomes 1. With AccountFormat 1,8, "87654321"
  // becomes "87****21".
  EXPECT_EQ(CChequeImp::GetInstance().GetPrintText(), "87654321 PAY TO BEARER");
  EXPECT_EQ(CChequeImp::GetInstance().GetPrintFlag(), 1);
  EXPECT_EQ(Field3([](const tTransDetail& d) { return std::string(d.szAccount); }), "87****21");
  // A reply without cheque text prints nothing on the cheques.
  memset(reply_->aPrint, 0, sizeof reply_->aPrint);
  // A reply with no cheque text puts the print flag back to 0.
  OProcFunction::GetInstance().vFreeFuncCmdMsg();
  ASSERT_EQ(OProcFunction::GetInstance().iSetFuncCmdMsg(reply_.get()), 0);
  EXPECT_EQ(CChequeImp::GetInstance().GetPrintFlag(), 0);
}

}  // namespace
