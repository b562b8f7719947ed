// Cash-in module library: the cash-in module (also the coin acceptor and the bunch-cheque module).
#pragma once

#include <cstddef>
#include <cstdint>

#include "CdmRecords.h"
#include "KIB_XfsDevice.h"

#pragma pack(push, 1)
// Status record of the cash-in module: the device state first (0 online,
// other: not ready), the escrow (stacker) state at byte 6 (0 empty, 1 notes,
// 2 full) and the transport at byte 16 (0 fine, 1 notes it cannot move).
struct _CIM_STATUS {
  uint16_t fwDevice;
  uint16_t fwSafeDoor;
  uint16_t fwAcceptor;
  uint16_t fwEscrow;
  uint16_t fwIntermediateStacker;
  uint16_t fwStackerItems;
  uint16_t fwBanknoteReader;
  uint16_t fwDropBox;
  uint16_t fwTransport;
  char acReserved[1128 - 18];
};

// Capabilities: the item-processing flag at byte 6.
struct _CIM_CAPS {
  uint16_t wClass;
  uint16_t fwType;
  uint16_t wMaxCashInItems;
  uint16_t bItemProcessing;
  char acReserved[56];
};
#pragma pack(pop)
static_assert(offsetof(_CIM_STATUS, fwEscrow) == 6 && offsetof(_CIM_STATUS, fwTransport) == 16);
static_assert(sizeof(_CIM_STATUS) == 1128);
static_assert(offsetof(_CIM_CAPS, bItemProcessing) == 6);

class ICIM : public KIB_XfsDevice {
 public:
  ICIM() : KIB_XfsDevice("ICIM") {}
  using KIB_XfsDevice::GetStatus;
  int GetStatus(tDevReturn* ret, _CIM_STATUS* status, int timeoutMs, int flag);
  // Up to *count units (in/out); 0 or a fault.
  int GetCashUnitInfo(tCashBox* units, int* count, tDevReturn* ret, int timeoutMs);
  int GetCaps(tDevReturn* ret, _CIM_CAPS* caps, int timeoutMs);
};
