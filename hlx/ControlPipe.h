// What the host link program calls of the named-pipe library to reach the
// control application: one process-wide pipe client object.
#pragma once

typedef void (*HlxPipeLogFun)(int, const char*, int);

class IControlPipe {
 public:
  virtual ~IControlPipe() = default;
  // Bytes received, -2 when the pipe cannot be reached, other values below 16 on failure.
  virtual int SendAndRecv(const char* pipe, const char* data, int len, char* answer, int answerSize,
                          int timeoutMs) = 0;
  // Bytes sent, -2 when the pipe cannot be reached.
  virtual int SendData(const char* pipe, const char* data, int len) = 0;
  virtual int ExecuteCMD(int command, const char* text, int value) = 0;
  virtual void SetBufferParameter(int size, int timeoutMs) = 0;
  virtual void SetLogFun(HlxPipeLogFun fun) = 0;
};

// The pipe client of the process; tests put their own in its place (null gives the default back).
IControlPipe& ControlPipe();
void SetControlPipe(IControlPipe* pipe);
