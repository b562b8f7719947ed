// The cash dispenser adapter: Varnel's one object over the dispenser library.
// No call at all without a configured dispenser; initialise, reset and
// cassette changes are skipped while cash transactions are blocked or the
// retract limit is reached (outside maintenance mode); every failed call is
// traced in one fixed form.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <windows.h>

#include "DevReturn.h"
#include "Hardware/CDevManager.h"
#include "KIB_CDM_Ex.h"
#include "cash/CashUnits.h"

// One note of a note list: count, value, currency and the number after it.
struct tNoteItem {
  uint16_t usCount;
  uint16_t usValue;
  char szCurrency[4];
  int32_t iVersion;
};

class OCDM : public CDevManager {
 public:
  OCDM();
  ~OCDM() override;
  OCDM(const OCDM&) = delete;
  OCDM& operator=(const OCDM&) = delete;

  IKIB_CDM* pGetDev() { return &m_oCdm; }
  const tDevReturn* pGetLastReturn() const { return m_ret; }

  // Device operations.
  int iInit();
  bool bClose();
  int iReset();
  bool bOpenCassette(tCashBox* unit, int a, int b, int mode);
  bool bCloseCassette(char cassette, int skip);
  bool bGetCassetteAvailable(tCashBox* unit, int* out, int flag);
  bool iGetCassette(tCashBox* table, unsigned* count);
  bool iDispense(tDispense* request);
  bool bDeliver();
  bool bIsMoneyTaken(unsigned timeoutMs);
  bool bRetract(int area, int* a, int* b, int* c, const _CDM_RETRACT* record);
  // Notes the last successful retract moved: the retract bin's count after
  // the retract minus its count before.
  int iGetLastRetractNotes() const { return m_iLastRetractNotes; }
  // The power-up's retract recovery: with the retract-fault flag set and the
  // bins usable again, the host is told the dispenser is fine; true then.
  bool bRecoverRetractFault();
  // Set when the power-up's cash-in step retracted notes; out-of-service
  // mode reports it to the host when it ends and clears it.
  bool bRetractedAtPowerUp() const { return m_bRetractAtPowerUp != 0; }
  void vSetRetractedAtPowerUp(bool retracted) { m_bRetractAtPowerUp = retracted ? 1 : 0; }
  bool bReject(int* count);
  bool bOpenShutter();
  int iCloseShutter();
  int iGetRejectBox(tCashBox* records);
  bool iGetRejectBoxCount(int* count, int* second);
  bool bSetCassetteBox(char* data, int a, int b);
  bool bSetCommPara();
  void vSetErrorFlag(int flag);
  const tDevReturn* pGetDevStatus(_CDM_STATUS_EX* status = nullptr);
  int iGetErrorFlag();
  int iGetLastLogicCode() const { return m_ret[0].iLogicCode; }
  int iGetLastStatusCode() const { return m_ret[0].iType; }
  bool bIsDeviceFault();
  bool bIsCashUnitError();
  bool bHasShutter();
  bool bIsCompoundRecycler();
  void vSetPrepareDispenseFlag(int flag) { m_bPrepareFlag = flag; }
  int iGetPrepareDispenseFlag() const { return m_bPrepareFlag; }
  int vStartPrepareDispense();
  void vSetProcFun(DevEventProc proc) { m_oCdm.vSetProcFun(proc); }
  bool bMarkCashBoxStatus(tCashBoxInfo* boxes, unsigned size);
  // DDC: the note type of the cassette a failed dispense stopped at, in
  // *code (unchanged when none is found).
  void vGetFeedFailureCasType(const tDispense* request, int* code, const int* rc);

  // Events.
  int vHandleCashUnitEvent(int event, const void* data, int length);
  void vStartCashUnitWatch() { m_bCuWatch = 1; }
  void vStopCashUnitWatch(const char* unit, int status);
  void vSetDdcCashUnitFault(int status, int hopper);
  int iGetHopperOfCuInfo(const char* data) const;
  void vOnHardwareError() {}
  // The dispenser's row of the rear screen, outside power-up and
  // maintenance (no device name: the dispenser).
  void vUpdateRearScreenStatus(const char* device, int code, const tDevReturn* ret);
  // DDC: the cassette presence as the DI01 unsolicited status of the cash
  // handler, and the hub told. 0; -1 or -14 when the cassettes or the bins
  // cannot be read; 0 and nothing written under HLX.
  int iWriteDdcPresenceStatus();
  // Four '0'/'1' characters, the first the lowest bit.
  static int iBitsToNibble(const char* bits);

  // Note lists and serial numbers.
  int iParseNameValueList(std::vector<tNoteItem>& items, int* ng, const char* text) const;
  bool bParseNoteKey(tNoteItem* item, const char* key) const;
  int vBuildNoteCountText(char* out, const std::vector<tNoteItem>& items, int ng) const;
  void vGetNoteSerialNumbers(char* text) const;
  static constexpr int kNoteRecords = 400;
  static constexpr int kNoteRecordBytes = 391;
  int32_t m_iNoteRecordCount = 0;
  char m_noteRecords[kNoteRecords][kNoteRecordBytes] = {};

  // Dispense information record of the data pool.
  void vWriteDispenseInfoBuffer(const tDispense* request) const;

  // Note serial numbers (OCR), relayed to the library. Without a
  // dispenser, with [CUSTOMIZE] FunctionOCR 0 or DisableSPExtendCmd set
  // nothing is called.
  int iSetTransInfoForOCR(const _wfs_crm_trans_Info* info);
  int iSaveCashInfoForOCR(int kind, _wfs_crm_cash_info_details* records, int* count, int* second, int timeoutMs = 0);
  int iDelCashInfoForOCR(const char* dateTime, int timeoutMs = 0);
  int iQueryOCRInfoForTransInfo(const _wfs_crm_query_transinfo* query, _wfs_crm_cash_info_details* details,
                                int* count, int* second, int timeoutMs = 0);
  int iQueryOCRInfoForSN(const _wfs_crm_query_sn* query, _wfs_crm_cash_info_details* details, int* count,
                         int* second, int timeoutMs = 0);
  // Saves the serial numbers of the last dispense (kind 1) or retract
  // (kind 3) into the note records.
  int iSaveNoteRecords(int kind);

  // Cassette user data (at most 10 records).
  int iGetAICassetteUserInfo(_wfs_crm_AICassetteUserData* records, int* count);
  int iStampAICassetteUserInfo();
  int iConvertCassetteUserInfo(const _wfs_crm_cassetteuserinfo* items, int itemCount,
                               _wfs_crm_AICassetteUserData* records, int* recordCount) const;
  // The rear screen's check of a shared cash-in module: notes left there are
  // retracted (through the cash-in module or the dispenser). 1 nothing left
  // or done, 0 failed.
  int IfNotesThenRetract(const char* reason, char area, int report, int flag);

  // Shared fields.
  tCdmBoxMap m_boxMap[32];
  int32_t m_bDispenserBlocked = 0;
  int32_t m_bFirstBoxMap = 0;
  int32_t m_bReplyFlag = 0;
  int32_t m_bDispenseFlag = 0;
  int32_t m_iDdcCashUnitFault = 0;
  int32_t m_iMaxRejectNum = 150;
  int32_t m_iMaxRetractNum = 200;
  int32_t m_iTakeNoteMoreTime = 0;
  uint32_t m_uMaxFailureRetryTimes = 0xFFFFFFFFu;
  int32_t m_bResetForInopCassette = 0;
  int32_t m_bNeedPrepareDispense = 0;
  int32_t m_bPrepareFlag = 1;
  _CDM_CAPS m_caps = {};
  int32_t m_iRetractCount = 0;
  // Retracts of notes not taken, until the operator clears them.
  int32_t m_iPresentCount = 0;
  int32_t m_iLastCuStatus = -1;
  int32_t m_bCuWatch = 0;
  int32_t m_bCuChanged = 0;
  tCashBox m_cassettes[32] = {};
  tCashBox m_lastFailedUnit = {};
  int32_t m_aHopperFailures[257] = {};
  int32_t m_bCuStatusChanged = 0;
  int32_t m_bNotesLeftFlag = 0;
  int32_t m_bHasShutterStacker = 1;
  int32_t m_bRetractFault = 0;
  int32_t m_bRetractAtPowerUp = 0;
  int32_t m_iLastRetractNotes = 0;
  // Set at the end of start-up; the bin-overfill flag of the bin check.
  int32_t m_iStartupComplete = 0;
  int32_t m_iBinFull = 0;
  // The failing unit of the last cash-unit error event (DDC), and the
  // event itself.
  char m_szErrorCuId[8] = {};
  HANDLE m_hCuErrorEvent = nullptr;

 private:
  void vTraceFailure(const char* label, int rc, const tDevReturn* ret) const;
  void vJournalDeviceLine(const char* operation, const tDevReturn* ret) const;
  // Cash-block gate; true when the operation is skipped.
  bool bBlockedByCashGate(const char* text) const;
  // Retract-limit gate; true when skipped.
  bool bBlockedByRetractLimit(const char* text, const char* trace, bool keepFlag) const;
  void vWaitPrepare();
  // Builds up to 10 extended user records from the cassettes' user
  // information; the library's result.
  int iBuildAICassetteUserInfo(_wfs_crm_AICassetteUserData* records, int* count);
  void vReadSettings();
  void vReadCassetteTable(int a);
  // DDC: the DI01 dispense error of a failed dispense.
  void vSetDdcDispenseError(const tDispense* request, int rc);
  // Notes in the retract bin (type 2); -1 when the bins cannot be read.
  int iRetractBinCount();

  IKIB_CDM m_oCdm;
  tDevReturn m_ret[kDevReturnEntries];
  std::thread m_hPrepareThread;
  // The end of the last prepare-dispense worker.
  struct PrepareDone {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
  };
  std::shared_ptr<PrepareDone> m_pPrepareDone;
};

extern int g_iSafeDoorState;

// The coin dispenser's event procedure.
void CoinCashUnitEventProc(int event, void* data, int length);
