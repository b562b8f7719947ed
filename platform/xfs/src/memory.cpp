// XFS support memory: a head block and the parts chained to it, freed together.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "xfs/provider.h"

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<void*, std::vector<void*>> heads;  // head -> chained parts
  std::unordered_map<void*, void*> parts;               // part -> head
};

Registry& Memory() {
  static Registry* registry = new Registry;  // outlives every static user
  return *registry;
}

}  // namespace

// Each head gets an empty chain entry here, so it can be found by WFMAllocateMore and
// WFMFreeBuffer. A zero size still allocates one byte, so a non-null pointer is always returned on
// success.
HRESULT WFMAllocateBuffer(ULONG ulSize, ULONG ulFlags, LPVOID* lppvData) {
  (void)ulFlags;  // always zero-filled
  if (lppvData == nullptr) return WFS_ERR_INVALID_POINTER;
  void* block = std::calloc(ulSize == 0 ? 1 : ulSize, 1);
  if (block == nullptr) return WFS_ERR_OUT_OF_MEMORY;
  Registry& m = Memory();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.heads.emplace(block, std::vector<void*>());
  *lppvData = block;
  return WFS_SUCCESS;
}

HRESULT WFMAllocateMore(ULONG ulSize, LPVOID lpvOriginal, LPVOID* lppvData) {
  if (lppvData == nullptr) return WFS_ERR_INVALID_POINTER;
  Registry& m = Memory();
  std::lock_guard<std::mutex> lock(m.mutex);
  void* head = lpvOriginal;
  // The original may be a head or a part. A part is resolved to its head, so every block joins one
  // flat chain and nothing nests: allocating through a part that hangs off head H adds the new
  // block to H's list.
  if (m.heads.find(head) == m.heads.end()) {
    auto part = m.parts.find(lpvOriginal);
    if (part == m.parts.end()) return WFS_ERR_INVALID_BUFFER;
    head = part->second;
  }
  // calloc zero-fills the block, so the final byte written by ChainString is its terminator.
  void* block = std::calloc(ulSize == 0 ? 1 : ulSize, 1);
  if (block == nullptr) return WFS_ERR_OUT_OF_MEMORY;
  m.heads[head].push_back(block);
  m.parts.emplace(block, head);
  *lppvData = block;
  return WFS_SUCCESS;
}

// Only heads are accepted. A part is not in heads and gets WFS_ERR_INVALID_BUFFER, and so does a
// head that was already freed.
HRESULT WFMFreeBuffer(LPVOID lpvData) {
  if (lpvData == nullptr) return WFS_ERR_INVALID_POINTER;
  std::vector<void*> chained;
  {
    Registry& m = Memory();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto head = m.heads.find(lpvData);
    if (head == m.heads.end()) return WFS_ERR_INVALID_BUFFER;
    // The chain is taken out and both maps are cleaned under the lock. The blocks are freed only
    // after the lock is released.
    chained.swap(head->second);
    m.heads.erase(head);
    for (void* part : chained) m.parts.erase(part);
  }
  for (void* part : chained) std::free(part);
  std::free(lpvData);
  return WFS_SUCCESS;
}

namespace xfs {

// The count is heads plus parts. One head with two chained parts counts as 3.
size_t LiveBufferCount() {
  Registry& m = Memory();
  std::lock_guard<std::mutex> lock(m.mutex);
  return m.heads.size() + m.parts.size();
}

LPVOID ChainAlloc(LPVOID result, size_t size) {
  LPVOID p = nullptr;
  if (WFMAllocateMore(static_cast<ULONG>(size), result, &p) != WFS_SUCCESS) return nullptr;
  return p;
}

// Copies n characters into n+1 zeroed bytes, so the result is terminated. For "sync" that is 5
// bytes, the last one zero. A null text gives null.
LPSTR ChainString(LPVOID result, const char* text) {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text);
  auto* p = static_cast<LPSTR>(ChainAlloc(result, n + 1));
  if (p != nullptr) std::memcpy(p, text, n);
  return p;
}

// A null pointer or an empty range gives null, so callers that store a length must not expect a
// buffer for zero bytes.
LPBYTE ChainBytes(LPVOID result, const void* data, size_t size) {
  if (data == nullptr || size == 0) return nullptr;
  auto* p = static_cast<LPBYTE>(ChainAlloc(result, size));
  if (p != nullptr) std::memcpy(p, data, size);
  return p;
}

}  // namespace xfs
