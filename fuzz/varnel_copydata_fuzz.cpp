// Records sent to Varnel's window by WM_COPYDATA, by code: from the host
// link window, from the display program and from other programs.
// Byte 0: the path (host link, other program, display record); byte 1: the
// code; bytes 2-3: the record's length (little-endian; the rest is cut or
// zero-filled to it, 0 keeps it as it is); then the record.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/AppGlobals.h"
#include "app/OATMDlg.h"
#include "varnel_support.h"

namespace {

const int kHostCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 23, 53, 55, 1999};
// The exit sequence (999) ends the program and is left out.
const int kOtherCodes[] = {110, 111, 200, 201, 1000, 1001, 6000, 141225};
// Stands for the host link window.
const HWND kProtocol = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7ffe0002));

OATMDlg* g_dialog = nullptr;

// The queues the mode thread would empty.
void Drain() {
  while (iTakeHostMsg() != -1) {
  }
  if (!g_pKeyMsgHead) return;
  for (tCntrKeyMsgNode* n = g_pKeyMsgHead->pNext; n;) {
    tCntrKeyMsgNode* next = n->pNext;
    delete n;
    n = next;
  }
  g_pKeyMsgHead->pNext = nullptr;
  g_pKeyMsgTail = g_pKeyMsgHead;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::VarnelRunFolder("varnel", 0, {});
  vInitHostBuffers();
  g_dialog = new OATMDlg;
  g_dialog->m_hProtocolWnd = kProtocol;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::TidyVarnelLogs();
  if (size < 4 || !g_dialog) return 0;
  const size_t length = data[2] | static_cast<size_t>(data[3]) << 8;
  std::vector<char> record(data + 4, data + size);
  if (length) record.resize(length, 0);
  const int path = data[0] % 3;
  int code = 0;
  if (path == 0) code = kHostCodes[data[1] % (sizeof kHostCodes / sizeof kHostCodes[0])];
  else if (path == 1) code = kOtherCodes[data[1] % (sizeof kOtherCodes / sizeof kOtherCodes[0])];
  COPYDATASTRUCT cds{static_cast<ULONG_PTR>(code), static_cast<DWORD>(record.size()),
                     record.empty() ? nullptr : record.data()};
  if (path == 0) {
    g_dialog->vOnHostMessage(&cds);
  } else if (path == 1) {
    g_dialog->vOnOtherMessage(&cds);
  } else {
    // A display record: its code is in its first field.
    record.resize(sizeof(tScreenAppMsg), 0);
    cds.cbData = static_cast<DWORD>(record.size());
    cds.lpData = record.data();
    g_dialog->OnCopyData(nullptr, &cds);
  }
  Drain();
  return 0;
}
