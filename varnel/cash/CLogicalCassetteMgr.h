// The logical cassettes: the note cassettes of the dispenser as the host
// counts them, numbered from 1, and their [CashHandler] status keys.
#pragma once

#include <map>

#include "cash/CashUnits.h"

class CLogicalCassetteMgr {
 public:
  static constexpr int kMaxCassettes = 8;
  static CLogicalCassetteMgr& GetInstance();
  virtual ~CLogicalCassetteMgr() = default;

  // Takes the note boxes of the model as logical cassettes 1..n.
  void vUpdate(const tCashBoxInfo* boxes, int count);
  int iGetNoteCassetteCount() const { return m_iCount; }
  int iGetCoinCassetteCount() const { return 0; }
  // The logical cassette of a cash unit name (case as written); 0 when none.
  int iGetLogicalCassette(const char* name) const;
  bool bIsValidLogicalCassette(int number) const { return number >= 1 && number <= m_iCount; }
  // A copy of logical cassette number (1..n); false when not valid.
  bool bGetLogicalCassette(int number, tCashBoxInfo* out) const;
  // Note count per cassette type (type digit) of a cash-operation list.
  void vBuildNotesMsg(const tCashBox* list, int length, std::map<int, int>& out) const;

  // [CashHandler] writers of the status file.
  void vUpdateTransStatus(const char* file, char status) const;
  // Writes and returns the error severity: '4' dispenser fault or no
  // cassette can pay, '2' a cassette low or empty, else '0'.
  char vUpdateErrSeverity(const char* file, int dispenserFault) const;
  void vUpdateDiagStatus(const char* file, char severity) const;
  void vUpdateSupplyStatus(const char* file) const;
  // The reject unit's status character; '0' without one.
  char cGetReturnUnitStatus() const { return m_cReturnUnitStatus; }

 private:
  tCashBoxInfo m_aCassette[kMaxCassettes] = {};
  int m_iCount = 0;
  char m_cReturnUnitStatus = '0';

  // Called by the reply execution.
 public:
  void vSendReady();
};

// Note value of a logical cassette (999999 when unknown).
class ONotesAllotAlgorithm {
 public:
  static ONotesAllotAlgorithm* oGetInstance();
  virtual ~ONotesAllotAlgorithm() = default;
  int iGetNoteValueByID(int logicalCassette) const;
};

// The drum map of a unit status for the host's supply status.
char cDrumSupplyStatus(char unitStatus);
