/*
 * Serves the DDC device status objects, which run as XThreads. It reads the device's status record
 * and cash-unit table into copies kept under two mutexes, so the thread and outside callers see
 * whole records. Event flags are atomic values in a map whose names are set at construction. Two
 * error slots and the failing unit's id hold error details for later messages. Stopping works
 * through m_bStop: vStopThread raises it and clears it afterwards, and bPause polls it. The
 * ddcstatus helpers format the status text fields.
 */
#include "cash/ODDCStatusBase.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/AppGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "states/OInService.h"
#include "trans/OProcFunction.h"
#include "trans/OTransTools.h"

namespace {
// Three minutes, given to every status and cash-unit read.
constexpr int kReadTimeout = 180000;
}  // namespace

namespace ddcstatus {

std::string sHopperCode(char hopper) {
  char code[16];
  // Takes the hopper character's code minus 32, modulo 100. For example, 'A' (65) gives 33, so the
  // result is "0335".
  std::snprintf(code, sizeof code, "0%02d5", (static_cast<unsigned char>(hopper) - 32) % 100);
  return code;
}

std::string sPad4(const char* text) {
  char out[160];
  std::snprintf(out, sizeof out, "%4s", text);
  // Turns the left padding into zeros: "7" becomes "   7" and then "0007". Text longer than four
  // characters is kept whole, up to 159 characters.
  for (char* p = out; *p == ' '; ++p) *p = '0';
  return out;
}

// Misc parameter 15 set to any non-zero value turns the MDS extension on.
bool bMdsExtension() { return OTransTools::iGetMiscParam(15) != 0; }

std::string sSolicitedText(const std::string& code, const std::string& supply, const char* device,
                           const std::string& mds) {
  std::string value = code + supply;
  if (!bMdsExtension()) return value;
  char number[16];
  // The command counter keeps three digits: 1234 gives "234", followed by the device text. The
  // code, supply, FS (0x1C), number and MDS are then joined in that order.
  std::snprintf(number, sizeof number, "%03d%s", OProcFunction::GetInstance().m_iFuncCmdCounter % 1000, device);
  return value + '\x1c' + number + mds;
}

}  // namespace ddcstatus

// Each name starts at 0 and is also kept in order in m_vecFlags. A repeated name keeps one map
// entry.
ODDCStatusBase::ODDCStatusBase(const char* name, std::initializer_list<const char*> flags) : m_pszName(name) {
  for (const char* f : flags) {
    m_mapEventFlags[f] = 0;
    m_vecFlags.emplace_back(f);
  }
}

// The program stops the thread before it exits (vStopThread); waiting here,
// among the exit handlers, is no longer safe.
ODDCStatusBase::~ODDCStatusBase() { m_bStop = true; }

// m_bStop is cleared afterwards so that a thread started again is not told to end at once.
void ODDCStatusBase::vStopThread() {
  m_bStop = true;
  Stop(5000);
  m_bStop = false;
}

// Polls m_bStop every 20 ms. A stop is seen within about one step, and 50 ms actually sleeps three
// steps, 60 ms in all. With ms 0 it does not sleep and only reports the stop state.
bool ODDCStatusBase::bPause(unsigned ms) {
  for (unsigned waited = 0; waited < ms; waited += 20) {
    if (m_bStop) return false;
    Sleep(20);
  }
  return !m_bStop;
}

// Uses find, so an unknown name is ignored and the map never gains entries here.
void ODDCStatusBase::vRaiseFlag(const char* name) {
  auto it = m_mapEventFlags.find(name);
  if (it != m_mapEventFlags.end()) it->second = 1;
}

// An unknown name reads as 0.
int ODDCStatusBase::iGetFlag(const char* name) const {
  auto it = m_mapEventFlags.find(name);
  return it != m_mapEventFlags.end() ? it->second.load() : 0;
}

void ODDCStatusBase::ResetEvent2Flag() {
  try {
    // Resets the flags in construction order. at() throws only for a name no longer in the map,
    // and that is traced.
    for (const std::string& f : m_vecFlags) m_mapEventFlags.at(f) = 0;
  } catch (...) {
    g_oTrace.vPrint("%s::ResetEvent2Flag Exception...\n", m_pszName);
  }
}

void ODDCStatusBase::RefreshLatestStatus() {
  // Without a device both records stay as they were.
  if (!m_pDevice) return;
  try {
    std::lock_guard<std::mutex> lock(m_csStatus);
    // m_ret is cleared and refilled on every read, even when the status record is kept.
    std::memset(m_ret, 0, sizeof m_ret);
    // A zeroed record, so fwDevice reads 0 unless the device fills it.
    _CDM_STATUS_EX status = {};
    // A failed read leaves the previous record in place.
    if (m_pDevice->GetStatus(m_ret, &status, kReadTimeout, 0) == 0 || status.fwDevice != 0) m_tStatus = status;
  } catch (...) {
  }
}

void ODDCStatusBase::RefreshLatestCashUnitInfo() {
  if (!m_pDevice) return;
  try {
    std::lock_guard<std::mutex> lock(m_csUnits);
    tCashBox units[kUnits] = {};
    tDevReturn ret[kDevReturnEntries] = {};
    // Reads into locals first, so a failed read (negative count) leaves the stored table
    // untouched.
    const int n = m_pDevice->GetCashUnitInfo(units, kUnits, ret, kReadTimeout);
    if (n < 0) return;
    std::memcpy(m_aUnits, units, sizeof m_aUnits);
    // The count is clamped to the eight stored entries, so a reported 10 gives 8.
    m_iUnitCount = std::min(n, kUnits);
  } catch (...) {
  }
}

std::vector<tCashBox> ODDCStatusBase::vUnits() const {
  std::lock_guard<std::mutex> lock(m_csUnits);
  // Copies the table under the lock, so callers can use it after the lock is released.
  return std::vector<tCashBox>(m_aUnits, m_aUnits + m_iUnitCount);
}

int ODDCStatusBase::iDeviceState() const {
  std::lock_guard<std::mutex> lock(m_csStatus);
  return m_tStatus.fwDevice;
}

int ODDCStatusBase::iLastErrorType() const {
  std::lock_guard<std::mutex> lock(m_csStatus);
  // The type of the first return entry of the last status read.
  return m_ret[0].iType;
}

bool ODDCStatusBase::bIsIdleState() {
  try {
    const int mode = g_iTerminalMode;
    // Idle means out of service, or in service with the zero-state flag set.
    return mode == MODE_OUTOFSERVICE || (mode == MODE_INSERVICE && g_iZeroStateFlag != 0);
  } catch (...) {
    g_oTrace.vPrint("OGeneric::bIsIdleState() Exception \n");
    return false;
  }
}

void ODDCStatusBase::vSetDispenseErrorMDS(int code, int subCode, const char* text, int slot) {
  // Slot 0 selects the first record and any other value the second, so slot 5 writes the second. A
  // null text is stored as an empty string.
  tErrRootReason& r = m_aErr[slot ? 1 : 0];
  r.iCode = code;
  r.iSubCode = subCode;
  r.strText = text ? text : "";
}

int ODDCStatusBase::SetErrorCUID(const char* id) {
  if (!id) return 0;
  try {
    std::memset(m_szErrorCUID, 0, sizeof m_szErrorCUID);
    // Ids longer than 55 characters are cut; the memset leaves the rest of the buffer zero.
    std::snprintf(m_szErrorCUID, sizeof m_szErrorCUID, "%s", id);
    return 1;
  } catch (...) {
    g_oTrace.vPrint("%s::SetErrorCUID Exception...\n", m_pszName);
    return 0;
  }
}

int ODDCStatusBase::GetErrorCUID(char* out) {
  if (!out) return 0;
  // Copies all 56 bytes, so out must hold at least 56.
  std::memcpy(out, m_szErrorCUID, sizeof m_szErrorCUID);
  return 1;
}
