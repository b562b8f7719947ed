// The network interface that the host link program uses, and its factory.
#pragma once

#include <cstdint>

class ONetworkItf {
 public:
  virtual int32_t StartService(int32_t unused, int32_t session) = 0;
  virtual int32_t StopService(int32_t unused1, int32_t unused2) = 0;
  virtual int32_t SendData(int32_t unused1, int32_t unused2, int32_t unused3, const char* data, int32_t length,
                           int32_t unused4) = 0;
  virtual int32_t RecvData(int32_t unused1, int32_t unused2, int32_t unused3, char* buffer, int32_t* length,
                           int32_t timeoutMs) = 0;
  virtual int32_t GetNetworkStatus(int32_t unused1, int32_t unused2) = 0;
  virtual int32_t ExecuteCMD(const char* text, const char* logFolder, const char* commands, int32_t unused) = 0;
  virtual void vReserved1() = 0;
  virtual void vReserved2(int32_t unused) = 0;
  virtual void Release() = 0;

 protected:
  ~ONetworkItf() = default;
};

// A new network object, or null when it cannot be made; ended with Release.
extern "C" ONetworkItf* CreateNetworkInstance();
