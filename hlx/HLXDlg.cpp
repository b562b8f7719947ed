// The host link dialog "Protocol Window", its network thread and the line state.
#include "HLXDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ControlPipe.h"
#include "EJ.h"
#include "HLXDlg_Dialup.h"
#include "HLXIPC.h"
#include "Global.h"
#include "HLXApp.h"
#include "Helper.h"
#include "Log.h"
#include "NetworkWait.h"

// Set to this dialog's window in OnInitDialog. It goes out as the sender (wParam) of every
// WM_COPYDATA this file sends, and InitEnvironment passes it to the network object as
// "HLXWND=<number>".
HWND g_hHLXWnd = nullptr;
// Found by the window title "ovarnel" when TERM_APPDIR arrives. While it is null, IPCSendMsg looks
// the window up by that title on each call.
HWND g_hVarnelWnd = nullptr;
// 1 while no held-message pass runs. CHoldRunner::Loop sets it to 0 around ProcHoldMsg, and
// CHoldRunner::Start ignores requests while it is 0.
volatile int g_bHoldThreadIdle = 1;
// One network object for the whole process. NetworkThread creates it when it is null; a line down
// may release and create it again when nReCreateNetworkForLineDown is 1.
ONetworkItf* CHLXDlg::m_poNetwork = nullptr;
// Manual-reset event made by the first Construct only. Setting it makes NetworkThread end its
// current cycle and begin a new connect cycle.
HANDLE CHLXDlg::m_hEventConnect = nullptr;

namespace {

// Size of the receive buffer (1 MiB). A message is cut to kRecvBuffer - 1 bytes so its terminating
// NUL always fits.
const int kRecvBuffer = 1048576;
// The longest the network thread waits in one receive: the connect event
// and held messages are seen this often.
const DWORD kRecvWaitMs = 100;

// Function-local static, so it is built on first use whatever the order of static initialisation.
// Loop holds it for the whole of each hold pass.
CCriticalSection& HoldThreadLock() {
  static CCriticalSection cs;
  return cs;
}

// Reads network.ini by a path relative to the current directory, giving 0 when the key is missing.
// Nothing is cached, so every call, such as the per-message MSGRear check, reads the file again.
int NetworkIniInt(const char* section, const char* key) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, 0, "..\\zepnetwork\\network.ini"));
}

// Polls without waiting. A null handle counts as not set.
bool EventIsSet(HANDLE h) { return h && WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

// Passes text to the network object's command call as its first argument, which is how it is
// logged there. Before the network object exists the text is dropped.
void NetLog(const char* text) {
  if (CHLXDlg::m_poNetwork && text) CHLXDlg::m_poNetwork->ExecuteCMD(text, nullptr, nullptr, 0);
}

}  // namespace

void WriteNetworkLog(const char* text) { NetLog(text); }

// This and the accessors below are function-local statics, so each lock or event is made once, on
// its first call, and shared by every thread.
CCriticalSection& HostLinkLock() {
  static CCriticalSection cs;
  return cs;
}
CCriticalSection& ReceiveLock() {
  static CCriticalSection cs;
  return cs;
}
// Manual-reset and unnamed, so it stays set until someone resets it. OnInitDialog calls it early
// so it exists before any handler runs.
HANDLE InServiceEvent() {
  static HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return h;
}
HANDLE OutOfServiceEvent() {
  static HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return h;
}
CCriticalSection& InServiceLock() {
  static CCriticalSection cs;
  return cs;
}
CCriticalSection& OutOfServiceLock() {
  static CCriticalSection cs;
  return cs;
}

// Both constructors share Construct, so the members are set up the same way whichever dialog
// template is used.
CHLXDlg::CHLXDlg(CWnd* parent) : CDialog(IDD_HLX_DIALOG, parent) { Construct(); }

CHLXDlg::CHLXDlg(UINT templateId, CWnd* parent) : CDialog(templateId, parent) { Construct(); }

void CHLXDlg::Construct() {
  memset(m_szCurDir, 0, sizeof(m_szCurDir));
  m_block = new _DATA_BLOCK();
  // Only the first dialog creates the connect event; later dialogs share that handle.
  if (!m_hEventConnect) m_hEventConnect = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // IPC logging is on until InitEnvironment reads the IPCLOG setting.
  m_nIPCLog = 1;
}

// Queued blocks are owned by the deque until GetPendingMsg takes them; m_block is a separate
// scratch block owned by the dialog.
CHLXDlg::~CHLXDlg() {
  for (_DATA_BLOCK* b : m_dequePending) delete b;
  delete m_block;
}

BOOL CHLXDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText("Protocol Window");
  g_hHLXWnd = m_hWnd;
  // Named events created once per process; the handles are kept but not otherwise used here.
  static HANDLE sendSuccess = CreateEventA(nullptr, TRUE, FALSE, "SEND_SUCCESS");
  static HANDLE sendAgain = CreateEventA(nullptr, TRUE, FALSE, "SEND_AGAIN");
  (void)sendSuccess;
  (void)sendAgain;
  OutOfServiceEvent();
  // HoldDoneEvent starts set, so the receive loop's first wait on it returns at once.
  SetEvent(HoldDoneEvent());
  InServiceEvent();
  GetCurrentDirectoryA(sizeof(m_szCurDir), m_szCurDir);
  // Runs before the pipe server starts, so m_nIPCLog and the log paths that WriteIPCLog uses are
  // read from configuration first.
  InitEnvironment();
  HlxIpcServer().SetLogFun(&CHLXDlg::OnPipeLogText);
  // The server is given a 1 MiB buffer and a timeout value of 60000. Its log lines reach
  // WriteIPCLog through OnPipeLogText.
  HlxIpcServer().StartServer(HLX_PIPE_FROM_CONTROL_APP, 1048576, 60000);
  ShowWindow(SW_MINIMIZE);
  CHLXApp::InstallDumpFilter();
  return TRUE;
}

// The root folder is two levels above the program. For example, C:\App\HLX\hlx.exe gives folder
// C:\App\HLX and root C:\App. If the path has fewer than two backslashes, the function returns
// with nothing read.
void CHLXDlg::InitEnvironment() {
  char path[1024] = "";
  GetModuleFileNameA(nullptr, path, sizeof(path));
  std::string program = path;
  size_t cut = program.rfind('\\');
  if (cut == std::string::npos) return;
  std::string folder = program.substr(0, cut);
  cut = folder.rfind('\\');
  if (cut == std::string::npos) return;
  m_strRootDir = folder.substr(0, cut);
  const char* root = m_strRootDir.c_str();
  char screenIni[1200], common[1200];
  snprintf(screenIni, sizeof(screenIni), "%s\\Vistel\\screen.ini", root);
  snprintf(common, sizeof(common), "%s\\VARNEL\\CommonConfig.ini", root);
  // IPCLOG defaults to 1, so logging stays on unless screen.ini sets it to 0.
  m_nIPCLog = static_cast<int>(GetPrivateProfileIntA("Hlx", "IPCLOG", 1, screenIni));
  HlxLog().SetEncrypt(static_cast<int>(GetPrivateProfileIntA("LOG", "LogEncrypt", 0, common)));
  g_nForceSolicited = static_cast<int>(GetPrivateProfileIntA("CUSTOMIZE", "ForceSolicited", 0, common));
  int sdkCaps = static_cast<int>(GetPrivateProfileIntA("CUSTOMIZE", "EnableSDKCaps", 1, common));
  g_nIgnoreHostEmvDataFlag = static_cast<int>(GetPrivateProfileIntA("CUSTOMIZE", "IgnoreHostEmvDataFlag", 0, common));
  GetPrivateProfileStringA("LOG", "LogXDCPath", "", g_szLogXDCPath, sizeof(g_szLogXDCPath), common);
  GetPrivateProfileStringA("LOG", "COM", "", g_szComLogPath, sizeof(g_szComLogPath), common);
  GetPrivateProfileStringA("LOG", "EJ", "", g_szEJPath, sizeof(g_szEJPath), common);
  // The defaults end in a backslash, so WriteIPCLog and the log writers can append a file name
  // directly.
  if (!g_szLogXDCPath[0]) snprintf(g_szLogXDCPath, sizeof(g_szLogXDCPath), "%s\\HLX\\Log\\", root);
  if (!g_szComLogPath[0]) snprintf(g_szComLogPath, sizeof(g_szComLogPath), "%s\\VARNEL\\Log\\", root);
  if (!g_szEJPath[0]) snprintf(g_szEJPath, sizeof(g_szEJPath), "%s\\VARNEL\\Log\\", root);
  // The network object is usually created later by NetworkThread. These commands are sent only if
  // it already exists.
  if (m_poNetwork) {
    m_poNetwork->ExecuteCMD(nullptr, g_szLogXDCPath, nullptr, 0);
    // The window handle is written in full: handles here are 64-bit values.
    char cmd[64];
    snprintf(cmd, sizeof(cmd), "HLXWND=%lld", static_cast<long long>(reinterpret_cast<intptr_t>(g_hHLXWnd)));
    m_poNetwork->ExecuteCMD(nullptr, nullptr, cmd, 0);
  }
  // The numbered pipe commands get their values here: the SDK setting from CommonConfig.ini, 5000
  // for commands 3 and 5, and 1 and 0 for commands 4 and 8.
  IControlPipe& pipe = ControlPipe();
  pipe.ExecuteCMD(2, nullptr, sdkCaps);
  pipe.ExecuteCMD(3, nullptr, 5000);
  pipe.ExecuteCMD(4, nullptr, 1);
  pipe.ExecuteCMD(5, nullptr, 5000);
  pipe.ExecuteCMD(8, nullptr, 0);
  pipe.SetLogFun(&CHLXDlg::OnPipeLogText);
  // Must come after the defaults above: DebugMode 1 replaces the 5000 values of commands 3 and 5
  // with 80000.
  if (GetPrivateProfileIntA("screen_mode", "DebugMode", 0, screenIni) == 1) {
    pipe.ExecuteCMD(3, nullptr, 80000);
    pipe.ExecuteCMD(5, nullptr, 80000);
  }
  char stateless[1200];
  snprintf(stateless, sizeof(stateless), "%s\\VARNEL\\Stateless\\StatelessConfig.ini", root);
  g_nStatelessMode = static_cast<int>(GetPrivateProfileIntA("StatelessConfig", "Enable", 0, stateless));
  g_nNonstandardConnection = static_cast<int>(GetPrivateProfileIntA("CUSTOMIZE", "IsNonstandardConnection", 0, common));
}

// Appends text to a daily file <LogXDCPath>HLX_IPC_YYYY-MM-DD.txt, creating the folder first. The
// file is opened and closed on each call. Callers hold m_mtxIPCLog so that lines from the pipe
// callbacks and from WM_NETWORK_LOG do not interleave.
void CHLXDlg::WriteIPCLog(const char* text) {
  if (!text || m_nIPCLog == 0) return;
  SYSTEMTIME st;
  GetLocalTime(&st);
  char path[700];
  snprintf(path, sizeof(path), "%s%s_%04d-%02d-%02d.txt", g_szLogXDCPath, "HLX_IPC", st.wYear, st.wMonth, st.wDay);
  std::string folder = CHelper::GetFolder(path);
  if (!folder.empty()) MakeSureDirectoryPathExists((folder + "\\").c_str());
  FILE* f = fopen(path, "a+b");
  if (!f) return;
  fwrite(text, 1, strlen(text), f);
  fclose(f);
}

// Static callback for the pipe server and control pipe. It routes text to the main dialog's IPC
// log and does nothing when there is no main dialog.
void CHLXDlg::OnPipeLogText(int, const char* text, int) {
  CHLXDlg* dlg = CHLXApp::MainDlg();
  if (!dlg || !text) return;
  CSingleLock l(&dlg->m_mtxIPCLog, TRUE);
  dlg->WriteIPCLog(text);
}

// Takes the oldest queued block (FIFO). Returns 0 with its bytes copied and 1 when the queue is
// empty or an argument is null. A negative length gives 0 bytes, and a length above the block's
// data array is cut to that size. buf must hold that many bytes; no NUL is added.
int CHLXDlg::GetPendingMsg(char* buf, int* len) {
  if (!buf || !len) return 1;
  CSingleLock l(&m_mtxPending, TRUE);
  if (m_dequePending.empty()) return 1;
  _DATA_BLOCK* first = m_dequePending.front();
  m_dequePending.pop_front();
  memcpy(m_block, first, sizeof(_DATA_BLOCK));
  delete first;
  int n = m_block->length;
  if (n < 0) n = 0;
  if (n > static_cast<int>(sizeof(m_block->data))) n = static_cast<int>(sizeof(m_block->data));
  memcpy(buf, m_block->data, static_cast<size_t>(n));
  *len = n;
  return 0;
}

// The block is copied onto the heap, and the deque owns the copy from then on.
void CHLXDlg::PushPendingMsg(const _DATA_BLOCK& block) {
  CSingleLock l(&m_mtxPending, TRUE);
  m_dequePending.push_back(new _DATA_BLOCK(block));
}

int CHLXDlg::IPCSendMsg(HWND target, int code, void* data, int length) {
  // Line down first clears the main dialog's held messages, before anything is sent.
  if (code == CNTR_LINEDOWN) {
    if (CHLXDlg* dlg = CHLXApp::MainDlg()) dlg->m_CntrToTerm.ClearHoldMsg();
  }
  // A null target is looked up by the window title "ovarnel"; -1 is returned when no such window
  // exists.
  if (!target) {
    target = FindWindowA(nullptr, "ovarnel");
    if (!target) {
      OutputDebugStringA("IPCSendMsg: null window handle\n");
      return -1;
    }
  }
  // dwData carries the message code, and data/length are the payload.
  COPYDATASTRUCT cds{static_cast<ULONG_PTR>(code), static_cast<DWORD>(length), data};
  int tries = 0;
  // Up to three sends, each waiting up to 10000 ms with SMTO_BLOCK. A successful send ends the
  // loop with tries below 3, so the result is 0.
  for (; tries < 3; ++tries) {
    char trace[32];
    snprintf(trace, sizeof(trace), "Sent: %d\n", code);
    OutputDebugStringA(trace);
    DWORD_PTR result = 0;
    LRESULT ok = SendMessageTimeoutA(target, WM_COPYDATA, reinterpret_cast<WPARAM>(g_hHLXWnd),
                                     reinterpret_cast<LPARAM>(&cds), SMTO_BLOCK, 10000, &result);
    // For CNTR_LINEDOWN each try is followed by 5000 ms of sleep and the loop never breaks. All
    // three sends go out, the call takes at least 15 seconds, and it returns -2.
    if (code == CNTR_LINEDOWN) {
      Sleep(5000);
      continue;
    }
    if (ok) break;
  }
  return tries >= 3 ? -2 : 0;
}

// Requests are ignored while a pass runs (g_bHoldThreadIdle 0) and after Stop. The worker thread
// is created on the first accepted request only.
void CHoldRunner::Start() {
  if (g_bHoldThreadIdle != 1) return;
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_stop) return;
  // Counts the passes asked for; Loop runs one pass per count.
  ++m_asked;
  if (!m_thread.joinable()) m_thread = std::thread(&CHoldRunner::Loop, this);
  m_wake.notify_one();
}

// m_asked = 0 drops the passes not yet begun. m_stop makes any later Start return at once.
void CHoldRunner::Stop() {
  std::unique_lock<std::mutex> hold(m_lock);
  m_stop = true;
  m_asked = 0;
  m_wake.notify_one();
  if (!m_thread.joinable()) return;
  // m_running is read under the lock before it is released. The join must happen without m_lock
  // held, because Loop needs the lock to see m_stop and return.
  bool running = m_running;
  std::thread t = std::move(m_thread);
  hold.unlock();
  // A thread in the middle of a pass is detached rather than waited for. An idle thread wakes on
  // m_stop and is joined.
  if (running) t.detach();
  else t.join();
}

void CHoldRunner::Loop() {
  std::unique_lock<std::mutex> hold(m_lock);
  for (;;) {
    // The predicate guards against spurious wakeups and covers a notify that came before the wait.
    m_wake.wait(hold, [this] { return m_stop || m_asked > 0; });
    if (m_stop) return;
    --m_asked;
    m_running = true;
    // m_lock is released during the pass, so Start and Stop do not block for its length.
    hold.unlock();
    {
      CSingleLock l(&HoldThreadLock(), TRUE);
      g_bHoldThreadIdle = 0;
      m_target.ProcHoldMsg();
      g_bHoldThreadIdle = 1;
    }
    // Relocked before clearing m_running, so Stop reads a consistent value.
    hold.lock();
    m_running = false;
  }
}

// Runs forever, with one connect cycle per signal of m_hEventConnect. started makes mode 0 stop
// the service only once. justStarted makes server mode start the service only once. powerUpSent
// records that a power-up went out in this thread. cntrToTerm and termToCntr are thread-local
// objects, separate from the dialog's members.
DWORD WINAPI CHLXDlg::NetworkThread(LPVOID) {
  CCntrToTerm cntrToTerm;
  CTermToCntr termToCntr;
  int started = 0, justStarted = 0, powerUpSent = 0;
  // Read once when the thread starts; tcpipmode 1 means server mode.
  int serverMode = NetworkIniInt("NETWORK", "tcpipmode") == 1;
  std::vector<char> buffer(kRecvBuffer, 0);
  // Bytes from the start that may be non-zero: clearing the buffer clears
  // only those (the rest is still clear from the last time).
  size_t dirty = 0;
  // Clears the buffer up to the furthest byte written. For example, a 300-byte message sets dirty
  // to 300, strnlen gives 300, and 301 bytes are zeroed, which includes its NUL.
  const auto clear = [&] {
    dirty = std::max(dirty, strnlen(buffer.data(), buffer.size()) + 1);
    memset(buffer.data(), 0, std::min(dirty, buffer.size()));
    dirty = 0;
  };
  for (;;) {
    // 1-2: the connect event.
    DWORD w = WaitForSingleObject(m_hEventConnect, INFINITE);
    if (w != WAIT_OBJECT_0) {
      SYSTEMTIME st;
      GetLocalTime(&st);
      char text[128];
      snprintf(text, sizeof(text), "%02d/%02d/%02d %02d:%02d\nWarning:Non m_hEventConnect fired.\n", st.wYear - 2000,
               st.wMonth, st.wDay, st.wHour, st.wMinute);
      HlxLog().WriteMsgErrLog(text);
      continue;
    }
    // The event is manual-reset, so it is reset at once. A SetEvent that arrives later in the
    // cycle is then seen by EventIsSet.
    ResetEvent(m_hEventConnect);
    if (!m_poNetwork) {
      // A network object that could not be made again is retried at each cycle.
      m_poNetwork = CreateNetworkInstance();
      if (!m_poNetwork) continue;
    }
    // 3: by connection mode.
    int mode = g_ConnConfig.nConnectionMode;
    if (mode == 1 && g_ConnConfig.nDialupMode == 0) {
      CHLXDlg_Dialup::HangUp();
      CHLXDlg_Dialup::Dial();
    } else if (mode == 2) {
      char flag[2] = {static_cast<char>(g_ConnConfig.byX25Flag), 0};
      m_poNetwork->ExecuteCMD(g_ConnConfig.szLocalAddr, g_ConnConfig.szRemoteAddr, g_ConnConfig.szUserData,
                              static_cast<int32_t>(flag[0]));
    } else if (mode == 0 && started == 0) {
      started = 1;
      m_poNetwork->StopService(0, 0);
      justStarted = 1;
      // Up to a second for the service to be down.
      bAwaitLineStatus(*m_poNetwork, false, 1000, nullptr);
    } else {
      Sleep(1000);
    }
    // 4: the session.
    if (serverMode) {
      if (justStarted == 1) {
        justStarted = 0;
        m_poNetwork->vReserved2(g_ConnConfig.nNetHeaderType);
        m_poNetwork->StartService(0, 0);
        // Up to two seconds for the host to connect.
        bAwaitLineStatus(*m_poNetwork, true, 2000, nullptr);
      }
    } else {
      m_poNetwork->vReserved2(g_ConnConfig.nNetHeaderType);
      m_poNetwork->StartService(0, 0);
    }
    // 5: the connection.
    bool restart = false;
    // A nonzero status is treated as not connected, and the loop keeps waiting. It ends with
    // restart set if the connect event fires, or without it once the status stays 0.
    for (;;) {
      if (EventIsSet(m_hEventConnect)) {
        restart = true;
        break;
      }
      if (m_poNetwork->GetNetworkStatus(0, 0) != 0) {
        // Up to a second, cut short by the connection or the connect event;
        // line down is reported only after a whole second without it.
        const bool came = bAwaitLineStatus(*m_poNetwork, true, 1000, m_hEventConnect);
        // Line down is reported here only in terminal mode 7, and not when a connect event cut the
        // wait short.
        if (!came && !EventIsSet(m_hEventConnect) && CGlobal::GetTermMode() == 7)
          IPCSendMsg(g_hVarnelWnd, CNTR_LINEDOWN, nullptr, 0);
        continue;
      }
      // A 0 status must still be 0 after nReconnectInterval seconds (for example, 3 means 3000 ms)
      // before the line counts as up. Otherwise line down is reported and the loop continues.
      Sleep(static_cast<DWORD>(g_TermConfig.nReconnectInterval) * 1000);
      if (m_poNetwork->GetNetworkStatus(0, 0) == 0) break;
      IPCSendMsg(g_hVarnelWnd, CNTR_LINEDOWN, nullptr, 0);
    }
    if (!restart) {
      // 6: line up.
      IPCSendMsg(g_hVarnelWnd, CNTR_LINEUP, nullptr, 0);
      // PowerFailureMode 2 sends the power-up only once in the thread's life, while any other
      // nonzero mode sends it on every line up. A nonzero DownloadMode first sets the config ID to
      // "0000".
      if (g_TermConfig.nPowerFailureMode != 0) {
        if (g_TermConfig.nDownloadMode != 0) strcpy(g_TermConfig.szConfigId, "0000");
        if (!(g_TermConfig.nPowerFailureMode == 2 && powerUpSent)) {
          termToCntr.SendPowerUp();
          powerUpSent = 1;
        }
      }
      // Sends supervisor mode 1 and then 0, one second apart.
      if (g_TermConfig.nSendSuperChange != 0) {
        termToCntr.SendSupervisorModeChange(1);
        Sleep(1000);
        termToCntr.SendSupervisorModeChange(0);
      }
      // 7: receive.
      bool lineDown = false;
      for (;;) {
        if (m_poNetwork->GetNetworkStatus(0, 0) != 0) {
          lineDown = true;
          break;
        }
        // While receiving is disabled, the loop only checks the line every 100 ms and reads
        // nothing.
        if (g_nRecvEnabled != 1) {
          Sleep(100);
          continue;
        }
        // A connect event leaves the loop without lineDown, so no line down is reported and the
        // cycle ends.
        if (EventIsSet(m_hEventConnect)) break;
        int32_t scratch = 0, length = 0;
        int got;
        const DWORD start = GetTickCount();
        {
          // Waits for the next message without the host-link lock, so the
          // handlers' sends are not held up by the wait.
          // The buffer is clear here: every message ends in clearing it.
          CSingleLock r(&ReceiveLock(), TRUE);
          // got 0 is taken as data received and 1 as nothing received. Any other value falls
          // through with the length as returned.
          got = m_poNetwork->RecvData(0, 0, scratch, buffer.data(), &length, static_cast<int32_t>(kRecvWaitMs));
        }
        if (got == 0 && length > 0) dirty = std::max(dirty, static_cast<size_t>(length));
        // The empty block takes HostLinkLock and releases it at once, which waits for a send
        // already holding it.
        if (got == 0) {
          // A handler's send still under way finishes before its reply is processed.
          CSingleLock l(&HostLinkLock(), TRUE);
        }
        bool pending = false;
        // When the host sent nothing, a queued message is processed in its place. It is logged,
        // masked, through the network object and is not forwarded to the control app.
        if (got == 1) {
          CHLXDlg* dlg = CHLXApp::MainDlg();
          int plen = 0;
          if (dlg && dlg->GetPendingMsg(buffer.data(), &plen) == 0) {
            pending = true;
            length = plen;
            dirty = std::max(dirty, static_cast<size_t>(plen));
            NetLog("Recv Data From Html");
            NetLog(MaskHostMessage(buffer.data()).c_str());
          } else {
            // A receive that ended early (the line just closed) waits out the rest.
            DWORD spent = GetTickCount() - start;
            if (spent < kRecvWaitMs) Sleep(kRecvWaitMs - spent);
            continue;
          }
        }
        // The message always ends inside the buffer.
        if (length < 0) length = 0;
        // Example: a length of 1048576 becomes 1048575, so buffer[length] stays in range.
        if (length > kRecvBuffer - 1) length = kRecvBuffer - 1;
        buffer[static_cast<size_t>(length)] = 0;
        if (length > 0 && !pending) {
          // Forwarded under the review lock, with kRecvBuffer given as the capacity. A result of 1
          // drops the message here. A result of 2 takes the length again with strlen, because the
          // buffer may have been rewritten.
          CSingleLock review(&HlxReviewLock(), TRUE);
          int r = CGlobal::SendToControlApp(3301, buffer.data(), length, kRecvBuffer);
          if (r == 1) {
            clear();
            Sleep(0);
            continue;
          }
          if (r == 2) {
            length = static_cast<int32_t>(strlen(buffer.data()));
            dirty = std::max(dirty, static_cast<size_t>(length) + 1);
          }
        }
        // If receiving was disabled meanwhile, the loop waits up to 300000 ms for HoldDoneEvent,
        // sets it again and turns receiving back on.
        if (g_nRecvEnabled != 1) {
          HlxLog().WriteDebugLog("Proc Pending Msg Start, But new Msg is Coming.\n");
          WaitForSingleObject(HoldDoneEvent(), 300000);
          SetEvent(HoldDoneEvent());
          g_nRecvEnabled = 1;
        }
        // Removes embedded NULs within the length. For example, "A\0B" with length 3 becomes "AB".
        if (g_nStripTerminatingCharacter != 0) {
          int k = 0;
          for (int i = 0; i < length; ++i)
            if (buffer[static_cast<size_t>(i)] != 0) buffer[static_cast<size_t>(k++)] = buffer[static_cast<size_t>(i)];
          buffer[static_cast<size_t>(k)] = 0;
        }
        std::string logged = ComLogText(buffer.data());
        HlxLog().WriteComLog(logged.c_str(), 1);
        // MSGRear drops the last character. The empty-buffer check keeps strlen - 1 from going
        // below zero.
        if (NetworkIniInt("Custom", "MSGRear") != 0 && buffer[0]) buffer[strlen(buffer.data()) - 1] = 0;
        // With a nonstandard connection the message is only forwarded and logged, not processed
        // here.
        if (g_nNonstandardConnection == 0) cntrToTerm.ProcMsg(buffer.data(), 0);
        clear();
        Sleep(0);
      }
      if (lineDown) {
        // 8: line down.
        IPCSendMsg(g_hVarnelWnd, CNTR_LINEDOWN, nullptr, 0);
        // If creation fails, m_poNetwork stays null and the next cycle tries to create it again.
        if (g_TermConfig.nReCreateNetworkForLineDown == 1) {
          NetLog("CHLXDlg::m_poNetwork->Delete()...");
          m_poNetwork->Release();
          m_poNetwork = nullptr;
          Sleep(1000);
          m_poNetwork = CreateNetworkInstance();
          if (!m_poNetwork)
            MessageBoxA(nullptr, "Create Network Instance failed.", "HLX", MB_OK);
          else
            NetLog("CHLXDlg::m_poNetwork = CreateNetworkInstance();");
        }
      }
    }
    // 9: end of cycle.
    if (g_TermConfig.nEJUploadStopForLineDown == 1) EJUpload().StopWaitThread();
  }
  return 0;
}

// A null sender is rejected. The cached handle is checked first, and then the current window
// titled "ovarnel".
bool CHLXDlg::IsVarnelSender(HWND sender) {
  if (!sender) return false;
  if (g_hVarnelWnd && sender == g_hVarnelWnd) return true;
  return sender == FindWindowA(nullptr, "ovarnel");
}

LRESULT CHLXDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Exceptions from the handlers are swallowed, and the message always returns TRUE.
    case WM_COPYDATA:
      try {
        OnCopyDataFrom(reinterpret_cast<HWND>(wParam), reinterpret_cast<COPYDATASTRUCT*>(lParam));
      } catch (...) {
        OutputDebugStringA("CHLXDlg::OnCopyData unknown error");
      }
      return TRUE;
    // WM_CLOSE is swallowed, so the window does not close; the program ends through COPYDATA_EXIT.
    case WM_CLOSE:
      return 0;
    // wParam is taken as a pointer to the text to log.
    case WM_NETWORK_LOG: {
      CSingleLock l(&m_mtxIPCLog, TRUE);
      WriteIPCLog(reinterpret_cast<const char*>(wParam));
      return 0;
    }
    case WM_NETWORK_STATE:
      // The sender is released before the control app is notified.
      ReplyMessage(1);
      if (lParam == 1) CGlobal::NotifyControlApp(3307, "OnConnect");
      if (lParam == 2) CGlobal::NotifyControlApp(3308, "OnClose");
      return 0;
    default: return CWnd::WindowProc(message, wParam, lParam);
  }
}

BOOL CHLXDlg::OnCopyData(CWnd* sender, COPYDATASTRUCT* data) {
  return OnCopyDataFrom(sender ? sender->GetSafeHwnd() : nullptr, data);
}

BOOL CHLXDlg::OnCopyDataFrom(HWND sender, COPYDATASTRUCT* data) {
  if (!data) return TRUE;
  if (!IsVarnelSender(sender)) {
    HlxLog().WriteDebugLog("WM_COPYDATA %lu from a window other than Varnel's ignored.\n",
                           static_cast<unsigned long>(data->dwData));
    return TRUE;
  }
  int code = static_cast<int>(data->dwData);
  const char* text = static_cast<const char*>(data->lpData);
  // A text record is taken only up to its own length.
  std::string record = text && data->cbData ? std::string(text, strnlen(text, data->cbData)) : std::string();
  switch (code) {
    // Most cases call ReplyMessage(1) first, so the sender's SendMessage returns before any host
    // traffic or lock wait.
    case TERM_INSERVICE: ReplyMessage(1); OnTermInService(); break;
    case TERM_OFFLINE: ReplyMessage(1); OnTermOffline(); break;
    case TERM_OUTOFSERVICE: ReplyMessage(1); OnTermOutOfService(); break;
    case TERM_MAINTENANCE: ReplyMessage(1); OnTermMaintenance(); break;
    case TERM_EXITMAINTENANCE: ReplyMessage(1); OnTermExitMaintenance(); break;
    case TERM_APPDIR:
      ReplyMessage(1);
      OnTermAppDir(record.c_str());
      break;
    case TERM_SENDREADY: ReplyMessage(1); OnTermSendReady(); break;
    case TERM_TRANSREQ:
      ReplyMessage(1);
      OnTermTransReq(data->lpData, static_cast<int>(data->cbData));
      break;
    case TERM_CASSETTE_OPERATION:
    // Three consecutive codes share one handler, which gets the raw record and its length.
    case TERM_CASSETTE_OPERATION + 1:
    case TERM_CASSETTE_OPERATION + 2:
      ReplyMessage(1);
      OnTermCassetteOperation(data->lpData, static_cast<int>(data->cbData));
      break;
    case TERM_EXITTRANSREQ: ReplyMessage(1); OnTermExitTransReq(); break;
    case TERM_DEVFAULT: {
      ReplyMessage(1);
      const char* rec = static_cast<const char*>(data->lpData);
      if (!rec || data->cbData < 1) break;
      char flag = '0';
      if (data->cbData >= 3)
        flag = g_nForceSolicited == 1 && rec[0] == 'E' && (rec[1] == '5' || rec[1] == '3') ? '2' : rec[2];
      OnTermDevFault(rec[0], flag);
      break;
    }
    case TERM_RECYCLERSTATUS:
    case TERM_NOTESDEFINITION:
    case TERM_RECYCLERSUPPLYCOUNTER: {
      ReplyMessage(1);
      CSingleLock l(&HostLinkLock(), TRUE);
      if (code == TERM_RECYCLERSTATUS)
        m_TermToCntr.SendRecyclerStatus(record.c_str());
      else if (code == TERM_NOTESDEFINITION)
        m_TermToCntr.SendNotesDefinition(record.c_str());
      else
        m_TermToCntr.SendRecyclerSupplyCounter(data->lpData, static_cast<int>(data->cbData));
      break;
    }
    case TERM_CIMSTATUS_WINCOR: {
      ReplyMessage(1);
      CSingleLock l(&HostLinkLock(), TRUE);
      m_TermToCntr.SendWincorCIMStatus();
      break;
    }
    case TERM_EEKCLOADED:
      ReplyMessage(1);
      if (g_TermConfig.nSendRdyToEekc == 0) {
        CSingleLock l(&HostLinkLock(), TRUE);
        m_TermToCntr.SendEEKCLoaded(record.c_str());
      } else {
        OnTermSendReady();
      }
      break;
    case TERM_SENDREADY_WINCOR:
    case TERM_SENDREADY_RECYCLE: {
      ReplyMessage(1);
      CSingleLock l(&HostLinkLock(), TRUE);
      // A null payload passes nullptr rather than an empty string.
      if (code == TERM_SENDREADY_WINCOR)
        m_TermToCntr.SendReadyWincor(text ? record.c_str() : nullptr);
      else
        m_TermToCntr.SendReadyRecycle(text ? record.c_str() : nullptr);
      if (CGlobal::IsReplyInProcess()) CGlobal::SetReplyInProcess(0);
      break;
    }
    case TERM_WINCOR_CASHINSTATUS: {
      ReplyMessage(1);
      CSingleLock l(&HostLinkLock(), TRUE);
      m_TermToCntr.SendWincorCashInStatus(record.c_str());
      break;
    }
    case TERM_SAFEDOORCHANGE: {
      ReplyMessage(1);
      CSingleLock l(&HostLinkLock(), TRUE);
      m_TermToCntr.SendSafeDoorChange(record.c_str());
      break;
    }
    case TERM_SAFECAMERACHANGE: {
      ReplyMessage(1);
      CSingleLock l(&HostLinkLock(), TRUE);
      m_TermToCntr.SendSafeCameraChange(text ? record.c_str() : nullptr);
      break;
    }
    case TERM_CMD_EXECUTE_RET:
      ReplyMessage(1);
      OnTermCmdExecuteRet(static_cast<const unsigned char*>(data->lpData), static_cast<int>(data->cbData));
      break;
    case TERM_ENTERZEROSTATE: ReplyMessage(1); OnTermEnterZeroState(); break;
    case TERM_EXITZEROSTATE: ReplyMessage(1); OnTermExitZeroState(); break;
    case TERM_HOSTIPCHANGED:
      ReplyMessage(1);
      // Only in connection mode 0: the service is stopped, and the connect event starts a new
      // cycle.
      if (g_ConnConfig.nConnectionMode == 0) {
        if (m_poNetwork) m_poNetwork->StopService(0, 0);
        SetEvent(m_hEventConnect);
      }
      break;
    case TERM_SENDSTATUS: {
      // cbData carries the status number, not a length; 0 becomes -22. There is no early
      // ReplyMessage, so the sender waits until the send is done.
      int status = static_cast<int>(data->cbData);
      m_TermToCntr.SendSolicitedStatus(status == 0 ? -22 : status, nullptr);
      break;
    }
    case TERM_LOCALINSERVICE:
    case TERM_LOCALOUTOFSERVICE: {
      bool in = code == TERM_LOCALINSERVICE;
      // The terminal mode changes (3 in service, 2 out of service) and the reply is 1 only if
      // Varnel took the command; otherwise the reply is 0.
      if (IPCSendMsg(g_hVarnelWnd, in ? CNTR_GOINSERVICE : CNTR_GOOUTOFSERVICE, nullptr, 0) == 0) {
        ReplyMessage(1);
        CGlobal::SetTermMode(in ? 3 : 2);
      } else {
        ReplyMessage(0);
      }
      break;
    }
    case TERM_SENDREADY_ONLY: {
      ReplyMessage(1);
      CSingleLock l(&HostLinkLock(), TRUE);
      m_TermToCntr.SendReadyOnly(0);
      break;
    }
    case COPYDATA_EXIT: {
      // A window found by title is told to exit, with a 3000 ms timeout, before this program's
      // message loop is ended.
      HWND monitor = FindWindowA(nullptr, "KIB Vigilor");
      if (monitor) {
        COPYDATASTRUCT stop{COPYDATA_EXIT, 0, nullptr};
        DWORD_PTR result = 0;
        SendMessageTimeoutA(monitor, WM_COPYDATA, reinterpret_cast<WPARAM>(g_hHLXWnd),
                            reinterpret_cast<LPARAM>(&stop), SMTO_NORMAL, 3000, &result);
      }
      PostQuitMessage(0);
      break;
    }
    default: break;
  }
  return TRUE;
}

// Mode 3, then the in-service event is set under its lock, and the terminal configuration is read
// again.
void CHLXDlg::OnTermInService() {
  CGlobal::SetTermMode(3);
  CSingleLock l(&InServiceLock(), TRUE);
  SetEvent(InServiceEvent());
  HlxLog().WriteDebugLog("SetInServiceMode.\n");
  CGlobal::ReadTerminalConfig();
}

void CHLXDlg::OnTermOffline() {
  CGlobal::SetTermMode(4);
  g_bChipDataSent = 0;
  // Mode 4 also starts a new connect cycle.
  SetEvent(m_hEventConnect);
}

void CHLXDlg::OnTermOutOfService() {
  CGlobal::SetTermMode(2);
  {
    CSingleLock l(&OutOfServiceLock(), TRUE);
    SetEvent(OutOfServiceEvent());
    HlxLog().WriteDebugLog("SetOutofServiceMode.\n");
  }
  g_bChipDataSent = 0;
}

void CHLXDlg::OnTermMaintenance() {
  // Mode 5, and supervisor mode 1 is sent under the host-link lock.
  CGlobal::SetTermMode(5);
  CSingleLock l(&HostLinkLock(), TRUE);
  m_TermToCntr.SendSupervisorModeChange(1);
}

void CHLXDlg::OnTermExitMaintenance() {
  CGlobal::SetTermMode(7);
  {
    CSingleLock l(&HostLinkLock(), TRUE);
    m_TermToCntr.SendSupervisorModeChange(0);
    g_bChipDataSent = 0;
    if (g_TermConfig.nPowerFailureSuperMode != 0) {
      if (g_TermConfig.nDownloadMode != 0) strcpy(g_TermConfig.szConfigId, "0000");
      m_TermToCntr.SendPowerUp();
    }
  }
  HlxLog().WriteDebugLog("OnTermExitMaintenance.\n");
  // The hold pass is started after the lock is released, so the pass's own sends are not held up.
  StartHoldMsgThread();
}

void CHLXDlg::OnTermAppDir(const char* folder) {
  // The Varnel window handle is cached here and used by IsVarnelSender and IPCSendMsg.
  g_hVarnelWnd = FindWindowA(nullptr, "ovarnel");
  CGlobal::SetAppPath(folder);
  CGlobal::GetScriptFolder(folder, g_TermConfig.szScriptFolder, sizeof(g_TermConfig.szScriptFolder));
  CGlobal::ReadTerminalConfig();
  HlxLog().SetLogPath(g_szComLogPath);
  HlxLog().CleanLogs();
  ShowWindow(SW_HIDE);
}

void CHLXDlg::OnTermSendReady() {
  CSingleLock l(&HostLinkLock(), TRUE);
  m_TermToCntr.SendReady(1);
  // A pending reply execution ends once the ready message is sent.
  if (CGlobal::IsReplyInProcess()) CGlobal::SetReplyInProcess(0);
}

void CHLXDlg::OnTermTransReq(const void* record, int length) {
  // The request is marked pending before it is sent.
  CGlobal::SetTransReqPending(1);
  {
    CSingleLock l(&HostLinkLock(), TRUE);
    m_TermToCntr.SendTransactionRequest(record, length);
  }
  HlxLog().WriteDebugLog("TERM_TRANSREQ QUIT\n");
}

void CHLXDlg::OnTermCassetteOperation(const void* record, int length) {
  CGlobal::SetTransReqPending(1);
  {
    CSingleLock l(&HostLinkLock(), TRUE);
    m_TermToCntr.SendOperationRequest(record, length);
  }
  HlxLog().WriteDebugLog("TERM_TRANSREQ QUIT\n");
}

void CHLXDlg::OnTermDevFault(char device, char flag) {
  {
    CSingleLock l(&HostLinkLock(), TRUE);
    m_TermToCntr.SendDevFault(device, flag);
  }
  tDevStatusRecord r;
  InitDevStatus(&r);
  CTermToCntr::ReadDeviceStatus(device, &r);
  // Whether the fault ends the reply execution.
  bool ends = !(device == 'E' && r.transstatus[0] == '5');
  if (flag == '1') ends = false;
  if (flag == '2') ends = true;
  if (device != 'E') ends = false;
  if (ends && CGlobal::IsReplyInProcess()) CGlobal::SetReplyInProcess(0);
}

void CHLXDlg::OnTermCmdExecuteRet(const unsigned char* rec, int length) {
  // Command number, int32 result, then a NUL-ended text (read only within the record).
  if (!rec || length < 5) return;
  int command = rec[0];
  int32_t result = 0;
  memcpy(&result, rec + 1, sizeof(result));
  std::string text(reinterpret_cast<const char*>(rec) + 5, strnlen(reinterpret_cast<const char*>(rec) + 5,
                                                                     static_cast<size_t>(length - 5)));
  // OnTermSendReady takes this lock again on the same thread, which a Windows critical section
  // allows.
  CSingleLock l(&HostLinkLock(), TRUE);
  // For command 5, result 0 sends ready, and results 1 to 3 send the solicited status whose number
  // is in the text.
  if (command == 5) {
    if (result == 0) OnTermSendReady();
    else if (result >= 1 && result <= 3) m_TermToCntr.SendSolicitedStatus(atoi(text.c_str()), nullptr);
  } else if (command == 21) {
    // For command 21, result 1 sends the solicited status, and the characters 'C', 'I' and 'P' are
    // sent back as the execute result.
    if (result == 1) m_TermToCntr.SendSolicitedStatus(atoi(text.c_str()), nullptr);
    else if (result == 'C' || result == 'I' || result == 'P')
      m_TermToCntr.SendExecuteResult(21, static_cast<char>(result), text.c_str());
  } else if (command == 22) {
    // For command 22, result 1 sends the solicited status, 'M' with text sends the ready message
    // with that text, and 'P' sends ready.
    if (result == 1) m_TermToCntr.SendSolicitedStatus(atoi(text.c_str()), nullptr);
    else if (result == 'M' && !text.empty()) m_TermToCntr.SendReadyWincor(text.c_str());
    else if (result == 'P') OnTermSendReady();
  } else {
    // Any other command number sends ready.
    OnTermSendReady();
  }
}

void CHLXDlg::OnTermExitTransReq() {
  // Clears the pending request and the reply execution together.
  CGlobal::SetTransReqPending(0);
  CGlobal::SetReplyInProcess(0);
  g_bChipDataSent = 0;
}

void CHLXDlg::OnTermEnterZeroState() {
  CGlobal::SetZeroState(1);
  g_bChipDataSent = 0;
  HlxLog().WriteDebugLog("OnTermEnterZeroState.\n");
  // Entering the zero state starts a held-message pass.
  StartHoldMsgThread();
}

void CHLXDlg::OnTermExitZeroState() { CGlobal::SetZeroState(0); }

void CHLXDlg::StartHoldMsgThread() { m_HoldRunner.Start(); }
