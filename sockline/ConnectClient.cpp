// Client session and its connection thread.
#include "ConnectClient.h"

#include <cstdarg>
#include <cstring>

#include "ISockline.h"
#include "XStringTools.h"

namespace {

const char kClientSection[] = "TcpClientSession-%d";
const char kParaSection[] = "NetworkPara_client_%d";

// Wraps GetPrivateProfileIntA, which returns def when the section or key is absent, and narrows
// its unsigned result to a signed 32-bit value.
int32_t ReadInt(const char* section, const char* key, int def, const char* ini) {
  return static_cast<int32_t>(GetPrivateProfileIntA(section, key, def, ini));
}

// Reads the host entry of session i (the para defaults of the session's own
// configuration, except the receive delay time-out given).
_HOST_INFO_ ReadHost(int i, const char* ini, int recvDelayDefault) {
  // The entry is zeroed first, so the fields this function does not read stay 0.
  _HOST_INFO_ h;
  memset(&h, 0, sizeof(h));
  // The section names carry the session index: session 2 reads "TcpClientSession-2" and
  // "NetworkPara_client_2".
  std::string client = FormatText(kClientSection, i);
  std::string para = FormatText(kParaSection, i);
  h.iPort = ReadInt(client.c_str(), "port", 0, ini);
  h.iClientPort = ReadInt(client.c_str(), "cport", 0, ini);
  h.iNetHeader = ReadInt(client.c_str(), "netheader", 0, ini);
  h.iHeaderIncluded = ReadInt(client.c_str(), "HeaderIncluded", 0, ini);
  GetPrivateProfileStringA(client.c_str(), "ip", "", h.szHost, sizeof(h.szHost), ini);
  h.iConnectContinues = ReadInt(para.c_str(), "ConnectContinues", 1000, ini);
  h.iSndRcvTimeout = ReadInt(para.c_str(), "SndRcvTimeout", 50000, ini);
  h.iEnableKeepAlive = ReadInt(para.c_str(), "EnableKeepAlive", 1, ini);
  h.iKeepAliveTimes = ReadInt(para.c_str(), "KeepAliveTimes", 20000, ini);
  h.iKeepAliveInterval = ReadInt(para.c_str(), "KeepAliveInterval", 2000, ini);
  h.iReconnInterval = ReadInt(para.c_str(), "ReconnInterval", 5000, ini);
  h.iRecvDataDelayTimeOut = ReadInt(para.c_str(), "RecvDataDelayTimeOut", recvDelayDefault, ini);
  return h;
}

}  // namespace

CConnectClient::CConnectClient() {
  memset(m_szHost, 0, sizeof(m_szHost));
  // SetConfigPath copies one byte short of this buffer, so this zero fill supplies the terminator
  // for paths of 1023 characters or more.
  memset(m_szConfigPath, 0, sizeof(m_szConfigPath));
  // The connect event is auto-reset, so each SetEvent releases one wait. The exit event is manual
  // reset and stays set for every later wait.
  m_hConnectEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  m_hExitEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  m_sendBlock.length = 0;
}

CConnectClient::~CConnectClient() {
  // The helper window is ended before the events are closed, so no notification runs on a
  // half-destroyed client.
  DestroyHelper();
  CloseHandle(m_hConnectEvent);
  CloseHandle(m_hExitEvent);
}

void CConnectClient::WriteLog(int kind, const std::string& text) {
  m_log.Write(kind, text, m_log.NeedsConsoleTitle() ? FormatText("Client(%s:%d)", m_szHost, m_iPort) : std::string());
}

void CConnectClient::Log(const char* format, ...) {
  XASSERT(format != nullptr, "lpszFormat != NULL");
  // A null format is refused after the assertion, so builds without the assertion return quietly.
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  WriteLog(LOG_PLAIN, text);
}

void CConnectClient::LogEx(int kind, const char* format, ...) {
  XASSERT(format != nullptr, "lpszFormat != NULL");
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  WriteLog(kind, text);
}

void CConnectClient::SetConfigPath(const char* path) {
  if (path == nullptr) return;
  // strncpy pads with zeros up to the limit, so a shorter path set later leaves no tail of the
  // earlier one.
  strncpy(m_szConfigPath, path, sizeof(m_szConfigPath) - 1);
}

int CConnectClient::ReadConfig(int session) {
  const char* ini = m_szConfigPath;
  // The session's own entry defaults the receive-delay time-out to 600000 ms. The other hosts
  // below default to 1000, though SwitchServer copies only host and port from them.
  _HOST_INFO_ own = ReadHost(session, ini, 600000);
  m_iPort = own.iPort;
  m_iClientPort = own.iClientPort;
  m_iNetHeader = own.iNetHeader;
  m_iHeaderIncluded = own.iHeaderIncluded;
  std::string client = FormatText(kClientSection, session);
  m_iMaskLog = ReadInt(client.c_str(), "MaskLog", 1, ini);
  memcpy(m_szHost, own.szHost, sizeof(m_szHost));
  m_iTraceConsole = ReadInt(client.c_str(), "TraceConsole", 0, ini);
  m_log.SetConsole(m_iTraceConsole);
  char marker[256] = "";
  GetPrivateProfileStringA(client.c_str(), "MsgEndData", "", marker, sizeof(marker), ini);
  // The end marker keeps at most 127 of the characters the buffer can hold.
  m_strEndMarker.assign(marker, strnlen(marker, 127));
  m_iConnectContinues = own.iConnectContinues;
  m_iSndRcvTimeout = own.iSndRcvTimeout;
  m_iEnableKeepAlive = own.iEnableKeepAlive;
  m_iKeepAliveTimes = own.iKeepAliveTimes;
  m_iKeepAliveInterval = own.iKeepAliveInterval;
  m_iReconnInterval = own.iReconnInterval;
  m_iRecvDataDelayTimeOut = own.iRecvDataDelayTimeOut;
  // The switch is read from the shared "Client" section. The host list starts with this session's
  // own server, then adds the other configured sessions below index 120, skipping this one. With
  // clientnum 3 and session 1, the list is own, 0, 2.
  m_iAutoConnectOtherServer = ReadInt("Client", "AutoConnectOtherServer", 0, ini);
  if (m_iAutoConnectOtherServer != 0) {
    m_hosts.clear();
    _HOST_INFO_ first;
    memset(&first, 0, sizeof(first));
    memcpy(first.szHost, m_szHost, sizeof(first.szHost));
    first.iPort = m_iPort;
    first.iClientPort = m_iClientPort;
    first.iNetHeader = m_iNetHeader;
    first.iHeaderIncluded = m_iHeaderIncluded;
    m_hosts.push_back(first);
    int count = ReadInt("SESSIONNUM", "clientnum", 0, ini);
    for (int i = 0; i < count && i < 120; ++i)
      if (i != session) m_hosts.push_back(ReadHost(i, ini, 1000));
  }
  m_ssl.SetClientOwner(this);
  // The SSL layer loads its parameters from the same file, and its result is what ReadConfig
  // returns.
  return m_ssl.iLoadParameters(m_szConfigPath, 1);
}

// Rotates through m_hosts, copying only host and port. With three entries and index 0, successive
// calls pick entries 0, 1 and 2. The fourth call finds index 3 out of range, resets it to 0 and
// picks entry 0 again. Nothing changes when switching is off.
void CConnectClient::SwitchServer() {
  if (m_iAutoConnectOtherServer == 0 || m_hosts.empty()) return;
  if (m_iHostIndex < 0 || static_cast<size_t>(m_iHostIndex) >= m_hosts.size()) m_iHostIndex = 0;
  const _HOST_INFO_& h = m_hosts[static_cast<size_t>(m_iHostIndex)];
  memcpy(m_szHost, h.szHost, sizeof(m_szHost));
  m_iPort = h.iPort;
  ++m_iHostIndex;
}

void CConnectClient::SetExitFlag(int value) {
  {
    // The flag and the exit event change together under the lock. The log line is written after
    // the lock is released.
    CSafeLock lock(m_csExit);
    m_iExit = value;
    if (value)
      SetEvent(m_hExitEvent);
    else
      ResetEvent(m_hExitEvent);
  }
  if (value) Log("%s", "SetExitFlag TRUE EXIT");
}

int CConnectClient::IsExit() {
  CSafeLock lock(m_csExit);
  return m_iExit;
}

// Returns when the exit event is set or after ms. Because the event is manual reset, every wait
// after exit returns at once, so each retry loop winds down quickly.
void CConnectClient::WaitUnlessExit(DWORD ms) { WaitForSingleObject(m_hExitEvent, ms); }

BOOL CConnectClient::CreateBound(UINT port) {
  // m_csSocket serialises socket creation with CloseSocket and AbortConnect running on other
  // threads.
  CSafeLock lock(m_csSocket);
  return Create(port, nullptr, SOCK_STREAM, FD_ALL_EVENTS, TRUE);
}

void CConnectClient::AbortConnect() {
  CSafeLock lock(m_csSocket);
  // Acts only while not connected (m_iClosed 1). The socket lock keeps the handle from being
  // closed or replaced during the shutdown call.
  if (m_hSocket != INVALID_SOCKET && m_iClosed == 1) shutdown(m_hSocket, SD_BOTH);
}

BOOL CConnectClient::CreateSocket() {
  // Any previous socket is closed first. Binding tries the configured client port, then, after a
  // second, any port (0). After that it returns to the client port once a second until a bind
  // succeeds or the session exits.
  CloseSocket();
  if (CreateBound(static_cast<UINT>(m_iClientPort))) {
    Log("Create Socket Success. ClientPort=%d, LastError=%d", m_iClientPort, WSAGetLastError());
    SetSocketOptions();
    return TRUE;
  }
  Log("Create Socket Fail.ClientPort=%d, LastError=%d", m_iClientPort, WSAGetLastError());
  WaitUnlessExit(1000);
  BOOL made = CreateBound(0);
  if (!made) {
    Log("Create Socket Fail.ClientPort=%d, LastError=%d", 0, WSAGetLastError());
    WaitUnlessExit(1000);
    // The inner count of 1000 only paces the attempts; the outer while repeats it until a bind
    // succeeds or the session exits.
    while (!made && !IsExit()) {
      for (int i = 0; i < 1000 && !made && !IsExit(); ++i) {
        made = CreateBound(static_cast<UINT>(m_iClientPort));
        if (!made) {
          Log("Create Socket Fail.ClientPort=%d, LastError=%d", m_iClientPort, WSAGetLastError());
          WaitUnlessExit(1000);
        }
      }
    }
  }
  if (made) {
    Log("Create Socket Success. ClientPort=%d, LastError=%d", m_iClientPort, WSAGetLastError());
    SetSocketOptions();
  }
  // The result follows the handle rather than made, so it is FALSE when the session exited before
  // any bind succeeded.
  return m_hSocket != INVALID_SOCKET;
}

void CConnectClient::SetSocketOptions() {
  SetSessionOptions(m_hSocket, m_iSndRcvTimeout, m_iEnableKeepAlive, m_iKeepAliveTimes, m_iKeepAliveInterval);
}

BOOL CConnectClient::ConnectServer(int* reported) {
  // Called first, so with switching on, the first round targets m_hosts[0], the session's own
  // server.
  SwitchServer();
  if (!SetBlocking()) Log("SetBlocking.ClientPort=%d, LastError=%d", m_iClientPort, WSAGetLastError());
  DWORD reportTime = GetTickCount();
  bool reportDue = false;
  bool connected = false;
  // Each round tries a blocking connect up to m_iConnectContinues times, 100 ms apart. A failed
  // round waits m_iReconnInterval and moves to the next host.
  while (!IsExit()) {
    bool handshakeFailed = false;
    for (int i = 0; i < m_iConnectContinues && !IsExit(); ++i) {
      if (Connect(m_szHost, static_cast<UINT>(m_iPort))) {
        if (m_ssl.IsUseSSL()) {
          if (m_ssl.iSSLConnect(m_hSocket, m_szConfigPath, m_szHost)) {
            Log("%s", "SSL Connect Success.");
          } else {
            // A refused handshake is a failed connection: a new socket, and the next round.
            Log("%s", "SSL Connect Failed.");
            handshakeFailed = true;
            break;
          }
        }
        connected = true;
        break;
      }
      // The unsigned tick difference stays correct across the GetTickCount wrap.
      if ((GetTickCount() - reportTime) / 1000 >= 30) {
        reportDue = true;
        reportTime = GetTickCount();
      }
      // *reported makes only the first failure log at once; later failures log about every 30 s.
      // For example, failures at 0 s and 10 s log once, and a failure at 31 s logs again.
      if (*reported == 0 || reportDue) {
        Log("Connect Fail.%s:%d, LastError=%d", m_szHost, m_iPort, WSAGetLastError());
        Log("%s", "ReConnect......");
        *reported = 1;
        reportDue = false;
      }
      WaitUnlessExit(100);
    }
    if (connected) {
      m_iClosed = 0;
      Log("Connect OK.%s:%d, LastError=%d", m_szHost, m_iPort, WSAGetLastError());
      break;
    }
    if (IsExit()) break;
    // Only a failed handshake replaces the socket; a plain connect failure retries on the same
    // one.
    if (handshakeFailed) {
      CreateSocket();
      SetBlocking();
    }
    WaitUnlessExit(static_cast<DWORD>(m_iReconnInterval));
    SwitchServer();
  }
  // Non-blocking mode is restored whether or not the connection was made.
  if (!CancelBlock()) Log("CancelBlock Fail.%s:%d, LastError=%d", m_szHost, m_iPort, WSAGetLastError());
  return connected;
}

void CConnectClient::CloseSocket() {
  CSafeLock lock(m_csSocket);
  // A second close returns here because the handle is already invalid.
  if (m_hSocket == INVALID_SOCKET) return;
  if (m_ssl.IsUseSSL()) m_ssl.iRelease();
  // The session is marked closed before the socket goes, so RecvMsg and AbortConnect already see
  // it as closed.
  m_iClosed = 1;
  SetBlocking();
  shutdown(m_hSocket, SD_SEND);
  CAsyncSocketEx::Close();
  Log("CloseSocket Socket ClientPort=%d, LastError=%d", m_iClientPort, WSAGetLastError());
}

int CConnectClient::SendMsg(const char* data, int length, const char* traceText, int traceLength) {
  if (data == nullptr) return -1;
  // m_sendBlock is shared, so framing and sending both happen under the send lock.
  CSafeLock lock(m_csSend);
  // Negative lengths, and lengths too large for the configured header kind, are refused with -1
  // before anything is framed.
  if (length < 0 || static_cast<uint32_t>(length) > MaxFramedMessage(m_iNetHeader, m_iHeaderIncluded)) {
    Log("SendMsg refused: %d bytes do not fit header kind %d (at most %u).", length, m_iNetHeader,
        MaxFramedMessage(m_iNetHeader, m_iHeaderIncluded));
    return -1;
  }
  FrameInto(&m_sendBlock, m_iNetHeader, m_iHeaderIncluded, data, static_cast<uint32_t>(length));
  int result;
  if (m_ssl.IsUseSSL())
    result = m_ssl.iSSLSend(m_sendBlock.data, static_cast<int>(m_sendBlock.length));
  else
    result = Send(m_sendBlock.data, static_cast<int>(m_sendBlock.length), 0);
  // The error is read right after the send, before logging can change it.
  int lastError = WSAGetLastError();
  WriteLog(LOG_TRANSMIT, SendTraceText(m_sendBlock.data, length, result, lastError, traceText, traceLength, m_iMaskLog,
                                       MaskedCopy(data, static_cast<size_t>(length), m_iMaskLog).c_str()));
  return result;
}

int CConnectClient::RecvMsg(std::string* message, DWORD timeoutMs) {
  // The queue is told whether the session was closed at the moment of the call.
  return m_queue.Wait(message, timeoutMs, m_iClosed == 1);
}

void CConnectClient::PushMsg(const char* data, uint32_t length) {
  // With m_iNoQueue 1, messages reach only the sink, and RecvMsg gets none.
  if (m_iNoQueue == 1) return;
  m_queue.Push(data, length);
}

CConnector::CConnector() : XThread(0) { m_readBlock.length = 0; }

CConnector::~CConnector() {
  // Stop ends the thread and closes the socket before the helper window goes, so no notification
  // reaches the half-destroyed connector.
  Stop();
  DestroyHelper();
}

int CConnector::Start(int creationFlags, unsigned stackSize, void* security) {
  // Clearing the flag also resets the manual exit event. Without this, after a Stop every wait of
  // a restarted thread would end at once.
  SetExitFlag(0);
  // Start needs a host and port from ReadConfig. It returns 0 without a second thread when one
  // already runs.
  if (m_szHost[0] == 0 || m_iPort == 0) return -1;
  if (IsRunning()) return 0;
  return XThread::Start(creationFlags, stackSize, security) == 0 ? 0 : -1;
}

void CConnector::Stop() {
  Log("Close connection.%s:%d\r\n", m_szHost, m_iPort);
  SetExitFlag(1);
  // The steps run in order. The exit flag wakes WaitUnlessExit, the connect event wakes
  // WaitDataOrConnectEvent, and AbortConnect ends a blocking connect. The thread then gets up to
  // 10 s before the socket is closed.
  SetEvent(m_hConnectEvent);
  AbortConnect();
  XThread::Stop(10000);
  m_iClosed = 1;
  CloseSocket();
}

void CConnector::Notify(int status) {
  HWND hwnd = GetNotifyWindow();
  // SendMessageA returns only after the host window has handled the status.
  if (hwnd != nullptr) SendMessageA(hwnd, WM_SOCKLINE_STATUS, 0, status);
}

// Each pass connects, recreating the socket after every failed ConnectServer, and reports the
// connection. It then waits until OnClose or Stop sets the connect event, builds a fresh socket
// and reconnects after 200 ms.
int CConnector::Svc() {
  ResetEvent(m_hConnectEvent);
  CreateSocket();
  int reported = 0;
  while (!IsExit()) {
    while (!IsExit()) {
      if (ConnectServer(&reported)) {
        if (m_pSink != nullptr) m_pSink->OnConnect(0);
        Notify(SOCKLINE_CONNECTED);
        break;
      }
      if (!IsExit()) CreateSocket();
    }
    if (IsExit()) break;
    // Reset so that the first failure after a lost connection is logged again.
    reported = 0;
    WaitDataOrConnectEvent();
    if (IsExit()) break;
    CreateSocket();
    WaitUnlessExit(200);
  }
  CloseSocket();
  return 0;
}

void CConnector::WaitDataOrConnectEvent() {
  // With SSL, unless polling is switched off, only close and connect notifications are selected.
  // This thread then reads through OnReceive every 50 ms until the connect event is set. Otherwise
  // reads arrive as helper-window notifications.
  if (m_ssl.IsUseSSL() && m_iNoPolling != 1) {
    BOOL selected = AsyncSelect(FD_CLOSE | FD_CONNECT);
    Log("WaitDataOrConnectEvent AsyncSelect(%03d)", selected ? 0 : WSAGetLastError());
    while (WaitForSingleObject(m_hConnectEvent, 50) != WAIT_OBJECT_0) OnReceive(0);
    return;
  }
  Log("%s", "Wait Data Event From Windows. WaitForSingleObject (m_hConnectEvent, INFINITE). ");
  WaitForSingleObject(m_hConnectEvent, INFINITE);
}

void CConnector::OnReceive(int error) {
  // The read block, the read log and the assembly can be reached from both the polling thread and
  // the helper window, so each read holds the receive lock.
  CSafeLock lock(m_csReceive);
  m_readBlock.length = 0;
  m_iLastRead = 0;
  int n = m_ssl.IsUseSSL() ? m_ssl.iSSLReceive(m_readBlock.data, MAX_RECV_LEN)
                           : Receive(m_readBlock.data, MAX_RECV_LEN, 0);
  m_iLastRead = n;
  // Zero or negative reads end here. They are not logged under SSL, where the 50 ms poll reaches
  // this point with no data.
  if (n <= 0) {
    if (!m_ssl.IsUseSSL()) Log("OnReceive(%d). recvLen(%d), lastError(%d).", error, n, WSAGetLastError());
    return;
  }
  // The lines of the read go to the file together, before its messages are
  // seen: by the sink (the lines so far written first) or, after Publish,
  // by RecvData.
  BatchLog(LOG_PLAIN, ReceivedTraceText(error, m_readBlock.data, n, m_iMaskLog));
  m_readBlock.length = static_cast<uint32_t>(n);
  // Feed is given the header settings, the end marker and the delay time-out. Each message it
  // yields goes to the last lambda, and its log lines go to BatchLog.
  m_assembly.Feed(
      m_readBlock.data, m_readBlock.length, m_iNetHeader, m_iHeaderIncluded, m_strEndMarker,
      static_cast<uint32_t>(m_iRecvDataDelayTimeOut), [this](int kind, const std::string& text) { BatchLog(kind, text); },
      [this, error](const char* message, uint32_t length) {
        if (!m_log.AddReceived(m_readLog, message, length, m_iMaskLog))
          WriteLog(LOG_RECEIVE, ReceivedMessageTrace(message, length, m_iMaskLog));
        if (m_pSink != nullptr) {
          m_log.Flush(m_readLog);
          m_pSink->OnReceive(message, static_cast<int>(length), error);
        }
        // Empty messages still reach the sink but are not queued.
        if (length > 0) PushMsg(message, length);
      });
  // The read's remaining lines are written first; only then does Publish make its queued messages
  // visible to RecvMsg.
  m_log.Flush(m_readLog);
  m_queue.Publish();
}

void CConnector::BatchLog(int kind, const std::string& text) {
  if (!m_log.Add(m_readLog, kind, text.data(), text.size())) WriteLog(kind, text);
}

void CConnector::OnClose(int error) {
  Log("OnClose(%03d):(%03d):", error, WSAGetLastError());
  if (m_ssl.IsUseSSL()) m_ssl.iRelease();
  // The session is marked closed before the sink and window hear of it. The connect event then
  // lets Svc build a new socket and reconnect.
  m_iClosed = 1;
  if (m_pSink != nullptr) m_pSink->OnClose(error);
  Notify(SOCKLINE_CLOSED);
  SetEvent(m_hConnectEvent);
}

void CConnector::OnConnect(int error) {
  Log("OnConnect(%03d", error);
  // A connect notification only marks the session open; ConnectServer reports the connection
  // itself.
  m_iClosed = 0;
}

void CConnector::OnAccept(int error) { Log("OnAccept(%03d)", error); }
