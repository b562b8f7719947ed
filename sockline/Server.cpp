// Server session: listening socket, peer check, message queue and trace file.
#include "Server.h"

#include <cstring>

#include "ISockline.h"
#include "XStringTools.h"

CServer::CServer() {
  memset(m_szConfigPath, 0, sizeof(m_szConfigPath));
  m_client.SetOwner(this);
}

CServer::~CServer() {
  // The connection traces into this object: its notifications end first.
  DestroyHelper();
  // The connection's own notifications are ended before its socket is closed.
  m_client.DestroyHelper();
  m_client.Close();
  CAsyncSocketEx::Close();
}

void CServer::SetConfigPath(const char* path) {
  // Copying at most size - 1 bytes leaves the last byte zero from the constructor, so the path
  // always ends; a longer path is cut.
  if (path != nullptr) strncpy(m_szConfigPath, path, sizeof(m_szConfigPath) - 1);
}

void CServer::ReadConfig(int session) {
  // Session 2 reads the section "TcpServerSession-2" of the configured file.
  std::string section = FormatText("TcpServerSession-%d", session);
  const char* s = section.c_str();
  const char* ini = m_szConfigPath;
  char ip[256] = "";
  GetPrivateProfileStringA(s, "ip", "", ip, sizeof(ip), ini);
  // An empty ip accepts a peer from any address (see OnAccept).
  m_strAllowedPeer = ip;
  auto readInt = [&](const char* key, int def) { return static_cast<int32_t>(GetPrivateProfileIntA(s, key, def, ini)); };
  m_iPort = readInt("port", 0);
  m_iNetHeader = readInt("netheader", 0);
  m_iHeaderIncluded = readInt("HeaderIncluded", 0);
  m_iTraceConsole = readInt("TraceConsole", 0);
  m_log.SetConsole(m_iTraceConsole);
  m_iMaskLog = readInt("MaskLog", 1);
  m_iAssemblyTimeout = readInt("RecvDataDelayTimeOut", 600000);
  m_iSndRcvTimeout = readInt("SndRcvTimeout", 50000);
  m_iEnableKeepAlive = readInt("EnableKeepAlive", 1);
  m_iKeepAliveTimes = readInt("KeepAliveTimes", 20000);
  m_iKeepAliveInterval = readInt("KeepAliveInterval", 2000);
  m_client.SetAssemblyTimeout(static_cast<uint32_t>(m_iAssemblyTimeout));
  m_client.SetWebsocket(readInt("IsWebsocket", 0));
  m_client.SetUTF8Text(readInt("IsUTF8TextData", 0));
  // Without a setting, the code page is the system's ANSI code page.
  m_client.SetCodePage(static_cast<UINT>(readInt("UTF8TextCodePage", static_cast<int>(GetACP()))));
  m_client.SetMaskReceived(m_iMaskLog);
}

void CServer::WriteLog(int kind, const std::string& text) {
  // The port title is built only when the log asks for one.
  m_log.Write(kind, text, m_log.NeedsConsoleTitle() ? FormatText("Server(Port:%d)", m_iPort) : std::string());
}

void CServer::TraceText(int kind, const std::string& text) { WriteLog(kind, text); }

void CServer::BatchLog(SLogBatch& batch, int kind, const std::string& text) {
  // A line the batch does not take is written at once.
  if (!m_log.Add(batch, kind, text.data(), text.size())) WriteLog(kind, text);
}

void CServer::BatchReceived(SLogBatch& batch, const char* message, uint32_t length, int mask) {
  if (!m_log.AddReceived(batch, message, length, mask))
    WriteLog(LOG_RECEIVE, ReceivedMessageTrace(message, length, mask));
}

int CServer::StartListen() {
  // An active listener is kept: the call returns 1 without rebuilding the socket.
  if (m_iListening) return 1;
  Close();
  m_ssl.SetServerOwner(this);
  // Loaded for server mode; the result is not checked, so listening goes ahead either way.
  m_ssl.iLoadParameters(m_szConfigPath, 0);
  if (!CreateListenSocket()) return 0;
  // A backlog of 1, as only one peer is served at a time.
  if (!Listen(1)) {
    Trace("Listen Fail, ServerPort=%d, LastError=%d", m_iPort, WSAGetLastError());
    return 0;
  }
  if (!AsyncSelect(FD_READ | FD_ACCEPT | FD_CONNECT | FD_CLOSE)) {
    Trace("AsyncSelect Fail, ServerPort=%d, LastError=%d", m_iPort, WSAGetLastError());
    return 0;
  }
  Trace("Start Server Success, ServerPort=%d", m_iPort);
  m_iListening = 1;
  return 1;
}

int CServer::CreateListenSocket() {
  Close();
  // Up to four tries with a one-second pause after each failure, so a port that stays busy blocks
  // the caller about four seconds.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (Create(static_cast<UINT>(m_iPort), nullptr, SOCK_STREAM, FD_ALL_EVENTS, TRUE)) {
      Trace("Create Socket Success. ServerPort=%d, LastError=%d", m_iPort, WSAGetLastError());
      return 1;
    }
    Trace("Create Socket Fail.ServerPort=%d, LastError=%d", m_iPort, WSAGetLastError());
    Sleep(1000);
  }
  return 0;
}

void CServer::Close() {
  // Sending is shut down before the socket closes; status 1 marks the session as not connected.
  if (m_hSocket != INVALID_SOCKET) {
    shutdown(m_hSocket, SD_SEND);
    CWebSocket::Close();
    m_iStatus = 1;
  }
  // Cleared even with no socket, so the next StartListen builds a new listener.
  m_iListening = 0;
}

void CServer::Disconnect() {
  Trace("Close DisConnect.%d\r\n", m_iPort);
  m_client.Close();
  Close();
  m_iStatus = 1;
}

void CServer::SetSocketOptions(SOCKET s) {
  SetSessionOptions(s, m_iSndRcvTimeout, m_iEnableKeepAlive, m_iKeepAliveTimes, m_iKeepAliveInterval);
}

void CServer::OnAccept(int error) {
  Trace("OnAccept(%d)", error);
  SOCKADDR_IN peer;
  int len = sizeof(peer);
  memset(&peer, 0, sizeof(peer));
  SOCKET s = Accept(reinterpret_cast<SOCKADDR*>(&peer), &len);
  if (s == INVALID_SOCKET) return;
  char address[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &peer.sin_addr, address, sizeof(address));
  int port = ntohs(peer.sin_port);
  Trace("New connection %s:%d\r\n", address, port);
  // The peer's dotted IPv4 address must equal the configured text exactly.
  if (!m_strAllowedPeer.empty() && m_strAllowedPeer != address) {
    shutdown(s, SD_SEND);
    closesocket(s);
    Trace("Invalid IP connection %s:%d. Valid IP(%s)\r\n", address, port, m_strAllowedPeer.c_str());
    return;
  }
  SetSocketOptions(s);
  // The previous connection is closed and its pending notifications flushed before the new socket
  // is attached, so one peer is served at a time.
  m_client.Close();
  m_client.FlushNotifications();
  {
    // Attaching, starting TLS and marking the session connected all happen under the connection's
    // lock.
    CSafeLock lock(m_client.ConnectionLock());
    m_client.Attach(s);
    if (m_ssl.IsUseSSL()) {
      // With TLS on, the server handshake is started and the connection reads through
      // StartReceiving rather than socket-event reads.
      m_ssl.iSSLAccept(s, m_szConfigPath);
      m_client.StartReceiving();
    } else {
      m_client.AsyncSelect(FD_READ | FD_WRITE | FD_CLOSE);
    }
    m_iStatus = 0;
  }
  if (m_pListener != nullptr) m_pListener->OnConnect(0);
  // The notify window gets message 9913 with lParam 1 here and 2 on close.
  if (GetNotifyWindow() != nullptr) SendMessageA(GetNotifyWindow(), 9913, 0, 1);
}

void CServer::OnClose(int error) {
  Trace("OnClose(%03d):(%03d):", error, WSAGetLastError());
  // Status 1 makes RecvData stop waiting once the queue is empty.
  m_iStatus = 1;
  if (m_pListener != nullptr) m_pListener->OnClose(error);
  if (GetNotifyWindow() != nullptr) SendMessageA(GetNotifyWindow(), 9913, 0, 2);
}

void CServer::PushMessage(const char* data, uint32_t length) {
  // Receive type 1 drops every message instead of queueing it.
  if (m_iRecvDataType == 1) return;
  m_queue.Push(data, length);
}

int CServer::RecvData(std::string* message, DWORD timeoutMs) {
  // A closed session still yields messages already queued; only then does it return 0 without
  // waiting.
  return m_queue.Wait(message, timeoutMs, m_iStatus == 1);
}

int CServer::SendData(const char* data, int length, const char* traceText, int traceLength) {
  // With no peer attached, sending fails with -1 and a trace line.
  if (m_client.GetSocketHandle() == INVALID_SOCKET) {
    TraceKind(LOG_TRANSMIT, "%s\r\n", "client socket is close.");
    return -1;
  }
  return m_client.SendFrame(data, length, traceText, traceLength);
}

void CServer::SetListener(CISockline* listener) {
  m_pListener = listener;
  // The connection reports to the same listener.
  m_client.SetListener(listener);
}

int CServer::SetRecvDataType(int type) {
  m_iRecvDataType = type;
  return 0;
}
