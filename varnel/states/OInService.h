// The in-service state machine, as far as the terminal modes call it: the
// in-service mode procedure waits for the host's or the operator's mode
// change, and the marks and requests the other modes read and set.
#pragma once

#include <cstdint>

class OInService {
 public:
  static OInService& GetInstance();
  virtual ~OInService() = default;

  // Mode 3: TERM_INSERVICE to the host link, then the host messages until
  // one ends service (CNTR_GOOUTOFSERVICE 2, CNTR_LINEDOWN 4) or a mode
  // change is requested; the next mode (0 when Varnel ends).
  int iInServiceProc();
  // The device check of a device letter: 0 usable. 'D' reads the card
  // reader status; other letters have no check.
  int iCheckDevice(char letter);
  // Stores the exit request when in service or when forced.
  void vSetExitRequest(int value, int force);
  bool bIsExitRequested() const { return m_iExitRequest != 0; }
  void vSetHostLineDown(int down) { m_iHostLineDown = down; }
  bool bIsHostLineDown() const { return m_iHostLineDown != 0; }
  // No transaction-request state runs here: false.
  bool bExitTransRequestState() { return false; }

  volatile int32_t m_iCardErrorMark = 0;
  volatile int32_t m_iAfterMaintenance = 0;
  // Set by the zero state when it passes a remote device command on.
  volatile int32_t m_iDeviceCommandHandOver = 0;

 private:
  OInService() = default;
  volatile int32_t m_iExitRequest = 0;
  volatile int32_t m_iHostLineDown = 0;

  // Called by the hub.
 public:
  int iGetCurrentState();
  int iProcessState();
  void vSetCustomerSessionFlag(int on);
  int iCreateCashOperationTransMsg(char* record, int cassette, int operation, int amount);
  int iCreateSupervisorTransMsg(char* record, int cassette, int operation, int amount);
  void vSendReadyToHost();
  // Selects the cardless start state of a start key; false when refused.
  bool bSelectNoCardState(char key);
  // The self test of the devices (host command 53).
  void vDoSelfTest();
  volatile int32_t m_iCardLightReset = 0;
  volatile int32_t m_iChipPanJournal = 0;
};
// Set when the SIU comes online again; the zero state sets the card light.
extern volatile int32_t g_iZeroStateLightRefresh;
