// What off-line and out-of-service mode share: the host line messages
// (codes 1-4), the remote-agent command check and small helpers.
#pragma once

#include <cstdint>

// The leave decision of a mode loop.
struct tModeLeave {
  bool leave = false;
  int next = 0;
  bool lineDownJournaled = false;
};

// Handles CNTR_GOINSERVICE, CNTR_GOOUTOFSERVICE, CNTR_LINEUP and
// CNTR_LINEDOWN for the mode that runs (current) after previous; false for
// any other code. The caller holds g_HostMsgLock.
bool bHandleLineMsg(int code, int current, int previous, tModeLeave& state);
// [dialup] dialup of ZEPConfig.ini is 1.
bool bDialUpConfigured();
// Device.ini [communication] status.
void vSetCommunicationStatus(const char* status);
// A pending mode command of the HTML application (buffer
// Change_ServiceMode_Flag, cleared when taken): 1-5 set *nextMode to that
// mode, 11 and 12 shut Windows down or restart it and, like every other
// value, set *nextMode to 2. True for 1-5, 11 and 12; nothing happens for 0
// or callerMode.
bool bProcHtmlJsCommand(int* nextMode, int callerMode);
// Sends a terminal message without data to the host link window.
void vSendTermMsg(int code);

// The 196-byte mode record exchanged with the control application each turn
// of off-line and out-of-service mode, and the answer it is compared with.
struct tModeRecord {
  unsigned char acRecord[196];
  unsigned char acAnswer[196];
};
static_assert(sizeof(tModeRecord) == 392);
// Clears both; leave flag 1, next mode 5, the current and the previous mode.
void vPrepareModeRecord(tModeRecord& mode, int current, int previous);
// The supervisor exchange: the hub's supervisor-request check, the exchange
// with the control application, then the record's leave flag and next mode
// when the supervisor (or the control application) asks.
void vSupervisorExchange(tModeRecord& mode, tModeLeave& state);
