/*
 * Holds the simulated cash-in module's configured units, escrow note count and blocked flag in one
 * process-wide instance; every accessor takes the same mutex, and Reset empties the units, zeroes
 * escrow and unblocks.
 */
#include "sim/cash_in.h"

namespace sim {

CashInModule& CashInModule::Instance() {
  static CashInModule* module = new CashInModule();
  return *module;
}

void CashInModule::Configure(const std::vector<CashInUnit>& units) {
  std::lock_guard<std::mutex> lock(m_);
  units_ = units;
}

std::vector<CashInUnit> CashInModule::Units() const {
  std::lock_guard<std::mutex> lock(m_);
  return units_;
}

void CashInModule::SetEscrow(int notes) {
  std::lock_guard<std::mutex> lock(m_);
  // Negative counts are stored as zero, so SetEscrow(-3) leaves Escrow() at 0.
  escrow_ = notes < 0 ? 0 : notes;
}

int CashInModule::Escrow() const {
  std::lock_guard<std::mutex> lock(m_);
  return escrow_;
}

void CashInModule::SetBlocked(bool blocked) {
  std::lock_guard<std::mutex> lock(m_);
  blocked_ = blocked;
}

bool CashInModule::Blocked() const {
  std::lock_guard<std::mutex> lock(m_);
  return blocked_;
}

void CashInModule::Reset() {
  std::lock_guard<std::mutex> lock(m_);
  units_.clear();
  escrow_ = 0;
  blocked_ = false;
}

}  // namespace sim
