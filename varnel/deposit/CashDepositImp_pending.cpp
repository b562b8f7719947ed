/*
 * Each cash-in facade method here passes its qualified name to vNotAvailable, or to iNotAvailable
 * with a fallback value, and returns what iNotAvailable gives back. The fallback is 0 for the note
 * maps, unsolicited status, rollback and pending check. It is -1 for the log load, retract, reset
 * and cash-in end.
 */
#include "deposit/CashDepositImp.h"

#include "base/NotAvailable.h"

void CashDepositImp::RefreshDeviceStatus() { vNotAvailable("CashDepositImp::RefreshDeviceStatus"); }
void CashDepositImp::SetLastCashDepositDirect(int) { vNotAvailable("CashDepositImp::SetLastCashDepositDirect"); }
// The bool note maps report true only when iNotAvailable returns non-zero.
bool CashDepositImp::bMapHostNoteToDevice(uint16_t, uint32_t*) {
  return iNotAvailable("CashDepositImp::bMapHostNoteToDevice", 0) != 0;
}
bool CashDepositImp::bMapDeviceNoteToHost(uint32_t, uint16_t*) {
  return iNotAvailable("CashDepositImp::bMapDeviceNoteToHost", 0) != 0;
}
void CashDepositImp::GetLoadCRM7316LogDays(const char*, int* days) {
  // The out value is zeroed before anything else, so a caller reading days sees 0; a null pointer
  // is skipped.
  if (days) *days = 0;
  vNotAvailable("CashDepositImp::GetLoadCRM7316LogDays");
}
int CashDepositImp::iLoadCRM7316Log(int) { return iNotAvailable("CashDepositImp::iLoadCRM7316Log", -1); }
int CashDepositImp::SendUnsolicitedStatus(char, const char*, const char*, int, int) {
  return iNotAvailable("CashDepositImp::SendUnsolicitedStatus", 0);
}
int CashDepositImp::Retract(const char*, int, int* out, int, int, int, int) {
  // As with days, the retracted count is set to 0 first whenever out is given.
  if (out) *out = 0;
  return iNotAvailable("CashDepositImp::Retract", -1);
}
int CashDepositImp::ReSetAndRetract(const char*, int, int, int, int) {
  return iNotAvailable("CashDepositImp::ReSetAndRetract", -1);
}
std::map<int, int> CashDepositImp::GetSpToHostNoteIdMap() {
  vNotAvailable("CashDepositImp::GetSpToHostNoteIdMap");
  // An empty map, so callers find no note id for any device value.
  return {};
}
int CashDepositImp::FuncRollback(int, int) { return iNotAvailable("CashDepositImp::FuncRollback", 0); }
int CashDepositImp::FuncCashInEnd(int) { return iNotAvailable("CashDepositImp::FuncCashInEnd", -1); }
int CashDepositImp::HasPendingDeposit() { return iNotAvailable("CashDepositImp::HasPendingDeposit", 0); }
void CashDepositImp::WriteSupplyCounters() { vNotAvailable("CashDepositImp::WriteSupplyCounters"); }
std::string CashDepositImp::GetLastNotesDeposited() {
  vNotAvailable("CashDepositImp::GetLastNotesDeposited");
  return {};
}
