// The worker-thread base and its lock guard.
#include "XThread.h"

#include <mutex>

#include "XStringTools.h"

CSafeCriticalSection::CSafeCriticalSection() { InitializeCriticalSection(&m_cs); }
CSafeCriticalSection::~CSafeCriticalSection() { DeleteCriticalSection(&m_cs); }

int CSafeCriticalSection::Lock() {
  EnterCriticalSection(&m_cs);
  return 0;
}

int CSafeCriticalSection::Unlock() {
  LeaveCriticalSection(&m_cs);
  return 0;
}

// One start of the thread. The thread holds it too; while owner is set the
// thread may touch the object's handles, running flag and exit event, always
// under the mutex. Stop, Kill and the destructor clear owner, so a body that
// is abandoned (or outlives its object) leaves the object alone.
struct XThread::Run {
  std::mutex mutex;
  XThread* owner = nullptr;
  bool ended = false;  // the body returned and the thread released its handle
};

XThread::XThread(int autoDelete) : m_bAutoDelete(autoDelete) {
  m_hExitEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

XThread::~XThread() {
  bool ended = false;
  HANDLE thread = DetachRun(ended);
  if (thread) CloseHandle(thread);
  if (m_hExitEvent) CloseHandle(m_hExitEvent);
  m_hExitEvent = nullptr;
}

int XThread::Svc() { return 0; }

HANDLE XThread::DetachRun(bool& ended) {
  ended = true;
  if (!m_pRun) return nullptr;
  std::shared_ptr<Run> run = std::move(m_pRun);
  std::lock_guard<std::mutex> lock(run->mutex);
  ended = run->ended;
  run->owner = nullptr;
  HANDLE thread = m_hThread;
  m_hThread = nullptr;
  m_dwThreadId = 0;
  return thread;
}

int XThread::Start(int creationFlags, unsigned stackSize, void* security) {
  if (m_pRun) {
    std::lock_guard<std::mutex> lock(m_pRun->mutex);
    if (!m_pRun->ended) return 1;
  }
  if (!m_hExitEvent) m_hExitEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(m_hExitEvent);
  auto run = std::make_shared<Run>();
  run->owner = this;
  auto* arg = new std::shared_ptr<Run>(run);
  unsigned id = 0;
  uintptr_t thread = _beginthreadex(security, stackSize, &XThread::ThreadProc, arg,
                                    static_cast<unsigned>(creationFlags) | CREATE_SUSPENDED, &id);
  if (!thread) {
    delete arg;
    return 1;
  }
  // The thread is suspended: nothing else reads these yet.
  m_pRun = run;
  m_hThread = reinterpret_cast<HANDLE>(thread);
  m_dwThreadId = id;
  ResumeThread(m_hThread);
  return 0;
}

unsigned __stdcall XThread::ThreadProc(void* arg) {
  XASSERT(arg != nullptr, "pThis != NULL");
  if (!arg) return 0;
  std::shared_ptr<Run> run = std::move(*static_cast<std::shared_ptr<Run>*>(arg));
  delete static_cast<std::shared_ptr<Run>*>(arg);
  XThread* self = nullptr;
  {
    std::lock_guard<std::mutex> lock(run->mutex);
    self = run->owner;
    if (!self) return 0;  // stopped before it began
    self->SetRunning(1);
  }
  self->Svc();
  bool deleteSelf = false;
  {
    std::lock_guard<std::mutex> lock(run->mutex);
    if (!run->owner) return 0;  // abandoned: the object is no longer ours
    self->SetRunning(0);
    SetEvent(self->m_hExitEvent);
    if (self->m_hThread) CloseHandle(self->m_hThread);
    self->m_hThread = nullptr;
    self->m_dwThreadId = 0;
    run->ended = true;
    deleteSelf = self->m_bAutoDelete != 0;
  }
  if (deleteSelf) delete self;
  return 0;
}

int XThread::Stop(unsigned milliseconds) {
  HANDLE exitEvent = nullptr;
  if (!m_pRun) return 0;
  {
    std::lock_guard<std::mutex> lock(m_pRun->mutex);
    if (!m_hThread || !m_hExitEvent) return 0;
    exitEvent = m_hExitEvent;
  }
  WaitForSingleObject(exitEvent, milliseconds);
  bool ended = false;
  HANDLE thread = DetachRun(ended);
  if (thread) {  // the body has not returned: abandon it
    TerminateThread(thread, 0);
    CloseHandle(thread);
  }
  CloseHandle(m_hExitEvent);
  m_hExitEvent = nullptr;
  SetRunning(0);
  return 0;
}

int XThread::Kill() {
  bool ended = false;
  HANDLE thread = DetachRun(ended);
  if (thread) {
    TerminateThread(thread, 0);
    CloseHandle(thread);
  }
  if (m_hExitEvent) CloseHandle(m_hExitEvent);
  m_hExitEvent = nullptr;
  SetRunning(0);
  return 0;
}

int XThread::Suspend() {
  if (!m_pRun) return 0;
  std::lock_guard<std::mutex> lock(m_pRun->mutex);
  if (m_hThread) SuspendThread(m_hThread);
  return 0;
}

int XThread::Resume() {
  if (!m_pRun) return 0;
  std::lock_guard<std::mutex> lock(m_pRun->mutex);
  if (m_hThread) ResumeThread(m_hThread);
  return 0;
}

HANDLE XThread::GetThreadHandle() {
  if (!m_pRun) return nullptr;
  std::lock_guard<std::mutex> lock(m_pRun->mutex);
  return m_hThread;
}

uint32_t XThread::GetThreadId() {
  if (!m_pRun) return 0;
  std::lock_guard<std::mutex> lock(m_pRun->mutex);
  return m_dwThreadId;
}

int XThread::IsRunning() {
  CSafeLock lock(m_csRunning);
  return m_bRunning;
}

void XThread::SetRunning(int running) {
  CSafeLock lock(m_csRunning);
  m_bRunning = running;
}
