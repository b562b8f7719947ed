// Cash dispenser library: the note dispenser (IKIB_CDM) over the simulated
// terminal's cassettes and the coin dispenser (ICDM) over its coin hoppers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "CdmRecords.h"
#include "KIB_XfsDevice.h"

namespace sim {
class CashDispenser;
}

#pragma pack(push, 1)
// Capability record (the flags the callers read).
struct _CDM_CAPS {
  uint16_t wClass;
  uint8_t fwType;
  uint16_t wMaxDispenseItems;
  int32_t bCompound;
  int32_t bShutter;
  uint8_t cReserved1;
  int32_t bShutterControl;
  int32_t bRetractAreas;
  int32_t bRetractTransportActions;
  int32_t bRetractStackerActions;
  int32_t bSafeDoor;
  int32_t bCashBox;
  int32_t bIntermediateStacker;
  int32_t bItemsTakenSensor;
  char acReserved[64];
};

// Device status record: 1204 bytes; the first word is the device state
// (0 online, 1 offline, 2 power off, 3 no device, 4 hardware error, 6 busy).
struct _CDM_STATUS_EX {
  uint16_t fwDevice;
  uint16_t fwSafeDoor;
  uint16_t fwDispenser;
  uint16_t fwIntermediateStacker;
  uint16_t fwShutter;       // 0 closed, 1 open, 2 jammed
  uint16_t fwPositionStatus;  // 0 empty, 1 notes at the output position
  uint16_t fwTransport;
  int32_t iNotesInStacker;
  int32_t iNotesAtMouth;
  char acReserved[1204 - 22];
};

// Retract request.
struct _CDM_RETRACT {
  uint16_t usRetractArea;  // 1 retract bin, 2 transport, 3 stacker, 4 reject
  uint16_t usIndex;
};
// Transaction information that the note serial numbers are recorded under.
struct _wfs_crm_trans_Info {
  char szOperation[16];   // "Dispense", "Retract"
  char szCardNumber[32];  // masked
  char szTransSerial[8];
  char szAmount[16];
  char szTerminalId[16];
  char szDateTime[16];    // YYYYMMDDhhmmss
};

// One recorded note: 391 bytes, the serial number text at byte 359.
struct _wfs_crm_cash_info_details {
  char szDateTime[16];
  char szOperation[16];
  char szCardNumber[32];
  char szTransSerial[8];
  char szAmount[16];
  char szTerminalId[16];
  char szCurrency[4];
  int32_t iValue;
  char szUnitId[8];
  char acReserved[359 - 120];
  char szSerialNumber[32];
};

// A query by serial number, and by transaction serial number.
struct _wfs_crm_query_sn {
  char szSerialNumber[32];
};
struct _wfs_crm_query_transinfo {
  char szTransSerial[8];
  char szDateTime[16];
};

// The cassettes' user information (70 bytes) and their extended user data
// (472 bytes).
struct _wfs_crm_cassetteuserinfo {
  uint8_t ucReserved;
  uint16_t usValue;
  char acCurrency[3];
  uint8_t ucReserved2;
  uint16_t usCount;
  char acReserved[5];
  char szText[56];
};
struct _wfs_crm_AICassetteUserData {
  int32_t iCassette;
  uint16_t usValue;
  char acCurrency[3];
  uint8_t ucReserved;
  uint16_t usCount;
  char acReserved[20];
  char szText[440];
};
#pragma pack(pop)
static_assert(sizeof(_CDM_STATUS_EX) == 1204);
static_assert(sizeof(_wfs_crm_cash_info_details) == 391 && offsetof(_wfs_crm_cash_info_details, szSerialNumber) == 359);
static_assert(sizeof(_wfs_crm_cassetteuserinfo) == 70 && offsetof(_wfs_crm_cassetteuserinfo, usValue) == 1 &&
              offsetof(_wfs_crm_cassetteuserinfo, acCurrency) == 3 && offsetof(_wfs_crm_cassetteuserinfo, usCount) == 7 &&
              offsetof(_wfs_crm_cassetteuserinfo, szText) == 14);
static_assert(sizeof(_wfs_crm_AICassetteUserData) == 472 && offsetof(_wfs_crm_AICassetteUserData, usValue) == 4 &&
              offsetof(_wfs_crm_AICassetteUserData, acCurrency) == 6 &&
              offsetof(_wfs_crm_AICassetteUserData, usCount) == 10 && offsetof(_wfs_crm_AICassetteUserData, szText) == 32);

// The record of GetCashUnitInfo.
using tCashUnitInfo = tCashBox;

// Result codes of the library.
enum {
  CDM_ERR_HARDWARE = -14,
  CDM_ERR_NOTES_LEFT = -300,
  CDM_ERR_CASH_UNIT_EMPTY = -302,
  CDM_ERR_FEED_FAILURE = -306,
  CDM_ERR_JAM = -307,
  CDM_ERR_SHUTTER_NOT_OPEN = -310,
  CDM_ERR_CASH_UNIT_ERROR = -312,
  CDM_ERR_SHUTTER_CLOSED = -314,
  CDM_ERR_NO_ITEMS = -316,
  CDM_ERR_CASSETTE_CLOSED = -317,
  CDM_ERR_INVALID_CASH_UNIT = -319,
  CDM_ERR_NOTHING_TO_RETRACT = -323,
};

class ICDM : public KIB_XfsDevice {
 public:
  ICDM() : KIB_XfsDevice("ICDM") {}
  explicit ICDM(const char* family) : KIB_XfsDevice(family) {}
  using KIB_XfsDevice::GetStatus;
  // Up to max units; the number of units, or -1 on a fault.
  int GetCashUnitInfo(tCashBox* units, int max, tDevReturn* ret, int timeoutMs = 180000);
  int GetStatus(tDevReturn* ret, _CDM_STATUS_EX* status, int timeoutMs, int flag);
  // Moves the notes of the output position, the stacker or both (by the
  // record's area) into the retract bin; count gets the notes moved.
  int Retract(tDevReturn* ret, const _CDM_RETRACT* record, int* count, int timeoutMs, _CDM_STATUS_EX* status);
  // Moves the stacker's notes into the reject bin.
  int Reject(tDevReturn* ret, int* count, int timeoutMs, _CDM_STATUS_EX* status);
  // Sets the counts of one unit (by id) after a replenishment.
  int SetCashUnitInfo(tDevReturn* ret, const tCashBox* unit, int a, int timeoutMs, int flag, _CDM_STATUS_EX* status);
  // The cassettes' user information (count in/out, at most the capacity).
  int GetCassetteUserInfo(_wfs_crm_cassetteuserinfo* items, int* count, void* extra, int timeoutMs);
  // The extended user data: read fails (-1) until it was written.
  int GetAICassetteUserInfo(_wfs_crm_AICassetteUserData* records, int* count, int timeoutMs);
  int SetAICassetteUserInfo(const _wfs_crm_AICassetteUserData* records, int count, int timeoutMs);
  // Pays the request's coins from the hoppers into the coin tray and writes
  // the dispensed counts into the request: 0, -302 when a hopper ran empty,
  // -306 when a hopper is missing or jammed, or the device fault. A hopper
  // that could not pay raises the cash-unit error event (308, its id at byte
  // 522); a hopper whose status changed raises the cash-unit-changed event
  // (304, "<position>,<id>,<status>").
  int Dispense(tDevReturn* ret, tDispense* request, int timeoutMs = 180000);
  int Reset(tDevReturn* ret, int timeoutMs = 180000);

  // Event numbers of the cash-unit events.
  static constexpr int kEventCashUnitChanged = 304;
  static constexpr int kEventCashUnitError = 308;
  static constexpr int kCashUnitErrorIdOffset = 522;

 protected:
  // Applies a simulated fault or the library's own result to the record.
  int iFail(const char* operation, tDevReturn* ret, int code, int type, const char* text);
  // The simulated units behind this device: the note cassettes of the note
  // dispenser, the coin hoppers otherwise.
  sim::CashDispenser& Units() const;
};

typedef int (*CdmPrepareProc)();

// The note dispenser's own class.
class IKIB_CDM : public ICDM {
 public:
  IKIB_CDM() : ICDM("IKIB_CDM") {}
  ~IKIB_CDM() override;
  // Also makes this dispenser the one whose status events the control
  // command "cdm fault <code>" / "cdm clear" raises.
  int SetProcFun(DevEventProc proc) override;
  int iInit(tDevReturn* ret);
  int iSetCommPara(tDevReturn* ret);
  int iClose(tDevReturn* ret);
  int iReset(tDevReturn* ret);
  int iOpenCassette(tCashBox* unit, int a, int b, tDevReturn* ret);
  int iCloseCassette(char cassette, tDevReturn* ret);
  // count is in/out: capacity in, units out. Result 0 or a fault.
  int iGetCassette(tCashBox* table, unsigned& count, tDevReturn* ret, int a, int b);
  int iGetCassetteAvailable(tCashBox* unit, int* out, tDevReturn* ret);
  int iSetCassetteBox(char* data, int b, int a, tDevReturn* ret);
  // The reject and retract bins; the number of records, or a negative fault.
  int iGetRejectBox(tCashBox* records, tDevReturn* ret);
  // Picks the requested notes into the stacker; writes the dispensed and
  // rejected counts into the request.
  int iDispense(tDispense* request, tDevReturn* ret);
  // Presents the stacker's notes at the output position.
  int iDeliver(tDevReturn* ret);
  // state: 0 taken, 1 still at the output position, 2 nothing presented.
  int iIsMoneyTakenAway(int& state, unsigned timeoutMs, tDevReturn* ret);
  int iRetract(char area, tDevReturn* ret, int* a, int* b, int* c);
  int iReject(tDevReturn* ret);
  int iOpenCashShutter(tDevReturn* ret);
  int iCloseCashShutter(tDevReturn* ret);
  int iGetDevStatus(tDevReturn* ret, _CDM_STATUS_EX* status = nullptr);
  int iGetErrorFlag();
  void vSetErrorFlag(int flag);
  void vSetProcFun(DevEventProc proc) { SetProcFun(proc); }
  int GetCDMCaps(_CDM_CAPS* caps);
  int PrepareDispense();
  int GetExtraString(char* out, int length);

  // Note serial numbers: the transaction information the next recording is
  // made under; the recording of the last dispense (kind 1) or retract
  // (kind 3) into records (count in/out); removal of recordings older than a
  // date and time; look-ups by serial number and by transaction serial.
  int SetTransInfoForOCR(const _wfs_crm_trans_Info* info, int timeoutMs);
  int SaveCashInfoForOCR(int kind, _wfs_crm_cash_info_details* records, int* count, int* second, int timeoutMs);
  int DelCashInfoForOCR(const char* dateTime, int timeoutMs);
  int QueryOCRInfoForSN(const _wfs_crm_query_sn* query, _wfs_crm_cash_info_details* details, int* count,
                        int* second, int timeoutMs);
  int QueryOCRInfoForTransInfo(const _wfs_crm_query_transinfo* query, _wfs_crm_cash_info_details* details,
                               int* count, int* second, int timeoutMs);

 private:
  int m_iErrorFlag = 0;
  _wfs_crm_trans_Info m_transInfo = {};
  std::vector<_wfs_crm_cash_info_details> m_ocrStore;
};
