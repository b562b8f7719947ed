// The exported service class: direct use of the client session and the
// server, with overridable connect, close and receive calls.
#pragma once

#include <cstdint>

class CConnector;
class CServer;

// Routes each call by m_iMode: 0 uses the client session, and any other value uses the server.
class CISockline {
 public:
  CISockline();
  virtual ~CISockline();
  CISockline(const CISockline&) = delete;
  CISockline& operator=(const CISockline&) = delete;

  // Virtual hooks with empty bodies, so a derived class overrides only what it needs.
  virtual void OnConnect(int32_t error);
  virtual void OnClose(int32_t error);
  virtual void OnReceive(const char* data, int32_t length, int32_t error);

  void SetConfigPathName(const char* path);
  void SetConfigDir(const char* folder);
  void SetLogPath(const char* folder);
  void SetLogName(const char* name);
  void Log(const char* text);
  int32_t StartSockline(int32_t mode, int32_t session);
  int32_t StopSockline();
  int32_t SendData(const char* data, int32_t length, int32_t unused, const char* traceText, int32_t traceLength);
  int32_t RecvData(char* buffer, int32_t* length, int32_t timeoutMs);
  int32_t GetNetworkStatus();
  int32_t SetRecvDataType(int32_t type);
  int32_t ExecuteCMD(int32_t command, void* unused1, int32_t value, void* unused2, void** unused3, int32_t unused4);

  const char* ConfigPath() const { return m_szConfigPath; }
  const char* ConfigDir() const { return m_szConfigDir; }
  CConnector* Client() { return m_pClient; }
  CServer* Server() { return m_pServer; }

 private:
  int32_t ReadConfig();

  // Owned and deleted in the destructor; null when its nothrow allocation failed.
  CConnector* m_pClient;
  CServer* m_pServer;
  // Set by StartSockline or by ExecuteCMD command 2.
  int32_t m_iMode = 0;
  int32_t m_iSession = 0;
  // CopyText truncates both of these fields to 1023 characters.
  char m_szConfigPath[1024];
  char m_szConfigDir[1024];
};
