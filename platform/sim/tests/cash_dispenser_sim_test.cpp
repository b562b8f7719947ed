// The simulated note dispenser: what each operation does with the notes,
// and that every note loaded is somewhere after each of them.
#include <gtest/gtest.h>

#include <fstream>

#include "sim/cash_dispenser.h"
#include "sim/control.h"
#include "test_support.h"

namespace {

// Builds a note cassette with the given hopper digit and count and leaves its other fields at
// their defaults.
sim::Cassette Cas(const std::string& id, char hopper, int count) {
  sim::Cassette c;
  c.id = id;
  c.hopper = hopper;
  c.count = count;
  return c;
}

// Builds an empty bin on hopper '0' with capacity 3, so a retract of three notes fills it.
sim::Cassette Bin(const std::string& id, sim::CassetteKind kind) {
  sim::Cassette c;
  c.id = id;
  c.hopper = '0';
  c.kind = kind;
  c.capacity = 3;
  return c;
}

class SimDispenser : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two note cassettes hold 10 and 2 notes, so the fixture loads 12 notes, and both bins start
    // empty.
    d.Configure({Cas("CAS1", '1', 10), Cas("CAS2", '2', 2), Bin("REJ", sim::CassetteKind::Reject),
                 Bin("RET", sim::CassetteKind::Retract)});
  }
  // After every test, Count().Holds() must confirm that every loaded note is still somewhere.
  void TearDown() override { EXPECT_TRUE(d.Count().Holds()); }
  int Count(const std::string& id) {
    for (const auto& c : d.Cassettes())
      if (c.id == id) return c.count;
    // An unknown id gives -1, which no real count equals.
    return -1;
  }
  sim::CashDispenser d;
};

TEST_F(SimDispenser, DispensePresentTake) {
  std::vector<sim::DispenseLine> lines = {{"CAS1", 3}, {"CAS2", 1}};
  // Dispense records each line's count in dispensed and leaves the notes in the stacker: 3 plus 1
  // makes 4.
  EXPECT_EQ(d.Dispense(lines), 0);
  EXPECT_EQ(lines[0].dispensed, 3);
  EXPECT_EQ(d.NotesInStacker(), 4);
  // A second dispense while the stacker still holds notes is refused with -300.
  EXPECT_EQ(d.Dispense(lines), -300) << "the stacker is not empty";
  EXPECT_EQ(d.Present(), 0);
  EXPECT_TRUE(d.ShutterOpen());
  EXPECT_EQ(d.NotesAtOutput(), 4);
  EXPECT_TRUE(d.TakeNotes());
  EXPECT_FALSE(d.TakeNotes());
  EXPECT_EQ(d.Count().taken, 4);
  // With the notes taken, there is nothing left to present, giving -316.
  EXPECT_EQ(d.Present(), -316) << "nothing left to present";
}

TEST_F(SimDispenser, EmptyJammedAndMissingCassettesPayOnlyWhatTheyCan) {
  std::vector<sim::DispenseLine> lines = {{"CAS2", 5}};
  // CAS2 holds only 2 of the 5 asked for, so it pays 2 and returns -302, and the emptied cassette
  // then reports unit status 4.
  EXPECT_EQ(d.Dispense(lines), -302);
  EXPECT_EQ(lines[0].dispensed, 2);
  EXPECT_EQ(sim::CashDispenser::UnitStatus(d.Cassettes()[1]), 4);
  int moved = 0;
  // Reject moves the two notes in the stacker to the reject bin.
  EXPECT_EQ(d.Reject(&moved), 0);
  EXPECT_EQ(moved, 2);
  d.SetJammed("CAS1", true);
  lines = {{"CAS1", 1}};
  // A jammed cassette gives -306 and keeps all 10 notes.
  EXPECT_EQ(d.Dispense(lines), -306);
  EXPECT_EQ(Count("CAS1"), 10);
  d.SetJammed("CAS1", false);
  d.SetMissing("CAS1", true);
  // A missing cassette also gives -306 and reports unit status 6.
  EXPECT_EQ(d.Dispense(lines), -306);
  EXPECT_EQ(sim::CashDispenser::UnitStatus(d.Cassettes()[0]), 6);
}

TEST_F(SimDispenser, RetractTakesTheOutputAndTheStackerIntoTheRetractBin) {
  std::vector<sim::DispenseLine> lines = {{"CAS1", 3}};
  d.Dispense(lines);
  d.Present();
  int moved = 0;
  // Retract moves the three presented notes into the retract bin.
  EXPECT_EQ(d.Retract(1, &moved), 0);
  EXPECT_EQ(moved, 3);
  // A second retract finds nothing to move, returns -323 and sets moved to 0.
  EXPECT_EQ(d.Retract(0, &moved), -323);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(sim::CashDispenser::UnitStatus(d.Cassettes()[3]), 1) << "a full retract bin (capacity 3)";
}

TEST_F(SimDispenser, RejectedPicksGoToTheRejectBinAndFaultsStopEverything) {
  // With every second pick rejected, three good notes take five picks: CAS1 drops from 10 to 5,
  // and picks 2 and 4 put 2 notes into REJ.
  d.SetRejectEvery(2);
  std::vector<sim::DispenseLine> lines = {{"CAS1", 3}};
  EXPECT_EQ(d.Dispense(lines), 0);
  EXPECT_EQ(lines[0].dispensed, 3);
  EXPECT_EQ(lines[0].rejected, 2) << "picks 2 and 4 go to the reject bin";
  EXPECT_EQ(Count("REJ"), 2);
  EXPECT_EQ(Count("CAS1"), 5);
  // An injected hardware fault code is what Present returns until the fault is cleared with 0.
  d.SetHardwareFault(-14);
  EXPECT_EQ(d.Present(), -14);
  d.SetHardwareFault(0);
  d.SetShutterJam(true);
  EXPECT_EQ(d.Present(), -310);
  d.SetShutterJam(false);
  int moved = 0;
  // The three notes stay in the stacker unpresented after the faults, and Retract still takes
  // them.
  EXPECT_EQ(d.Retract(3, &moved), 0);
}

TEST_F(SimDispenser, ControlLines) {
  std::vector<sim::DispenseLine> lines = {{"CAS1", 2}};
  d.Dispense(lines);
  d.Present();
  EXPECT_EQ(d.Command("take"), "OK");
  EXPECT_EQ(d.Command("take"), "ERR no notes at the output");
  EXPECT_EQ(d.Command("jam CAS2"), "OK");
  EXPECT_TRUE(d.Cassettes()[1].jammed);
  EXPECT_EQ(d.Command("jam NOPE"), "ERR no such cassette");
  EXPECT_EQ(d.Command("load CAS2 30"), "OK");
  EXPECT_EQ(d.Command("fly"), "ERR bad command");
  // Loading sets CAS2 to 30, so loaded is 10 + 30 = 40. After 2 notes are taken, the cassettes
  // hold 8 + 30 = 38.
  EXPECT_EQ(d.Command("count"), "OK loaded=40 cassettes=38 stacker=0 output=0 taken=2 reject=0 retract=0");
}

TEST_F(SimDispenser, ReplenishmentAndTheSimulationFile) {
  EXPECT_TRUE(d.SetCassette("CAS2", 40));
  // Setting CAS2 to 40 makes loaded 10 + 40 = 50.
  EXPECT_EQ(d.Count().loaded, 50);
  const std::string path = atm_test::MakeScratchDir("simcash") + "/cassettes.ini";
  std::ofstream(path) << "[Cassette1]\nId=A1\nHopper=1\nValue=50\nCount=7\n[Cassette2]\nId=REJ\nKind=reject\n";
  // Loading the file replaces the fixture's four units with the file's two, so loaded becomes 7.
  EXPECT_TRUE(d.Load(path));
  ASSERT_EQ(d.Cassettes().size(), 2u);
  EXPECT_EQ(d.Cassettes()[0].value, 50);
  EXPECT_EQ(d.Count().loaded, 7);
  // A file that does not exist makes Load return false.
  EXPECT_FALSE(d.Load(path + ".missing"));
}

}  // namespace

// The control endpoint hands "cash ..." lines to the terminal's dispenser.
TEST(SimDispenserControl, CashLinesReachTheTerminalsDispenser) {
  sim::CashDispenser& d = sim::CashDispenser::Instance();
  // This is the shared instance, so it is reset before and after the test to leave defaults for
  // other tests.
  d.Reset();
  EXPECT_EQ(sim::ControlEndpoint::Execute("cash jam CAS3"), "OK");
  // CAS3 is the third cassette, at index 2, of the default configuration after Reset.
  EXPECT_TRUE(d.Cassettes()[2].jammed);
  EXPECT_EQ(sim::ControlEndpoint::Execute("cash fault -14"), "OK");
  EXPECT_EQ(d.HardwareFault(), -14);
  EXPECT_EQ(sim::ControlEndpoint::Execute("cash take"), "ERR no notes at the output");
  EXPECT_EQ(sim::ControlEndpoint::Execute("cash count").rfind("OK loaded=", 0), 0u);
  d.Reset();
}

// "coin ..." lines reach the coin dispenser's hoppers, not the note cassettes;
// a reset brings back the four default hoppers.
TEST(SimDispenserControl, CoinLinesReachTheCoinHoppers) {
  // Coins() is a separate instance from Instance(), so coin faults stay off the note dispenser.
  sim::CashDispenser& coins = sim::CashDispenser::Coins();
  coins.Reset();
  const std::vector<sim::Cassette> hoppers = coins.Cassettes();
  ASSERT_EQ(hoppers.size(), 4u);
  for (size_t i = 0; i < hoppers.size(); ++i) {
    EXPECT_EQ(hoppers[i].kind, sim::CassetteKind::Coin);
    EXPECT_EQ(hoppers[i].id, "C" + std::to_string(i + 1));
    // For example, id "C1" goes with hopper '1'.
    EXPECT_EQ(hoppers[i].id[1], hoppers[i].hopper) << "the hopper digit at the id's second place";
  }
  EXPECT_EQ(sim::ControlEndpoint::Execute("coin jam C2"), "OK");
  EXPECT_EQ(sim::ControlEndpoint::Execute("coin remove C3"), "OK");
  EXPECT_EQ(sim::ControlEndpoint::Execute("coin load C4 0"), "OK");
  EXPECT_EQ(sim::ControlEndpoint::Execute("coin fault -14"), "OK");
  const std::vector<sim::Cassette> changed = coins.Cassettes();
  // Unit statuses after the commands: the jammed hopper gives 5, the removed one 6 and the one
  // loaded with 0 coins 4.
  EXPECT_EQ(sim::CashDispenser::UnitStatus(changed[1]), 5);
  EXPECT_EQ(sim::CashDispenser::UnitStatus(changed[2]), 6);
  EXPECT_EQ(sim::CashDispenser::UnitStatus(changed[3]), 4);
  EXPECT_EQ(coins.HardwareFault(), -14);
  EXPECT_EQ(sim::CashDispenser::Instance().HardwareFault(), 0) << "the note dispenser is untouched";
  for (const sim::Cassette& c : sim::CashDispenser::Instance().Cassettes()) EXPECT_FALSE(c.jammed || c.missing);
  coins.Reset();
  EXPECT_EQ(coins.HardwareFault(), 0);
  // Reset clears the fault and gives the fourth hopper back its 500 coins.
  EXPECT_EQ(coins.Cassettes()[3].count, 500);
}
