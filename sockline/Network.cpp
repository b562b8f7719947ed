// The network object and its factory.
#include "Network.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "FileUtil.h"
#include "XStringTools.h"

// Returns null when allocation fails; the object ends itself through Release.
extern "C" ONetworkItf* CreateNetworkInstance() { return new (std::nothrow) ONetwork(); }

ONetwork::ONetwork() {
  char folder[259];
  ModuleFolder(sizeof(folder), folder);
  // The configuration defaults to NetWork.ini in the executable's folder.
  Init(FormatText("%s\\NetWork.ini", folder).c_str());
}

ONetwork::ONetwork(const char* configPath) { Init(configPath); }

void ONetwork::Init(const char* configPath) {
  memset(m_szConfigPath, 0, sizeof(m_szConfigPath));
  // The path is cut to 1023 characters and always terminated, because of the memset above.
  strncpy(m_szConfigPath, configPath, sizeof(m_szConfigPath) - 1);
  m_client.SetConfigPath(m_szConfigPath);
  // The mode is read once, here; 0 selects the client session and any other value the server.
  // Later changes to the file take effect only in a new object.
  m_iMode = static_cast<int32_t>(GetPrivateProfileIntA("network", "tcpipmode", 0, m_szConfigPath));
}

ONetwork::~ONetwork() {
  if (m_iMode != 0)
    m_server.Disconnect();
  else
    m_client.Stop();
}

int32_t ONetwork::StartService(int32_t, int32_t session) {
  if (m_iMode == 0) {
    m_client.SetConfigPath(m_szConfigPath);
    m_client.ReadConfig(session);
    // The client's Start result is mapped to 0 or -1, matching the server branch.
    return m_client.Start(0, 0, nullptr) == 0 ? 0 : -1;
  }
  m_server.SetConfigPath(m_szConfigPath);
  m_server.ReadConfig(session);
  return m_server.StartListen() ? 0 : -1;
}

int32_t ONetwork::StopService(int32_t, int32_t) {
  if (m_iMode == 0)
    m_client.Stop();
  else
    m_server.Disconnect();
  return 0;
}

int32_t ONetwork::SendData(int32_t, int32_t, int32_t, const char* data, int32_t length, int32_t) {
  if (m_iMode == 0) return m_client.SendMsg(data, length, nullptr, 0);
  return m_server.SendData(data, length, nullptr, 0);
}

int32_t ONetwork::RecvData(int32_t, int32_t, int32_t, char* buffer, int32_t* length, int32_t timeoutMs) {
  // Returns 1 both for null pointers and when nothing arrives in time; m_recvMessage is reused
  // across calls.
  if (buffer == nullptr || length == nullptr) return 1;  // the message stays queued
  DWORD timeout = static_cast<DWORD>(timeoutMs);
  int taken =
      m_iMode == 0 ? m_client.RecvMsg(&m_recvMessage, timeout) : m_server.RecvData(&m_recvMessage, timeout);
  if (!taken) return 1;
  memcpy(buffer, m_recvMessage.data(), m_recvMessage.size());
  *length = static_cast<int32_t>(m_recvMessage.size());
  return 0;
}

int32_t ONetwork::GetNetworkStatus(int32_t, int32_t) {
  return m_iMode == 0 ? m_client.GetStatus() : m_server.GetStatus();
}

int32_t ONetwork::ExecuteCMD(const char* text, const char* logFolder, const char* commands, int32_t) {
  // Only the first non-null of text, logFolder and commands is handled; the others are ignored.
  if (text != nullptr) {
    if (m_iMode == 0)
      m_client.Log("%s", text);
    else
      m_server.Trace("%s", text);
    return 0;
  }
  if (logFolder != nullptr) {
    // The folder is read to at most 1022 characters, and a backslash is added unless it already
    // ends in a slash.
    std::string folder(logFolder, strnlen(logFolder, 1022));
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '\\';
    if (m_iMode == 0)
      m_client.SetLogPath(folder.c_str());
    else
      m_server.SetLogPath(folder.c_str());
    return 0;
  }
  if (commands != nullptr) ApplyCommands(commands);
  return 0;
}

void ONetwork::ApplyCommands(const char* commands) {
  XStringTools list(commands);
  // Only the first item containing HLXWND is used, and the loop ends there.
  for (XStringTools& item : list.Split(";")) {
    size_t at = item.find("HLXWND");
    if (at == std::string::npos) continue;
    XStringTools value(item.substr(at + 6));
    value.Trim(" ");
    value.Trim("=");
    value.Trim(" ");
    // strtoll reads a decimal number, so text without leading digits gives a null handle; both
    // sides get the same window.
    HWND hwnd = reinterpret_cast<HWND>(static_cast<intptr_t>(strtoll(value.c_str(), nullptr, 10)));
    m_client.SetNotifyWindow(hwnd);
    m_server.SetNotifyWindow(hwnd);
    return;
  }
}
