// The cash-in module's operations over the simulated module.
#include <cstdio>
#include <cstring>

#include "KIB_CIM.h"
#include "sim/cash_in.h"

// The record is filled even when the call fails; a fault reports device state 4. Escrow reads 1
// while notes are held and transport 1 while the module is blocked.
int ICIM::GetStatus(tDevReturn* ret, _CIM_STATUS* status, int, int) {
  const int rc = iResult("GetStatus", ret);
  if (status) {
    std::memset(status, 0, sizeof *status);
    const sim::CashInModule& module = sim::CashInModule::Instance();
    status->fwDevice = static_cast<uint16_t>(rc ? 4 : sim::Devices::Instance().State(Family()).deviceState);
    status->fwEscrow = module.Escrow() > 0 ? 1 : 0;
    status->fwTransport = module.Blocked() ? 1 : 0;
  }
  return rc;
}

// A fault comes first, then -1 for a missing buffer or count, or a count below 1.
int ICIM::GetCashUnitInfo(tCashBox* units, int* count, tDevReturn* ret, int) {
  const int rc = iResult("GetCashUnitInfo", ret);
  if (rc) return rc;
  if (!units || !count || *count <= 0) return -1;
  int n = 0;
  for (const sim::CashInUnit& u : sim::CashInModule::Instance().Units()) {
    // Units are copied in the module's order up to *count. For example, 5 units and *count 3 give
    // 3 records and *count 3.
    if (n >= *count) break;
    tCashBox& r = units[n++];
    std::memset(&r, 0, sizeof r);
    // snprintf truncates the text to fit the field and always ends it with a zero.
    std::snprintf(r.acCurrency, sizeof r.acCurrency, "%s", u.currency.c_str());
    r.iValue = u.value;
    r.iCount = u.count;
    r.iLoaded = u.loaded;
    r.iDispensed = u.dispensed;
    r.iRejected = u.rejected;
    r.iRetracted = u.retracted;
    r.cNumber = u.hopper;
    r.cStatus = u.status;
    std::snprintf(r.szId, sizeof r.szId, "%s", u.id.c_str());
    r.ucType = static_cast<uint8_t>(u.type);
    r.iCapacity = u.capacity;
  }
  *count = n;
  return 0;
}

// Only wMaxCashInItems is set, so bItemProcessing reads 0.
int ICIM::GetCaps(tDevReturn* ret, _CIM_CAPS* caps, int) {
  const int rc = iResult("GetCaps", ret);
  if (caps) {
    std::memset(caps, 0, sizeof *caps);
    caps->wMaxCashInItems = 200;
  }
  return rc;
}
