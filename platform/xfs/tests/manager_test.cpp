// The stand-in XFS manager over a scripted in-process provider: asynchronous
// completion, copied input, event routing, cancellation and support memory.
#include <gtest/gtest.h>

#include <windows.h>
#include <xfs/api.h>
#include <xfs/provider.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Any other command code is refused when it is prepared, with WFS_ERR_INVALID_COMMAND.
constexpr DWORD kCommand = 101;
constexpr DWORD kEventId = 7;

// Each command copies its input text, sends one execute event, waits for the
// gate and answers with the text.
class ScriptedProvider : public xfs::ServiceProvider {
 public:
  // While false, a running request blocks in WaitFor. Tests clear it to keep requests pending, so
  // they can be cancelled or time out.
  std::atomic<bool> gate{true};
  // Set by Attach. Tests raise service, user and system events through it directly.
  xfs::EventSink* sink = nullptr;

  std::unique_ptr<xfs::PreparedRequest> PrepareCommand(DWORD command, LPVOID data, HRESULT* hr) override {
    if (command != kCommand) {
      *hr = WFS_ERR_INVALID_COMMAND;
      return nullptr;
    }
    // The text is copied into the request now, so later changes to the caller's buffer do not
    // reach the answer. Null input becomes an empty string.
    return std::make_unique<Request>(this, data != nullptr ? static_cast<const char*>(data) : "");
  }
  std::unique_ptr<xfs::PreparedRequest> PrepareInfo(DWORD, LPVOID, HRESULT* hr) override {
    *hr = WFS_ERR_UNSUPP_CATEGORY;
    return nullptr;
  }
  void Attach(xfs::EventSink* s) override { sink = s; }

 private:
  class Request : public xfs::PreparedRequest {
   public:
    Request(ScriptedProvider* owner, std::string text) : owner_(owner), text_(std::move(text)) {}
    HRESULT Run(xfs::RequestContext& context, LPVOID result, LPVOID* buffer) override {
      // The event is sent before the wait, so it is delivered even while the gate holds the
      // request.
      context.ExecuteEvent(kEventId, nullptr);
      // WaitFor returns false when the request is cancelled or runs out of time, and Cancelled
      // tells the two cases apart.
      if (!context.WaitFor([this] { return owner_->gate.load(); }))
        return context.Cancelled() ? WFS_ERR_CANCELED : WFS_ERR_TIMEOUT;
      *buffer = xfs::ChainString(result, text_.c_str());
      return WFS_SUCCESS;
    }

   private:
    ScriptedProvider* owner_;
    std::string text_;
  };
};

struct Message {
  HWND hwnd;
  UINT message;
  REQUESTID id;
  HRESULT hResult;
  DWORD code;
  std::string text;
};

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    provider_ = std::make_shared<ScriptedProvider>();
    xfs::RegisterService("FAKE", provider_);
    WFSVERSION version;
    WFSStartUp(0x00031E03, &version);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "ManagerTestWindow";
    RegisterClassA(&wc);
    for (HWND* w : {&a_, &b_, &c_, &requester_})
      *w = CreateWindowExA(0, "ManagerTestWindow", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    h1_ = Open();
    h2_ = Open();
  }
  void TearDown() override {
    // Pending completion and event messages carry result records. Draining frees them before the
    // sessions close.
    Drain(50);
    WFSClose(h1_);
    WFSClose(h2_);
    WFSCleanUp();
    xfs::UnregisterService("FAKE");
    for (HWND w : {a_, b_, c_, requester_}) DestroyWindow(w);
  }
  HSERVICE Open() {
    HSERVICE h = 0;
    WFSVERSION srvc, spi;
    EXPECT_EQ(WFS_SUCCESS, WFSOpen(const_cast<char*>("FAKE"), nullptr, const_cast<char*>("test"), 0, 0, 0x00031E03,
                                   &srvc, &spi, &h));
    return h;
  }
  // The messages that reached the test's windows within ms (the results freed).
  std::vector<Message> Drain(int ms) {
    std::vector<Message> out;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Only the XFS message range is kept, from open completion through system event. Every
        // such lParam is a result record.
        if (msg.message < WFS_OPEN_COMPLETE || msg.message > WFS_SYSTEM_EVENT) continue;
        auto* r = reinterpret_cast<LPWFSRESULT>(msg.lParam);
        // The text is copied before WFSFreeResult, because the freed buffer must not be read
        // afterwards.
        out.push_back({msg.hwnd, msg.message, r->RequestID, r->hResult, r->u.dwCommandCode,
                       r->lpBuffer != nullptr ? static_cast<const char*>(r->lpBuffer) : ""});
        WFSFreeResult(r);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return out;
  }
  // Polls in 20 ms slices, up to 100 slices for the default 2000 ms. It returns every message
  // seen, up to and including the slice that holds the wanted message.
  std::vector<Message> DrainUntil(UINT message, int ms = 2000) {
    std::vector<Message> all;
    for (int waited = 0; waited < ms; waited += 20) {
      auto got = Drain(20);
      all.insert(all.end(), got.begin(), got.end());
      for (auto& m : got)
        if (m.message == message) return all;
    }
    return all;
  }

  std::shared_ptr<ScriptedProvider> provider_;
  HWND a_{}, b_{}, c_{}, requester_{};
  HSERVICE h1_ = 0, h2_ = 0;
};

TEST_F(ManagerTest, CompletionIsPostedAfterTheCallReturnedWithTheInputCopied) {
  // With the gate closed, the request stays pending, so the input can be changed before it
  // completes.
  provider_->gate = false;
  char input[16] = "first";
  REQUESTID id = 0;
  ASSERT_EQ(WFS_SUCCESS, WFSAsyncExecute(h1_, kCommand, input, 0, requester_, &id));
  EXPECT_NE(0u, id);
  std::strcpy(input, "changed");  // the manager holds its own copy
  // No completion may arrive while the gate is closed.
  for (auto& m : Drain(30)) EXPECT_NE(static_cast<UINT>(WFS_EXECUTE_COMPLETE), m.message);
  provider_->gate = true;
  auto got = DrainUntil(WFS_EXECUTE_COMPLETE);
  ASSERT_FALSE(got.empty());
  const Message& done = got.back();
  EXPECT_EQ(requester_, done.hwnd);
  EXPECT_EQ(id, done.id);
  EXPECT_EQ(WFS_SUCCESS, done.hResult);
  EXPECT_EQ(kCommand, done.code);
  EXPECT_EQ("first", done.text);

  // A synchronous command returns its result record directly.
  LPWFSRESULT result = nullptr;
  EXPECT_EQ(WFS_SUCCESS, WFSExecute(h1_, kCommand, const_cast<char*>("sync"), 0, &result));
  ASSERT_NE(nullptr, result);
  EXPECT_STREQ("sync", static_cast<const char*>(result->lpBuffer));
  WFSFreeResult(result);
  EXPECT_EQ(WFS_ERR_INVALID_COMMAND, WFSExecute(h1_, 999, nullptr, 0, &result));
}

TEST_F(ManagerTest, EventsReachTheirWindows) {
  // The registrations are: h1 execute and service events to a_, h2 every class to b_, and h1
  // system events to c_.
  ASSERT_EQ(WFS_SUCCESS, WFSRegister(h1_, EXECUTE_EVENTS | SERVICE_EVENTS, a_));
  ASSERT_EQ(WFS_SUCCESS, WFSRegister(h2_, SERVICE_EVENTS | USER_EVENTS | SYSTEM_EVENTS | EXECUTE_EVENTS, b_));
  ASSERT_EQ(WFS_SUCCESS, WFSRegister(h1_, SYSTEM_EVENTS, c_));

  // The execute event of an asynchronous request goes to the requesting window
  // alone; that of a synchronous one to its session's execute windows.
  REQUESTID id = 0;
  ASSERT_EQ(WFS_SUCCESS, WFSAsyncExecute(h1_, kCommand, nullptr, 0, requester_, &id));
  std::set<HWND> asyncEvent;
  for (auto& m : DrainUntil(WFS_EXECUTE_COMPLETE))
    if (m.message == WFS_EXECUTE_EVENT) asyncEvent.insert(m.hwnd);
  // a_ is registered for h1's execute events, yet the asynchronous request's event reaches only
  // requester_.
  EXPECT_EQ(std::set<HWND>{requester_}, asyncEvent);
  LPWFSRESULT result = nullptr;
  ASSERT_EQ(WFS_SUCCESS, WFSExecute(h1_, kCommand, nullptr, 0, &result));
  WFSFreeResult(result);
  std::set<HWND> syncEvent;
  for (auto& m : Drain(60))
    if (m.message == WFS_EXECUTE_EVENT) syncEvent.insert(m.hwnd);
  EXPECT_EQ(std::set<HWND>{a_}, syncEvent);

  // Service, user and system events go to every window registered for them.
  const struct {
    UINT message;
    std::set<HWND> windows;
  } cases[] = {{WFS_SERVICE_EVENT, {a_, b_}}, {WFS_USER_EVENT, {b_}}, {WFS_SYSTEM_EVENT, {b_, c_}}};
  for (auto& c : cases) {
    provider_->sink->Event(c.message, kEventId, WFS_SUCCESS, nullptr);
    std::set<HWND> reached;
    for (auto& m : Drain(60)) {
      EXPECT_EQ(c.message, m.message);
      reached.insert(m.hwnd);
    }
    EXPECT_EQ(c.windows, reached) << c.message;
  }
  // Class 0 removes all of b_'s registrations, so the user event that follows reaches no window.
  EXPECT_EQ(WFS_SUCCESS, WFSDeregister(h2_, 0, b_));
  provider_->sink->Event(WFS_USER_EVENT, kEventId, WFS_SUCCESS, nullptr);
  EXPECT_TRUE(Drain(60).empty());
}

TEST_F(ManagerTest, CancelledRequestCompletesWithTheCancelResult) {
  // The first request blocks in WaitFor, so the second stays queued behind it on the same session.
  provider_->gate = false;
  REQUESTID running = 0, queued = 0;
  ASSERT_EQ(WFS_SUCCESS, WFSAsyncExecute(h1_, kCommand, nullptr, 0, requester_, &running));
  ASSERT_EQ(WFS_SUCCESS, WFSAsyncExecute(h1_, kCommand, nullptr, 0, requester_, &queued));
  EXPECT_EQ(WFS_SUCCESS, WFSCancelAsyncRequest(h1_, queued));  // waiting in the queue
  EXPECT_EQ(WFS_SUCCESS, WFSCancelAsyncRequest(h1_, running));  // already running
  EXPECT_EQ(WFS_ERR_INVALID_REQ_ID, WFSCancelAsyncRequest(h1_, 9999));
  std::map<REQUESTID, HRESULT> completed;
  // Waits up to 50 slices of 20 ms, about one second, for both completions.
  for (int i = 0; i < 50 && completed.size() < 2; ++i)
    for (auto& m : Drain(20))
      if (m.message == WFS_EXECUTE_COMPLETE) completed[m.id] = m.hResult;
  EXPECT_EQ((std::map<REQUESTID, HRESULT>{{running, WFS_ERR_CANCELED}, {queued, WFS_ERR_CANCELED}}), completed);

  // A timed-out request completes with the time-out result.
  REQUESTID late = 0;
  // The gate is still closed, so after 30 ms WaitFor fails without a cancel, and Run answers
  // WFS_ERR_TIMEOUT.
  ASSERT_EQ(WFS_SUCCESS, WFSAsyncExecute(h1_, kCommand, nullptr, 30, requester_, &late));
  auto got = DrainUntil(WFS_EXECUTE_COMPLETE);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(WFS_ERR_TIMEOUT, got.back().hResult);
}

TEST(SupportMemory, ChainedPartsAreFreedWithTheirHead) {
  size_t before = xfs::LiveBufferCount();
  LPVOID head = nullptr, part = nullptr, nested = nullptr, other = nullptr;
  ASSERT_EQ(WFS_SUCCESS, WFMAllocateBuffer(16, WFS_MEM_ZEROINIT, &head));
  ASSERT_EQ(WFS_SUCCESS, WFMAllocateMore(32, head, &part));
  // nested is chained to head, so before + 3 counts head, part and nested.
  ASSERT_EQ(WFS_SUCCESS, WFMAllocateMore(8, part, &nested));  // chained through a part: to the same head
  // Byte 31 is the last of part's 32 bytes, and it is zero because the support memory is
  // zero-filled.
  EXPECT_EQ(0, static_cast<char*>(part)[31]);
  EXPECT_EQ(before + 3, xfs::LiveBufferCount());
  EXPECT_EQ(WFS_ERR_INVALID_BUFFER, WFMFreeBuffer(part));  // a part is not freed alone
  // The address of a local variable is neither a head nor a part.
  EXPECT_EQ(WFS_ERR_INVALID_BUFFER, WFMAllocateMore(8, &other, &other));
  EXPECT_EQ(WFS_SUCCESS, WFMFreeBuffer(head));
  EXPECT_EQ(before, xfs::LiveBufferCount());
  // The head was removed by the first free, so freeing it again is refused.
  EXPECT_EQ(WFS_ERR_INVALID_BUFFER, WFMFreeBuffer(head));
}

}  // namespace
