// The SNMP agent: registered with the SNMP service, which is started, and
// told each entry into in-service and out-of-service mode.
#pragma once

#include <cstdint>

#include "winsvc.h"

class OWinServiceOpera {
 public:
  // The one object; the first call registers the agent and starts the service.
  static OWinServiceOpera& oGetInstance();
  virtual ~OWinServiceOpera();

  // 1 when the SNMP service was started.
  int bInitAgent();
  // Starts one service and waits while it is starting; 0 when it could not be started.
  int bStartService(const char* name);
  // The 12-byte state message to the agent's window: 0 delivered, 1 not.
  int IPCSendMsg(const int32_t payload[3]);
  void vSendInServiceState();
  void vSendOutOfServiceState();

  SC_HANDLE hSCManager = nullptr;
  SC_HANDLE hService = nullptr;
  int32_t bSCManagerOpen = 0;
  int32_t bSupported = 0;
  char szAgentPath[512] = {};
};
