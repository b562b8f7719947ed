// The in-service state machine, as far as the terminal modes call it: the
// in-service mode procedure waits for the host's or the operator's mode
// change, and the marks and requests the other modes read and set.
#pragma once

#include <cstdint>

#include "states/CStateManager.h"

struct tTransRequestRecord;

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

  // Transaction request and close.
 public:
  // State 'I': builds and sends the request, waits for the host's reply
  // and runs it; 10 while the terminal stays in service.
  int vProcStateType09();
  // State 'J': prints what is left, returns or captures the card, shows
  // the close screen, clears the session and goes back to the idle state.
  int vProcStateType10();
  // The same procedures over a given state record.
  int iRunTransRequestState(const tStateRecord& state);
  int iRunCloseState(const tStateRecord& state);
  // Fills the request record from the buffers and the 'I' state's flags; 0.
  int iCreateTransactionRequestMsg(tTransRequestRecord* record);
  int iCreateTransactionRequestMsg(tTransRequestRecord* record, const tStateRecord& state);
  void vGetTransReqStateParams(int* screen, int* timeoutNext, int* failNext, int* timer, int* extension,
                               int* emvData, int* onlineRegardless);
  void vGetTransReqStateParams(const tStateRecord& state, int* screen, int* timeoutNext, int* failNext, int* timer,
                               int* extension, int* emvData, int* onlineRegardless);
  // Runs the request of the current 'I' state and waits for the answer; 1443 when the state is not one.
  int iEmvOnlineRequest(int* answerCode);
  // Sends the request and waits up to timeoutMs for the reply: 6 reply run,
  // 11 enhanced reply, 0 time-out or the wait ended by a mode message.
  int iSendRequestAndWaitReply(const tStateRecord& state, uint32_t timeoutMs);
  void vSetNextState(int state);
  int iGetCurrentState();
  tStateRecord tGetCurrentStateRecord();

  // Request builder state, cleared by the transaction clean-up.
  char m_szPinBlock[256] = {};
  char m_szPinBlock2[256] = {};
  char m_szBufferU[256] = {};
  char m_szBufferV[256] = {};
  unsigned char m_acChipData[2560] = {};
  int32_t m_iChipDataLen = 0;
  int32_t m_bFirstPassAppSelect = 1;
  int32_t m_bFirstPassAppStart = 1;
  char m_acDDCInterData[2048] = {};
  // Copy of the PIN buffer kept for the reply; cleared when a reply has no next state.
  char m_szPinBufferCopy[256] = {};
  int32_t m_iForcedClose = 0;
  int32_t m_iCdmResetCount = 0;
  int32_t m_iCardb4CashResult = 0;
  // Serial of the request the running reply wait belongs to; a reply is run once.
  int32_t m_iRequestSerial = 0;
  int32_t m_iReplySerialRun = -1;
  int32_t m_iLanguageScreenOffset = 0;
  int32_t m_iCustomerSession = 0;
};

