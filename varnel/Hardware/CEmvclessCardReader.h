// The contactless reader forwarding: one object over the card reader
// library's IIDC opened on the contactless service (the contactless kernel
// reader library has no stand-in here). Each operation goes to the inner
// reader when there is one, else returns 0.
#pragma once

#include <windows.h>

#include <cstdint>

struct tDevReturn;
struct _wfsversion_ex;
struct _idc_status;
struct _idc_card_data;
class IIDC;

class CEmvclessCardReader {
 public:
  CEmvclessCardReader() = default;
  virtual ~CEmvclessCardReader();
  CEmvclessCardReader(const CEmvclessCardReader&) = delete;
  CEmvclessCardReader& operator=(const CEmvclessCardReader&) = delete;

  // The reader over IIDC for the device list's contactless value (null for
  // 3: the contactless kernel reader library is not available), then its log, XFS set-up
  // (the library's log folder) and the contactless reader's event procedure.
  static CEmvclessCardReader* pCreate(int readerValue, const char* xfsLogFolder);

  int InitXFS(WORD version, _wfsversion_ex* versionOut, int createArg, int setLog);
  int OpenDevice(tDevReturn* ret, char* serviceName, int timeoutMs, int async, int registerEvents, _idc_status* status);
  int CloseDevice(tDevReturn* ret, int timeoutMs, int async);
  int SetLogInfo(const char* logName, int detail, int console, int brief, HWND window);
  int SetMaskInfo(int mask, int frontLength, int backLength);
  int SetProcFun(void (*proc)(int event, uintptr_t data, int length));
  int GetStatus(tDevReturn* ret, _idc_status* status, int timeoutMs, int trace);
  int ReadRawData(tDevReturn* ret, WORD* sources, _idc_card_data* data, int* count, int timeoutMs, int async,
                  _idc_status* status);
  int Reset(tDevReturn* ret, WORD* action, int timeoutMs, int async, _idc_status* status);
  int CancelRequest(unsigned long* requestId, int timeoutMs);
  int ExecuteCMD(unsigned long command, void* dataIn, unsigned long param, void* dataOut, void** devReturn, int async);
  int ChipIO(tDevReturn* ret, WORD* protocolOut, unsigned long* length, BYTE* answer, WORD protocol,
             unsigned long commandLength, BYTE* command, int timeoutMs, int async, _idc_status* status);

  IIDC* m_pIDC = nullptr;
};

// Null when no contactless reader is configured.
extern CEmvclessCardReader* g_pEmvclessCardReader;
