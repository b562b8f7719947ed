// Frames of the control application to HLX's pipe ("%08d%08d" code and
// length, then the data), sent through the pipe so the requester check and
// the answers run as in the program.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "HLXApp.h"
#include "HLXIPC.h"
#include "hlx_support.h"

namespace {

const int kCodes[] = {3197, 3198, 3302, 3304, 3305, 3306};
constexpr size_t kCodeCount = sizeof(kCodes) / sizeof(kCodes[0]);
const char kPipe[] = "HLX_FUZZ_PIPE";

CHLXDlg* g_dialog = nullptr;
CIConduix* g_client = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::HlxApp();
  // Requests are taken from this program only.
  char self[4096] = "";
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n > 0) self[n] = 0;
  const char* base = strrchr(self, '/');
  WritePrivateProfileStringA("ControlApp", "Program", base ? base + 1 : self, ".\\hlx.ini");
  g_dialog = new CHLXDlg;
  CHLXApp::SetMainDlg(g_dialog);
  if (HlxIpcServer().StartServer(kPipe, 1048576, 10000) != 0) return 0;
  g_client = new CIConduix(1);
  return 0;
}

// First byte below the table's size: a frame of that code whose header gives
// the rest's length. Else the rest is the whole frame as sent.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<char> answer(1048576);
  fuzzsupport::HlxTidyLogs();
  if (size < 1 || !g_client || size > 1048576 - 16) return 0;
  std::vector<char> frame;
  if (data[0] < kCodeCount) {
    char header[17];
    snprintf(header, sizeof(header), "%08d%08d", kCodes[data[0]], static_cast<int>(size - 1));
    frame.assign(header, header + 16);
  }
  frame.insert(frame.end(), data + 1, data + size);
  g_client->SendAndRecv(kPipe, frame.data(), static_cast<int>(frame.size()), answer.data(),
                        static_cast<int>(answer.size()), 10000);
  char pending[sizeof(_DATA_BLOCK::data)];
  int length = 0;
  while (g_dialog->GetPendingMsg(pending, &length) == 0) {
  }
  return 0;
}
