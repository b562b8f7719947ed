// The cash unit model: the logical cash boxes read from the dispenser and
// joined to the money-box table (currency, denomination, note type), the
// dispense request table that the note mix fills and the dispenser executes,
// the low warnings, and the hopper counters of the status file.
#pragma once

#include <cstdint>
#include <mutex>

class CMarkup;

#include "cash/CashUnits.h"

class OCashBox {
 public:
  static constexpr int kMaxMoneyBoxes = 16;
  static constexpr int kMaxCashBoxes = 32;
  static OCashBox& GetInstance();
  OCashBox();
  virtual ~OCashBox() = default;

  // The protocol's cassette count: 8 under DDC, else 4 (7 when the HLX
  // parameters ask for seven cassettes).
  int iGetCassetteCount() const;
  void vSetHlxCassetteCount(int count) { m_iHlxCassetteCount = count == 7 ? 7 : 4; }

  // Cash-box lifecycle.
  int iInitCashBox(int printFlag);
  int iRefreshCashBoxStatus();
  bool bCheckCashBoxStatus();
  int vSetAllCashBox(const tCashBoxInfo* boxes);
  void vGetAllCashBox(tCashBoxInfo* out) const;
  void vGetCashBoxSortByType(tCashBoxInfo* out) const;
  void vGetCashBoxSortByHopper(tCashBoxInfo* out) const;
  int iGetMaxCashBoxNum() const { return kMaxCashBoxes; }
  int iGetNoUsableCash() const { return m_iNoUsableCash; }

  // Predicates.
  bool bIsDispenseCassette(unsigned index) const;
  bool bIsCashBoxGood(unsigned index) const;
  bool bIsCashBoxLow(unsigned index) const;
  static bool bIsDispensePosition(const tCashBoxInfo& box) { return box.cHopper >= '1' && box.cHopper <= '8'; }
  static bool bIsCashBoxStatusGood(char status) { return status == '0'; }
  static bool bIsCashBoxStatusUnusable(char status);

  // Dispense request table.
  int iAllotDispenseNotes(const int32_t requested[8]);
  void vClearDispenseAllot();
  tDispense* pGetDispenseAllot() { return &m_tDispense; }
  // The notes per note type of the last note mix.
  const int32_t* pGetRequestedNotes() const { return m_aiRequested; }
  int32_t iGetAllotNotesByID(const char* id) const;
  bool bIsAllotEntryDone(unsigned index) const;

  // Low warnings.
  bool bIsNoteTypeLow(int noteType) const;
  bool bCheckRequestedTypesLow(const int32_t requested[8]);
  bool bCheckAllTypesLow();
  void vClearLowWarnings();

  // Money-box table: slot 0 stays empty, entries in slots 1..15.
  bool bLoadMoneyBoxTable();
  bool bReadMoneyBoxSection(CMarkup& section);
  int iGetMoneyBoxCount() const { return m_iMoneyBoxSlots > 0 ? m_iMoneyBoxSlots - 1 : 0; }
  // Entry index (0 the first entry, in slot 1).
  const tMoneyBoxInfo* pGetMoneyBox(int index) const;
  bool bAddMoneyBox(const char* currency, int noteType, int value, const char* unitId = "");
  void vClearMoneyBoxes();

  // Files and buffers. file: Device.ini of the dialect when not given.
  void vWriteHopperStatToFile(const char* file = nullptr) const;
  // Writes the DDC cassette configuration of positions 0..7 into [DI01].
  void vSetDdcBCRCfgData() const;

  // The terminal-wide cash-unit list: the dispenser's reject and retract
  // bins and cassettes (and the cash-in module's units) sorted by hopper.
  int GetAllMoneyBoxInfo(int* count, tCashBox* units, void* unused, int moneyBoxOnly, int skipDispenser) const;
  bool bGetAllMoneyBoxInfoWithType(int* count, tCashBox* units, int skipDispenser) const;
  bool bGetCDMBoxInfo(tCashBox* out, int* count, int moneyBoxOnly) const;
  // The cash-in module's units; its retract unit (found set to 1 when the
  // module has one).
  bool bGetCIMBoxInfo(tCashBox* units, int* count) const;
  bool bGetCIMRetractBoxInfo(tCashBox* unit, int* found) const;
  bool bGetCDMAndCIMBoxInfo(int* count, tCashBox* units, int moneyBoxOnly, int skipDispenser) const;
  // The item processing module's bins (at most 16) as cash units; 0.
  int bGetIPMBinInfo(tCashBox* units, int* count) const;
  static char cGetIPMBinStatus(int status);
  // Appends the bins to the *count units (at most 32 in all); when the bins
  // are the cash-in module's units too, only those not listed yet.
  int iAppendIPMBins(tCashBox* units, int* count, const tCashBox* bins, int binCount) const;
  // The retract unit (first, id "RET") and the reject box of the
  // dispenser and a shared cash-in module.
  int bGetRetractAndRejectBox(tCashBox* units, int* count, tCashBox* reject) const;
  // Dispenser units followed by the cash-in units, equal ids merged;
  // the filter leaves out the note cassettes. -1 for a missing array.
  static int iMergeCDMWithCIMUnits(const tCashBox* cdm, int nc, const tCashBox* cim, int ni, tCashBox* out, int* n,
                                   int filter);
  void vPrintCashBoxStatus(int category) const;
  static int vMergeCashBox(tCashBox* out, const tCashBox* a, const tCashBox* b);
  static int vSortCashBoxByHopper(tCashBox* units, int count);
  static void strGetCashBoxStatusText(char status, char* text, int* level);
  static void strGetCashUnitTypeText(int type, char* text);

  // Record operations.
  static void vCopyFromCashBox(tCashBoxInfo* out, const tCashBox* in);
  static void vClearCashBoxInfo(tCashBoxInfo* boxes, int n);
  static void vClearCashBox(tCashBox* boxes, int n);
  static void vClearCashBoxCounters(tCashBox* boxes, const int* n);
  static void vTrimNoteIdFill(char* text);

  // Kept here for the dispenser adapter's events, the power-up and the
  // in-service cash-handler check.
  int32_t m_iDispenserFaultLevel = 0;
  int32_t m_iReportedFaultLevel = 0;
  int32_t m_iFirstStatusCheckDone = 0;

 private:
  void vArrangeByNoteType();
  void vJournalCassetteReadFailure() const;
  // Reads up to 32 cassettes into records; false when the read failed.
  bool bReadCassettes(tCashBox* records, unsigned* count) const;

  mutable std::recursive_mutex m_lock;
  int32_t m_iNoUsableCash = 1;
  tCashBoxInfo m_aCashBox[kMaxCashBoxes];
  int32_t m_aLowWarnedA[32] = {};
  int32_t m_aLowWarnedB[32] = {};
  tDispense m_tDispense = {};
  int32_t m_aiRequested[8] = {};
  tMoneyBoxInfo m_aMoneyBox[kMaxMoneyBoxes] = {};
  int32_t m_iMoneyBoxSlots = 0;
  int m_iHlxCassetteCount = 4;
};
