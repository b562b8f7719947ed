// The named-pipe library: a pipe server that hands each request to the
// virtual OnReceive, and the client calls that send to another program's
// pipe. The bytes are carried as given: callers build their own frames
// ("%08d%08d" code and length, then the data).
//
// A pipe is a Unix-domain socket of the runtime folder (mode 0600); only
// programs of the terminal's own user id may connect, in either direction.
// Pipe names are compared without regard to case.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

// Log callback: (level, text, extra). Level 0 traffic, 1 error.
typedef void (*PIPE_LOG_FUN)(int iLevel, const char* pszText, int iExtra);

// Results of the client calls (0 and above: bytes sent or received).
#define CONDUIX_ERR_FAILED (-1)     // transfer failed or timed out
#define CONDUIX_ERR_NO_PIPE (-2)    // the pipe cannot be reached
#define CONDUIX_ERR_TOO_LARGE (-3)  // a frame beyond the sender's or receiver's buffer
#define CONDUIX_ERR_DISABLED (-4)   // switched off by ExecuteCMD command 2

// ExecuteCMD commands (value in the third argument).
#define CONDUIX_CMD_ENABLE 2           // 0 switches the object off: no sends, requests refused
#define CONDUIX_CMD_CONNECT_TIMEOUT 3  // ms to wait for a busy pipe
#define CONDUIX_CMD_SHORT_CONNECT 4    // as SetShortConnectFlag
#define CONDUIX_CMD_SEND_TIMEOUT 5     // ms for writing a request and its acceptance
#define CONDUIX_CMD_LOG_TRAFFIC 8      // nonzero: every frame to the log callback

class CIConduix {
 public:
  explicit CIConduix(int iMode = 1);
  virtual ~CIConduix();
  CIConduix(const CIConduix&) = delete;
  CIConduix& operator=(const CIConduix&) = delete;

  // Serves the pipe: every complete request of at most iBufferSize bytes is
  // handed to OnReceive, one at a time, on a thread of the library. A peer
  // that stalls within a frame, or stays idle, is dropped after iTimeOut ms.
  // 0 on success, -1 when the name is served already or cannot be bound.
  int StartServer(const char* pszPipeName, int iBufferSize, int iTimeOut);
  // Ends the server and waits for its threads (also done by the destructor;
  // a derived class whose OnReceive uses its own members calls it first).
  void StopServer();

  void SetLogFun(PIPE_LOG_FUN pfnLog);

  // From inside OnReceive: the answer to the request being handled. Bytes
  // sent, or negative (no request, answered already, beyond the buffer,
  // requester gone). The answer to a one-way SendData is dropped.
  int SendDataByServer(const void* pData, int iLength);

  // One-way send: returns once the server has taken the whole frame.
  // iLength on success, else a CONDUIX_ERR_* value.
  int SendData(const char* pszPipeName, const void* pData, int iLength);
  // Sends a frame and waits up to iTimeOut ms (negative: without limit) for
  // the answer, copied into pRecv only when it fits iRecvSize and the buffer
  // parameter. Bytes received (0 when the server gave no answer), else a
  // CONDUIX_ERR_* value.
  int SendAndRecv(const char* pszPipeName, const void* pSend, int iSendLength, void* pRecv, int iRecvSize,
                  int iTimeOut);

  // Client frame limit (both ways) and the ms a frame may take to arrive
  // once it has begun.
  void SetBufferParameter(int iBufferSize, int iTimeOut);
  // 1: short connections; 0: connections may be kept. Both behave alike for
  // the caller: each call has a connection to itself for its exchange, and
  // one that ended in step is kept for the program's next request to the
  // same pipe (the server drops it when it idles past its time-out).
  void SetShortConnectFlag(int iFlag);
  // The CONDUIX_CMD_* settings: 0 when taken, -1 for another command or a
  // negative value. The text and the other arguments are not used.
  int ExecuteCMD(int iCmd, const char* pszText = nullptr, int iValue = 0, void* pIn = nullptr,
                 void* pOut = nullptr, int iOutLen = 0);

  // Called by the library for each request of the server pipe. The context
  // identifies the requester's connection.
  virtual void OnReceive(const unsigned char* pData, DWORD dwLength, ULONG_PTR ulContext);

  // From inside OnReceive: the file name (without folder) of the requester's
  // program, for servers that take requests from one program only. 1 written,
  // 0 outside a request or unknown.
  int GetRequesterProgram(char* pszOut, int iOutSize);

  struct Server;   // the library's server state
  struct Request;  // the request being handled

 private:
  friend struct Server;
  void Log(int iLevel, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  int Exchange(const char* pszPipeName, const void* pSend, int iSendLength, void* pRecv, int iRecvSize,
               int iTimeOut, bool bWantAnswer);

  int m_iMode;
  std::atomic<PIPE_LOG_FUN> m_pfnLog{nullptr};
  std::atomic<int> m_iEnabled{1};
  std::atomic<int> m_iConnectTimeOut{5000};
  std::atomic<int> m_iSendTimeOut{60000};
  std::atomic<int> m_iBufferSize{1048576};
  std::atomic<int> m_iFrameTimeOut{60000};
  std::atomic<int> m_iShortConnect{1};
  std::atomic<int> m_iLogTraffic{0};
  std::unique_ptr<Server> m_pServer;
};
