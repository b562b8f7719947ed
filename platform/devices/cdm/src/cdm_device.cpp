/*
 * Implements both dispensers over the simulated terminal. ICDM methods reach their units through
 * Units(), the note cassettes for the family IKIB_CDM and the coin hoppers otherwise, while
 * IKIB_CDM's own methods use the note cassettes directly. Most calls check the simulated device
 * fault with iResult and pass their own result through iFail, where a hardware fault of the units
 * overrides it. The first SetProcFun registers the "cdm" control command, which raises the
 * device-status event on the registered note dispenser.
 */
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <cstdio>
#include <string>

#include "KIB_CDM_Ex.h"
#include "sim/cash_dispenser.h"
#include "sim/control.h"

namespace {

sim::CashDispenser& Hardware() { return sim::CashDispenser::Instance(); }

void CopyText(char* out, size_t size, const std::string& text) { snprintf(out, size, "%s", text.c_str()); }

// A fixed text field that may fill its whole width.
template <size_t N>
std::string Field(const char (&text)[N]) {
  // Bounded by N, so a field filled to its width without a terminator gives all N characters, e.g.
  // a full 8-character transaction serial.
  return std::string(text, strnlen(text, N));
}

// The unit record of a simulated cassette.
tCashBox ToRecord(const sim::Cassette& c) {
  tCashBox r{};
  CopyText(r.acCurrency, sizeof r.acCurrency, c.currency);
  r.iValue = c.value;
  r.iCount = c.count;
  r.iLoaded = c.loaded;
  r.iDispensed = c.dispensed;
  r.iRejected = c.rejected;
  r.iRetracted = c.retracted;
  r.cNumber = c.hopper;
  // Unit status follows the ucCuStatus codes; e.g. 4 (EMPTY) becomes status character '2', and
  // codes without their own character, such as 2 (HIGH), give '0'.
  const int status = sim::CashDispenser::UnitStatus(c);
  r.ucCuStatus = static_cast<uint8_t>(status);
  // Status character: '0' good, '1' low, '2' empty, '3' error, '4' missing, '7' full.
  r.cStatus = status == 6 ? '4' : status == 5 ? '3' : status == 4 ? '2' : status == 3 ? '1' : status == 1 ? '7' : '0';
  CopyText(r.szId, sizeof r.szId, c.id);
  switch (c.kind) {
    case sim::CassetteKind::Bill: r.ucType = 240; break;
    case sim::CassetteKind::Recycling: r.ucType = 0; break;
    case sim::CassetteKind::Reject: r.ucType = 6; break;
    case sim::CassetteKind::Retract: r.ucType = 2; break;
    // Coin hoppers are reported with type 5.
    case sim::CassetteKind::Coin: r.ucType = 5; break;
  }
  r.iCapacity = c.capacity;
  return r;
}

// Reject and retract bins: skipped by iGetCassette and GetCassetteUserInfo, and the only units
// iGetRejectBox lists.
bool IsBin(const sim::Cassette& c) {
  return c.kind == sim::CassetteKind::Reject || c.kind == sim::CassetteKind::Retract;
}

// Description text iFail uses when none is given; codes not listed, such as -307 and -312, read as
// HARDWARE ERROR.
const char* Describe(int code) {
  switch (code) {
    case 0: return "OK";
    case -300: return "NOTES LEFT IN TRANSPORT";
    case -302: return "CASH UNIT EMPTY";
    case -306: return "FEED FAILURE";
    case -310: return "SHUTTER NOT OPEN";
    case -316: return "NO ITEMS";
    case -323: return "NOTHING TO RETRACT";
    default: return "HARDWARE ERROR";
  }
}

// The dispenser whose event procedure the control command reaches.
std::mutex g_eventLock;
// Guarded by g_eventLock; set and cleared by SetProcFun and cleared by the destructor, so the
// control command cannot reach a destroyed dispenser.
IKIB_CDM* g_pEventTarget = nullptr;

// "fault <logical code>": a hardware fault from now on, announced by the
// device-status event (state 4); "clear": online again (state 0).
std::string CdmCommand(const std::string& args) {
  const std::string word = args.substr(0, args.find(' '));
  int code = 0;
  if (word == "fault") {
    // The code starts after "fault ", e.g. "fault 12" gives 12; a missing or non-numeric code, or
    // 0, gives 0 and is refused.
    code = args.size() > 6 ? std::atoi(args.c_str() + 6) : 0;
    if (code == 0) return "ERR USAGE";
  } else if (word != "clear") {
    return "ERR UNKNOWN CDM COMMAND";
  }
  // The fault is stored before the target is checked, so it applies even when ERR NO DISPENSER is
  // returned; "clear" stores 0.
  Hardware().SetHardwareFault(code);
  std::lock_guard<std::mutex> lock(g_eventLock);
  if (!g_pEventTarget) return "ERR NO DISPENSER";
  // Event 344 carries the state character '4' or '0' and a terminator in a 4-byte buffer; the
  // procedure runs while the lock is held.
  char state[4] = {code ? '4' : '0', 0};
  g_pEventTarget->RaiseEvent(344, state, sizeof state);
  return "OK";
}

}  // namespace

IKIB_CDM::~IKIB_CDM() {
  std::lock_guard<std::mutex> lock(g_eventLock);
  if (g_pEventTarget == this) g_pEventTarget = nullptr;
}

int IKIB_CDM::SetProcFun(DevEventProc proc) {
  {
    std::lock_guard<std::mutex> lock(g_eventLock);
    // A procedure makes this dispenser the target; a null one clears the target only when it is
    // this dispenser, leaving another's registration in place.
    g_pEventTarget = proc ? this : (g_pEventTarget == this ? nullptr : g_pEventTarget);
  }
  // Registered once per process, on the first SetProcFun of any note dispenser.
  static std::once_flag once;
  std::call_once(once, [] { sim::ControlEndpoint::Register("cdm", CdmCommand); });
  return ICDM::SetProcFun(proc);
}

// Chosen by family name: only the note dispenser's family maps to the cassettes, so a plain ICDM
// works on the coin hoppers.
sim::CashDispenser& ICDM::Units() const {
  return Family() == "IKIB_CDM" ? sim::CashDispenser::Instance() : sim::CashDispenser::Coins();
}

// The simulated device fault wins and leaves ret as iResult filled it; otherwise a hardware fault
// of the units replaces code, so a call passing 0 still fails under it. E.g. -302 with type 12000
// gives ret[0] -302/-302/12000 "CASH UNIT EMPTY", with the text also in ret[1].
int ICDM::iFail(const char* operation, tDevReturn* ret, int code, int type, const char* text) {
  const int simFault = iResult(operation, ret);
  if (simFault) return simFault;
  const int hw = Units().HardwareFault();
  if (hw) code = hw;
  if (ret) {
    ret[0].iLogicCode = code;
    ret[0].iPhyCode = code ? code : 0;
    ret[0].iType = code ? type : 0;
    snprintf(ret[0].acDescription, sizeof ret[0].acDescription, "%s", text ? text : Describe(code));
    if (code) snprintf(ret[1].acDevReturn, sizeof ret[1].acDevReturn, "%s", text ? text : Describe(code));
  }
  return code;
}

int ICDM::GetCashUnitInfo(tCashBox* units, int max, tDevReturn* ret, int) {
  // Any failure is reported as -1, not as its code; bins are included, and a null table or a max
  // of 0 gives 0.
  if (iFail("GetCashUnitInfo", ret, 0, 0, nullptr) != 0) return -1;
  int n = 0;
  for (const sim::Cassette& c : Units().Cassettes()) {
    if (n >= max || !units) break;
    units[n++] = ToRecord(c);
  }
  return n;
}

int ICDM::GetStatus(tDevReturn* ret, _CDM_STATUS_EX* status, int, int) {
  const int rc = iFail("GetStatus", ret, 0, 0, nullptr);
  if (status) {
    memset(status, 0, sizeof *status);
    const sim::DeviceState state = sim::Devices::Instance().State(Family());
    // A hardware fault or any failure shows as 4 (hardware error); a jammed shutter reads 2 even
    // if it is also open.
    status->fwDevice = static_cast<uint16_t>(Units().HardwareFault() || rc ? 4 : state.deviceState);
    status->fwShutter = Units().ShutterJammed() ? 2 : Units().ShutterOpen() ? 1 : 0;
    status->iNotesInStacker = Units().NotesInStacker();
    status->iNotesAtMouth = Units().NotesAtOutput();
    status->fwPositionStatus = status->iNotesAtMouth > 0 ? 1 : 0;
  }
  return rc;
}

int ICDM::Retract(tDevReturn* ret, const _CDM_RETRACT* record, int* count, int, _CDM_STATUS_EX*) {
  int moved = 0;
  // Areas 2 and 3 are both passed on as 3; a null record or any other area becomes 0.
  const int area = record && record->usRetractArea == 3 ? 3 : record && record->usRetractArea == 2 ? 3 : 0;
  // Checked without ret so the record is filled once, by iFail, which sees the same fault again
  // and returns it; count is still written, 0 on a fault.
  const int fault = iResult("Retract", nullptr);
  const int rc = fault ? fault : Units().Retract(area, &moved);
  if (count) *count = moved;
  return iFail("Retract result", ret, rc, rc ? 12000 : 0, nullptr);
}

int ICDM::Reject(tDevReturn* ret, int* count, int, _CDM_STATUS_EX*) {
  int moved = 0;
  const int fault = iResult("Reject", nullptr);
  const int rc = fault ? fault : Units().Reject(&moved);
  if (count) *count = moved;
  return iFail("Reject result", ret, rc, rc ? 12000 : 0, nullptr);
}

int ICDM::SetCashUnitInfo(tDevReturn* ret, const tCashBox* unit, int, int, int, _CDM_STATUS_EX*) {
  if (!unit) return iFail("SetCashUnitInfo", ret, -319, 1, nullptr);
  // The id may fill all 6 bytes without a terminator; only iCount is applied, and an unknown id
  // gives -319 with type 1.
  const std::string id(unit->szId, strnlen(unit->szId, sizeof unit->szId));
  const bool ok = Units().SetCassette(id, unit->iCount);
  return iFail("SetCashUnitInfo", ret, ok ? 0 : -319, ok ? 0 : 1, nullptr);
}

int ICDM::Dispense(tDevReturn* ret, tDispense* request, int) {
  const int simFault = iResult("Dispense", ret);
  if (simFault) return simFault;
  if (!request) return iFail("Dispense result", ret, -319, 1, nullptr);
  sim::CashDispenser& hoppers = Units();
  // Unit statuses before the payment, compared by position with those after it to find hoppers
  // whose status changed.
  std::vector<int> before;
  for (const sim::Cassette& c : hoppers.Cassettes()) before.push_back(sim::CashDispenser::UnitStatus(c));
  std::vector<sim::DispenseLine> lines;
  // Only entries with a positive request become lines, in request order; the loop below skips the
  // same entries so line stays aligned with them.
  for (const tNotesAllot& n : request->aNotes) {
    if (n.iRequested <= 0) continue;
    lines.push_back({std::string(n.szId, strnlen(n.szId, sizeof n.szId)), n.iRequested, 0, 0});
  }
  const int rc = hoppers.Dispense(lines);
  // Hoppers pay straight into the tray: what was picked is paid out.
  if (hoppers.NotesInStacker() > 0 && hoppers.Present() == 0) hoppers.TakeNotes();
  size_t line = 0;
  for (tNotesAllot& n : request->aNotes) {
    if (n.iRequested <= 0) continue;
    n.iDispensed = lines[line].dispensed;
    n.iRejected = lines[line].rejected;
    // Raised for each short line only when the payment failed with a code other than the hardware
    // fault; the 538-byte record is zero apart from the id, cut to 15 characters at byte 522.
    if (rc && rc != hoppers.HardwareFault() && n.iDispensed < n.iRequested) {
      char record[kCashUnitErrorIdOffset + 16] = {};
      snprintf(record + kCashUnitErrorIdOffset, 16, "%s", lines[line].id.c_str());
      RaiseEvent(kEventCashUnitError, record, static_cast<int>(sizeof record));
    }
    ++line;
  }
  const std::vector<sim::Cassette> after = hoppers.Cassettes();
  for (size_t i = 0; i < after.size() && i < before.size(); ++i) {
    const int status = sim::CashDispenser::UnitStatus(after[i]);
    if (status == before[i]) continue;
    char text[64];
    // E.g. hopper '2' with id "H2" going from 3 (LOW) to 4 (EMPTY) sends "2,H2,4"; the length
    // includes the terminator.
    snprintf(text, sizeof text, "%c,%s,%d", after[i].hopper, after[i].id.c_str(), status);
    RaiseEvent(kEventCashUnitChanged, text, static_cast<int>(strlen(text)) + 1);
  }
  return iFail("Dispense result", ret, rc, rc ? 12000 : 0, nullptr);
}

int ICDM::Reset(tDevReturn* ret, int) {
  const int rc = iResult("Reset", ret);
  // Only a simulated device fault or a hardware fault of the units can fail a reset.
  return rc ? rc : iFail("Reset result", ret, 0, 0, nullptr);
}

int IKIB_CDM::iInit(tDevReturn* ret) { return Init(ret); }
int IKIB_CDM::iSetCommPara(tDevReturn* ret) { return iFail("iSetCommPara", ret, 0, 0, nullptr); }
int IKIB_CDM::iClose(tDevReturn* ret) { return CloseDevice(180000, ret); }

int IKIB_CDM::iReset(tDevReturn* ret) {
  // A reset moves notes left in the transport into the retract bin.
  const int rc = iResult("iReset", ret);
  if (rc) return rc;
  int moved = 0;
  // The retract's result and count are discarded; the final iFail reports only a hardware fault.
  Hardware().Retract(3, &moved);
  return iFail("iReset result", ret, 0, 0, nullptr);
}

int IKIB_CDM::iOpenCassette(tCashBox* unit, int a, int, tDevReturn* ret) {
  return SetCashUnitInfo(ret, unit, a, 180000, 1, nullptr);
}

int IKIB_CDM::iCloseCassette(char, tDevReturn* ret) { return iFail("iCloseCassette", ret, 0, 0, nullptr); }

// count enters as the table's capacity and leaves as the number written; bins are skipped without
// using capacity, and a failure or null table leaves 0.
int IKIB_CDM::iGetCassette(tCashBox* table, unsigned& count, tDevReturn* ret, int, int) {
  const int rc = iFail("iGetCassette", ret, 0, 0, nullptr);
  if (rc) {
    count = 0;
    return rc;
  }
  unsigned n = 0;
  for (const sim::Cassette& c : Hardware().Cassettes()) {
    if (IsBin(c)) continue;
    if (n >= count || !table) break;
    table[n++] = ToRecord(c);
  }
  count = n;
  return 0;
}

int IKIB_CDM::iGetCassetteAvailable(tCashBox* unit, int* out, tDevReturn* ret) {
  const int rc = iFail("iGetCassetteAvailable", ret, 0, 0, nullptr);
  // A failure or null argument returns without touching out; an id that is not found leaves 0.
  if (rc || !unit || !out) return rc;
  *out = 0;
  const std::string id(unit->szId, strnlen(unit->szId, sizeof unit->szId));
  for (const sim::Cassette& c : Hardware().Cassettes()) {
    // Available when the status is at most 3 (OK, FULL, HIGH, LOW); with duplicate ids the last
    // unit decides.
    if (c.id == id) *out = sim::CashDispenser::UnitStatus(c) <= 3 ? 1 : 0;
  }
  return 0;
}

int IKIB_CDM::iSetCassetteBox(char*, int, int, tDevReturn* ret) { return iFail("iSetCassetteBox", ret, 0, 0, nullptr); }

int IKIB_CDM::iGetRejectBox(tCashBox* records, tDevReturn* ret) {
  const int rc = iFail("iGetRejectBox", ret, 0, 0, nullptr);
  if (rc) return rc;
  int n = 0;
  for (const sim::Cassette& c : Hardware().Cassettes()) {
    // records needs room for 32; a null pointer only counts the bins.
    if (!IsBin(c) || n >= 32) continue;
    if (records) records[n] = ToRecord(c);
    ++n;
  }
  return n;
}

int IKIB_CDM::iDispense(tDispense* request, tDevReturn* ret) {
  const int simFault = iResult("iDispense", ret);
  if (simFault) return simFault;
  if (!request) return iFail("iDispense result", ret, -319, 1, nullptr);
  std::vector<sim::DispenseLine> lines;
  for (const tNotesAllot& n : request->aNotes) {
    if (n.iRequested <= 0) continue;
    lines.push_back({std::string(n.szId, strnlen(n.szId, sizeof n.szId)), n.iRequested, 0, 0});
  }
  // Unlike Dispense, no events are raised and nothing is presented or taken here.
  const int rc = Hardware().Dispense(lines);
  int type = 0;
  size_t line = 0;
  for (tNotesAllot& n : request->aNotes) {
    if (n.iRequested <= 0) continue;
    n.iDispensed = lines[line].dispensed;
    n.iRejected = lines[line].rejected;
    // Empty cassette 1 to 6: 12051 to 12056.
    if (rc == -302 && !type && n.iDispensed < n.iRequested && n.cHopper >= '1' && n.cHopper <= '6')
      type = 12050 + (n.cHopper - '0');
    ++line;
  }
  // Only the first short cassette in request order sets the type, and only for -302; every other
  // failure has 12000.
  return iFail("iDispense result", ret, rc, rc ? (type ? type : 12000) : 0, nullptr);
}

int IKIB_CDM::iDeliver(tDevReturn* ret) {
  const int fault = iResult("iDeliver", nullptr);
  const int rc = fault ? fault : Hardware().Present();
  return iFail("iDeliver result", ret, rc, rc ? 12000 : 0, nullptr);
}

int IKIB_CDM::iIsMoneyTakenAway(int& state, unsigned timeoutMs, tDevReturn* ret) {
  const int rc = iFail("iIsMoneyTakenAway", ret, 0, 0, nullptr);
  if (rc) return rc;
  // Waits in slices of 50 ms for the customer to take the notes.
  unsigned waited = 0;
  // Waits until the notes leave or the wait reaches timeoutMs rounded up to 50 ms: 120 ms gives
  // three sleeps, 150 ms in all; 0 checks at once.
  while (Hardware().NotesAtOutput() > 0 && waited < timeoutMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waited += 50;
  }
  const sim::NotesPlace place = Hardware().Place();
  // Returns 0 whatever the state, so callers must read state to learn the notes are still at the
  // output.
  state = place == sim::NotesPlace::Output ? 1 : place == sim::NotesPlace::Taken ? 0 : 2;
  return 0;
}

int IKIB_CDM::iRetract(char area, tDevReturn* ret, int* a, int* b, int*) {
  int moved = 0;
  const int fault = iResult("iRetract", nullptr);
  // Area '1' is passed as 1, any other as 0; a and b both receive the same moved count and the
  // last pointer is unused.
  const int rc = fault ? fault : Hardware().Retract(area == '1' ? 1 : 0, &moved);
  if (a) *a = moved;
  if (b) *b = moved;
  return iFail("iRetract result", ret, rc, rc ? 12000 : 0, nullptr);
}

int IKIB_CDM::iReject(tDevReturn* ret) { return Reject(ret, nullptr, 180000, nullptr); }

int IKIB_CDM::iOpenCashShutter(tDevReturn* ret) {
  const int fault = iResult("iOpenCashShutter", nullptr);
  const int rc = fault ? fault : Hardware().OpenShutter();
  return iFail("iOpenCashShutter result", ret, rc, rc ? 12000 : 0, nullptr);
}

int IKIB_CDM::iCloseCashShutter(tDevReturn* ret) {
  const int fault = iResult("iCloseCashShutter", nullptr);
  const int rc = fault ? fault : Hardware().CloseShutter();
  return iFail("iCloseCashShutter result", ret, rc, rc ? 12000 : 0, nullptr);
}

int IKIB_CDM::iGetDevStatus(tDevReturn* ret, _CDM_STATUS_EX* status) {
  // Scratch record so GetStatus has a target when the caller passes none.
  _CDM_STATUS_EX local{};
  return GetStatus(ret, status ? status : &local, 180000, 0);
}

// A hardware fault forces 1; otherwise the value last set, 0 at first.
int IKIB_CDM::iGetErrorFlag() { return Hardware().HardwareFault() ? 1 : m_iErrorFlag; }
void IKIB_CDM::vSetErrorFlag(int flag) { m_iErrorFlag = flag; }

int IKIB_CDM::GetCDMCaps(_CDM_CAPS* caps) {
  // A null record returns -1 without logging; the flags are filled even when the simulated fault
  // then fails the call.
  if (!caps) return -1;
  memset(caps, 0, sizeof *caps);
  caps->wMaxDispenseItems = 40;
  caps->bShutter = 1;
  caps->bShutterControl = 1;
  caps->bIntermediateStacker = 1;
  caps->bRetractAreas = 1;
  caps->bItemsTakenSensor = 1;
  return iResult("GetCDMCaps", nullptr);
}

int IKIB_CDM::PrepareDispense() {
  const int fault = iResult("PrepareDispense", nullptr);
  return fault ? fault : Hardware().PrepareDispense();
}

int IKIB_CDM::GetExtraString(char* out, int length) {
  // PositionStatus bits: 0x01 shutter not closed (open, or jammed and so not
  // known to be closed), 0x10 shutter jammed, 0x20 notes at the output position.
  const bool jammed = Hardware().ShutterJammed();
  // E.g. an open shutter with notes waiting gives 0x21 = 33, a jammed shutter with none 0x11 = 17;
  // the call returns 0 in every case.
  const int position = (Hardware().ShutterOpen() || jammed ? 0x01 : 0) | (jammed ? 0x10 : 0) |
                       (Hardware().NotesAtOutput() > 0 ? 0x20 : 0);
  if (out && length > 0)
    snprintf(out, static_cast<size_t>(length), "SIMULATED DISPENSER\r\nPositionStatus = %d\r\n", position);
  return 0;
}

int ICDM::GetCassetteUserInfo(_wfs_crm_cassetteuserinfo* items, int* count, void*, int) {
  // Uses iResult only, so a hardware fault of the units does not fail it; -1 for null pointers or
  // a non-positive count.
  const int rc = iResult("GetCassetteUserInfo", nullptr);
  if (rc) return rc;
  if (!items || !count || *count <= 0) return -1;
  int n = 0;
  for (const sim::Cassette& c : Units().Cassettes()) {
    if (IsBin(c)) continue;
    if (n >= *count) break;
    _wfs_crm_cassetteuserinfo& item = items[n++];
    memset(&item, 0, sizeof item);
    item.usValue = static_cast<uint16_t>(c.value);
    // The 3-byte currency is copied without a terminator; usCount holds the loaded count, not the
    // notes remaining, and values are cut to 16 bits.
    memcpy(item.acCurrency, c.currency.c_str(), c.currency.size() < 3 ? c.currency.size() : 3);
    item.usCount = static_cast<uint16_t>(c.loaded);
    CopyText(item.szText, sizeof item.szText, c.id);
  }
  *count = n;
  return 0;
}

int ICDM::GetAICassetteUserInfo(_wfs_crm_AICassetteUserData* records, int* count, int) {
  const int rc = iResult("GetAICassetteUserInfo", nullptr);
  if (rc) return rc;
  if (!records || !count || *count <= 0) return -1;
  // Stored records come back as the bytes written, up to 472 each, in their stored order.
  const std::vector<std::string> data = Units().UserData();
  if (data.empty()) return -1;  // never written
  int n = 0;
  for (const std::string& record : data) {
    if (n >= *count) break;
    memset(&records[n], 0, sizeof records[n]);
    memcpy(&records[n], record.data(), record.size() < sizeof records[n] ? record.size() : sizeof records[n]);
    ++n;
  }
  *count = n;
  return 0;
}

int ICDM::SetAICassetteUserInfo(const _wfs_crm_AICassetteUserData* records, int count, int) {
  const int rc = iResult("SetAICassetteUserInfo", nullptr);
  if (rc) return rc;
  // Accepts 1 to 10 records; each is stored as its full 472 bytes, replacing the whole earlier
  // set.
  if (!records || count <= 0 || count > 10) return -1;
  std::vector<std::string> data;
  for (int i = 0; i < count; ++i) data.emplace_back(reinterpret_cast<const char*>(&records[i]), sizeof records[i]);
  Units().SetUserData(data);
  return 0;
}

int IKIB_CDM::SetTransInfoForOCR(const _wfs_crm_trans_Info* info, int) {
  const int rc = iResult("SetTransInfoForOCR", nullptr);
  if (rc) return rc;
  if (!info) return -1;
  // Kept in this dispenser only and copied into each record of later SaveCashInfoForOCR calls.
  m_transInfo = *info;
  return 0;
}

int IKIB_CDM::SaveCashInfoForOCR(int kind, _wfs_crm_cash_info_details* records, int* count, int* second, int) {
  const int rc = iResult("SaveCashInfoForOCR", nullptr);
  if (rc) return rc;
  // Kind 1 reads the last dispense's serials, 3 the last retract's; any other kind, or no room,
  // gives -1.
  if (!records || !count || *count <= 0 || (kind != 1 && kind != 3)) return -1;
  const std::vector<std::string> serials =
      kind == 1 ? Hardware().LastDispenseSerials() : Hardware().LastRetractSerials();
  const std::vector<sim::Cassette> units = Hardware().Cassettes();
  int n = 0;
  for (const std::string& serial : serials) {
    if (n >= *count) break;
    _wfs_crm_cash_info_details& r = records[n++];
    memset(&r, 0, sizeof r);
    CopyText(r.szDateTime, sizeof r.szDateTime, Field(m_transInfo.szDateTime));
    CopyText(r.szOperation, sizeof r.szOperation, Field(m_transInfo.szOperation));
    CopyText(r.szCardNumber, sizeof r.szCardNumber, Field(m_transInfo.szCardNumber));
    CopyText(r.szTransSerial, sizeof r.szTransSerial, Field(m_transInfo.szTransSerial));
    CopyText(r.szAmount, sizeof r.szAmount, Field(m_transInfo.szAmount));
    CopyText(r.szTerminalId, sizeof r.szTerminalId, Field(m_transInfo.szTerminalId));
    // The serial number starts with the id of the cassette it came from.
    for (const sim::Cassette& c : units) {
      // Matched by id prefix; with several matches the last unit wins, and with none the currency,
      // value and unit id stay zero.
      if (!c.id.empty() && serial.compare(0, c.id.size(), c.id) == 0) {
        CopyText(r.szCurrency, sizeof r.szCurrency, c.currency);
        r.iValue = c.value;
        CopyText(r.szUnitId, sizeof r.szUnitId, c.id);
      }
    }
    CopyText(r.szSerialNumber, sizeof r.szSerialNumber, serial);
    // Only the records returned are kept, so a count smaller than the serials leaves the rest
    // unrecorded; the store grows until DelCashInfoForOCR.
    m_ocrStore.push_back(r);
  }
  *count = n;
  if (second) *second = 0;
  return 0;
}

int IKIB_CDM::DelCashInfoForOCR(const char* dateTime, int) {
  const int rc = iResult("DelCashInfoForOCR", nullptr);
  if (rc) return rc;
  if (!dateTime) return -1;
  std::vector<_wfs_crm_cash_info_details> kept;
  for (const _wfs_crm_cash_info_details& r : m_ocrStore) {
    // Keeps recordings at or after dateTime: the fixed-width YYYYMMDDhhmmss text orders like time,
    // so a byte comparison over 16 bytes decides.
    if (strncmp(r.szDateTime, dateTime, sizeof r.szDateTime) >= 0) kept.push_back(r);
  }
  m_ocrStore.swap(kept);
  return 0;
}

namespace {

template <typename Match>
int Query(const std::vector<_wfs_crm_cash_info_details>& store, _wfs_crm_cash_info_details* details, int* count,
          int* second, Match match) {
  // Returns the first *count matches in recording order and sets count to how many; -1 for a
  // missing output or no room.
  if (!details || !count || *count <= 0) return -1;
  int n = 0;
  for (const _wfs_crm_cash_info_details& r : store) {
    if (n >= *count) break;
    if (match(r)) details[n++] = r;
  }
  *count = n;
  if (second) *second = 0;
  return 0;
}

}  // namespace

int IKIB_CDM::QueryOCRInfoForSN(const _wfs_crm_query_sn* query, _wfs_crm_cash_info_details* details, int* count,
                                int* second, int) {
  const int rc = iResult("QueryOCRInfoForSN", nullptr);
  if (rc) return rc;
  if (!query) return -1;
  return Query(m_ocrStore, details, count, second, [query](const _wfs_crm_cash_info_details& r) {
    return strncmp(r.szSerialNumber, query->szSerialNumber, sizeof r.szSerialNumber) == 0;
  });
}

int IKIB_CDM::QueryOCRInfoForTransInfo(const _wfs_crm_query_transinfo* query, _wfs_crm_cash_info_details* details,
                                       int* count, int* second, int) {
  const int rc = iResult("QueryOCRInfoForTransInfo", nullptr);
  if (rc) return rc;
  if (!query) return -1;
  return Query(m_ocrStore, details, count, second, [query](const _wfs_crm_cash_info_details& r) {
    // Only the transaction serial is compared; the query's date-time is not used.
    return strncmp(r.szTransSerial, query->szTransSerial, sizeof r.szTransSerial) == 0;
  });
}
