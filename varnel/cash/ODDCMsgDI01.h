// The DDC dispenser status object (DI01): the dispense error and solicited
// status that the DDC status thread sends.
#pragma once

#include <map>
#include <string>

class ODDCMsgDI01 {
 public:
  static ODDCMsgDI01* GetInstance();
  virtual ~ODDCMsgDI01() = default;
  void vSetDispenseErrorMDS(int code, int subCode, const char* mds, int slot);
  void SetErrorCUID(const char* id);
  void vSetSolicitedMsg(int code, int subCode, const char* mds);
  // Leaving off-line or maintenance: the event-2 flag cleared, every status checked again, the last status kept.
  void ResetEvent2Flag();
  void CheckAllStatusAfterMaintainanceMode();
  void RefreshLastStatus();
  // Which side holds a cash module shared by dispensing and cash-in: 1 the
  // dispense side, 2 the cash-in side, 3 free.
  void vSetSharedModuleState(int state);
  int iGetSharedModuleState() const { return m_iSharedModuleState; }
  // Event flags that the dispenser events raise (names to 0 or 1).
  std::map<std::string, int> m_mapEventFlags;

 private:
  volatile int m_iSharedModuleState = 3;
};
