#include <platform/runtime.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "KIB_PTR.h"

namespace {

std::atomic<int> g_fault{0};
std::atomic<int> g_paper{0};
std::mutex g_printLock;

void vClear(tDevReturn* ret) {
  if (ret) memset(ret, 0, sizeof(tDevReturn) * kDevReturnEntries);
}

void vSetResult(tDevReturn* ret, int code) {
  if (!ret) return;
  ret[0].iLogicCode = code;
  ret[0].iPhyCode = code ? 2 : 0;  // 2: device offline
  ret[0].iType = code ? 1 : 0;
  snprintf(ret[0].acDescription, sizeof(ret[0].acDescription), "%s", code ? "JOURNAL PRINTER OFFLINE" : "");
}

}  // namespace

namespace ptr_sim {
void SetJournalFault(int logicalCode) { g_fault = logicalCode; }
void SetJournalPaper(int paper) { g_paper = paper; }
std::string JournalOutputPath() { return platform::RuntimeDir() + "/printers/journal.txt"; }
}  // namespace ptr_sim

OJournalPrnDev::OJournalPrnDev() : m_pProc(nullptr) {}
OJournalPrnDev::~OJournalPrnDev() = default;

int OJournalPrnDev::iGetStatus(tDevReturn* ret) {
  vClear(ret);
  vSetResult(ret, g_fault);
  if (ret && !g_fault) ret[0].iPhyCode = g_paper;
  return g_fault;
}

int OJournalPrnDev::iInit(tDevReturn* ret) { return iGetStatus(ret); }

int OJournalPrnDev::iPrintStr(int, const char* text, tDevReturn* ret) {
  vClear(ret);
  const int fault = g_fault;
  vSetResult(ret, fault);
  if (fault || !text) return fault;
  std::lock_guard<std::mutex> lock(g_printLock);
  const std::string path = ptr_sim::JournalOutputPath();
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  FILE* f = fopen(path.c_str(), "ab");
  if (!f) {
    vSetResult(ret, -1);
    return -1;
  }
  fputs(text, f);
  fclose(f);
  return 0;
}

int OJournalPrnDev::iCloseDev(int) { return 0; }

void OJournalPrnDev::vSetProcFun(PtrEventProc proc) { m_pProc = proc; }
