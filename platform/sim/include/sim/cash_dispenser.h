// The note dispenser of the simulated terminal: its cassettes and their
// notes, the stacker, the output position behind the shutter, the reject and
// retract bins, and faults on request. Every note loaded is somewhere:
// cassettes + stacker + output position + taken + reject bin + retract bin
// equals the notes loaded (Balance). Device stand-ins read and change this
// state; tests and the control endpoint drive the customer's side.
// Thread-safe.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

enum class CassetteKind { Bill, Recycling, Reject, Retract, Coin };

struct Cassette {
  std::string id;        // "CAS1"
  char hopper = '1';     // position digit
  CassetteKind kind = CassetteKind::Bill;
  std::string currency = "CNY";
  int value = 100;
  int loaded = 0;        // notes loaded at the last replenishment
  int count = 0;         // notes in the cassette (bins: notes taken in)
  int dispensed = 0;     // notes picked from it since the replenishment
  int rejected = 0;      // of those, notes that went to the reject bin
  int retracted = 0;
  int capacity = 2000;
  int lowThreshold = 10;
  bool jammed = false;   // picks nothing; feed failure
  bool missing = false;  // taken out of the dispenser
  int serialSeq = 0;     // serial number of the last note picked
};

// Where the notes of the last dispense are.
enum class NotesPlace { None, Stacker, Output, Taken };

struct DispenseLine {
  std::string id;
  int requested = 0;
  int dispensed = 0;  // picked into the stacker
  int rejected = 0;   // picked and diverted to the reject bin
};

struct Balance {
  int loaded = 0;        // every note ever loaded into the note cassettes
  int inCassettes = 0;
  int inStacker = 0;
  int atOutput = 0;
  int taken = 0;
  int inRejectBin = 0;
  int inRetractBin = 0;
  bool Holds() const { return loaded == inCassettes + inStacker + atOutput + taken + inRejectBin + inRetractBin; }
};

class CashDispenser {
 public:
  // coins: the coin dispenser's hoppers instead of the note cassettes.
  explicit CashDispenser(bool coins = false);

  // Set-up: the note cassettes and the two bins. The default is four
  // cassettes CAS1..CAS4 of 2000 notes of 100, 50, 20, 10, a reject bin REJ and
  // a retract bin RET. Load reads "<runtime>/sim/cassettes.ini" when present.
  // The coin dispenser's default is four coin hoppers C1..C4 (the hopper digit
  // at the id's second place) of 500 coins of 1, 5, 10, 50, read from
  // "<runtime>/sim/hoppers.ini" when present.
  void Configure(const std::vector<Cassette>& cassettes);
  void Reset();
  bool Load(const std::string& path);

  // The customer's side: takes the notes at the output position.
  bool TakeNotes();
  // Faults on request: the cassette picks nothing; the shutter jams; the
  // whole dispenser reports a hardware error (logical code) until cleared.
  bool SetJammed(const std::string& id, bool jammed);
  bool SetMissing(const std::string& id, bool missing);
  void SetShutterJam(bool jam);
  void SetHardwareFault(int logicalCode);
  // Every n-th note picked from a cassette is rejected (0 never).
  void SetRejectEvery(int n);

  // One line of the control endpoint's protocol for the dispenser:
  // "take", "jam <id>", "unjam <id>", "remove <id>", "insert <id>",
  // "load <id> <count>", "fault <code>", "shutterjam 0|1", "rejectevery <n>",
  // "count". Answers "OK", "OK <balance>" for count, or "ERR <reason>".
  std::string Command(const std::string& line);

  // The device's side. Dispense picks each line's notes into the stacker:
  // a cassette that is empty, missing or jammed gives what it holds (at most)
  // and the result is -302 (empty) or -306 (feed failure); 0 when every line
  // was picked. Notes already in the stacker or at the output: -300.
  int Dispense(std::vector<DispenseLine>& lines);
  // Stacker to output position (shutter opens). -316 nothing in the stacker,
  // -310 shutter jammed.
  int Present();
  // The output position (area 1), the stacker (area 3) or both (0) into the
  // retract bin; count gets the notes moved. -323 nothing to retract.
  int Retract(int area, int* count);
  // The stacker into the reject bin. -316 nothing in the stacker.
  int Reject(int* count);
  int OpenShutter();
  int CloseShutter();
  // Sets count and loaded of a cassette (replenishment; bins are emptied).
  bool SetCassette(const std::string& id, int count);

  // Serial numbers read from the notes: those picked by the last dispense
  // (in the stacker or beyond) and those moved by the last retract.
  std::vector<std::string> LastDispenseSerials() const;
  std::vector<std::string> LastRetractSerials() const;

  // The prepare-dispense command: it ends at once unless held, then it
  // ends when released. Started and finished counts for tests.
  int PrepareDispense();
  void HoldPrepare(bool hold);
  int PreparesStarted() const;
  int PreparesFinished() const;

  // The cassettes' extended user data (one text per cassette position,
  // empty until written) and the value the cassettes were stamped with.
  std::vector<std::string> UserData() const;
  void SetUserData(const std::vector<std::string>& data);

  std::vector<Cassette> Cassettes() const;
  NotesPlace Place() const;
  int NotesAtOutput() const;
  int NotesInStacker() const;
  bool ShutterOpen() const;
  bool ShutterJammed() const;
  int HardwareFault() const;
  Balance Count() const;
  // Cassette status number: 0 OK, 3 LOW, 4 EMPTY, 5 INOP, 6 MISSING; bins 1 FULL.
  static int UnitStatus(const Cassette& c);

  static CashDispenser& Instance();
  // The coin dispenser's hoppers (the same commands and faults).
  static CashDispenser& Coins();

 private:
  Cassette* Find(const std::string& id);
  Balance CountLocked() const;
  const bool coins_;
  mutable std::mutex m_;
  std::condition_variable prepareCv_;
  bool prepareHeld_ = false;
  int preparesStarted_ = 0;
  int preparesFinished_ = 0;
  std::vector<std::string> stackerSerials_;
  std::vector<std::string> outputSerials_;
  std::vector<std::string> lastDispenseSerials_;
  std::vector<std::string> lastRetractSerials_;
  std::vector<std::string> userData_;
  std::vector<Cassette> units_;
  int stacker_ = 0;
  int output_ = 0;
  int taken_ = 0;
  int loadedTotal_ = 0;
  bool shutterOpen_ = false;
  bool shutterJam_ = false;
  int hardwareFault_ = 0;
  int rejectEvery_ = 0;
};

}  // namespace sim
