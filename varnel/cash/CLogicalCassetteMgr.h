// The logical cassettes: the note cassettes of the dispenser as the host
// counts them. Under HLX logical cassette n is the set of cash boxes of note
// type n; under DDC the status is kept per hopper. Writes the [CashHandler]
// status keys, checks a finished dispense, keeps the last-dispensed record
// and sends the Ready messages.
#pragma once

#include <map>

#include "cash/CashUnits.h"

class CLogicalCassetteMgr {
 public:
  static CLogicalCassetteMgr& GetInstance();
  virtual ~CLogicalCassetteMgr() = default;

  // The protocol's cassette count (4 or 7 under HLX, 8 under DDC).
  int iGetNoteCassetteCount() const;
  int iGetCoinCassetteCount() const { return 0; }
  int iGetLogicalCassette(const char* id) const;
  bool bIsValidLogicalCassette(int n) const { return n >= 1 && n <= iGetNoteCassetteCount(); }
  int iGetLogicalDispensed(int n) const;
  bool bIsHopperDisabled(int h) const;
  bool bAllHoppersDisabled() const;
  static char cGetStatusByHopper(int h, const tCashBoxInfo* boxes, int count);
  static bool bGetCashBoxByHopper(int h, tCashBoxInfo* out, const tCashBoxInfo* boxes, int count);
  char cGetHopperSeverity(int h) const;
  char cGetHopperSupply(int h) const;
  char cGetHopperSupplyDDC(int h) const;
  void vGetLogicalErrSeverity(char* text, int* flag) const;
  void vGetHopperErrSeverity(char* text, int* flag) const;
  void vGetLogicalSupplyStatus(char* text) const;
  // Per logical cassette sums of the boxes of its note type (out: 32 entries).
  void vGetLogicalCounters(tCashBoxInfo* out) const;
  // One logical cassette's sums; false when n is not valid.
  bool bGetLogicalCassette(int n, tCashBoxInfo* out) const;
  void strGetCassetteStatusSummary(char* text) const;
  void strGetLastErrorCashBox(char* text) const;
  // Amount per logical cassette of the units to be replenished (count at
  // byte 12 and purge count at byte 24 both set).
  void vBuildNotesMsg(const tCashBox* units, int n, std::map<int, int>& out) const;

  // [CashHandler] writers.
  void vUpdateTransStatus(char status) const;
  void vUpdateErrSeverity(char status, char* out) const;
  void vUpdateDiagStatus(char severity, char status) const;
  void vUpdateSupplyStatus() const;
  char cGetBinSupplyStatus(char c) const;
  char cGetRetractBinStatus(char c) const;

  // Dispense and Ready.
  void vCheckDispenseResult(int* rc) const;
  void vLogLastNotesDispensed() const;
  bool bSendStatusAfterDispense();
  void vSendReady() const;
  void vSendReadyRecycle() const;
};

// The supply characters of a unit status for the host: of a cassette (drum)
// and of a retract or cash-in box.
char cDrumSupplyStatus(char unitStatus);
char cBoxSupplyStatus(char unitStatus);
