/*
 * Appends transactions as text lines to Ledgeo/transdetail.log under the runtime folder: one TRANS
 * line from selected fields of the fixed-size header, then one NOTE line for each fixed-size
 * entry. A process-wide mutex keeps the lines of concurrent inserts in this process from
 * interleaving.
 */
#include "Ledgeo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/runtime.h"

namespace {

constexpr int kEntrySize = 368;
constexpr int kMaxEntries = 1024;
std::mutex g_mtxStore;

std::string StoreDir() { return platform::RuntimeDir() + "/Ledgeo"; }

// A fixed-width text field: up to its width, printable characters only.
std::string Field(const char* p, size_t width) {
  std::string s(p, strnlen(p, width));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '|') c = '?';
  return s;
}

}  // namespace

int GetAgentManageStatus(int, char* errorCode, int32_t* status) {
  if (!status) return 0;
  const std::string dir = StoreDir();
  mkdir(dir.c_str(), 0700);
  const char* why = "";
  // The offline marker is checked before writability; the kind argument is not used.
  if (access((dir + "/offline").c_str(), F_OK) == 0) why = "AGENT OFFLINE";
  else if (access(dir.c_str(), W_OK) != 0) why = "STORE NOT WRITABLE";
  *status = why[0] ? 0 : 1;
  // At most 19 characters plus a NUL; the text is empty when the agent is ready.
  if (errorCode) std::snprintf(errorCode, 20, "%s", why);
  return 1;
}

int InsertTransDetail(const void* header, const void* entries, int count) {
  if (!header || count < 0 || count > kMaxEntries || (count > 0 && !entries)) return 0;
  std::lock_guard<std::mutex> lock(g_mtxStore);
  const std::string dir = StoreDir();
  mkdir(dir.c_str(), 0700);
  FILE* f = std::fopen((dir + "/transdetail.log").c_str(), "ab");
  if (!f) return 0;
  const char* h = static_cast<const char*>(header);
  std::fprintf(f, "TRANS|%s|%s|%s|%s|%s|%d\n", Field(h, 5).c_str(), Field(h + 5, 13).c_str(),
               Field(h + 29, 9).c_str(), Field(h + 38, 7).c_str(), Field(h + 45, 26).c_str(), count);
  for (int i = 0; i < count; ++i) {
    const char* e = static_cast<const char*>(entries) + static_cast<size_t>(i) * kEntrySize;
    int32_t index = 0, noteId = 0;
    std::memcpy(&index, e, 4);
    std::memcpy(&noteId, e + 4, 4);
    // The last field runs from 105 for 263 bytes, ending at byte 368, the entry size.
    std::fprintf(f, "NOTE|%d|%d|%s|%s|%s\n", index, noteId, Field(e + 63, 33).c_str(), Field(e + 12, 42).c_str(),
                 Field(e + 105, 263).c_str());
  }
  // Success also needs fclose, which flushes the buffered lines, to succeed.
  const bool ok = std::fclose(f) == 0;
  return ok ? 1 : 0;
}
