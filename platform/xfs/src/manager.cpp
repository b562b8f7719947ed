// The stand-in XFS manager: sessions over in-process service providers, one
// command worker and one query worker per logical service, completions and
// events posted to the callers' windows.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "xfs/provider.h"
#include "xfs/sim_services.h"
#include "sim/card_slot.h"
#include "sim/contactless.h"

namespace {

using Clock = std::chrono::steady_clock;

// Service versions the providers speak and API versions the manager speaks:
// 3.00 to 3.30 (a version word holds the major number in its low byte).
constexpr WORD kLowVersion = 0x0003;
constexpr WORD kHighVersion = 0x1E03;

// The version word is turned into a number that orders correctly. The low byte is the major number
// and the high byte the minor one, so 0x0003 gives 768 and 0x1E03 gives 798.
int VersionValue(WORD v) { return (v & 0xFF) * 256 + (v >> 8); }

// Negotiates a version range: dwRequired holds the lowest acceptable version
// in its high word and the highest in its low word.
HRESULT Negotiate(DWORD dwRequired, HRESULT tooHigh, HRESULT tooLow, const char* description, LPWFSVERSION out) {
  // For example, 0x00031E03 gives low 0x0003 and high 0x1E03. Neither test fails, so the call
  // succeeds with wVersion set to 0x1E03.
  WORD low = HIWORD(dwRequired);
  WORD high = LOWORD(dwRequired);
  // The low end above 3.30 is too high. The high end below 3.00, or below the low end, is too low.
  if (VersionValue(low) > VersionValue(kHighVersion)) return tooHigh;
  if (VersionValue(high) < VersionValue(kLowVersion) || VersionValue(high) < VersionValue(low)) return tooLow;
  if (out != nullptr) {
    std::memset(out, 0, sizeof(*out));
    // The highest version both sides accept is agreed. A caller whose highest version is 0x0A03
    // (778) gets 0x0A03, and anything from 3.30 up gets kHighVersion.
    out->wVersion = VersionValue(high) < VersionValue(kHighVersion) ? high : kHighVersion;
    out->wLowVersion = kLowVersion;
    out->wHighVersion = kHighVersion;
    std::strncpy(out->szDescription, description, WFSDDESCRIPTION_LEN);
    std::strncpy(out->szSystemStatus, "OK", WFSDSYSSTATUS_LEN);
  }
  return WFS_SUCCESS;
}

struct Service;

struct Request {
  REQUESTID id = 0;
  HSERVICE hService = 0;
  DWORD code = 0;
  // The completion message is set by Submit from whether the request is a query, and by
  // WFSAsyncClose for a close.
  UINT completeMessage = WFS_EXECUTE_COMPLETE;
  HWND hWnd = nullptr;
  bool sync = false;
  bool closeSession = false;
  std::unique_ptr<xfs::PreparedRequest> prepared;
  // A cancel can set this from another thread at any time. Run tests it once before starting, and
  // providers see it through Context::Cancelled.
  std::atomic<bool> cancelled{false};
  // Submit sets this after queuing the request. Complete waits for it before posting an
  // asynchronous completion.
  std::atomic<bool> submitted{false};
  // The maximum time point means no timeout, and NewRequest uses it for WFS_INDEFINITE_WAIT.
  Clock::time_point deadline = Clock::time_point::max();
  // m and cv guard done and result for a synchronous waiter. cv is also notified on cancellation
  // to cut short a WaitFor poll.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  LPWFSRESULT result = nullptr;
};
using RequestPtr = std::shared_ptr<Request>;

struct Session {
  HSERVICE handle = 0;
  std::shared_ptr<Service> service;
  // Each window maps to the OR of the event classes it registered for on this session.
  std::map<HWND, DWORD> windows;
};

class Manager;
Manager& Mgr();

struct Service : xfs::EventSink {
  std::string name;
  std::shared_ptr<xfs::ServiceProvider> provider;
  // One mutex and condition variable guard both queues, both current pointers and stop, and both
  // worker threads wait on them.
  std::mutex m;
  std::condition_variable cv;
  std::deque<RequestPtr> commands;
  std::deque<RequestPtr> queries;
  // A request stays here while a worker runs it, so that a cancel can flag it even though it has
  // left its queue.
  RequestPtr currentCommand;
  RequestPtr currentQuery;
  bool stop = false;
  std::thread commandThread;
  std::thread queryThread;

  void Event(UINT message, DWORD eventId, HRESULT hResult, const xfs::PayloadBuilder& payload) override;
  void Loop(std::deque<RequestPtr>& queue, RequestPtr& current);
};

LPWFSRESULT NewResult(REQUESTID id, HSERVICE hService, DWORD code, HRESULT hr) {
  LPVOID p = nullptr;
  // The result is zero-filled. A failed allocation gives null, which every caller treats as out of
  // memory or as nothing to send.
  if (WFMAllocateBuffer(sizeof(WFSRESULT), WFS_MEM_ZEROINIT, &p) != WFS_SUCCESS) return nullptr;
  auto* result = static_cast<LPWFSRESULT>(p);
  result->RequestID = id;
  result->hService = hService;
  GetLocalTime(&result->tsTimestamp);
  result->hResult = hr;
  // Events also pass their event id here, since that field of the union is where the event id is
  // read from.
  result->u.dwCommandCode = code;
  return result;
}

void PostResult(HWND hWnd, UINT message, LPWFSRESULT result) {
  if (result == nullptr) return;
  // Once posted, the result belongs to the window's owner, who frees it with WFSFreeResult.
  // Without a window, or when posting fails, it is freed here and nothing is delivered.
  if (hWnd == nullptr || !PostMessageA(hWnd, message, 0, reinterpret_cast<LPARAM>(result))) WFSFreeResult(result);
}

void PostEvent(HWND hWnd, UINT message, REQUESTID id, HSERVICE hService, DWORD eventId, HRESULT hr,
               const xfs::PayloadBuilder& payload) {
  LPWFSRESULT result = NewResult(id, hService, eventId, hr);
  if (result == nullptr) return;
  // The builder gets the result as the parent of its allocations, and whatever it returns becomes
  // lpBuffer, which may be null.
  if (payload) result->lpBuffer = payload(result);
  PostResult(hWnd, message, result);
}

class Context : public xfs::RequestContext {
 public:
  explicit Context(const RequestPtr& request) : request_(request) {}
  bool Cancelled() const override { return request_->cancelled.load(); }
  bool Expired() const override { return Clock::now() >= request_->deadline; }
  // The condition is polled every 5 ms on the request's own condition variable. A cancel that
  // notifies it wakes the wait early, but the deadline is only noticed at the next poll.
  bool WaitFor(const std::function<bool()>& ready) override {
    for (;;) {
      if (ready()) return true;
      if (Cancelled() || Expired()) return false;
      std::unique_lock<std::mutex> lock(request_->m);
      request_->cv.wait_for(lock, std::chrono::milliseconds(5));
    }
  }
  void ExecuteEvent(DWORD eventId, const xfs::PayloadBuilder& payload) override;

 private:
  RequestPtr request_;
};

class Manager {
 public:
  std::mutex m;
  int startCount = 0;
  std::set<HAPP> apps;
  uintptr_t nextApp = 0x1000;
  std::map<std::string, std::shared_ptr<Service>> services;
  std::map<HSERVICE, std::shared_ptr<Session>> sessions;
  HSERVICE nextHandle = 1;
  std::atomic<REQUESTID> nextRequest{1};
  // Only synchronous commands waiting in WaitSync are listed here. Synchronous queries run inline
  // and are never listed.
  std::map<DWORD, RequestPtr> blocking;  // thread id -> its synchronous request

  std::shared_ptr<Session> FindSession(HSERVICE h) {
    auto it = sessions.find(h);
    return it == sessions.end() ? nullptr : it->second;
  }

  // Windows of the service's sessions registered for a class.
  std::vector<std::pair<HWND, HSERVICE>> Receivers(const Service* service, HSERVICE only, DWORD eventClass) {
    std::vector<std::pair<HWND, HSERVICE>> out;
    // The manager mutex is taken here, so callers must not hold it already; std::mutex cannot be
    // locked twice by one thread.
    std::lock_guard<std::mutex> lock(m);
    for (auto& [h, session] : sessions) {
      // An only value of zero takes every session of the service. Otherwise only the session with
      // that handle is taken.
      if (session->service.get() != service || (only != 0 && h != only)) continue;
      for (auto& [wnd, classes] : session->windows)
        if (classes & eventClass) out.emplace_back(wnd, h);
    }
    return out;
  }

  // Removes every request of a session (or all when h is 0) from a service's
  // queues and marks the running ones cancelled; returns the removed ones.
  static std::vector<RequestPtr> TakeRequests(Service& s, HSERVICE h, REQUESTID id, bool* found) {
    std::vector<RequestPtr> removed;
    std::lock_guard<std::mutex> lock(s.m);
    for (auto* queue : {&s.commands, &s.queries}) {
      for (auto it = queue->begin(); it != queue->end();) {
        // A queued close request is never removed, so the session still closes after the queue is
        // cleared. An id of zero matches every request.
        if ((h == 0 || (*it)->hService == h) && (id == 0 || (*it)->id == id) && !(*it)->closeSession) {
          removed.push_back(*it);
          it = queue->erase(it);
        } else {
          ++it;
        }
      }
    }
    for (RequestPtr* current : {&s.currentCommand, &s.currentQuery}) {
      // A running request is only flagged and woken, never removed, and its worker still completes
      // it. Unlike the queued case, a running close is matched as well.
      if (*current && (h == 0 || (*current)->hService == h) && (id == 0 || (*current)->id == id)) {
        (*current)->cancelled = true;
        (*current)->cv.notify_all();
        if (found) *found = true;
      }
    }
    if (found && !removed.empty()) *found = true;
    return removed;
  }
};

Manager& Mgr() {
  // The manager is never destroyed, so calls made while statics are being destroyed still reach
  // it.
  static Manager* manager = new Manager;  // lives to the end of the process
  return *manager;
}

void Complete(const RequestPtr& request, LPWFSRESULT result) {
  // A synchronous caller has no window. The result is handed over through the request and its
  // waiter in WaitSync is woken.
  if (request->sync) {
    std::lock_guard<std::mutex> lock(request->m);
    request->result = result;
    request->done = true;
    request->cv.notify_all();
    return;
  }
  while (!request->submitted.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  PostResult(request->hWnd, request->completeMessage, result);
}

void CompleteCancelled(const RequestPtr& request) {
  Complete(request, NewResult(request->id, request->hService, request->code, WFS_ERR_CANCELED));
}

void Context::ExecuteEvent(DWORD eventId, const xfs::PayloadBuilder& payload) {
  // An asynchronous request sends its execute events to its own window. A synchronous one has no
  // window, so the events go to the windows that registered for execute events on its session.
  if (!request_->sync) {
    PostEvent(request_->hWnd, WFS_EXECUTE_EVENT, request_->id, request_->hService, eventId, WFS_SUCCESS, payload);
    return;
  }
  std::shared_ptr<Service> service;
  {
    // The lock is released before Receivers, because Receivers takes the same mutex itself. A
    // session already closed gets no events.
    std::lock_guard<std::mutex> lock(Mgr().m);
    auto session = Mgr().FindSession(request_->hService);
    if (!session) return;
    service = session->service;
  }
  for (auto& [wnd, h] : Mgr().Receivers(service.get(), request_->hService, EXECUTE_EVENTS))
    PostEvent(wnd, WFS_EXECUTE_EVENT, request_->id, h, eventId, WFS_SUCCESS, payload);
}

void Service::Event(UINT message, DWORD eventId, HRESULT hResult, const xfs::PayloadBuilder& payload) {
  DWORD eventClass = message == WFS_SERVICE_EVENT ? SERVICE_EVENTS
                     : message == WFS_USER_EVENT  ? USER_EVENTS
                     : message == WFS_SYSTEM_EVENT ? SYSTEM_EVENTS
                                                   : 0;
  // Only service, user and system events are forwarded; any other message is dropped. Each one
  // goes to every session of this service whose windows asked for that class.
  if (eventClass == 0) return;
  for (auto& [wnd, h] : Mgr().Receivers(this, 0, eventClass)) PostEvent(wnd, message, 0, h, eventId, hResult, payload);
}

void Run(const RequestPtr& request) {
  // A close request ends its session when a worker reaches it, so it runs after every command
  // queued before it.
  if (request->closeSession) {
    {
      std::lock_guard<std::mutex> lock(Mgr().m);
      Mgr().sessions.erase(request->hService);
    }
    Complete(request, NewResult(request->id, request->hService, 0, WFS_SUCCESS));
    return;
  }
  LPWFSRESULT result = NewResult(request->id, request->hService, request->code, WFS_SUCCESS);
  // When the result cannot be allocated, the request is never completed.
  if (result == nullptr) return;
  HRESULT hr;
  LPVOID buffer = nullptr;
  // Cancellation and timeout are checked only before the provider starts. After that the provider
  // has to watch the context itself.
  if (request->cancelled) {
    hr = WFS_ERR_CANCELED;
  } else if (Clock::now() >= request->deadline) {
    hr = WFS_ERR_TIMEOUT;
  } else {
    Context context(request);
    hr = request->prepared->Run(context, result, &buffer);
  }
  result->hResult = hr;
  result->lpBuffer = buffer;
  // The timestamp is taken again so that it records when the request finished, not when it was
  // created.
  GetLocalTime(&result->tsTimestamp);
  Complete(request, result);
}

void Service::Loop(std::deque<RequestPtr>& queue, RequestPtr& current) {
  for (;;) {
    RequestPtr request;
    {
      std::unique_lock<std::mutex> lock(m);
      // A worker leaves only once stop is set and its queue is empty. Requests still queued at
      // that point, such as close requests, run first.
      cv.wait(lock, [&] { return stop || !queue.empty(); });
      if (queue.empty()) return;
      request = queue.front();
      queue.pop_front();
      // current is set under the mutex before the request runs, so TakeRequests can find and flag
      // it.
      current = request;
    }
    Run(request);
    std::lock_guard<std::mutex> lock(m);
    current.reset();
  }
}

// Common front of the request calls: the session's service, or an error.
HRESULT SessionService(HSERVICE h, std::shared_ptr<Service>* service) {
  std::lock_guard<std::mutex> lock(Mgr().m);
  if (Mgr().startCount == 0) return WFS_ERR_NOT_STARTED;
  auto session = Mgr().FindSession(h);
  if (!session) return WFS_ERR_INVALID_HSERVICE;
  *service = session->service;
  return WFS_SUCCESS;
}

RequestPtr NewRequest(HSERVICE h, DWORD code, DWORD timeoutMs) {
  auto request = std::make_shared<Request>();
  // Ids come from one atomic counter shared by all services, so they are unique across the
  // process.
  request->id = Mgr().nextRequest++;
  request->hService = h;
  request->code = code;
  if (timeoutMs != WFS_INDEFINITE_WAIT) request->deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  return request;
}

void Enqueue(Service& service, std::deque<RequestPtr>& queue, const RequestPtr& request) {
  std::lock_guard<std::mutex> lock(service.m);
  queue.push_back(request);
  service.cv.notify_all();
}

LPWFSRESULT WaitSync(const RequestPtr& request) {
  DWORD thread = GetCurrentThreadId();
  {
    std::lock_guard<std::mutex> lock(Mgr().m);
    // The thread is listed while it waits, so WFSCancelBlockingCall can find its request and
    // WFSIsBlocking answers true.
    Mgr().blocking[thread] = request;
  }
  std::unique_lock<std::mutex> lock(request->m);
  // Only Complete setting done ends the wait. A cancel makes the request finish sooner but does
  // not end the wait by itself.
  request->cv.wait(lock, [&] { return request->done; });
  lock.unlock();
  std::lock_guard<std::mutex> guard(Mgr().m);
  Mgr().blocking.erase(thread);
  return request->result;
}

HRESULT Submit(HSERVICE hService, DWORD code, LPVOID data, DWORD timeoutMs, bool info, HWND hWnd,
               LPREQUESTID lpRequestID, LPWFSRESULT* lppResult) {
  // A result pointer makes the call synchronous. An asynchronous call needs both a place for the
  // request id and a window.
  bool sync = lppResult != nullptr;
  if (!sync && lpRequestID == nullptr) return WFS_ERR_INVALID_POINTER;
  if (!sync && hWnd == nullptr) return WFS_ERR_INVALID_HWND;
  std::shared_ptr<Service> service;
  HRESULT hr = SessionService(hService, &service);
  if (hr != WFS_SUCCESS) return hr;
  // hr is reset so that a provider which returns no request without setting an error still yields
  // WFS_ERR_INTERNAL_ERROR.
  hr = WFS_SUCCESS;
  auto prepared = info ? service->provider->PrepareInfo(code, data, &hr)
                       : service->provider->PrepareCommand(code, data, &hr);
  if (!prepared) return hr != WFS_SUCCESS ? hr : WFS_ERR_INTERNAL_ERROR;
  RequestPtr request = NewRequest(hService, code, timeoutMs);
  request->prepared = std::move(prepared);
  request->sync = sync;
  request->hWnd = hWnd;
  request->completeMessage = info ? WFS_GETINFO_COMPLETE : WFS_EXECUTE_COMPLETE;
  if (sync && info) {
    // Queries run on the caller's thread, also while a command runs.
    Run(request);
    *lppResult = request->result;
    // Run stores the result in the request through Complete, and a result that could not be
    // allocated is reported as out of memory.
    return request->result ? request->result->hResult : WFS_ERR_OUT_OF_MEMORY;
  }
  // The id is written before the request is queued, so it is known before any completion can be
  // posted.
  if (!sync) *lpRequestID = request->id;
  Enqueue(*service, info ? service->queries : service->commands, request);
  request->submitted = true;
  if (!sync) return WFS_SUCCESS;
  *lppResult = WaitSync(request);
  return *lppResult ? (*lppResult)->hResult : WFS_ERR_OUT_OF_MEMORY;
}

void StopService(const std::shared_ptr<Service>& service) {
  // Pending requests are cancelled before stop is set. Only close requests are left for the
  // workers to finish.
  for (auto& request : Manager::TakeRequests(*service, 0, 0, nullptr)) CompleteCancelled(request);
  {
    std::lock_guard<std::mutex> lock(service->m);
    service->stop = true;
    service->cv.notify_all();
  }
  // The threads hold a raw pointer to the service, so they are joined while the caller still holds
  // it. The sink is then detached, so provider events no longer reach the service.
  if (service->commandThread.joinable()) service->commandThread.join();
  if (service->queryThread.joinable()) service->queryThread.join();
  service->provider->Attach(nullptr);
}

}  // namespace

namespace xfs {

void RegisterService(const std::string& logicalName, std::shared_ptr<ServiceProvider> provider) {
  // A second registration under the same name replaces the first, along with its sessions and
  // threads.
  UnregisterService(logicalName);
  auto service = std::make_shared<Service>();
  service->name = logicalName;
  service->provider = std::move(provider);
  // The sink is attached before the workers start, and the service becomes visible to WFSOpen only
  // once both threads are running.
  service->provider->Attach(service.get());
  service->commandThread = std::thread([s = service.get()] { s->Loop(s->commands, s->currentCommand); });
  service->queryThread = std::thread([s = service.get()] { s->Loop(s->queries, s->currentQuery); });
  std::lock_guard<std::mutex> lock(Mgr().m);
  Mgr().services[logicalName] = service;
}

void UnregisterService(const std::string& logicalName) {
  std::shared_ptr<Service> service;
  {
    std::lock_guard<std::mutex> lock(Mgr().m);
    auto it = Mgr().services.find(logicalName);
    if (it == Mgr().services.end()) return;
    service = it->second;
    Mgr().services.erase(it);
    // Every session bound to this service is dropped, so later calls on those handles fail with an
    // invalid handle error.
    for (auto s = Mgr().sessions.begin(); s != Mgr().sessions.end();)
      s = s->second->service == service ? Mgr().sessions.erase(s) : std::next(s);
  }
  // The service is stopped outside the manager lock. Stopping joins the workers, and their
  // requests may need that lock to finish, for example a close erasing its session or events
  // finding their receivers.
  StopService(service);
}

}  // namespace xfs

namespace xfs {

void InstallDefaultServices() {
  static std::once_flag once;
  // Each default runs once per process, and a name that is already registered keeps its existing
  // service.
  std::call_once(once, [] {
    auto present = [](const char* name) {
      std::lock_guard<std::mutex> lock(Mgr().m);
      return Mgr().services.count(name) != 0;
    };
    if (!present("IDC30")) InstallSimulatedCardReader("IDC30", sim::Terminal::Instance().Card());
    if (!present("CLIDC30")) InstallSimulatedContactlessReader("CLIDC30", sim::Terminal::Instance().Contactless());
  });
}

}  // namespace xfs

HRESULT WFSStartUp(DWORD dwVersionsRequired, LPWFSVERSION lpWFSVersion) {
  if (lpWFSVersion == nullptr) return WFS_ERR_INVALID_POINTER;
  xfs::InstallDefaultServices();
  HRESULT hr = Negotiate(dwVersionsRequired, WFS_ERR_API_VER_TOO_HIGH, WFS_ERR_API_VER_TOO_LOW,
                         "XFS Manager", lpWFSVersion);
  if (hr != WFS_SUCCESS) return hr;
  std::lock_guard<std::mutex> lock(Mgr().m);
  // The count rises even when the manager was already started, so each such call needs its own
  // WFSCleanUp.
  return Mgr().startCount++ > 0 ? WFS_ERR_ALREADY_STARTED : WFS_SUCCESS;
}

HRESULT WFSCleanUp() {
  std::vector<std::shared_ptr<Session>> closed;
  {
    std::lock_guard<std::mutex> lock(Mgr().m);
    if (Mgr().startCount == 0) return WFS_ERR_NOT_STARTED;
    // Only the last clean-up closes every session and forgets every app handle. The services and
    // their threads keep running.
    if (--Mgr().startCount > 0) return WFS_SUCCESS;
    for (auto& [h, session] : Mgr().sessions) closed.push_back(session);
    Mgr().sessions.clear();
    Mgr().apps.clear();
  }
  // Queued requests of the closed sessions are completed as cancelled outside the lock. Their
  // running requests are only flagged.
  for (auto& session : closed)
    for (auto& request : Manager::TakeRequests(*session->service, session->handle, 0, nullptr))
      CompleteCancelled(request);
  return WFS_SUCCESS;
}

HRESULT WFSCreateAppHandle(LPHAPP lphApp) {
  if (lphApp == nullptr) return WFS_ERR_INVALID_POINTER;
  std::lock_guard<std::mutex> lock(Mgr().m);
  if (Mgr().startCount == 0) return WFS_ERR_NOT_STARTED;
  // Handles are counter values starting at 0x1000, cast to a handle type. They name no memory and
  // are checked only against the set.
  HAPP app = reinterpret_cast<HAPP>(Mgr().nextApp++);
  Mgr().apps.insert(app);
  *lphApp = app;
  return WFS_SUCCESS;
}

HRESULT WFSDestroyAppHandle(HAPP hApp) {
  std::lock_guard<std::mutex> lock(Mgr().m);
  if (Mgr().startCount == 0) return WFS_ERR_NOT_STARTED;
  return Mgr().apps.erase(hApp) ? WFS_SUCCESS : WFS_ERR_INVALID_APP_HANDLE;
}

HRESULT WFSOpen(LPSTR lpszLogicalName, HAPP hApp, LPSTR lpszAppID, DWORD dwTraceLevel, DWORD dwTimeOut,
                DWORD dwSrvcVersionsRequired, LPWFSVERSION lpSrvcVersion, LPWFSVERSION lpSPIVersion,
                LPHSERVICE lphService) {
  (void)lpszAppID;
  (void)dwTraceLevel;
  (void)dwTimeOut;
  if (lpszLogicalName == nullptr || lphService == nullptr || lpSrvcVersion == nullptr || lpSPIVersion == nullptr)
    return WFS_ERR_INVALID_POINTER;
  std::lock_guard<std::mutex> lock(Mgr().m);
  if (Mgr().startCount == 0) return WFS_ERR_NOT_STARTED;
  // A null app handle is accepted without any check.
  if (hApp != nullptr && Mgr().apps.count(hApp) == 0) return WFS_ERR_INVALID_APP_HANDLE;
  auto it = Mgr().services.find(lpszLogicalName);
  if (it == Mgr().services.end()) return WFS_ERR_SERVICE_NOT_FOUND;
  HRESULT hr = Negotiate(dwSrvcVersionsRequired, WFS_ERR_SRVC_VER_TOO_HIGH, WFS_ERR_SRVC_VER_TOO_LOW,
                         "Simulated service", lpSrvcVersion);
  if (hr != WFS_SUCCESS) return hr;
  // Its result is ignored because the same range has already passed the service negotiation above.
  Negotiate(dwSrvcVersionsRequired, WFS_ERR_SRVC_VER_TOO_HIGH, WFS_ERR_SRVC_VER_TOO_LOW, "Simulated SPI",
            lpSPIVersion);
  auto session = std::make_shared<Session>();
  while (Mgr().nextHandle == 0 || Mgr().sessions.count(Mgr().nextHandle)) ++Mgr().nextHandle;
  session->handle = Mgr().nextHandle++;
  session->service = it->second;
  Mgr().sessions[session->handle] = session;
  *lphService = session->handle;
  return WFS_SUCCESS;
}

HRESULT WFSClose(HSERVICE hService) {
  std::shared_ptr<Service> service;
  {
    std::lock_guard<std::mutex> lock(Mgr().m);
    if (Mgr().startCount == 0) return WFS_ERR_NOT_STARTED;
    auto session = Mgr().FindSession(hService);
    if (!session) return WFS_ERR_INVALID_HSERVICE;
    service = session->service;
    // The session is erased before its requests are cancelled, so nothing new can be sent to it
    // meanwhile. A request it has running is only flagged and still completes.
    Mgr().sessions.erase(hService);
  }
  for (auto& request : Manager::TakeRequests(*service, hService, 0, nullptr)) CompleteCancelled(request);
  return WFS_SUCCESS;
}

HRESULT WFSAsyncClose(HSERVICE hService, HWND hWnd, LPREQUESTID lpRequestID) {
  if (lpRequestID == nullptr) return WFS_ERR_INVALID_POINTER;
  if (hWnd == nullptr) return WFS_ERR_INVALID_HWND;
  std::shared_ptr<Service> service;
  HRESULT hr = SessionService(hService, &service);
  if (hr != WFS_SUCCESS) return hr;
  RequestPtr request = NewRequest(hService, 0, WFS_INDEFINITE_WAIT);
  request->closeSession = true;
  request->hWnd = hWnd;
  request->completeMessage = WFS_CLOSE_COMPLETE;
  *lpRequestID = request->id;
  // The close goes through the command queue, so commands queued earlier run first. Cancels leave
  // it in place.
  Enqueue(*service, service->commands, request);
  request->submitted = true;
  return WFS_SUCCESS;
}

HRESULT WFSRegister(HSERVICE hService, DWORD dwEventClass, HWND hWndReg) {
  std::lock_guard<std::mutex> lock(Mgr().m);
  if (Mgr().startCount == 0) return WFS_ERR_NOT_STARTED;
  auto session = Mgr().FindSession(hService);
  if (!session) return WFS_ERR_INVALID_HSERVICE;
  if (hWndReg == nullptr) return WFS_ERR_INVALID_HWNDREG;
  // The event classes must lie within the low four bits, and at least one must be given. They are
  // ORed into what the window already holds.
  if (dwEventClass == 0 || (dwEventClass & ~DWORD(0x0F)) != 0) return WFS_ERR_INVALID_EVENT_CLASS;
  session->windows[hWndReg] |= dwEventClass;
  return WFS_SUCCESS;
}

HRESULT WFSDeregister(HSERVICE hService, DWORD dwEventClass, HWND hWndReg) {
  std::lock_guard<std::mutex> lock(Mgr().m);
  if (Mgr().startCount == 0) return WFS_ERR_NOT_STARTED;
  auto session = Mgr().FindSession(hService);
  if (!session) return WFS_ERR_INVALID_HSERVICE;
  if ((dwEventClass & ~DWORD(0x0F)) != 0) return WFS_ERR_INVALID_EVENT_CLASS;
  // Zero removes every class, and a null window matches every window of the session. A window with
  // no class left is dropped.
  DWORD classes = dwEventClass == 0 ? 0x0F : dwEventClass;
  bool found = false;
  for (auto it = session->windows.begin(); it != session->windows.end();) {
    if (hWndReg == nullptr || it->first == hWndReg) {
      found = true;
      it->second &= ~classes;
      if (it->second == 0) {
        it = session->windows.erase(it);
        continue;
      }
    }
    ++it;
  }
  // The call fails only when no window matched, even if the matched windows held none of the given
  // classes.
  return found ? WFS_SUCCESS : WFS_ERR_NOT_REGISTERED;
}

HRESULT WFSExecute(HSERVICE hService, DWORD dwCommand, LPVOID lpCmdData, DWORD dwTimeOut, LPWFSRESULT* lppResult) {
  if (lppResult == nullptr) return WFS_ERR_INVALID_POINTER;
  *lppResult = nullptr;
  return Submit(hService, dwCommand, lpCmdData, dwTimeOut, false, nullptr, nullptr, lppResult);
}

HRESULT WFSAsyncExecute(HSERVICE hService, DWORD dwCommand, LPVOID lpCmdData, DWORD dwTimeOut, HWND hWnd,
                        LPREQUESTID lpRequestID) {
  return Submit(hService, dwCommand, lpCmdData, dwTimeOut, false, hWnd, lpRequestID, nullptr);
}

HRESULT WFSGetInfo(HSERVICE hService, DWORD dwCategory, LPVOID lpQueryDetails, DWORD dwTimeOut,
                   LPWFSRESULT* lppResult) {
  if (lppResult == nullptr) return WFS_ERR_INVALID_POINTER;
  *lppResult = nullptr;
  return Submit(hService, dwCategory, lpQueryDetails, dwTimeOut, true, nullptr, nullptr, lppResult);
}

HRESULT WFSAsyncGetInfo(HSERVICE hService, DWORD dwCategory, LPVOID lpQueryDetails, DWORD dwTimeOut, HWND hWnd,
                        LPREQUESTID lpRequestID) {
  return Submit(hService, dwCategory, lpQueryDetails, dwTimeOut, true, hWnd, lpRequestID, nullptr);
}

HRESULT WFSCancelAsyncRequest(HSERVICE hService, REQUESTID RequestID) {
  std::shared_ptr<Service> service;
  HRESULT hr = SessionService(hService, &service);
  if (hr != WFS_SUCCESS) return hr;
  bool found = false;
  for (auto& request : Manager::TakeRequests(*service, hService, RequestID, &found)) CompleteCancelled(request);
  // A request id of zero cancels everything the session has and succeeds even when nothing was
  // pending.
  return found || RequestID == 0 ? WFS_SUCCESS : WFS_ERR_INVALID_REQ_ID;
}

HRESULT WFSCancelBlockingCall(DWORD dwThreadID) {
  RequestPtr request;
  {
    std::lock_guard<std::mutex> lock(Mgr().m);
    if (Mgr().startCount == 0) return WFS_ERR_NOT_STARTED;
    // A thread id of zero means the calling thread, which can only be blocked if the call comes
    // from inside a callback run on that thread.
    auto it = Mgr().blocking.find(dwThreadID == 0 ? GetCurrentThreadId() : dwThreadID);
    if (it == Mgr().blocking.end()) return WFS_ERR_NO_BLOCKING_CALL;
    request = it->second;
  }
  // The request is only flagged and woken. It stops early only if it has not started yet or if the
  // provider checks for cancellation, and otherwise the blocked call completes normally.
  request->cancelled = true;
  request->cv.notify_all();
  return WFS_SUCCESS;
}

BOOL WFSIsBlocking() {
  std::lock_guard<std::mutex> lock(Mgr().m);
  return Mgr().blocking.count(GetCurrentThreadId()) ? TRUE : FALSE;
}

HRESULT WFSFreeResult(LPWFSRESULT lpResult) {
  if (lpResult == nullptr) return WFS_ERR_INVALID_POINTER;
  // Only the result buffer itself is passed to WFMFreeBuffer, which releases it.
  return WFMFreeBuffer(lpResult);
}
