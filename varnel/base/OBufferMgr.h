// The 86 named buffers of the shared data store and the operations on them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <windows.h>

#include "CIHoldwell.h"

// The data store of the process (Varnel is its server).
extern CIHoldwell g_oHoldwell;

// One row of s_aBufferDef: the buffer id, its store name and its creation size.
struct tBufferDef {
  int32_t iId;
  const char* pszName;
  int32_t iSize;
};

// Request for a buffer that is not in the store: name and size, which the
// control application may change in its answer.
struct tNewBufferRecord {
  // iCreateOnDemand accepts an answer only when this field holds a zero terminator and is not
  // empty.
  char szName[128];
  int32_t iSize;
};
// The record is shared with the control application, so its layout must stay 128 name bytes plus a
// 4-byte size.
static_assert(sizeof(tNewBufferRecord) == 132);

class OBufferMgr {
 public:
  static constexpr int kBufferCount = 86;
  // This is the size of every read area. Reads use kReadArea - 1 so a terminator always remains.
  static constexpr int kReadArea = 10240;
  // This size is requested for a buffer created on demand, unless the control application's answer
  // replaces it.
  static constexpr int kNewBufferSize = 256;
  static const tBufferDef s_aBufferDef[kBufferCount];

  // The instance is allocated on first use and never deleted.
  static OBufferMgr& GetInstance();
  virtual ~OBufferMgr();

  void vInitBuffers();

  const char* pszGetBufferName(int id);

  // Writes.
  void vSetBuffer(int id, const void* data, int length);
  void vSetBufferRaw(int id, const void* data, int length);
  void vSetBufferStr(int id, const char* text);
  void vSetBufferInt(int id, int value);
  void vSetBufferChar(int id, char c);
  void vSetFormatStr(int id, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  void vSetBufferDouble(int id, double value);
  void vClearBuffer(int id);
  void vSetBufferAt(int id, int index, char c);
  int iSetBufferString(const char* name, const char* text);
  int iSetBufferValue(const char* name, const void* data, int length);

  // Reads.
  const char* pszGetBuffer(int id);
  void vGetBufferStr(int id, char* out, int outSize);
  // The array size is taken from the type, so the text cannot overrun `out`.
  template <size_t N>
  void vGetBufferStr(int id, char (&out)[N]) {
    vGetBufferStr(id, out, static_cast<int>(N));
  }
  // Returns the number of bytes copied, despite the v prefix.
  int vGetBuffer(int id, void* out, int* length);
  int iGetBufferLen(int id);
  double dGetBufferDouble(int id);
  bool bIsBufferEmpty(int id);
  int iGetBufferValue(const char* name, void* area, int* length);

  // Text operations.
  bool bShift(int id, int count, char fill, int direction);
  bool bRotate(int id, int count, int direction);
  int bFillPadHead(int id, int direction, int n, char fill);
  int bFillPadTail(int id, int direction, int position, char fill);
  bool bReplace(int srcId, int srcDirection, int srcPos, int dstId, int dstDirection, int dstPos, int count);
  bool bReplace(int srcId, int dstId, int position);
  int bAdd(int a, int b, int result);
  bool bSubTracted(int a, int b, int result);

  bool bWriteBufferTemplate(const char* buffer, int templateNo);

  void vSetFitNumber(int n);
  void vSetLanguageBase(int n);
  bool bIsDoingNoCard();
  void vSetDoingNoCard(bool on);
  bool bIsRFCardTrans();
  void vSetRFCardTrans(bool on);
  bool bIsHaveCardlessTrans();
  char cGetMCON();
  void vSetMCON(char c);
  char cNextMCON();

  void vLogBuffer(const char* operation, int id);
  // Has no effect.
  void vTraceCaller(const char*, const char*, int) {}

 private:
  // Holds the manager's lock (at most 180000 ms).
  class BufferLock {
   public:
    // If the wait times out or fails, m_bHeld stays false: the guarded code still runs, and
    // nothing is released.
    explicit BufferLock(HANDLE h) : m_h(h), m_bHeld(WaitForSingleObject(h, 180000) == WAIT_OBJECT_0) {}
    ~BufferLock() {
      if (m_bHeld) ReleaseMutex(m_h);
    }
    BufferLock(const BufferLock&) = delete;
    BufferLock& operator=(const BufferLock&) = delete;

   private:
    HANDLE m_h;
    bool m_bHeld;
  };

  // Private, so the only instance is the one GetInstance creates.
  OBufferMgr();
  int iCreateOnDemand(const char* name);
  bool bRead(const char* name, char* area, int* length);
  template <class Op>
  bool bModify(int id, const char* operation, Op op);

  // Maps each alias name to its partner in both directions; vInitBuffers fills it.
  std::map<std::string, std::string> m_mapAlias;
  HANDLE m_hLock;
  // Set by every bRead to the length the store reported.
  int m_iLastLength;
};
