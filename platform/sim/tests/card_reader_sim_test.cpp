// The simulated card slot and contactless field on their own, and the
// contactless commands of the control endpoint.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/card_slot.h"
#include "sim/contactless.h"
#include "sim/control.h"

namespace {

using sim::CardPlace;

// The card has track 2, a chip and an ATR, and its apdus map answers only the command {0x00,
// 0xA4}. The test below shows that any other command gets 6A82.
sim::Card ChipCard() {
  sim::Card card;
  card.track2 = "4761739001010010=2512";
  card.hasChip = true;
  card.atr = {0x3B, 0x02, 0x14, 0x50};
  card.apdus[{0x00, 0xA4}] = {0x90, 0x00};
  return card;
}

TEST(CardSlot, MotorisedCardMovesAndFaults) {
  sim::CardSlot slot;
  // The second argument is 2, and two captures fill the bin: the "bin full" step below fails with
  // -2 and binCount ends at 2.
  slot.Configure(sim::ReaderKind::Motorised, 2);
  std::vector<sim::SlotChange> changes;
  slot.Subscribe([&](sim::SlotChange c) { changes.push_back(c); });

  // Step by step: what each operation returns and where the card ends.
  struct Step {
    const char* what;
    int (*run)(sim::CardSlot&);
    int result;
    CardPlace place;
  };
  // The table walks through the motorised slot: an insert while a card sits at the mouth fails, a
  // card at the mouth cannot be ejected, and the customer can only take a card the slot has
  // ejected. It then covers a jam, a clear to the bin, a capture, and a capture refused because
  // the bin is full.
  const Step steps[] = {
      {"insert", [](sim::CardSlot& s) { return s.InsertCard(ChipCard()) ? 1 : 0; }, 1, CardPlace::Entering},
      {"insert again", [](sim::CardSlot& s) { return s.InsertCard(ChipCard()) ? 1 : 0; }, 0, CardPlace::Entering},
      {"eject at the mouth", [](sim::CardSlot& s) { return s.Eject(); }, 0, CardPlace::Entering},
      {"take in", [](sim::CardSlot& s) { return s.AcceptCard(); }, 1, CardPlace::Inside},
      {"customer cannot take", [](sim::CardSlot& s) { return s.TakeCard() ? 1 : 0; }, 0, CardPlace::Inside},
      {"eject", [](sim::CardSlot& s) { return s.Eject(); }, 1, CardPlace::Entering},
      {"take", [](sim::CardSlot& s) { return s.TakeCard() ? 1 : 0; }, 1, CardPlace::None},
      {"insert", [](sim::CardSlot& s) { return s.InsertCard(ChipCard()) ? 1 : 0; }, 1, CardPlace::Entering},
      {"jam on take-in",
       [](sim::CardSlot& s) {
         // The fault is injected just before AcceptCard, so this take-in jams and returns -1.
         s.InjectFault(sim::Fault::Jam);
         return s.AcceptCard();
       },
       -1, CardPlace::Jammed},
      {"a jammed card is not ejected", [](sim::CardSlot& s) { return s.Eject(); }, -1, CardPlace::Jammed},
      {"clear to the bin", [](sim::CardSlot& s) { return s.ClearJam(true); }, 1, CardPlace::None},
      {"insert", [](sim::CardSlot& s) { return s.InsertCard(ChipCard()) ? 1 : 0; }, 1, CardPlace::Entering},
      {"take in", [](sim::CardSlot& s) { return s.AcceptCard(); }, 1, CardPlace::Inside},
      {"capture", [](sim::CardSlot& s) { return s.Capture(); }, 1, CardPlace::None},
      {"insert", [](sim::CardSlot& s) { return s.InsertCard(ChipCard()) ? 1 : 0; }, 1, CardPlace::Entering},
      {"take in", [](sim::CardSlot& s) { return s.AcceptCard(); }, 1, CardPlace::Inside},
      {"bin full", [](sim::CardSlot& s) { return s.Capture(); }, -2, CardPlace::Inside},
  };
  // Each step checks both its return value and where the card ends up, and names the step in any
  // failure.
  for (const Step& step : steps) {
    EXPECT_EQ(step.result, step.run(slot)) << step.what;
    EXPECT_EQ(step.place, slot.Status().place) << step.what;
  }
  // One card went to the bin by ClearJam(true) and one by Capture, which makes 2. The third
  // capture was refused.
  EXPECT_EQ(2, slot.Status().binCount);
  // Only insert, take, jam and capture produce changes here. Take-in, eject, the cleared jam and
  // any failed step produce none.
  EXPECT_EQ((std::vector<sim::SlotChange>{sim::SlotChange::Inserted, sim::SlotChange::Removed,
                                          sim::SlotChange::Inserted, sim::SlotChange::Jammed,
                                          sim::SlotChange::Inserted, sim::SlotChange::Captured,
                                          sim::SlotChange::Inserted}),
            changes);
}

TEST(CardSlot, TracksChipAndOfflineFault) {
  sim::CardSlot slot;
  // A dip reader holds the card inside as soon as it is inserted, so no take-in step is needed.
  slot.Configure(sim::ReaderKind::Dip, 0);
  ASSERT_TRUE(slot.InsertCard(ChipCard()));
  EXPECT_EQ(CardPlace::Inside, slot.Status().place);  // a dip card is inside at once
  std::string t1, t2, t3;
  slot.InjectFault(sim::Fault::ReadError);
  // The read fault fails exactly one read and leaves t2 untouched.
  EXPECT_FALSE(slot.ReadTracks(&t1, &t2, &t3));
  EXPECT_TRUE(t2.empty());
  EXPECT_TRUE(slot.ReadTracks(&t1, &t2, &t3));  // the fault was used up
  EXPECT_EQ("4761739001010010=2512", t2);

  sim::Bytes answer;
  // A chip command before power-on returns 0 rather than an answer.
  EXPECT_EQ(0, slot.ChipApdu({0x00, 0xA4}, &answer));  // not powered
  sim::Bytes atr;
  slot.InjectFault(sim::Fault::ChipError);
  // The chip fault fails one power-on with -1, and the next power-on succeeds.
  EXPECT_EQ(-1, slot.ChipPowerOn(&atr));
  EXPECT_EQ(1, slot.ChipPowerOn(&atr));
  EXPECT_EQ(ChipCard().atr, atr);
  EXPECT_EQ(1, slot.ChipApdu({0x00, 0xA4}, &answer));
  EXPECT_EQ((sim::Bytes{0x90, 0x00}), answer);
  EXPECT_EQ(1, slot.ChipApdu({0x80, 0xCA}, &answer));
  EXPECT_EQ((sim::Bytes{0x6A, 0x82}), answer);  // any other command

  // While the fault is held, the status shows offline with error code 5001. ClearFaults removes
  // the fault, and the dip card can then be taken.
  slot.InjectFault(sim::Fault::Offline);
  EXPECT_TRUE(slot.Status().offline);
  EXPECT_EQ(5001, slot.Status().errorCode);
  slot.ClearFaults();
  EXPECT_FALSE(slot.Status().offline);
  EXPECT_TRUE(slot.TakeCard());
}

TEST(ContactlessField, ScriptedAnswersAndTheIssuerStep) {
  sim::ContactlessField field;
  std::vector<sim::ClessAnswer> out;
  sim::ClessAnswer one;
  // Return codes shown here: -1 when not configured, 0 when configured but no card is present, and
  // -2 for an issuer update while no transaction awaits one.
  EXPECT_EQ(-1, field.PerformTransaction({}, &out));  // not configured
  field.Configure({0x01}, {{{0xA0, 0x01}, {0x02}}}, 1);
  EXPECT_EQ(0, field.PerformTransaction({}, &out));  // no card
  EXPECT_EQ(-2, field.IssuerUpdate({}, &one));       // nothing waits for the issuer

  sim::ClessCard card;
  sim::ClessAnswer online, declined, approved;
  online.txOutcome = 3;
  declined.txOutcome = 2;
  approved.txOutcome = 1;
  // Each entry holds the answers to one PerformTransaction. The first answer goes online, and the
  // second gives two declined outputs.
  card.transactions = {{online}, {declined, declined}};
  card.issuerUpdates = {approved};
  ASSERT_TRUE(field.Tap(card));
  // A second tap is refused while a card is already in the field.
  EXPECT_FALSE(field.Tap(card));

  const struct {
    int outputs;
    int outcome;
    bool awaitingIssuer;
  } script[] = {{1, 3, true}, {2, 2, false}, {2, 2, false}};  // the last answer repeats
  for (auto& s : script) {
    ASSERT_EQ(1, field.PerformTransaction({0x9F, 0x02}, &out));
    EXPECT_EQ(s.outputs, static_cast<int>(out.size()));
    EXPECT_EQ(s.outcome, out[0].txOutcome);
    EXPECT_EQ(s.awaitingIssuer, field.Status().awaitingIssuer);
  }
  EXPECT_EQ(3, field.Status().transactions);
  EXPECT_EQ((sim::Bytes{0x9F, 0x02}), field.LastTransactionData());

  field.Remove();
  // Re-tapping after Remove starts the script again, so the next transaction goes online and the
  // issuer update is accepted.
  field.Tap(card);
  ASSERT_EQ(1, field.PerformTransaction({}, &out));
  ASSERT_EQ(1, field.IssuerUpdate({0x91, 0x0A}, &one));
  EXPECT_EQ(1, one.txOutcome);
  EXPECT_FALSE(field.Status().awaitingIssuer);
  EXPECT_EQ((sim::Bytes{0x91, 0x0A}), field.LastIssuerData());

  // Reset drops both the configuration and the card.
  field.Reset();
  EXPECT_FALSE(field.Status().configured);
  EXPECT_FALSE(field.Status().present);
}

}  // namespace

namespace {

std::string HexOf(const sim::Bytes& b) {
  std::string s;
  char pair[3];
  // Writes each byte as two upper-case hex digits; the comma operator lets format and append share
  // one loop statement.
  for (uint8_t x : b) snprintf(pair, sizeof pair, "%02X", x), s += pair;
  return s;
}

}  // namespace

TEST(ContactlessField, TheControlTapHoldsACardWhoseKernelReadsTrackTwo) {
  sim::ContactlessField& field = sim::Terminal::Instance().Contactless();
  field.Reset();
  field.Configure({0x9F, 0x1A, 0x02, 0x03, 0x60}, {{{0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10}, {0x03}}}, 0);
  // A tap carrying only track 1 data is refused, because the kernel needs track 2.
  EXPECT_EQ(sim::ControlEndpoint::Execute("cless tap 1=B4761"), "ERR NO TRACK 2");
  EXPECT_EQ(sim::ControlEndpoint::Execute("cless tap 2=4761739001010010=30122011"), "OK");
  EXPECT_EQ(sim::ControlEndpoint::Execute("cless tap 2=4761739001010010=30122011"), "ERR CARD IN THE FIELD");
  std::vector<sim::ClessAnswer> outputs;
  ASSERT_EQ(field.PerformTransaction({0x9C, 0x01, 0x01}, &outputs), 1);
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].txOutcome, 3) << "online request";
  // The expected data is tag 57 with length 0D: 16 PAN digits, separator D and 8 more digits make
  // 25 nibbles, and the F pad makes 26, which is 13 bytes. Tag 5A with 8 bytes holds the PAN.
  EXPECT_EQ(HexOf(outputs[0].dataRead), "570D" "4761739001010010D30122011F" "5A08" "4761739001010010");
  sim::Bytes answer;
  // A card built from track 2 data alone has no chip file, so ChipApdu returns 0.
  EXPECT_EQ(field.ChipApdu({0x00, 0xA4, 0x04, 0x00, 0x00}, &answer), 0) << "a card without a chip file";
  EXPECT_EQ(sim::ControlEndpoint::Execute("cless status"), "OK present=1 configured=1 transactions=1");
  EXPECT_EQ(sim::ControlEndpoint::Execute("cless take"), "OK");
  EXPECT_EQ(sim::ControlEndpoint::Execute("cless take"), "ERR NO CARD IN THE FIELD");

  const std::string file = std::string(ATM_SOURCE_DIR) + "/platform/sim/cards/emv_test_card.ini";
  // The emv= form loads the same card file that the EMV card tests use, and its chip then answers
  // through the field.
  ASSERT_EQ(sim::ControlEndpoint::Execute("cless tap emv=" + file), "OK");
  const sim::Bytes selectPse = {0x00, 0xA4, 0x04, 0x00, 0x0E, '1', 'P', 'A', 'Y', '.', 'S', 'Y',
                                'S', '.', 'D', 'D', 'F', '0', '1', 0x00};
  ASSERT_EQ(field.ChipApdu(selectPse, &answer), 1) << "the chip of the card file answers through the field";
  ASSERT_GE(answer.size(), 2u);
  // The last two answer bytes are the status word, and 9000 means success.
  EXPECT_EQ(HexOf({answer[answer.size() - 2], answer.back()}), "9000");
  field.Reset();
}
