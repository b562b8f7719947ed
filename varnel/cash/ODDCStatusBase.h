// What the DDC device status objects (DI01, CN01) share: the device and its
// records as last read, the event flags their threads serve, the two error
// slots, the failing unit's id and the thread's stop and pause.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KIB_CDM_Ex.h"
#include "XThread.h"

// Error record of a slot: root-reason code, sub-code and text.
struct tErrRootReason {
  int32_t iCode = 0;
  int32_t iSubCode = 0;
  std::string strText;
};

namespace ddcstatus {
// "0%02d5" with the hopper character's code minus 32.
std::string sHopperCode(char hopper);
// A map value right-aligned in four characters, '0' on the left.
std::string sPad4(const char* text);
bool bMdsExtension();
// A solicited status: the code and the supply text; with the MDS extension
// also FS, the executed function command's number, the device and the MDS.
std::string sSolicitedText(const std::string& code, const std::string& supply, const char* device,
                           const std::string& mds);
}  // namespace ddcstatus

class ODDCStatusBase : public XThread {
 public:
  static constexpr int kUnits = 8;

  ~ODDCStatusBase() override;

  void SetDevice(ICDM* device) { m_pDevice = device; }
  ICDM* pGetDevice() const { return m_pDevice; }
  // Asks the thread body to end and waits for it (exit and tests).
  void vStopThread();

  void RefreshLatestStatus();
  void RefreshLatestCashUnitInfo();
  bool bIsIdleState();

  void ResetEvent2Flag();
  void vRaiseFlag(const char* name);
  int iGetFlag(const char* name) const;

  void vSetDispenseErrorMDS(int code, int subCode, const char* text, int slot);
  int SetErrorCUID(const char* id);
  int GetErrorCUID(char* out);
  const tErrRootReason& GetSlot(int slot) const { return m_aErr[slot ? 1 : 0]; }

  // Event flags the device events raise (names to 0 or 1); the set of names
  // is fixed at construction.
  std::map<std::string, std::atomic<int>> m_mapEventFlags;

 protected:
  // name: the object's name in its trace lines.
  ODDCStatusBase(const char* name, std::initializer_list<const char*> flags);
  // Waits up to ms; false when the thread is asked to end.
  bool bPause(unsigned ms);
  bool bStopping() const { return m_bStop; }
  std::vector<tCashBox> vUnits() const;
  int iDeviceState() const;
  int iLastErrorType() const;

  const char* m_pszName;
  tErrRootReason m_aErr[2];
  ICDM* m_pDevice = nullptr;

 private:
  std::vector<std::string> m_vecFlags;
  mutable std::mutex m_csStatus;
  tDevReturn m_ret[kDevReturnEntries] = {};
  _CDM_STATUS_EX m_tStatus = {};
  mutable std::mutex m_csUnits;
  tCashBox m_aUnits[kUnits] = {};
  int32_t m_iUnitCount = 0;
  char m_szErrorCUID[56] = {};
  std::atomic<bool> m_bStop{false};
};
