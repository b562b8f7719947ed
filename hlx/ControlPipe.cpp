// The process-wide pipe client to the control application, over the
// named-pipe library.
#include "ControlPipe.h"

#include <CIConduix.h>

namespace {

// The built-in pipe client; each call goes unchanged to the named-pipe library's client object,
// and its results are returned as they come.
class CConduixPipe : public IControlPipe {
 public:
  CConduixPipe() : m_client(1) {}
  int SendAndRecv(const char* pipe, const char* data, int len, char* answer, int answerSize,
                  int timeoutMs) override {
    return m_client.SendAndRecv(pipe, data, len, answer, answerSize, timeoutMs);
  }
  int SendData(const char* pipe, const char* data, int len) override { return m_client.SendData(pipe, data, len); }
  int ExecuteCMD(int command, const char* text, int value) override {
    return m_client.ExecuteCMD(command, text, value);
  }
  void SetBufferParameter(int size, int timeoutMs) override { m_client.SetBufferParameter(size, timeoutMs); }
  void SetLogFun(HlxPipeLogFun fun) override { m_client.SetLogFun(fun); }

 private:
  CIConduix m_client;
};

// A replacement client set through SetControlPipe; while it is null, ControlPipe returns the
// built-in one.
IControlPipe* g_pOverride = nullptr;

}  // namespace

IControlPipe& ControlPipe() {
  if (g_pOverride) return *g_pOverride;
  // Made on first use and kept for the process; a replacement set later takes precedence without
  // destroying it.
  static CConduixPipe pipe;
  return pipe;
}

// Only the pointer is stored and never deleted, so the caller keeps ownership and the object must
// outlive its use.
void SetControlPipe(IControlPipe* pipe) { g_pOverride = pipe; }
