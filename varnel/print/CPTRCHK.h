// The cheque printer: the cheque module's interface over either the cheque
// module library (calls forwarded) or a printer that reads and endorses
// cheques (cheque operations mapped to printer commands and media controls,
// the cheque status rebuilt from the printer's status).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KIB_CHK.h"
#include "KIB_PTR_Ex.h"

struct wfs_chk_status_ex {
  uint16_t fwDevice;
  uint16_t fwMedia;   // 1 no cheque, 3 cheque present
  uint16_t fwMedia2;  // the same values
  char szExtra[1020];
  uint8_t bMedia3;
  uint8_t bMedia4;
};
static_assert(sizeof(wfs_chk_status_ex) == 1028 && offsetof(wfs_chk_status_ex, bMedia3) == 1026);

struct _wfs_chk_caps_ex {
  uint16_t wClass;
  uint16_t wRetractBins;  // byte 2
  uint8_t abReserved1[24];
  uint16_t fwType;  // byte 28
  uint8_t abReserved2[514];
  uint16_t fwControl;  // byte 544
  uint16_t wReserved;
};
static_assert(offsetof(_wfs_chk_caps_ex, fwType) == 28 && offsetof(_wfs_chk_caps_ex, fwControl) == 544);

struct _wfs_chk_in_process_form_ex {
  char szFormName[128];
  char szStampPosition[512];  // byte 128: decimal text
  char szRawData[1536];       // byte 640
  int32_t iOperation;         // byte 2176
};
static_assert(offsetof(_wfs_chk_in_process_form_ex, szRawData) == 640);
static_assert(offsetof(_wfs_chk_in_process_form_ex, iOperation) == 2176);

struct _wfs_chk_out_process_form_ex {
  char szCodeLine[1542];
  char szFrontImage[262];  // byte 1542
  char szBackImage[256];   // byte 1804
  int32_t iResult;         // byte 2060
};
static_assert(offsetof(_wfs_chk_out_process_form_ex, szBackImage) == 1804);
static_assert(offsetof(_wfs_chk_out_process_form_ex, iResult) == 2060);

struct tChequeFormRequest {
  char szFormName[64];
  char szFieldNames[512];
  char szMediaName[64];
  uint32_t dwReserved;
};
static_assert(sizeof(tChequeFormRequest) == 644);

// The end of a cheque read reported by the printer: a result and a
// key=value list (each text ended by a NUL, the list by an empty text).
struct tChequeReadEvent {
  int32_t iResult;
  char szFields[1536];
};
static_assert(sizeof(tChequeReadEvent) == 1540);

constexpr int kChequeNoDevice = -26;

class CPTRCHK {
 public:
  CPTRCHK();
  virtual ~CPTRCHK();
  static CPTRCHK& GetInstance();
  // Exactly one is set; neither owned.
  void vSetDevices(I_PTR* printer, ICHK* cheque) {
    m_pPrinter = printer;
    m_pCheque = cheque;
  }

  int InitXFS(int version, void* versionRecord, int option, int logFlag);
  int UninitXFS(int timeoutMs);
  int CloseDevice(int timeoutMs);
  int SetLogInfo(const char* name, int level, int option, int enable, void* window);
  int SetProcFun(DevEventProc proc);
  int OpenDevice(tDevReturn* ret, const char* name, int timeoutMs, int a, int b, wfs_chk_status_ex* status);
  int GetStatus(tDevReturn* ret, wfs_chk_status_ex* status, int timeoutMs, int flag);
  int GetCaps(_wfs_chk_caps_ex* caps, int timeoutMs, int flag);
  int Reset(tDevReturn* ret, uint32_t* mediaAction, int timeoutMs, wfs_chk_status_ex* status);
  int CancleRequest(uint32_t* requestId, int flag);
  int ProcessForm(tDevReturn* ret, _wfs_chk_out_process_form_ex& out, _wfs_chk_in_process_form_ex& in, int flag,
                  int timeoutMs, wfs_chk_status_ex* status);
  int ProcessCheck(tDevReturn* ret, _wfs_chk_out_process_form_ex& out, _wfs_chk_in_process_form_ex& in, int flag,
                   int timeoutMs, wfs_chk_status_ex* status);
  int ResetCount(tDevReturn* ret, uint16_t* bin, int flag, wfs_chk_status_ex* status);
  int ExecuteCMD(int command, const void* data, int timeoutMs, void* result, int* resultLength, int flag);

  bool IsChequeTaken(int flag);
  static void FillReadResult(_wfs_chk_out_process_form_ex& out, const tChequeReadEvent& event);
  static void ConvertStatus(wfs_chk_status_ex* cheque, const _ptr_status& printer);
  static std::vector<std::string> SplitFieldList(const char* list, size_t size);
  static size_t FieldListLength(const char* list, size_t size);

 private:
  int iOperation(tDevReturn* ret, _wfs_chk_out_process_form_ex& out, _wfs_chk_in_process_form_ex& in, int timeoutMs,
                 wfs_chk_status_ex* status, bool form);
  int iNotAvailable(const char* operation);

  I_PTR* m_pPrinter;
  ICHK* m_pCheque;
};
