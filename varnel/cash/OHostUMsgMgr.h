// The unsolicited device status to the host: device code marks a device for
// reporting; the idle loop and the out-of-service mode then re-read the
// marked devices and report those that changed. After maintenance every
// faulty device is reported once.
#pragma once

#include <map>

#include "cash/ODevicStatus.h"

class OHostUMsgMgr {
 public:
  static OHostUMsgMgr* oGetInstance();
  static void vDelInstance();
  virtual ~OHostUMsgMgr();
  void vInsertMsg(int type, int code, const char* text);
  void vProcessPendingMsg();
  void vRequestSendAll() { m_bSendAll = 1; }
  int iSendDevFaultMsg(int type);
  virtual void vSendDevStatus(ODevicStatus* holder) = 0;
  ODevicStatus* pGetHolder(int type) const;

 protected:
  OHostUMsgMgr() = default;
  void vAddHolder(ODevicStatus* holder);
  int m_bSendAll = 0;
  std::map<int, ODevicStatus*> m_mapDevStatus;

 private:
  static OHostUMsgMgr* s_pInstance;
};

class OHostUMsgMgrHLX : public OHostUMsgMgr {
 public:
  OHostUMsgMgrHLX();
  void vSendDevStatus(ODevicStatus* holder) override;
};

class OHostUMsgMgrDDC : public OHostUMsgMgr {
 public:
  OHostUMsgMgrDDC();
  void vSendDevStatus(ODevicStatus* holder) override;
};

