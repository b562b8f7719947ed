// The cash-in module of the simulated terminal: its cash units (cash-in
// bins, recycling cassettes shared with the dispenser, the retract unit),
// notes held in escrow and a blocked transport on request. The cash-in
// library stand-in reads it; tests set it up. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct CashInUnit {
  std::string id;         // "CIN1", "RET" ...
  char hopper = '1';
  int type = 255;         // 0 recycling, 2 retract, 255 cash-in
  std::string currency = "CNY";
  int value = 0;
  int count = 0;
  int loaded = 0;
  int dispensed = 0;
  int rejected = 0;
  int retracted = 0;
  int capacity = 2500;
  char status = '0';
};

class CashInModule {
 public:
  static CashInModule& Instance();
  void Configure(const std::vector<CashInUnit>& units);
  std::vector<CashInUnit> Units() const;
  // Notes held in the escrow; a transport that cannot move them.
  void SetEscrow(int notes);
  int Escrow() const;
  void SetBlocked(bool blocked);
  bool Blocked() const;
  void Reset();

 private:
  mutable std::mutex m_;
  std::vector<CashInUnit> units_;
  int escrow_ = 0;
  bool blocked_ = false;
};

}  // namespace sim
