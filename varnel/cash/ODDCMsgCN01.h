// The DDC coin dispenser status object (CN01): a thread that turns the coin
// event flags into unsolicited MDS texts in Device.ini and notices to the
// host link window, and the solicited status of a coin dispense.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KIB_CDM_Ex.h"
#include "XThread.h"
#include "cash/ODDCMsgDI01.h"

class ODDCMsgCN01 : public XThread {
 public:
  static constexpr int kUnits = 8;

  static ODDCMsgCN01* oGetInstance();
  ~ODDCMsgCN01() override;

  void SetDevice(ICDM* device) { m_pDevice = device; }
  // Asks the thread body to end and waits for it (exit and tests).
  void vStopThread();

  void RefreshLatestStatus();
  void RefreshLatestCashUnitInfo();
  bool bIsIdleState();

  void ResetEvent2Flag();
  void CheckAllStatusAfterMaintainanceMode();
  // Leaving the off-line or the maintenance mode for next: the stored text
  // and the flags are reset, and unless next is skip the present state is checked.
  void vCheckAfterMode(int next, int skip);
  void vRaiseFlag(const char* name);
  int iGetFlag(const char* name) const;

  void vSetDispenseErrorMDS(int code, int subCode, const char* text, int slot);
  void vSetUnsolicitedMsg(const tErrRootReason* record, const char* mds, bool refresh);
  void vSetSolicitedMsg(const tErrRootReason* record, const char* code, const char* mds);
  int SetErrorCUID(const char* id);
  int GetErrorCUID(char* out);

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

  // Event flags that the coin events raise (names to 0 or 1); the set of
  // names is fixed at construction.
  std::map<std::string, std::atomic<int>> m_mapEventFlags;

 protected:
  int Svc() override;

 private:
  ODDCMsgCN01();
  void vServePass();
  void vNotice();
  bool bPause(unsigned ms);
  std::vector<tCashBox> vUnits() const;
  int iPositionOf(const char* id) const;

  tErrRootReason m_aErr[2];
  ICDM* m_pDevice = nullptr;
  mutable std::mutex m_csStatus;
  tDevReturn m_ret[kDevReturnEntries] = {};
  _CDM_STATUS_EX m_tStatus = {};
  mutable std::mutex m_csUnits;
  tCashBox m_aUnits[kUnits] = {};
  int32_t m_iUnitCount = 0;
  char m_szErrorCUID[56] = {};
  std::atomic<bool> m_bStop{false};
};
