// The DDC-911 solicited status interpreters by a table of status texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "aux/TDDC911Interpreters.h"
#include "cash/CashUnits.h"

namespace {

// A dispenser status: class, code, fourth digit, then four cassette groups
// of nine characters (position digit, state letter, bills, diverts, three more).
std::string Status(const char* head, const char states[4], const int bills[4]) {
  std::string s = head;
  for (int n = 0; n < 4; ++n) {
    char group[16];
    snprintf(group, sizeof group, "%d%c%02d00   ", n + 1, states[n], bills[n]);
    s += group;
  }
  return s;
}

}  // namespace

TEST(DDC911Interpreters, DispenserResultBytes) {
  tCashBoxInfo boxes[32] = {};
  for (tCashBoxInfo& b : boxes) b.cStatus = '0';
  boxes[0].cStatus = '1';  // low: 0x10
  boxes[3].cStatus = '2';  // empty: 0x08
  const int bills[4] = {5, 0, 0, 7};
  struct Case {
    const char* head;
    char states[4];
    uint8_t expect[8];
  } cases[] = {
      // First active 1, last 4; class 3 -> 1, code 79 adds 8; fourth digit 0.
      {"3790", {'A', '@', '@', 'a'}, {0x90, 0x98, 5, 7, 9, 9, 0, 0}},
      // Class 1, code 78: 4 and 0xCC; fourth digit 1.
      {"1781", {'@', 'J', '_', 'x'}, {0x00, 0x00, 0, 0, 4, 4, 0xCC, 0}},
      // No active cassette: the supply bits of box 0, bills untouched.
      {"4001", {'@', '_', 'x', '@'}, {0x10, 0x10, 0, 0, 5, 5, 0, 0}},
  };
  for (const Case& c : cases) {
    TDDC911DispenserSolicitedInterpreter interpreter(Status(c.head, c.states, bills));
    char out[128] = {};
    ASSERT_EQ(interpreter.Interpret(out, sizeof out, boxes), out) << c.head;
    EXPECT_EQ(memcmp(interpreter.Result(), c.expect, 8), 0) << c.head;
    char text[32] = {};
    TCustomProtocolStatusInterpreter::ToDigitText(text, sizeof text, c.expect, 8);
    EXPECT_STREQ(out, text) << c.head;
  }
  TDDC911DispenserSolicitedInterpreter empty("");
  char out[16];
  EXPECT_EQ(empty.Interpret(out, sizeof out, boxes), nullptr);
}

TEST(DDC911Interpreters, DigitTextAndDepository) {
  const uint8_t bytes[2] = {0x9C, 0x10};
  char text[8] = {};
  EXPECT_STREQ(TCustomProtocolStatusInterpreter::ToDigitText(text, sizeof text, bytes, 2), "9<10");
  EXPECT_EQ(TCustomProtocolStatusInterpreter::ToDigitText(text, sizeof text, bytes, 256), nullptr);
  EXPECT_EQ(TCustomProtocolStatusInterpreter::ToDigitText(nullptr, 8, bytes, 2), nullptr);

  char status[16] = "1234567";
  TDDC911DepositorySolicitedInterpreter depository(status);
  EXPECT_EQ(depository.Interpret(status, 3, nullptr), status);
  EXPECT_STREQ(status, "1234567") << "three characters written over themselves, no terminator";
  char four[8] = {};
  EXPECT_STREQ(depository.Interpret(four, sizeof four, nullptr), "1234");
  TDDC911DepositorySolicitedInterpreter none("");
  EXPECT_EQ(none.Interpret(four, sizeof four, nullptr), nullptr);
}
