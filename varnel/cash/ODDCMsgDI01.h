// The DDC dispenser status object (DI01): a thread that turns the event flags
// the dispenser events raise into unsolicited MDS texts in Device.ini and
// notices to the host link window, and the solicited status of a dispense.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cash/ODDCStatusBase.h"

// Consecutive failed dispenser resets of the retract and reject follow-ups
// and the reply's present and eject functions.
extern volatile int32_t g_iCdmResetFailCount;

class ODDCMsgDI01 : public ODDCStatusBase {
 public:
  static ODDCMsgDI01* GetInstance();
  static ODDCMsgDI01* oGetInstance() { return GetInstance(); }

  // Device reads.
  void RefreshLastStatus();
  int GetCashUnitStatusByHopper(char hopper);

  // Event flags.
  void CheckAllStatusAfterMaintainanceMode();
  // Leaving the off-line or the maintenance mode for next: the stored text
  // and the flags are reset, and unless next is skip (the other of the two
  // modes) the present state is checked.
  void vCheckAfterMode(int next, int skip);

  // Texts.
  void vSetUnsolicitedMsg(const tErrRootReason* record, const char* mds, bool refresh, int* send);
  void vSetSolicitedMsg(const tErrRootReason* record, const char* code, const char* mds);
  void SetCassetteTamperMsg();

  // Derivation of DDC codes and MDS parts from the records last read.
  char cGetHopperStatusChar(const char* id, bool upper, bool byStatus = false) const;
  char cGetHopperStatusByPos(char hopper, bool byStatus) const;
  int GetCashUnitMsgType(tCashBox unit, bool store);
  void strGetIndividualCashUnitErrMDS(tCashBox unit, std::string& code, std::string& mds) const;
  void strGetIndividualCashUnitErrMDSEx(std::vector<tCashBox> list, int* send, std::string& code, std::string& mds);
  void vGetErrorMDSByHopperID(int hopper, int* send, std::string& code, std::string& mds);
  void vGetCasPos_CuListByDenoID(int noteType, std::string& hoppers, std::vector<tCashBox>* list);
  void vGetCashUnitErrorMDS(std::string& code, std::string& mds) const;
  void strGetRejectBinErrMDS(std::string& code, std::string& mds) const;
  void strGetRetractBinErrMDS(std::string& code, std::string& mds) const;
  void strGetDispenserErrMDS(std::string& code, std::string& mds) const;
  void vTransDispErrToDDCDispErr(int error, char* code, char* mds) const;
  void vGetSpecifiedErrMDSByRootReason(std::string& code, std::string& mds);
  std::string strGetSupplyStatus() const;
  std::string strGetHopperNoteCount(char hopper) const;

  // Follow-up of notes and card not taken, cash door texts, retracted-note
  // counters and the supply-counter request.
  void vSetForgottenNotesFlag(int flag) { m_iNotesNotTaken = flag; }
  int bGetForgottenNotesFlag() const { return m_iNotesNotTaken; }
  void vSetForgottenCardFlag(int flag) { m_iCardNotTaken = flag; }
  int bGetForgottenCardFlag() const { return m_iCardNotTaken; }
  void vSetSupplyCounterFlag(int flag);
  int bGetSupplyCounterFlag() const;
  void vRetractForgottenNotes();
  // Captures a card left in the reader; with withCash also rejects the
  // dispensed notes. The capture's result: 0 captured, -1 when nothing ran.
  int vRetractForgottenCard(int withCash);
  void vSetCashDoorSolicitedMsg(const char* code, const char* mds);
  void vSetCashDoorUnsolicitedMsg(const char* code, const char* mds);
  void vSetTotalNoteRetractInfoByHopper();
  void vResetTotalNoteRetractInfoByHopper();
  // [CDM] MaxRetractTime as loaded at its first use (-1: not loaded yet); a
  // retract under a limit of two or more lowers it to two.
  int32_t m_iMaxRetractTime = -1;

  // Which side holds a cash module shared by dispensing and cash-in: 1 the
  // dispense side, 2 the cash-in side, 3 free.
  void vSetSharedModuleState(int state);
  int iGetSharedModuleState() const { return m_iSharedModuleState; }

 protected:
  int Svc() override;

 private:
  ODDCMsgDI01();
  void vServePass(bool& refresh);
  void vStoreMds(const std::string& mds);
  void vNotice();
  int iLastStatus(char hopper) const;
  void vMasks(int status, unsigned& low, unsigned& high) const;
  int iNoteType(const char* id) const;
  void vBinErrMDS(bool reject, std::string& code, std::string& mds) const;

  void vCashDoorReport(const char* mds);
  void vResetRecovery();
  void vSupplyCounterEnd();
  void vRecordRetractedNotes(int a, int b);

  volatile int32_t m_iNotesNotTaken = 0;
  volatile int32_t m_iCardNotTaken = 0;
  volatile int32_t m_iSupplyCounter = 0;
  int32_t m_aLastStatus[5] = {};
  volatile int m_iSharedModuleState = 3;
};
