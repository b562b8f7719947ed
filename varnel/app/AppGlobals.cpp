/*
 * Defines the shell's process-wide globals and their set-up: the events made by vCreateAppEvents
 * and the host message list under g_HostMsgLock, which vQueueHostMsg fills and iTakeHostMsg drains
 * oldest first. It also defines the key message queue started by vInitHostBuffers and the terminal
 * mode, which vSetTerminalMode mirrors into a buffer slot.
 */
#include "app/AppGlobals.h"

#include <cstring>

#include "base/OBufferMgr.h"

// Zeroes the whole packed record, then sets both lengths to 8; iLength3 stays 0.
void tCntrKeyMsg::vClear() {
  memset(this, 0, sizeof(*this));
  iLength = 8;
  iLength2 = 8;
}

HWND g_hMainWnd = nullptr;
// Initialised during static initialisation, before any host message is queued or taken.
CRITICAL_SECTION g_HostMsgLock = [] {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  return cs;
}();
std::list<int32_t*> g_HostMsgList;
int32_t* g_pLastHostMsg = nullptr;

HANDLE g_hInServiceEvent = nullptr;
HANDLE g_hInServiceEvent2 = nullptr;
HANDLE g_hCardRecoverEvent = nullptr;
HANDLE g_hDispenserEvent = nullptr;
HANDLE g_hCoinDispenserEvent = nullptr;
HANDLE g_hModeChangeEvent = nullptr;
HANDLE g_hHostMsgEvents[4] = {};
HANDLE g_hTimerEvents[2] = {};
// Created during static initialisation rather than by vCreateAppEvents, and not closed by
// vCloseAppEvents.
HANDLE g_KeyEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);

static unsigned char s_TransReply[kTransReplySize];
unsigned char* g_pTransReplyBuffer = s_TransReply;
unsigned char g_InterTransBuffer[kInterTransSize];
unsigned char g_SupplyCountBuffer[kSupplyCountSize];
char g_NotesIdBuffer[kNotesIdSize];
char g_szCasTypeConfig[kCasTypeConfigSize];
unsigned char g_CameraReport[kCameraReportSize];
int32_t g_bCameraFault = 0;
tCntrKeyMsgNode* g_pKeyMsgHead = nullptr;
tCntrKeyMsgNode* g_pKeyMsgTail = nullptr;
char g_cScreenKey = 0;
int32_t g_bScreenKeyArrived = 0;
int32_t g_bRestartVistel = 0;
int32_t g_iMaintHotKey = 0;

volatile int32_t g_iTerminalMode = 0;
volatile int32_t g_iRequestedMode = 0;

char g_szRunFolder[256];
char g_szInstallRoot[256];
char g_szDisplayFolder[300];
char g_szScreenIni[320];
char g_szVoiceIni[320];
char g_szKeyboardMap[320];
char g_szStatelessIni[320];
char g_szDDCIni[320];

// Buffer Current_Service_Mode.
static constexpr int kBufCurrentServiceMode = 8908;

// Clears any pending request and mirrors the mode into buffer 8908; always returns 0.
int vSetTerminalMode(int mode) {
  g_iTerminalMode = mode;
  g_iRequestedMode = 0;
  OBufferMgr::GetInstance().vSetBufferInt(kBufCurrentServiceMode, mode);
  return 0;
}

void vCreateAppEvents() {
  HANDLE* order[] = {&g_hInServiceEvent,   &g_hInServiceEvent2,   &g_hCardRecoverEvent, &g_hDispenserEvent,
                     &g_hCoinDispenserEvent, &g_hModeChangeEvent, &g_hHostMsgEvents[0], &g_hHostMsgEvents[1],
                     &g_hHostMsgEvents[2], &g_hHostMsgEvents[3], &g_hTimerEvents[0],  &g_hTimerEvents[1]};
  for (HANDLE* h : order) *h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

void vCloseAppEvents() {
  HANDLE* order[] = {&g_hInServiceEvent, &g_hHostMsgEvents[0], &g_hHostMsgEvents[1], &g_hHostMsgEvents[2],
                     &g_hHostMsgEvents[3], &g_hTimerEvents[0], &g_hTimerEvents[1]};
  // Closes each listed non-null handle and nulls its pointer, so a repeated call closes nothing
  // twice.
  for (HANDLE* h : order) {
    if (*h) CloseHandle(*h);
    *h = nullptr;
  }
}

void vInitHostBuffers() {
  // The zeroed head node has a null pNext and the tail starts at it, so the queue begins as one
  // empty node.
  g_pKeyMsgHead = new tCntrKeyMsgNode();
  memset(g_pKeyMsgHead, 0, sizeof(*g_pKeyMsgHead));
  g_pKeyMsgTail = g_pKeyMsgHead;
  memset(g_pTransReplyBuffer, 0, kTransReplySize);
  memset(g_InterTransBuffer, 0, sizeof(g_InterTransBuffer));
}

void vQueueHostMsg(int code) {
  // The list owns each heap-allocated code until iTakeHostMsg removes and deletes it.
  auto* element = new int32_t(code);
  g_HostMsgList.push_back(element);
  g_pLastHostMsg = element;
  if (g_hHostMsgEvents[2]) SetEvent(g_hHostMsgEvents[2]);
}

int iTakeHostMsg() {
  EnterCriticalSection(&g_HostMsgLock);
  int code = -1;
  if (!g_HostMsgList.empty()) {
    int32_t* head = g_HostMsgList.front();
    g_HostMsgList.pop_front();
    code = *head;
    // Keeps g_pLastHostMsg from pointing at the deleted element.
    if (g_pLastHostMsg == head) g_pLastHostMsg = nullptr;
    delete head;
  }
  LeaveCriticalSection(&g_HostMsgLock);
  return code;
}
