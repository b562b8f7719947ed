// The DDC EMV status messages: the parts of the host's EMV status message as
// keys of [EMVFUNCS] in the dialect's Device.ini, announced to the host link
// window as a device fault of device 'c'.
#pragma once

#include <string>

class ODDCMsgEMV {
 public:
  static ODDCMsgEMV* oGetInstance();
  virtual ~ODDCMsgEMV() = default;

  // The status file (null: ignored).
  void vSetStatusFile(const char* path);
  const char* pszStatusFile() const { return m_szStatusFile; }
  // DeviceIdentifier and StatusCode; for state type 77 with flag set also
  // TransStatus. The result of the last write (non-zero: written).
  int vSetMsgData(int stateType, const char* status, int flag);
  int vSetDeviceIdentifier(int stateType);
  int vSetStatusCode(const char* status);
  int vSetTLVs();
  // TERM_DEVFAULT 'c', 22, '1' to the host link window: 0, 1 on a fault.
  int vSendUnsoliMsg();

 private:
  ODDCMsgEMV();
  int iWrite(const char* key, const std::string& value);

  char m_szStatusFile[512] = {};
  char m_szTagList[256] = {};
};
