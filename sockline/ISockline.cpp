// The exported service class.
#include "ISockline.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "ConnectClient.h"
#include "FileUtil.h"
#include "Server.h"

namespace {

// The folder with a trailing separator.
std::string WithSeparator(const char* folder) {
  std::string f = folder;
  // An empty folder yields a lone backslash, so the config path then becomes the bare name
  // "\NetWork.ini"; a folder that already ends in either slash is kept as it is.
  if (f.empty() || (f.back() != '\\' && f.back() != '/')) f += '\\';
  return f;
}

void CopyText(char* field, size_t size, const std::string& text) {
  // Truncates to size - 1 bytes so the terminator always fits; a 2000-character text copied into a
  // 1024-byte field keeps its first 1023 characters. The size must be at least 1.
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(field, text.data(), n);
  field[n] = 0;
}

}  // namespace

// Both objects use nothrow allocation and may be null. Every public method checks the pointer it
// uses. ReadConfig does not, and it runs only after StartSockline's checks.
CISockline::CISockline() : m_pClient(new (std::nothrow) CConnector()), m_pServer(new (std::nothrow) CServer()) {
  char folder[1023];
  ModuleFolder(sizeof(folder), folder);
  CopyText(m_szConfigDir, sizeof(m_szConfigDir), WithSeparator(folder));
  // The default config is NetWork.ini beside the executable. Example: folder C:\app gives
  // C:\app\NetWork.ini.
  CopyText(m_szConfigPath, sizeof(m_szConfigPath), std::string(m_szConfigDir) + "NetWork.ini");
}

CISockline::~CISockline() {
  delete m_pClient;
  delete m_pServer;
}

// The default handlers do nothing; a derived class overrides the ones it needs.
void CISockline::OnConnect(int32_t) {}
void CISockline::OnClose(int32_t) {}
void CISockline::OnReceive(const char*, int32_t, int32_t) {}

// Only the path changes; the folder stays. The path reaches the client or server at the next
// StartSockline.
void CISockline::SetConfigPathName(const char* path) {
  if (path != nullptr) CopyText(m_szConfigPath, sizeof(m_szConfigPath), path);
}

// Resets the path to NetWork.ini in the new folder, which replaces any name set earlier by
// SetConfigPathName.
void CISockline::SetConfigDir(const char* folder) {
  if (folder == nullptr) return;
  CopyText(m_szConfigDir, sizeof(m_szConfigDir), WithSeparator(folder));
  CopyText(m_szConfigPath, sizeof(m_szConfigPath), std::string(m_szConfigDir) + "NetWork.ini");
}

void CISockline::SetLogPath(const char* folder) {
  if (folder == nullptr) return;
  std::string f = WithSeparator(folder);
  if (m_pClient) m_pClient->SetLogPath(f.c_str());
  if (m_pServer) m_pServer->SetLogPath(f.c_str());
}

void CISockline::SetLogName(const char* name) {
  if (m_pClient) m_pClient->SetLogName(name);
  if (m_pServer) m_pServer->SetLogName(name);
}

// The text goes through "%s", so a percent sign in it is printed rather than read as a format.
void CISockline::Log(const char* text) {
  if (text == nullptr) return;
  if (m_iMode != 0) {
    if (m_pServer) m_pServer->Trace("%s", text);
  } else if (m_pClient) {
    m_pClient->Log("%s", text);
  }
}

int32_t CISockline::ReadConfig() {
  if (m_iMode != 0) {
    // The server's result is ignored, so server mode always reports 1.
    m_pServer->ReadConfig(m_iSession);
    return 1;
  }
  return m_pClient->ReadConfig(m_iSession);
}

int32_t CISockline::StartSockline(int32_t mode, int32_t session) {
  // Mode and session are stored before anything else, so every later call is routed to the chosen
  // side even if the start fails.
  m_iMode = mode;
  m_iSession = session;
  if (mode != 0) {
    if (m_pServer == nullptr) return -1;
    m_pServer->SetListener(this);
    m_pServer->SetConfigPath(m_szConfigPath);
    ReadConfig();
    return m_pServer->StartListen() ? 0 : -1;
  }
  if (m_pClient == nullptr) return -1;
  m_pClient->SetSink(this);
  m_pClient->SetConfigPath(m_szConfigPath);
  ReadConfig();
  // The client's Start result is returned unchanged, while the server side is mapped to 0 or -1.
  return m_pClient->Start(0, 0, nullptr);
}

int32_t CISockline::StopSockline() {
  if (m_iMode != 0) {
    if (m_pServer) m_pServer->Disconnect();
  } else if (m_pClient) {
    m_pClient->Stop();
  }
  return 0;
}

// The third argument is not used.
int32_t CISockline::SendData(const char* data, int32_t length, int32_t, const char* traceText, int32_t traceLength) {
  if (m_iMode != 0) return m_pServer ? m_pServer->SendData(data, length, traceText, traceLength) : -1;
  return m_pClient ? m_pClient->SendMsg(data, length, traceText, traceLength) : -1;
}

int32_t CISockline::RecvData(char* buffer, int32_t* length, int32_t timeoutMs) {
  if (buffer == nullptr || length == nullptr) return -1;
  std::string message;
  int taken = 0;
  if (m_iMode == 0) {
    if (m_pClient == nullptr) return -1;
    taken = m_pClient->RecvMsg(&message, static_cast<DWORD>(timeoutMs));
  } else {
    if (m_pServer == nullptr) return -1;
    taken = m_pServer->RecvData(&message, static_cast<DWORD>(timeoutMs));
  }
  // Returns -1 when nothing was taken within the timeout, and also for null pointers or a missing
  // object.
  if (!taken) return -1;
  memcpy(buffer, message.data(), message.size());
  *length = static_cast<int32_t>(message.size());
  return 0;
}

int32_t CISockline::GetNetworkStatus() {
  if (m_iMode != 0) return m_pServer ? m_pServer->GetStatus() : 1;
  return m_pClient ? m_pClient->GetStatus() : 1;
}

int32_t CISockline::SetRecvDataType(int32_t type) {
  if (m_iMode != 0) return m_pServer ? m_pServer->SetRecvDataType(type) : 0;
  // On the client side the type only switches queueing, and the result is always 0.
  if (m_pClient) m_pClient->SetNoQueue(type);
  return 0;
}

int32_t CISockline::ExecuteCMD(int32_t command, void*, int32_t value, void*, void**, int32_t) {
  switch (command) {
    case 1:
      if (m_pClient) m_pClient->SetLogScramble(value);
      if (m_pServer) m_pServer->SetLogScramble(value);
      return 0;
    case 2:
      // Command 2 changes the routing mode without stopping or restarting either side.
      m_iMode = value;
      return 0;
    case 3:
      return SetRecvDataType(value);
    case 4:
      // Command 4 affects only the client; unknown commands return 0 as well.
      if (m_pClient) m_pClient->SetNoPolling(value);
      return 0;
    default:
      return 0;
  }
}
