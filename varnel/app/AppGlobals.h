// Process-wide state of the application shell: the host message queue and
// its buffers, the events start-up creates, the key message queue and the
// records the main window copies WM_COPYDATA data into.
#pragma once

#include <windows.h>

#include <cstdint>
#include <list>

// Host-downloaded key message (CNTR_LOADKEY, CNTR_RKL_*): 4,109 bytes.
#pragma pack(push, 1)
struct tCntrKeyMsg {
  int32_t iLength;
  char cModifier;
  char acData[2048];
  int32_t iLength2;
  char acData2[2048];
  int32_t iLength3;
  void vClear();
};
#pragma pack(pop)
static_assert(sizeof(tCntrKeyMsg) == 4109);

// A node of the key message queue: the record, then the link.
struct tCntrKeyMsgNode {
  tCntrKeyMsg msg;
  tCntrKeyMsgNode* pNext;
};

constexpr int kTransReplySize = 571544;
constexpr int kInterTransSize = 8141;
constexpr int kSupplyCountSize = 1334;
constexpr int kNotesIdSize = 1980;
constexpr int kCasTypeConfigSize = 15;
constexpr int kCameraReportSize = 270;

// Terminal modes.
enum { MODE_POWERUP = 1, MODE_OUTOFSERVICE = 2, MODE_INSERVICE = 3, MODE_OFFLINE = 4, MODE_MAINTENANCE = 5 };

// The main window and the host message queue.
extern HWND g_hMainWnd;
extern CRITICAL_SECTION g_HostMsgLock;
extern std::list<int32_t*> g_HostMsgList;
extern int32_t* g_pLastHostMsg;

// Events created by start-up (manual reset, not signalled, unnamed).
extern HANDLE g_hInServiceEvent;
extern HANDLE g_hInServiceEvent2;
extern HANDLE g_hCardRecoverEvent;
extern HANDLE g_hDispenserEvent;
extern HANDLE g_hCoinDispenserEvent;
extern HANDLE g_hModeChangeEvent;
extern HANDLE g_hHostMsgEvents[4];
extern HANDLE g_hTimerEvents[2];
// Auto-reset: a key reported by the display program.
extern HANDLE g_KeyEvent;

// Records written by the main window.
extern unsigned char* g_pTransReplyBuffer;  // kTransReplySize
extern unsigned char g_InterTransBuffer[kInterTransSize];
extern unsigned char g_SupplyCountBuffer[kSupplyCountSize];
extern char g_NotesIdBuffer[kNotesIdSize];
extern char g_szCasTypeConfig[kCasTypeConfigSize];
extern unsigned char g_CameraReport[kCameraReportSize];
extern int32_t g_bCameraFault;
extern tCntrKeyMsgNode* g_pKeyMsgHead;
extern tCntrKeyMsgNode* g_pKeyMsgTail;
extern char g_cScreenKey;
extern int32_t g_bScreenKeyArrived;
extern int32_t g_bRestartVistel;
extern int32_t g_iMaintHotKey;

// The terminal mode of the running mode procedure and the pending request.
extern volatile int32_t g_iTerminalMode;
extern volatile int32_t g_iRequestedMode;
int vSetTerminalMode(int mode);

// Folders fixed at start-up.
extern char g_szRunFolder[256];
extern char g_szInstallRoot[256];
extern char g_szDisplayFolder[300];
extern char g_szScreenIni[320];
extern char g_szVoiceIni[320];
extern char g_szKeyboardMap[320];
extern char g_szStatelessIni[320];
extern char g_szDDCIni[320];

// Creates the events (start-up step 30) and closes them (shut-down).
void vCreateAppEvents();
void vCloseAppEvents();
// Creates the key message queue head and zeroes the reply buffers.
void vInitHostBuffers();
// Appends code to the host message list and signals host-message event 2.
// The caller holds g_HostMsgLock.
void vQueueHostMsg(int code);
// Removes and returns the oldest queued code; -1 when the list is empty.
int iTakeHostMsg();
