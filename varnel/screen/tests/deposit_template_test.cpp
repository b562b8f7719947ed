// The counted-notes screen built from a deposit screen template.
#include <gtest/gtest.h>

#include "screen/DepositScreenTemplate.h"

namespace {

// A header line, a per-entry block, the ### marker block, then the total block after the marker.
const char* kTemplate =
    "COUNTED NOTES\r\n"
    "{<##> <#3DEN> x <#3ESC-> = <#6VAL> <#CUR>}\r\n"
    "{###}\r\n"
    "{TOTAL <#4ESC> NOTES <#6VAL> <#CUR>}\r\n";

std::vector<tCountedNote> Notes(std::initializer_list<tCountedNote> list) { return list; }

// Resets the shared singleton before each build and passes the parser's result back through
// parsed.
std::string Build(const char* templ, const std::vector<tCountedNote>& notes, int* parsed = nullptr) {
  DepositScreenTemplate& t = DepositScreenTemplate::GetInstance();
  t.vReset();
  t.vSetScreenInfo(100, 60, 30);
  const int rc = t.PraseScreenTemplate(templ, notes);
  if (parsed) *parsed = rc;
  std::string out;
  t.bBuildScreenText(out);
  return out;
}

TEST(DepositTemplate, LinesPerEntryThenTotalsWithCursorPositions) {
  int parsed = 0;
  // Totals trace as 3×100 + 2×50 + 5×20 = 500 over 10 notes. Each block line starts with 0x0F and
  // a two-letter cursor position whose first letter advances B, C, D, E, F.
  const std::string out = Build(kTemplate, Notes({{3, "USD", 100}, {2, "USD", 50}, {5, "USD", 20}}), &parsed);
  EXPECT_EQ(parsed, 1);
  EXPECT_EQ(out,
            "COUNTED NOTES\r\n"
            "\x0f" "BE01 100 x 3   =    300 USD\r\n"
            "\x0f" "CE02  50 x 2   =    100 USD"
            "\x0f" "DE03  20 x 5   =    100 USD\r"
            "\x0f" "EETOTAL   10 NOTES    500 USD"
            "\x0f" "FE");
}

TEST(DepositTemplate, MixedCurrenciesEmptyListsAndBrokenTemplates) {
  // With two currencies the total amount stays 0.
  EXPECT_NE(Build(kTemplate, Notes({{3, "USD", 100}, {2, "EUR", 50}})).find("TOTAL    5 NOTES      0 USD"),
            std::string::npos)
      << "two currencies: no total amount";
  // No entries still yields the total block, with a blank currency.
  EXPECT_EQ(Build(kTemplate, {}), "\x0f" "BETOTAL    0 NOTES      0 " "\x0f" "CE")
      << "no entries: the tail alone";
  int parsed = -1;
  // Parsing fails with 0 and no text when the blocks run out before the ### marker or there are
  // none.
  EXPECT_EQ(Build("{<##> <#DEN>}\r\n{<#VAL>}", Notes({{1, "USD", 10}}), &parsed), "");
  EXPECT_EQ(parsed, 0) << "blocks used up before the marker";
  EXPECT_EQ(Build("NO BLOCKS ###", Notes({{1, "USD", 10}}), &parsed), "");
  EXPECT_EQ(parsed, 0);
  EXPECT_EQ(Build("{<##>}", Notes({{1, "USD", 10}}), &parsed), "") << "no marker: no tail, no text";
}

TEST(DepositTemplate, FieldsTakeTheirWidthAndSideAndNserBlocksGo) {
  // The NSER block is dropped. Only the first <#DEN> is replaced, and <#2VAL> shows 2×1000 = 2000.
  const std::string out =
      Build("{NSER}{<#>:<#5DEN-><#DEN><#SER>|<#2VAL>}{###}\r\n{<##>}", Notes({{2, "JPY1", 1000}}));
  EXPECT_EQ(out.substr(0, 3), "\x0f" "BE");
  EXPECT_NE(out.find("1:1000 <#DEN>|2000"), std::string::npos) << "only the first placeholder of a name: " << out;
  EXPECT_NE(out.find("01"), std::string::npos);
}

}  // namespace
