// Shared fixture of the HLX tests.
#include "hlx_fixture.h"

#include "HLXDefs.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include <platform/path.h>

namespace hlx_test {

namespace {
// The static window procedure reaches the recorder through this pointer. It is set by the
// constructor and cleared by the destructor, so only one VarnelWindow can record at a time.
VarnelWindow* g_window = nullptr;
const UINT kSendFrom = WM_USER + 77;
// A SendRequest is passed by address in lParam. It lives on the caller's stack, which stays valid
// because SendMessageA returns only after the handler is done.
struct SendRequest {
  HWND target;
  int code;
  const void* data;
  int length;
};
}  // namespace

// All length bytes are copied, so separators and zero bytes are kept. The lock is needed because
// the upload's wait thread sends while the test reads.
int32_t FakeNetwork::SendData(int32_t, int32_t, int32_t, const char* data, int32_t length, int32_t) {
  std::lock_guard<std::mutex> g(m_lock);
  m_sent.emplace_back(data, static_cast<size_t>(length));
  return length;
}

// A null text is not recorded.
int32_t FakeNetwork::ExecuteCMD(const char* text, const char*, const char*, int32_t) {
  if (text) {
    std::lock_guard<std::mutex> g(m_lock);
    m_logged.emplace_back(text);
  }
  return 0;
}

const char kTrack2[] = "4761739001010010=2212201";
const char kTrack1[] = "B4761739001010010^CARDHOLDER/A^2212";

TransRequest::TransRequest() : m_rec(TRANS_REQUEST_RECORD_SIZE, '\0') {}

// The call overwrites text.size() bytes from offset and returns *this so that calls can be
// chained. The offset plus the size must stay within the record.
TransRequest& TransRequest::Set(int offset, const std::string& text) {
  memcpy(&m_rec[static_cast<size_t>(offset)], text.data(), text.size());
  return *this;
}

TransRequest TransRequest::Mandatory(char mcn) {
  TransRequest r;
  r.Set(10, "12345678").Set(19, "1").Set(20, std::string(1, mcn)).Set(21, kTrack2).Set(61, "TRACK3DATA");
  r.Set(168, "AB  C   ").Set(178, "000000012000").Set(191, "5F3A9C0D").Set(224, "BUFB").Set(480, "BUFC");
  return r;
}

std::vector<std::string> FakeNetwork::Logged() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_logged;
}

// Copies are returned under the lock, so the caller can iterate while other threads keep sending.
std::vector<std::string> FakeNetwork::Sent() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_sent;
}

void FakeNetwork::Clear() {
  std::lock_guard<std::mutex> g(m_lock);
  m_sent.clear();
  m_logged.clear();
}

int FakePipe::SendAndRecv(const char*, const char* data, int len, char* answer, int answerSize, int) {
  requests.emplace_back(data, static_cast<size_t>(len));
  char head[32];
  // The answer echoes up to the first 16 bytes of the request, then result as eight digits (0
  // gives "00000000"), then replacement.
  snprintf(head, sizeof(head), "%.16s%08d", data, result);
  std::string a = std::string(head, 24) + replacement;
  if (answerLength >= 0 && static_cast<size_t>(answerLength) < a.size()) a.resize(static_cast<size_t>(answerLength));
  // If the answer does not fit the caller's buffer, nothing is copied and -1 is returned.
  if (static_cast<int>(a.size()) > answerSize) return -1;
  memcpy(answer, a.data(), a.size());
  return static_cast<int>(a.size());
}

VarnelWindow::VarnelWindow() {
  g_window = this;
  std::mutex ready;
  std::condition_variable cv;
  bool made = false;
  // The window is made on its own thread because its messages are dispatched only on the thread
  // that created it. The constructor waits on made until m_hwnd and m_tid are set, so hwnd() is
  // valid when it returns.
  m_thread = std::thread([&] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &VarnelWindow::Proc;
    wc.lpszClassName = "TestVarnel";
    RegisterClassA(&wc);
    HWND h = CreateWindowExA(0, "TestVarnel", "ovarnel", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    {
      std::lock_guard<std::mutex> g(ready);
      m_hwnd = h;
      m_tid = GetCurrentThreadId();
      made = true;
    }
    cv.notify_all();
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    DestroyWindow(h);
  });
  std::unique_lock<std::mutex> l(ready);
  cv.wait(l, [&] { return made; });
}

VarnelWindow::~VarnelWindow() {
  // WM_QUIT is posted to the thread rather than the window, which ends the message loop. join then
  // waits for DestroyWindow.
  PostThreadMessageA(m_tid, WM_QUIT, 0, 0);
  m_thread.join();
  g_window = nullptr;
}

// The WM_COPYDATA payload is copied inside the handler, since its memory is only valid during the
// call. dwData becomes the code, and a null lpData gives empty data.
LRESULT CALLBACK VarnelWindow::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA && g_window) {
    auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lParam);
    CopyData d{static_cast<int>(cds->dwData),
               cds->lpData ? std::string(static_cast<const char*>(cds->lpData), cds->cbData) : std::string(),
               GetTickCount64()};
    {
      std::lock_guard<std::mutex> g(g_window->m_lock);
      g_window->m_msgs.push_back(std::move(d));
    }
    g_window->m_cv.notify_all();
    return 1;
  }
  if (msg == kSendFrom) {
    auto* r = reinterpret_cast<SendRequest*>(lParam);
    COPYDATASTRUCT cds{static_cast<ULONG_PTR>(r->code), static_cast<DWORD>(r->length), const_cast<void*>(r->data)};
    DWORD_PTR result = 0;
    // The send waits at most 10000 ms. wParam names this window as the sender, and result stays 0
    // if the target does not answer in time.
    SendMessageTimeoutA(r->target, WM_COPYDATA, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cds),
                        SMTO_BLOCK, 10000, &result);
    return static_cast<LRESULT>(result);
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT VarnelWindow::SendFromVarnel(HWND target, int code, const void* data, int length) {
  SendRequest r{target, code, data, length};
  // Sending the private message to the window's own thread makes the WM_COPYDATA come from that
  // thread.
  return SendMessageA(m_hwnd, kSendFrom, 0, reinterpret_cast<LPARAM>(&r));
}

std::vector<CopyData> VarnelWindow::WaitFor(size_t n, DWORD ms) {
  std::unique_lock<std::mutex> l(m_lock);
  // On a time-out, every message so far is returned even if there are fewer than n, so callers
  // must check the count.
  m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return m_msgs.size() >= n; });
  return m_msgs;
}

std::vector<CopyData> VarnelWindow::Messages() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_msgs;
}

void VarnelWindow::Clear() {
  std::lock_guard<std::mutex> g(m_lock);
  m_msgs.clear();
}

std::string WinPath(const std::string& native) { return platform::ToWindowsPath(native); }

// An unreadable or missing file gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  // Binary mode writes the bytes as given, with no newline translation. This keeps the UTF-16 zero
  // bytes and the "\r\n" pairs, and any existing file is replaced.
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// <FS> becomes 0x1C, <GS> 0x1D and <FF> 0x0C, and everything else is copied unchanged. For
// example, "6<FS>000" becomes the five bytes '6', 0x1C, '0', '0', '0'.
std::string Msg(const std::string& readable) {
  std::string out;
  for (size_t i = 0; i < readable.size();) {
    if (readable.compare(i, 4, "<FS>") == 0) {
      out += '\x1C';
      i += 4;
    } else if (readable.compare(i, 4, "<GS>") == 0) {
      out += '\x1D';
      i += 4;
    } else if (readable.compare(i, 4, "<FF>") == 0) {
      out += '\x0C';
      i += 4;
    } else {
      out += readable[i++];
    }
  }
  return out;
}

}  // namespace hlx_test
