// The hub: helpers, terminal messages to the host link window, the wait for
// the host's answer and the device status file under its shared mutex.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <platform/clock.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/AppGlobals.h"
#include "base/OConfiguration.h"
#include "Hardware/CDevManager.h"
#include "generic/OGeneric.h"
#include "test_support.h"

namespace fs = std::filesystem;

TEST(HubHelpers, ConversionsAndTests) {
  // The bits are padded to a multiple of four, so 5 gives "0101" and 16 gives "00010000"; a
  // negative value gives an empty text.
  EXPECT_EQ(sIntToBinaryString(5), "0101");
  EXPECT_EQ(sIntToBinaryString(16), "00010000");
  EXPECT_EQ(sIntToBinaryString(-1), "");
  EXPECT_EQ(OGeneric::iBinaryWeight4("1111"), 15);
  // The first character weighs 1 and the fourth weighs 8, so "0101" gives 2 + 8 = 10.
  EXPECT_EQ(OGeneric::iBinaryWeight4("0101"), 10);
  EXPECT_EQ(OGeneric::iBinaryWeight4(nullptr), 0);
  EXPECT_EQ(OGeneric::bIsNotAllDigits(""), 0);
  EXPECT_EQ(OGeneric::bIsNotAllDigits("12a"), 1);
  for (const char* ok : {"255", "199", "0", "8", "99", "30"}) EXPECT_EQ(OGeneric::bIsValidIpOctet(ok), 1) << ok;
  for (const char* bad : {"260", "259", "300", "1a", "", "1234"}) EXPECT_EQ(OGeneric::bIsValidIpOctet(bad), 0) << bad;
  tCashBox units[2] = {};
  units[0].cNumber = '1';
  units[1].cNumber = '3';
  tCashBox out;
  // The number 3 is compared against the unit's character '3'.
  EXPECT_EQ(bLookUpCashUnitByNumber(3, &out, units, 2), 1);
  EXPECT_EQ(out.cNumber, '3');
  EXPECT_EQ(bLookUpCashUnitByNumber(2, &out, units, 2), 0);
}

namespace {
struct tReceived {
  // The count is atomic because the window thread writes it while the test thread reads it.
  std::atomic<int> count{0};
  ULONG_PTR code = 0;
  DWORD size = 0;
  WPARAM wParam = 0;
  char data[8] = {};
};
tReceived g_received;

LRESULT CALLBACK ProtocolProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lParam);
    g_received.code = cds->dwData;
    g_received.size = cds->cbData;
    g_received.wParam = wParam;
    // At most 8 bytes of the payload are kept, which is the size of the data array.
    if (cds->cbData) memcpy(g_received.data, cds->lpData, std::min<DWORD>(cds->cbData, 8));
    ++g_received.count;
    return 0;
  }
  return DefWindowProcA(h, msg, wParam, lParam);
}
}  // namespace

TEST(HubMessages, SentToProtocolWindowWithMainWindowHandle) {
  COPYDATASTRUCT none{TERM_INSERVICE, 0, nullptr};
  // No window with the host link name exists yet, so the send returns 1, while the fault form
  // still returns 0.
  EXPECT_EQ(g_oGeneric.iSendIPCMsg(HOST_LINK_WINDOW, &none), 1) << "no window";
  EXPECT_EQ(g_oGeneric.iSendDeviceFaultMsgEx(HOST_LINK_WINDOW, 'D', '4', 1), 0) << "the fault form ignores the send";

  std::atomic<bool> ready{false};
  DWORD tid = 0;
  // This thread owns the host link window and runs its message loop until it receives WM_QUIT.
  std::thread hlx([&] {
    WNDCLASSA wc{};
    wc.lpszClassName = "HubTestProtocol";
    wc.lpfnWndProc = ProtocolProc;
    RegisterClassA(&wc);
    HWND h = CreateWindowExA(0, "HubTestProtocol", HOST_LINK_WINDOW, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // The thread id is kept so that WM_QUIT can be posted to this thread at the end.
    tid = GetCurrentThreadId();
    ready = true;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
    DestroyWindow(h);
  });
  while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Varnel's main window handle travels in wParam.
  WNDCLASSA wc{};
  wc.lpszClassName = "HubTestMain";
  wc.lpfnWndProc = DefWindowProcA;
  RegisterClassA(&wc);
  g_hMainWnd = CreateWindowExA(0, "HubTestMain", "ovarnel-test", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);

  EXPECT_EQ(g_oGeneric.iSendDeviceFaultMsgEx(HOST_LINK_WINDOW, 'D', '4', 1), 0);
  EXPECT_EQ(g_received.code, static_cast<ULONG_PTR>(TERM_DEVFAULT_EX));
  EXPECT_EQ(g_received.size, 4u);
  // "D4" is followed by two zero bytes, making 4 bytes in all.
  EXPECT_EQ(std::string(g_received.data, 4), std::string("D4\0\0", 4));
  EXPECT_EQ(g_received.wParam, reinterpret_cast<WPARAM>(g_hMainWnd));
  EXPECT_TRUE(g_oGeneric.bSendTextMsg("abc", 41));
  // "abc" plus its terminator makes 4 bytes.
  EXPECT_EQ(g_received.size, 4u) << "text and its terminator";
  // A device type number goes out as the dialect's device identifier.
  EXPECT_EQ(g_oGeneric.iSendDeviceFaultByType(1, '4'), 0);
  EXPECT_EQ(g_received.code, static_cast<ULONG_PTR>(TERM_DEVFAULT));
  EXPECT_EQ(g_received.data[0], CDevManager::GetInstance()->cGetDevIdByType(1));
  EXPECT_EQ(g_received.data[1], '4');

  // WM_QUIT makes GetMessageA return 0, which ends the loop so the thread can be joined.
  PostThreadMessageA(tid, WM_QUIT, 0, 0);
  hlx.join();
  DestroyWindow(g_hMainWnd);
  g_hMainWnd = nullptr;
}

TEST(HubMessages, HostAnswerWaitEndsOnAnswerOrTimeOut) {
  vCreateAppEvents();
  g_iTerminalMode = MODE_MAINTENANCE;
  // An answer ends the wait: here the host's order into service, taken when
  // mode messages are not kept aside.
  EnterCriticalSection(&g_HostMsgLock);
  vQueueHostMsg(CNTR_GOINSERVICE);
  LeaveCriticalSection(&g_HostMsgLock);
  EXPECT_EQ(g_oGeneric.iWaitHostAnswer(1000, true, false), 1);
  EXPECT_TRUE(g_HostMsgList.empty());

  // No answer: the time-out ends it (on the fake clock), an unexpected code keeps it going.
  platform::FakeClock clock;
  // The 35-second time-out passes on the fake clock. The loop advances it 1 s every 2 ms for at
  // most 200 rounds.
  platform::SetClock(&clock);
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = g_oGeneric.iWaitHostAnswer(35000, true, true); });
  EnterCriticalSection(&g_HostMsgLock);
  // With the third argument true, in maintenance mode this message is held back and does not end
  // the wait.
  vQueueHostMsg(CNTR_GOINSERVICE);  // kept aside in maintenance
  LeaveCriticalSection(&g_HostMsgLock);
  for (int i = 0; i < 200 && result < 0; ++i) {
    clock.Advance(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  waiter.join();
  platform::SetClock(nullptr);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(g_HostMsgList.size(), 1u) << "the mode message kept aside is queued again";
  EXPECT_EQ(iTakeHostMsg(), CNTR_GOINSERVICE);
  vCloseAppEvents();
}

TEST(HubStatusFile, UpdateWaitsForTheMutexHeldByAnotherProgram) {
  const fs::path run = atm_test::MakeScratchDir("status");
  fs::create_directories(run / "VARNEL" / "HLXConfig");
  g_oConfiguration.vSetRunFolder((run / "VARNEL").string().c_str());
  g_oConfiguration.vSetConfigPaths();

  // One pipe becomes the helper's stdin and the other its stdout.
  int toPeer[2], fromPeer[2];
  ASSERT_EQ(pipe(toPeer), 0);
  ASSERT_EQ(pipe(fromPeer), 0);
  const std::string peer = atm_test::BinPath("win32_helper_sync_peer");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(toPeer[0], 0);
    dup2(fromPeer[1], 1);
    close(toPeer[1]);
    close(fromPeer[0]);
    execl(peer.c_str(), peer.c_str(), "mutex-hold", "Update Status Mutex", static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit leaves the child without running the parent's exit
    // handlers.
    _exit(127);
  }
  close(toPeer[0]);
  close(fromPeer[1]);
  char said[16] = {};
  // The test waits for the helper's "held" reply before starting the writer, so the mutex is
  // already taken when the update begins.
  ASSERT_GT(read(fromPeer[0], said, sizeof(said) - 1), 0);
  ASSERT_EQ(std::string(said).rfind("held", 0), 0u);

  std::atomic<int> done{0};
  // Adding 1 to the result keeps 0 free to mean the update has not finished; a result of 1 gives
  // 2.
  std::thread writer([&] { done = g_oGeneric.bUpdateDevFitnessToFile('G', '1', nullptr, nullptr, 0) + 1; });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(done, 0) << "the update waits while the other program holds the mutex";
  // Closing the write end gives the helper end-of-file on its stdin. The writer is expected to
  // finish after that.
  close(toPeer[1]);
  writer.join();
  int status = 0;
  waitpid(pid, &status, 0);
  close(fromPeer[0]);
  EXPECT_EQ(done, 2);
  char value[16] = {};
  // As read back here, device 'G' with status '1' lands in the ReceiptPrinter section of the
  // device file.
  GetPrivateProfileStringA("ReceiptPrinter", "transstatus", "", value, sizeof(value), g_oConfiguration.m_szDevicePath);
  EXPECT_STREQ(value, "1");
  GetPrivateProfileStringA("ReceiptPrinter", "ErrSeverity", "", value, sizeof(value), g_oConfiguration.m_szDevicePath);
  EXPECT_STREQ(value, "0") << "no printer configured";
}
