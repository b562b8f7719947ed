// A failed dispense of a reply journals the dispenser's own result, not a
// later status read that finds the device well.
#include <string>

#include "../../cash/tests/cash_fixture.h"
#include "Hardware/OCDM.h"
#include "app/DeviceGlobals.h"
#include "trans/OProcFunction.h"
#include "trans_fixture.h"

namespace {

class DispenseFaultJournal : public cashtest::CashTerminal {
 protected:
  void TearDown() override {
    sim::CashDispenser::Instance().SetRejectEvery(0);
    OProcFunction::GetInstance().m_tReplyInfo.aiNotes[0] = 0;
    CashTerminal::TearDown();
  }
};

// Every second note is rejected: a cassette of four pays two of three and
// runs empty, while the device itself stays well.
TEST_F(DispenseFaultJournal, ACassetteThatRunsEmptyIsJournaledWithTheDispensesFailureCode) {
  Load({cashtest::Cas("CAS1", '1', 100, 4)});
  sim::CashDispenser::Instance().SetRejectEvery(2);
  const size_t before = transtest::JournalText().size();
  OProcFunction& reply = OProcFunction::GetInstance();
  reply.m_tReplyInfo.aiNotes[0] = 3;
  EXPECT_EQ(reply.iProcFuncType08('C'), NEXT_MSG);
  const std::string journal = transtest::JournalText().substr(before);
  EXPECT_NE(journal.find("DISPENSE FAIL"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("DISPENSE SUCCESS"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("DISPENSE(0/"), std::string::npos) << "a good status for a failed dispense\n" << journal;
  size_t lines = 0;
  for (size_t at = journal.find("DISPENSER | DISPENSE(-302/"); at != std::string::npos;
       at = journal.find("DISPENSER | DISPENSE(-302/", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << "the adapter's line and the reply's line\n" << journal;
  ExpectBalance();
}

}  // namespace
