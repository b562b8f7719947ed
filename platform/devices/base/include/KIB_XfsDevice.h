// The operations every device library of the maker offers on its device
// class: XFS start-up and log set-up, open, close, status, capabilities,
// initialisation and the event procedure. Each call is recorded in the
// simulated terminal's device log and fails when the simulated device has a
// fault set (its logical code is returned and written into the result).
#pragma once

#include <cstdint>
#include <string>

#include "DevReturn.h"
#include "sim/devices.h"

typedef void (*DevEventProc)(int event, void* data, int length);

#pragma pack(push, 1)
// A device class's status record of Size bytes: the device word first.
template <int Size>
struct tDeviceStatusRecord {
  uint16_t fwDevice;
  char acReserved[Size - 2];
};
#pragma pack(pop)

class KIB_XfsDevice {
 public:
  explicit KIB_XfsDevice(const char* family);
  virtual ~KIB_XfsDevice();
  KIB_XfsDevice(const KIB_XfsDevice&) = delete;
  KIB_XfsDevice& operator=(const KIB_XfsDevice&) = delete;

  // Commands: 2 the XFS log folder (text in), 3 the XFS version (inLength),
  // others are accepted and ignored. 0 done.
  virtual int ExecuteCMD(int command, const void* in = nullptr, int inLength = 0, void* out = nullptr,
                         int* outLength = nullptr, int flag = 0);
  virtual int InitXFS(int xfsVersion, void* versionRecord, int option, int flag, tDevReturn* ret = nullptr);
  virtual int UninitXFS(int timeoutMs, tDevReturn* ret = nullptr);
  virtual int SetProcFun(DevEventProc proc);
  virtual int SetLogInfo(const char* logName, int level, int option, int enable, void* window);
  virtual int OpenDevice(int timeoutMs, tDevReturn* ret = nullptr);
  virtual int CloseDevice(int timeoutMs, tDevReturn* ret = nullptr);
  virtual int Init(tDevReturn* ret, int timeoutMs = 180000);
  // Fills the result and the state words of the simulated device.
  virtual int GetStatus(tDevReturn* ret, int timeoutMs = 180000);
  virtual int GetCapabilities(tDevReturn* ret, int timeoutMs = 180000);

  // Calls the event procedure (the simulated hardware's events).
  void RaiseEvent(int event, void* data, int length);

  const std::string& Family() const { return m_strFamily; }
  const std::string& LogFolder() const { return m_strLogFolder; }
  const std::string& LogName() const { return m_strLogName; }
  int XfsVersion() const { return m_iXfsVersion; }
  bool IsOpen() const { return m_bOpen; }
  DevEventProc ProcFun() const { return m_pProc; }
  // State words of the last GetStatus.
  sim::DeviceState m_tStatus;

 protected:
  // Records "<family> <operation>" and applies the simulated fault.
  int iResult(const char* operation, tDevReturn* ret);
  // GetStatus into a status record of the device class: zeroed, then its
  // device word (0 online, 4 hardware error, 6 busy).
  template <class Record>
  int iGetStatusRecord(tDevReturn* ret, Record* status, int timeoutMs) {
    const int rc = GetStatus(ret, timeoutMs);
    if (status) {
      *status = Record{};
      status->fwDevice = static_cast<uint16_t>(rc != 0 ? 4 : m_tStatus.deviceState);
    }
    return rc;
  }

 private:
  std::string m_strFamily;
  std::string m_strLogFolder;
  std::string m_strLogName;
  DevEventProc m_pProc = nullptr;
  int m_iXfsVersion = 0;
  bool m_bOpen = false;
};
