// Shared fixture of the HLX tests: an application folder, a recording network
// object, a control pipe that raises no objection and a stand-in Varnel window.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ControlPipe.h"
#include "NetworkItf.h"

namespace hlx_test {

// The host messages HLX sent, in order.
class FakeNetwork : public ONetworkItf {
 public:
  int32_t StartService(int32_t, int32_t) override { return 0; }
  int32_t StopService(int32_t, int32_t) override { return 0; }
  int32_t SendData(int32_t, int32_t, int32_t, const char* data, int32_t length, int32_t) override;
  int32_t RecvData(int32_t, int32_t, int32_t, char*, int32_t*, int32_t) override { return 1; }
  int32_t GetNetworkStatus(int32_t, int32_t) override { return 1; }
  int32_t ExecuteCMD(const char* text, const char*, const char*, int32_t) override;
  void vReserved1() override {}
  void vReserved2(int32_t) override {}
  void Release() override {}
  std::vector<std::string> Sent();
  // The texts written to the network library's log.
  std::vector<std::string> Logged();
  void Clear();

 private:
  std::mutex m_lock;
  std::vector<std::string> m_sent;
  std::vector<std::string> m_logged;
};

// Answers every review with result 0 (no objection) unless told otherwise.
class FakePipe : public IControlPipe {
 public:
  int SendAndRecv(const char*, const char* data, int len, char* answer, int answerSize, int) override;
  int SendData(const char*, const char*, int len) override { return len; }
  int ExecuteCMD(int, const char*, int) override { return 0; }
  void SetBufferParameter(int, int) override {}
  void SetLogFun(HlxPipeLogFun) override {}
  int result = 0;
  std::string replacement;
  int answerLength = -1;  // >= 0: the answer is cut to this length
  std::vector<std::string> requests;
};

struct CopyData {
  int code;
  std::string data;
  uint64_t tick = 0;  // GetTickCount64 when it came (the layer's clock)
};

// A window titled "ovarnel" on its own thread that records WM_COPYDATA.
class VarnelWindow {
 public:
  VarnelWindow();
  ~VarnelWindow();
  // Waits up to ms for at least n messages.
  std::vector<CopyData> WaitFor(size_t n, DWORD ms = 5000);
  std::vector<CopyData> Messages();
  void Clear();
  HWND hwnd() const { return m_hwnd; }
  // Runs f on the window's thread (so that messages it sends come from "ovarnel").
  LRESULT SendFromVarnel(HWND target, int code, const void* data, int length);

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  std::thread m_thread;
  HWND m_hwnd = nullptr;
  DWORD m_tid = 0;
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<CopyData> m_msgs;
};

// Varnel's 14,935-byte transaction request record with some fields set.
class TransRequest {
 public:
  TransRequest();
  TransRequest& Set(int offset, const std::string& text);
  // The fields every request carries: time variant 12345678, top of receipt '1',
  // the co-ordination number, track 2 kTrack2, track 3, operation code, amount,
  // PIN buffer 5F3A9C0D, buffers B and C.
  static TransRequest Mandatory(char mcn = '7');
  const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(m_rec.data()); }
  const std::string& bytes() const { return m_rec; }

 private:
  std::string m_rec;
};
extern const char kTrack2[];
extern const char kTrack1[];

// The Windows path text of a native path.
std::string WinPath(const std::string& native);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
// Message text with <FS> and <GS> written out.
std::string Msg(const std::string& readable);

}  // namespace hlx_test
