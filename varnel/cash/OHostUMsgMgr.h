// The unsolicited device-status manager.
#pragma once

class OHostUMsgMgr {
 public:
  static OHostUMsgMgr& GetInstance();
  // Marks a device's status pending (device key 2 journal printer, 3 receipt printer).
  void vInsertMsg(int deviceKey, int code, const char* text);
};
