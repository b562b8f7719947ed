// The read-modify-write text operations of the shared buffers (over the
// character vector).
#include <cstring>
#include <string>

#include "base/OBufferMgr.h"
#include "base/OCharVector.h"

namespace {
// This area is separate from the read area, so the vLogBuffer and pszGetBuffer calls made during
// an operation do not overwrite the text being changed.
thread_local char t_acWorkArea[OBufferMgr::kReadArea];
}  // namespace

template <class Op>
bool OBufferMgr::bModify(int id, const char* operation, Op op) {
  bool result = true;
  {
    BufferLock lock(m_hLock);
    const char* name = pszGetBufferName(id);
    int length = 0;
    // A buffer that cannot be read is left unchanged and counts as success.
    if (!bRead(name, t_acWorkArea, &length)) return true;
    OCharVector vec;
    vec.FromText(t_acWorkArea);
    result = op(vec) != 0;
    std::string text;
    vec.ToText(text);
    std::memset(t_acWorkArea, 0, kReadArea);
    std::memcpy(t_acWorkArea, text.data(), text.size() < kReadArea - 1u ? text.size() : kReadArea - 1u);
    // The text is written back with the length first read. A longer result is cut to that length,
    // and a shorter one is padded with zero bytes.
    iSetBufferValue(name, t_acWorkArea, length);
  }
  // Logging happens after the lock is released.
  vLogBuffer(operation, id);
  return result;
}

void OBufferMgr::vSetBufferAt(int id, int index, char c) {
  BufferLock lock(m_hLock);
  const char* name = pszGetBufferName(id);
  int length = 0;
  if (!bRead(name, t_acWorkArea, &length)) return;
  // An index outside the buffer's text room changes nothing.
  int capacity = g_oHoldwell.GetBufferSize(name);
  // The index must leave room for a terminator. For example, a buffer of capacity 12 accepts
  // indexes 0 through 10.
  if (index < 0 || index >= kReadArea - 1 || index >= capacity - 1) return;
  OCharVector vec;
  vec.FromText(t_acWorkArea);
  vec.SetAt(c, static_cast<unsigned>(index));
  std::string text;
  vec.ToText(text);
  // Unlike bModify, this writes the text at its own length.
  iSetBufferString(name, text.c_str());
}

bool OBufferMgr::bShift(int id, int count, char fill, int direction) {
  return bModify(id, "OBufferMgr::bShift",
                 [&](OCharVector& v) { return v.Shift(static_cast<unsigned>(count), fill, direction); });
}

bool OBufferMgr::bRotate(int id, int count, int direction) {
  return bModify(id, "OBufferMgr::bRotate",
                 [&](OCharVector& v) { return v.Rotate(static_cast<unsigned>(count), direction); });
}

int OBufferMgr::bFillPadHead(int id, int direction, int n, char fill) {
  // The operation's result is ignored, and 1 is always returned.
  bModify(id, "OBufferMgr::bFillPadHead", [&](OCharVector& v) { return v.FillUpTo(direction, n, fill); });
  return 1;
}

int OBufferMgr::bFillPadTail(int id, int direction, int position, char fill) {
  bModify(id, "OBufferMgr::bFillPadTail",
          [&](OCharVector& v) { return v.FillBeside(direction, static_cast<unsigned>(position), fill); });
  return 1;
}

bool OBufferMgr::bReplace(int srcId, int srcDirection, int srcPos, int dstId, int dstDirection, int dstPos,
                          int count) {
  return bModify(dstId, "OBufferMgr::bReplace", [&](OCharVector& dst) {
    // The source gets its own per-thread area, so reading it does not overwrite the destination
    // text in the work area. The read happens while bModify already holds the lock.
    static thread_local char source[kReadArea];
    int length = 0;
    bRead(pszGetBufferName(srcId), source, &length);
    OCharVector src;
    src.FromText(source);
    return dst.CopyRange(src, srcDirection, srcPos, dstDirection, dstPos, count);
  });
}

bool OBufferMgr::bReplace(int srcId, int dstId, int position) {
  {
    BufferLock lock(m_hLock);
    const char* name = pszGetBufferName(dstId);
    int length = 0;
    if (!bRead(name, t_acWorkArea, &length)) return true;
    OCharVector dst;
    dst.FromText(t_acWorkArea);
    static thread_local char source[kReadArea];
    int srcLength = 0;
    bRead(pszGetBufferName(srcId), source, &srcLength);
    OCharVector src;
    src.FromText(source);
    dst.Overlay(src, position);
    std::string text;
    dst.ToText(text);
    std::memset(t_acWorkArea, 0, kReadArea);
    std::memcpy(t_acWorkArea, text.data(), text.size() < kReadArea - 1u ? text.size() : kReadArea - 1u);
    iSetBufferValue(name, t_acWorkArea, length);
  }
  // The trace shows the source buffer, not the changed destination.
  vLogBuffer("OBufferMgr::bReplace", srcId);
  return true;
}

