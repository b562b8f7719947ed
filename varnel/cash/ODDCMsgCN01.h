// The DDC coin dispenser status object (CN01): a thread that turns the coin
// event flags into unsolicited MDS texts in Device.ini and notices to the
// host link window, and the solicited status of a coin dispense.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "cash/ODDCStatusBase.h"

class ODDCMsgCN01 : public ODDCStatusBase {
 public:
  static ODDCMsgCN01* oGetInstance();

  void CheckAllStatusAfterMaintainanceMode();
  // Leaving the off-line or the maintenance mode for next: the stored text
  // and the flags are reset, and unless next is skip the present state is checked.
  void vCheckAfterMode(int next, int skip);

  // The coin cash-unit error event: the handler signals it after storing the
  // failing unit id; the coin dispense waits for it (true when it came, and
  // then it is reset).
  void vSignalErrorUnit();
  bool bWaitErrorUnit(unsigned ms);
  void vResetErrorUnit();

  void vSetUnsolicitedMsg(const tErrRootReason* record, const char* mds, bool refresh);
  void vSetSolicitedMsg(const tErrRootReason* record, const char* code, const char* mds);

  // Derivations from the records last read.
  static char GetCassetteHopperByName(const char* text);
  char cGetHopperStatusChar(const char* id, bool positionOnly, bool byStatus) const;
  char cGetHopperStatusByPos(char hopper, bool byStatus) const;
  std::string strGetHopperCoinCount(char hopper) const;
  std::string strGetSupplyStatus() const;
  void vGetCasPos_CuListByDenoID(int position, std::string& hoppers, std::vector<tCashBox>* list);
  void strGetIndividualCashUnitErrMDS(const tCashBox& unit, std::string& code, std::string& mds) const;
  void strGetIndividualCashUnitErrMDSEx(const std::vector<tCashBox>& list, std::string& code, std::string& mds) const;
  void vGetErrorMDSByHopperID(int hopper, std::string& code, std::string& mds) const;
  void strGetDispenserErrMDS(std::string& code, std::string& mds) const;
  void vGetCashUnitErrorMDS(std::string& code, std::string& mds) const;
  void vGetSpecifiedErrMDSByRootReason(std::string& code, std::string& mds);
  void vTransDispErrToDDCerr(int error, std::string& code, std::string& mds) const;
  // Position (1 to 8) of a unit id: by the unit-id table of
  // DispenseCoinByHostType 1, else by its hopper digit; 0 for none.
  int iPositionOf(const char* id) const;

 protected:
  int Svc() override;

 private:
  ODDCMsgCN01();
  void vServePass();
  void vNotice();

  std::mutex m_csErrorUnit;
  std::condition_variable m_cvErrorUnit;
  bool m_bErrorUnit = false;
};
