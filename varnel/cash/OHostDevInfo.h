// The host's cash-unit table that the DDC status texts look into.
#pragma once

#include <cstdint>

// One host cash unit.
struct tHostCashUnit {
  uint16_t usType;
  char szId[8];
  uint16_t usState;
  // Status characters; the hopper digit stands at [CDM] HopperPos - 1.
  char acStatus[16];
};

class OHostDevInfo {
 public:
  static constexpr int kMaxUnits = 64;
  // The first valid unit whose id equals the first 6 characters of id; null when none.
  const tHostCashUnit* pFindCashUnit(const char* id) const;
  // The hopper digit of that unit; '0' when there is none.
  char cGetCashUnitStatus(const char* id) const;

  tHostCashUnit m_aUnits[kMaxUnits] = {};
  int32_t m_iCount = 0;
};

extern OHostDevInfo g_oHostDevInfo;
