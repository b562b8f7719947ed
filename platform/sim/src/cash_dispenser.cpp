/*
 * Simulates the note dispenser and, as a second instance, the coin hoppers: each keeps units
 * loaded from an ini file in the runtime folder or from built-in defaults. Notes travel from the
 * units into the stacker (Dispense), through the shutter to the output (Present), then to the
 * customer (TakeNotes), the retract bin (Retract) or the reject bin (Reject). Every note picked
 * gets a serial so tests can follow single notes. Tests inject a hardware fault code, a shutter
 * jam, jammed or missing units and periodic rejects, and read a balance of where the notes are.
 * One mutex guards all state; Find and CountLocked expect it held.
 */
#include "sim/cash_dispenser.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

// Units that hold items to dispense (coin hoppers count as such).
bool IsNoteUnit(const Cassette& c) {
  return c.kind == CassetteKind::Bill || c.kind == CassetteKind::Recycling || c.kind == CassetteKind::Coin;
}

// Four units <prefix>1 .. <prefix>4 at hoppers '1' .. '4'.
std::vector<Cassette> FourUnits(const char* prefix, CassetteKind kind, const int (&values)[4], int count) {
  std::vector<Cassette> units;
  for (int i = 0; i < 4; ++i) {
    Cassette c;
    // For example prefix "CAS" gives ids CAS1 to CAS4 at hoppers '1' to '4', each holding count
    // items of values[i].
    c.id = prefix + std::to_string(i + 1);
    c.hopper = static_cast<char>('1' + i);
    c.kind = kind;
    c.value = values[i];
    c.loaded = c.count = count;
    units.push_back(c);
  }
  return units;
}

std::vector<Cassette> DefaultUnits() {
  std::vector<Cassette> units = FourUnits("CAS", CassetteKind::Bill, {100, 50, 20, 10}, 2000);
  Cassette reject;
  reject.id = "REJ";
  reject.hopper = '0';
  reject.kind = CassetteKind::Reject;
  reject.capacity = 150;
  units.push_back(reject);
  // The retract bin is a copy of the reject bin, so it also sits at hopper '0'.
  Cassette retract = reject;
  retract.id = "RET";
  retract.kind = CassetteKind::Retract;
  retract.capacity = 200;
  units.push_back(retract);
  return units;
}

std::vector<Cassette> DefaultHoppers() { return FourUnits("C", CassetteKind::Coin, {1, 5, 10, 50}, 500); }

CashDispenser* Loaded(bool coins, const char* file) {
  auto* d = new CashDispenser(coins);
  // An unset or empty ATM_RUNTIME_DIR falls back to the relative folder "run"; when the file is
  // missing or has no sections, the constructor's defaults stay.
  const char* dir = getenv("ATM_RUNTIME_DIR");
  d->Load(std::string(dir && *dir ? dir : "run") + "/sim/" + file);
  return d;
}

}  // namespace

CashDispenser::CashDispenser(bool coins) : coins_(coins) { Configure(coins ? DefaultHoppers() : DefaultUnits()); }

CashDispenser& CashDispenser::Instance() {
  // Made on first use and never deleted; the note and coin instances read separate files.
  static CashDispenser* dispenser = Loaded(false, "cassettes.ini");
  return *dispenser;
}

CashDispenser& CashDispenser::Coins() {
  static CashDispenser* hoppers = Loaded(true, "hoppers.ini");
  return *hoppers;
}

void CashDispenser::Configure(const std::vector<Cassette>& cassettes) {
  std::lock_guard<std::mutex> lock(m_);
  units_ = cassettes;
  stacker_ = output_ = taken_ = 0;
  stackerSerials_.clear();
  outputSerials_.clear();
  lastDispenseSerials_.clear();
  lastRetractSerials_.clear();
  userData_.clear();
  shutterOpen_ = shutterJam_ = false;
  hardwareFault_ = rejectEvery_ = 0;
  loadedTotal_ = 0;
  // Each dispensing unit starts with loaded equal to its count, while bins start empty whatever
  // count the file gave them.
  for (Cassette& c : units_) {
    if (IsNoteUnit(c)) {
      c.loaded = c.count;
      loadedTotal_ += c.count;
    } else {
      c.count = 0;
    }
    c.dispensed = c.rejected = c.retracted = 0;
  }
}

void CashDispenser::Reset() {
  // Returns to the built-in units, not the file's, and releases any PrepareDispense caller held by
  // HoldPrepare.
  Configure(coins_ ? DefaultHoppers() : DefaultUnits());
  HoldPrepare(false);
}

// Sections [CassetteN] with Id, Hopper, Kind (bill, recycling, reject,
// retract, coin), Currency, Value, Count, Capacity, Low.
bool CashDispenser::Load(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::vector<Cassette> units;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Lines starting with ';' are comments; every '[' line opens a new unit whatever its name, and
    // keys before the first section are ignored.
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      units.emplace_back();
      continue;
    }
    const auto eq = line.find('=');
    if (units.empty() || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    // Keys match in any letter case but values are taken as written, so Kind must be lower case
    // and any unknown kind becomes a bill unit.
    for (char& ch : key) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    const std::string value = line.substr(eq + 1);
    Cassette& c = units.back();
    // Ids keep at most five characters and currencies three.
    if (key == "id") c.id = value.substr(0, 5);
    else if (key == "hopper" && !value.empty()) c.hopper = value[0];
    else if (key == "kind") {
      c.kind = value == "reject" ? CassetteKind::Reject
               : value == "retract" ? CassetteKind::Retract
               : value == "recycling" ? CassetteKind::Recycling
               : value == "coin"      ? CassetteKind::Coin
                                      : CassetteKind::Bill;
    } else if (key == "currency") c.currency = value.substr(0, 3);
    else if (key == "value") c.value = atoi(value.c_str());
    else if (key == "count") c.count = atoi(value.c_str());
    else if (key == "capacity") c.capacity = atoi(value.c_str());
    else if (key == "low") c.lowThreshold = atoi(value.c_str());
  }
  // A file without sections leaves the current units untouched.
  if (units.empty()) return false;
  Configure(units);
  return true;
}

// Callers hold m_; when ids repeat, the first unit with that id wins.
Cassette* CashDispenser::Find(const std::string& id) {
  for (Cassette& c : units_) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

bool CashDispenser::TakeNotes() {
  std::lock_guard<std::mutex> lock(m_);
  // Only presented notes can be taken; the shutter stays as it is.
  if (output_ == 0) return false;
  taken_ += output_;
  output_ = 0;
  outputSerials_.clear();
  return true;
}

bool CashDispenser::SetJammed(const std::string& id, bool jammed) {
  std::lock_guard<std::mutex> lock(m_);
  Cassette* c = Find(id);
  if (!c) return false;
  c->jammed = jammed;
  return true;
}

bool CashDispenser::SetMissing(const std::string& id, bool missing) {
  std::lock_guard<std::mutex> lock(m_);
  Cassette* c = Find(id);
  if (!c) return false;
  c->missing = missing;
  return true;
}

void CashDispenser::SetShutterJam(bool jam) {
  std::lock_guard<std::mutex> lock(m_);
  shutterJam_ = jam;
}

void CashDispenser::SetHardwareFault(int logicalCode) {
  std::lock_guard<std::mutex> lock(m_);
  hardwareFault_ = logicalCode;
}

void CashDispenser::SetRejectEvery(int n) {
  std::lock_guard<std::mutex> lock(m_);
  rejectEvery_ = n < 0 ? 0 : n;
}

int CashDispenser::Dispense(std::vector<DispenseLine>& lines) {
  std::lock_guard<std::mutex> lock(m_);
  for (DispenseLine& l : lines) l.dispensed = l.rejected = 0;
  if (hardwareFault_) return hardwareFault_;
  // -300: earlier notes still wait in the stacker or at the output, so nothing is picked.
  if (stacker_ > 0 || output_ > 0) return -300;
  lastDispenseSerials_.clear();
  int rc = 0;
  Cassette* reject = nullptr;
  for (Cassette& c : units_) {
    // Notes rejected while picking go to the last reject unit in the list; with none they are
    // counted only on the line and the unit.
    if (c.kind == CassetteKind::Reject) reject = &c;
  }
  for (DispenseLine& l : lines) {
    if (l.requested <= 0) continue;
    Cassette* c = Find(l.id);
    if (!c || !IsNoteUnit(*c) || c->missing || c->jammed) {
      // The first error code is kept, and later lines still dispense.
      rc = rc ? rc : -306;
      continue;
    }
    int picked = 0;
    // Picking stops at the requested number or an empty unit; with rejectEvery 3 and 4 requested,
    // the third pick is rejected and five notes leave the unit: 4 dispensed, 1 rejected.
    while (l.dispensed < l.requested && c->count > 0) {
      --c->count;
      ++c->dispensed;
      ++picked;
      char serial[24];
      // The serial is the unit id and a six-digit sequence, e.g. CAS1000001 for the first note of
      // CAS1; the sequence wraps at a million, and a rejected note's serial is not recorded.
      std::snprintf(serial, sizeof serial, "%s%06d", c->id.c_str(), ++c->serialSeq % 1000000);
      // With rejectEvery 1 every pick is rejected, so the loop empties the unit and the line ends
      // short.
      if (rejectEvery_ && picked % rejectEvery_ == 0) {
        ++l.rejected;
        ++c->rejected;
        if (reject) ++reject->count;
        continue;
      }
      ++l.dispensed;
      ++stacker_;
      stackerSerials_.push_back(serial);
      lastDispenseSerials_.push_back(serial);
    }
    // -302: the unit ran empty before the line was filled.
    if (l.dispensed < l.requested) rc = rc ? rc : -302;
  }
  return rc;
}

int CashDispenser::Present() {
  std::lock_guard<std::mutex> lock(m_);
  if (hardwareFault_) return hardwareFault_;
  if (stacker_ == 0) return -316;
  // Checks run in order: hardware fault, empty stacker (-316), jammed shutter (-310); presenting
  // adds to notes already at the output.
  if (shutterJam_) return -310;
  shutterOpen_ = true;
  output_ += stacker_;
  stacker_ = 0;
  outputSerials_.insert(outputSerials_.end(), stackerSerials_.begin(), stackerSerials_.end());
  stackerSerials_.clear();
  return 0;
}

int CashDispenser::Retract(int area, int* count) {
  std::lock_guard<std::mutex> lock(m_);
  if (count) *count = 0;
  if (hardwareFault_) return hardwareFault_;
  int moved = 0;
  std::vector<std::string> serials;
  // Area 0 takes both output and stacker, 1 only the output, 3 only the stacker; any other area
  // moves nothing and answers -323, keeping the last retract serials.
  if (area == 0 || area == 1) {
    moved += output_;
    output_ = 0;
    serials.insert(serials.end(), outputSerials_.begin(), outputSerials_.end());
    outputSerials_.clear();
  }
  if (area == 0 || area == 3) {
    moved += stacker_;
    stacker_ = 0;
    serials.insert(serials.end(), stackerSerials_.begin(), stackerSerials_.end());
    stackerSerials_.clear();
  }
  if (moved == 0) return -323;
  lastRetractSerials_ = serials;
  // Every retract unit is credited with the moved notes.
  for (Cassette& c : units_) {
    if (c.kind == CassetteKind::Retract) {
      c.count += moved;
      c.retracted += moved;
    }
  }
  // A jammed shutter stays open after retracting.
  if (!shutterJam_) shutterOpen_ = false;
  if (count) *count = moved;
  return 0;
}

int CashDispenser::Reject(int* count) {
  std::lock_guard<std::mutex> lock(m_);
  if (count) *count = 0;
  if (hardwareFault_) return hardwareFault_;
  // Only stacker notes can be rejected; their serials are dropped and each reject unit gets the
  // count.
  if (stacker_ == 0) return -316;
  for (Cassette& c : units_) {
    if (c.kind == CassetteKind::Reject) c.count += stacker_;
  }
  if (count) *count = stacker_;
  stacker_ = 0;
  stackerSerials_.clear();
  return 0;
}

int CashDispenser::OpenShutter() {
  std::lock_guard<std::mutex> lock(m_);
  if (hardwareFault_) return hardwareFault_;
  if (shutterJam_) return -310;
  shutterOpen_ = true;
  return 0;
}

int CashDispenser::CloseShutter() {
  std::lock_guard<std::mutex> lock(m_);
  if (hardwareFault_) return hardwareFault_;
  if (shutterJam_) return -310;
  shutterOpen_ = false;
  return 0;
}

bool CashDispenser::SetCassette(const std::string& id, int count) {
  std::lock_guard<std::mutex> lock(m_);
  Cassette* c = Find(id);
  if (!c || count < 0) return false;
  // For a bin the count argument is ignored: loading it means emptying it.
  if (!IsNoteUnit(*c)) {
    // Emptying a bin takes its notes out of the terminal.
    if (c->kind == CassetteKind::Reject || c->kind == CassetteKind::Retract) loadedTotal_ -= c->count;
    c->count = 0;
    c->retracted = 0;
    return true;
  }
  // For example loading 1500 into a unit holding 2000 lowers the loaded total by 500, as notes
  // taken out of the terminal.
  loadedTotal_ += count - c->count;
  c->count = c->loaded = count;
  c->dispensed = c->rejected = c->retracted = 0;
  return true;
}

std::vector<std::string> CashDispenser::LastDispenseSerials() const {
  std::lock_guard<std::mutex> lock(m_);
  return lastDispenseSerials_;
}

std::vector<std::string> CashDispenser::LastRetractSerials() const {
  std::lock_guard<std::mutex> lock(m_);
  return lastRetractSerials_;
}

int CashDispenser::PrepareDispense() {
  std::unique_lock<std::mutex> lock(m_);
  ++preparesStarted_;
  // A caller counts as started at once and as finished only once no hold is set, so started minus
  // finished shows how many prepares are waiting.
  prepareCv_.wait(lock, [this] { return !prepareHeld_; });
  ++preparesFinished_;
  return hardwareFault_;
}

void CashDispenser::HoldPrepare(bool hold) {
  {
    std::lock_guard<std::mutex> lock(m_);
    prepareHeld_ = hold;
  }
  prepareCv_.notify_all();
}

int CashDispenser::PreparesStarted() const {
  std::lock_guard<std::mutex> lock(m_);
  return preparesStarted_;
}

int CashDispenser::PreparesFinished() const {
  std::lock_guard<std::mutex> lock(m_);
  return preparesFinished_;
}

std::vector<std::string> CashDispenser::UserData() const {
  std::lock_guard<std::mutex> lock(m_);
  return userData_;
}

void CashDispenser::SetUserData(const std::vector<std::string>& data) {
  std::lock_guard<std::mutex> lock(m_);
  userData_ = data;
}

std::vector<Cassette> CashDispenser::Cassettes() const {
  std::lock_guard<std::mutex> lock(m_);
  return units_;
}

NotesPlace CashDispenser::Place() const {
  std::lock_guard<std::mutex> lock(m_);
  // The first non-empty stage in the order stacker, output, taken decides; Taken stays once any
  // note was taken, until Configure.
  return stacker_ ? NotesPlace::Stacker : output_ ? NotesPlace::Output : taken_ ? NotesPlace::Taken : NotesPlace::None;
}

int CashDispenser::NotesAtOutput() const {
  std::lock_guard<std::mutex> lock(m_);
  return output_;
}

int CashDispenser::NotesInStacker() const {
  std::lock_guard<std::mutex> lock(m_);
  return stacker_;
}

bool CashDispenser::ShutterOpen() const {
  std::lock_guard<std::mutex> lock(m_);
  return shutterOpen_;
}

bool CashDispenser::ShutterJammed() const {
  std::lock_guard<std::mutex> lock(m_);
  return shutterJam_;
}

int CashDispenser::HardwareFault() const {
  std::lock_guard<std::mutex> lock(m_);
  return hardwareFault_;
}

Balance CashDispenser::CountLocked() const {
  Balance b;
  b.loaded = loadedTotal_;
  b.inStacker = stacker_;
  b.atOutput = output_;
  b.taken = taken_;
  for (const Cassette& c : units_) {
    // Any unit that is neither a dispensing unit nor a reject unit counts toward the retract bin.
    if (IsNoteUnit(c)) b.inCassettes += c.count;
    else if (c.kind == CassetteKind::Reject) b.inRejectBin += c.count;
    else b.inRetractBin += c.count;
  }
  return b;
}

Balance CashDispenser::Count() const {
  std::lock_guard<std::mutex> lock(m_);
  return CountLocked();
}

// Text commands for tests: take, count, fault N, shutterjam N, rejectevery N, and jam, unjam,
// remove, insert or load N followed by a unit id.
std::string CashDispenser::Command(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  std::string id;
  in >> verb;
  if (verb == "take") return TakeNotes() ? "OK" : "ERR no notes at the output";
  if (verb == "count") {
    const Balance b = Count();
    std::ostringstream out;
    out << "OK loaded=" << b.loaded << " cassettes=" << b.inCassettes << " stacker=" << b.inStacker
        << " output=" << b.atOutput << " taken=" << b.taken << " reject=" << b.inRejectBin
        << " retract=" << b.inRetractBin;
    return out.str();
  }
  int number = 0;
  // When the number after fault, shutterjam or rejectevery does not parse, the stream fails, the
  // id read below fails too, and the answer is ERR bad command.
  if (verb == "fault" && in >> number) {
    SetHardwareFault(number);
    return "OK";
  }
  if (verb == "shutterjam" && in >> number) {
    SetShutterJam(number != 0);
    return "OK";
  }
  if (verb == "rejectevery" && in >> number) {
    SetRejectEvery(number);
    return "OK";
  }
  if (!(in >> id)) return "ERR bad command";
  bool done = false;
  if (verb == "jam") done = SetJammed(id, true);
  else if (verb == "unjam") done = SetJammed(id, false);
  else if (verb == "remove") done = SetMissing(id, true);
  else if (verb == "insert") done = SetMissing(id, false);
  else if (verb == "load" && in >> number) done = SetCassette(id, number);
  else return "ERR bad command";
  return done ? "OK" : "ERR no such cassette";
}

int CashDispenser::UnitStatus(const Cassette& c) {
  // Missing comes first (6); a bin is only full (1) at capacity or fine (0), never jammed or low;
  // a dispensing unit is jammed 5, empty 4, or low 3 at or below its threshold, e.g. count 20 with
  // Low 20 gives 3.
  if (c.missing) return 6;
  if (c.kind == CassetteKind::Reject || c.kind == CassetteKind::Retract) return c.count >= c.capacity ? 1 : 0;
  if (c.jammed) return 5;
  if (c.count <= 0) return 4;
  if (c.count <= c.lowThreshold) return 3;
  return 0;
}

}  // namespace sim
