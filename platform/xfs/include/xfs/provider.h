// In-process service providers of the stand-in XFS manager.
//
// A provider is registered under a logical service name. The manager copies a
// request's input by asking the provider to prepare it on the caller's thread
// (before WFSExecute/WFSAsyncExecute returns), runs prepared commands one at a
// time on the service's worker thread, answers queries on the caller's thread
// (synchronous) or a query thread (asynchronous), and posts completions and
// events as WFSRESULT records allocated with WFMAllocateBuffer.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "api.h"

namespace xfs {

// Fills the lpBuffer of one result record. Memory must be chained to the
// record with WFMAllocateMore(size, result, &p) so WFSFreeResult frees it.
// Returns the buffer (may be null).
using PayloadBuilder = std::function<LPVOID(LPVOID result)>;

// What a running request can ask of the manager.
class RequestContext {
 public:
  virtual ~RequestContext() = default;
  virtual bool Cancelled() const = 0;
  virtual bool Expired() const = 0;
  // Waits until ready() holds; false when the request was cancelled or its
  // time-out passed first. ready() is polled every few milliseconds.
  virtual bool WaitFor(const std::function<bool()>& ready) = 0;
  // An execute event of this request: to the requesting window of an
  // asynchronous request, else to the session's EXECUTE_EVENTS windows.
  virtual void ExecuteEvent(DWORD eventId, const PayloadBuilder& payload) = 0;
};

// Events outside a request (service, user and system classes), sent to every
// window registered for the class on any session of the service.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // message: WFS_SERVICE_EVENT, WFS_USER_EVENT or WFS_SYSTEM_EVENT.
  virtual void Event(UINT message, DWORD eventId, HRESULT hResult, const PayloadBuilder& payload) = 0;
};

// A command or query whose input has been copied.
class PreparedRequest {
 public:
  virtual ~PreparedRequest() = default;
  // Runs it; lpBuffer memory is chained to result. Returns the hResult.
  virtual HRESULT Run(RequestContext& context, LPVOID result, LPVOID* lpBuffer) = 0;
};

class ServiceProvider {
 public:
  virtual ~ServiceProvider() = default;
  // Copies the command's input. Null with *hr set for an unknown command or
  // bad input (the request is then refused).
  virtual std::unique_ptr<PreparedRequest> PrepareCommand(DWORD command, LPVOID cmdData, HRESULT* hr) = 0;
  // The same for a query.
  virtual std::unique_ptr<PreparedRequest> PrepareInfo(DWORD category, LPVOID queryDetails, HRESULT* hr) = 0;
  // The manager's sink for this provider's events; called once at
  // registration, with null when the provider is unregistered.
  virtual void Attach(EventSink* sink) = 0;
};

void RegisterService(const std::string& logicalName, std::shared_ptr<ServiceProvider> provider);
// Stops the service's threads; its sessions' pending requests complete as
// cancelled and their handles become invalid.
void UnregisterService(const std::string& logicalName);

// Test hooks: number of live support-memory blocks (heads and chained parts).
size_t LiveBufferCount();

// Copies a text into memory chained to a result (null for a null text).
LPSTR ChainString(LPVOID result, const char* text);
// Copies bytes into memory chained to a result (null for none).
LPBYTE ChainBytes(LPVOID result, const void* data, size_t size);
// Allocates zeroed memory chained to a result.
LPVOID ChainAlloc(LPVOID result, size_t size);

}  // namespace xfs
