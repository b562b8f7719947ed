// Printer library: the printer device class I_PTR (statement, cheque and
// fingerprint printers, and the part of the receipt printer that registers
// the event procedure and reads the raw status) and the receipt printer's
// consumer device OConsumerPrnDev. Over the simulated terminal: the paper of
// sim::Printers, faults and device states of sim::Devices, and what is
// printed in "<runtime>/printers/<name>.txt" (pictures as PNG files beside it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KIB_XfsDevice.h"

// Raw printer status, 1,072 bytes.
struct _ptr_status {
  uint16_t fwDevice;  // 0 online, 4 hardware error, 6 busy, other: offline
  uint16_t fwMedia;   // 0 no media in the path
  uint16_t fwPaper[16];  // [0] the receipt (or only) paper: 0 full, 1 low, 2 out
  uint16_t fwToner;
  uint16_t fwInk;
  uint16_t fwLamp;
  uint8_t abRetractBins[4];
  uint16_t usMediaOnStacker;
  char szExtra[1024];  // key=value texts, each ended by a NUL, the list by an empty text
};
static_assert(sizeof(_ptr_status) == 1072);
static_assert(offsetof(_ptr_status, szExtra) == 48);

struct _ptr_print_form {
  char szFormName[64];
  char szMediaName[64];
  uint16_t wAlignment;
  uint16_t wOffsetX;
  uint16_t wOffsetY;
  uint16_t wResolution;
  uint32_t dwMediaControl;
  const char* lpszFields;
  uint16_t wPaperSource;
};

struct _ptr_reset {
  uint32_t dwMediaControl;  // 32 retract, 1 eject
  uint32_t usRetractBinNumber;
};
static_assert(sizeof(_ptr_reset) == 8);

struct _ptr_caps {
  uint16_t wClass;
  uint8_t abReserved1[14];
  uint16_t fwType;
  uint8_t abReserved2[16];
  uint16_t usRetractBins;
  uint8_t abReserved3[12];
  uint16_t fwControl;
  uint8_t abReserved4[206];
};
static_assert(offsetof(_ptr_caps, fwType) == 16 && offsetof(_ptr_caps, usRetractBins) == 34);
static_assert(offsetof(_ptr_caps, fwControl) == 48 && sizeof(_ptr_caps) == 256);

// One line of a print job (in-process: it holds pointers).
struct tPrintContent {
  int32_t iKind;  // 0 text, 1 picture file
  int32_t iX;
  int32_t iY;
  int32_t iAlign;
  int32_t iCodePage;
  int32_t iUtf8;
  int32_t iCharSet;
  const char* pszText;
  int32_t iFontHeight;
  int32_t iFontWidth;
  int32_t iFontWeight;
  int32_t iMaxWidth;
  int32_t iLineSpace;
  int32_t iSameSize;
  int32_t iReserved[2];
  const char* pszFaceName;
  int32_t iWordSpace;
};

// Media control bits of the XFS printer service.
enum : uint32_t {
  PTR_CTRL_EJECT = 0x0001,
  PTR_CTRL_PERFORATE = 0x0002,
  PTR_CTRL_CUT = 0x0004,
  PTR_CTRL_SKIP = 0x0008,
  PTR_CTRL_FLUSH = 0x0010,
  PTR_CTRL_RETRACT = 0x0020,
};

// Logical codes of the library.
constexpr int PTR_ERR_PAPER_OUT = -123;
constexpr int PTR_ERR_NO_FORM = -57;
constexpr int PTR_ERR_NO_STATUS = -41;

class I_PTR : public KIB_XfsDevice {
 public:
  I_PTR() : KIB_XfsDevice("I_PTR") {}
  explicit I_PTR(const char* family) : KIB_XfsDevice(family) {}

  using KIB_XfsDevice::CloseDevice;
  using KIB_XfsDevice::GetStatus;
  using KIB_XfsDevice::OpenDevice;
  int OpenDevice(tDevReturn* ret, const char* serviceName, int timeoutMs, int option, int flag, _ptr_status* status);
  int CloseDevice(tDevReturn* ret, int timeoutMs, int flag);
  // The raw status; -41 when the status cannot be read.
  int GetStatus(tDevReturn* ret, _ptr_status* status, int timeoutMs, int flag);
  int GetCaps(_ptr_caps* caps, int timeoutMs, int flag);
  int Reset(tDevReturn* ret, _ptr_reset* reset, int timeoutMs, _ptr_status* status);
  int PrintForm(tDevReturn* ret, _ptr_print_form* form, int timeoutMs, int a, int b, int c, int waitMs, int d,
                _ptr_status* status);
  int RawData(tDevReturn* ret, const char* data, int length, int flag, void* in, int inLength, int timeoutMs, int a,
              int b, _ptr_status* status);
  int ControlMedia(tDevReturn* ret, uint32_t control, int timeoutMs, int a, int waitMs, int b, _ptr_status* status);
  int ResetCount(tDevReturn* ret, uint16_t* bin, int flag, _ptr_status* status);
  int CancleRequest(uint32_t* requestId, int flag);

  // Name of the output file ("receipt", "journal", "statement" ...).
  std::string OutputName() const;
  // Simulated hardware: the event procedure gets a printer event.
  void RaisePrinterEvent(int event) { RaiseEvent(event, nullptr, 0); }

 protected:
  // The result of an operation that uses paper: fault, device state, paper.
  int iPrintResult(const char* operation, tDevReturn* ret, int lines);
  // Prints the picture of a BMP file (a PNG of it beside the text output).
  int iPrintPicture(const char* operation, const std::string& bmpPath, tDevReturn* ret);
  void vFillStatus(_ptr_status* status);
  int iFail(const char* operation, tDevReturn* ret, int code, const char* text);
};

class OConsumerPrnDev : public I_PTR {
 public:
  OConsumerPrnDev() : I_PTR("OConsumerPrnDev") {}

  virtual int UnInit(tDevReturn* ret);
  // Status; entry 0's second code is the paper state (0 normal, 1 low, 2 out).
  virtual int iGetStatus(tDevReturn* ret);
  virtual int iTest(tDevReturn* ret);
  virtual int iInit(tDevReturn* ret);
  virtual int iGetDevVersion(char* text);  // 256 bytes
  virtual int iGetVersion(char* text);     // 256 bytes

  I_PTR* pGetPtr() { return this; }
  void vSetProcFun(DevEventProc proc) { SetProcFun(proc); }
  int iPrintStr(unsigned mode, const char* text, tDevReturn* ret, uint8_t font, int flag);
  int iPrintStrEx(unsigned mode, const char* text, tDevReturn* ret, uint8_t font);
  int iCut(tDevReturn* ret);
  int iCutRight(tDevReturn* ret);
  int iCutBottom(tDevReturn* ret);
  int iCutAndRetract(tDevReturn* ret);
  int iRetractReceipt(tDevReturn* ret);
  int iSetCommPara(tDevReturn* ret);
  int iPrint(tPrintContent* lines, int count, tDevReturn* ret);
  int iBmpFilePrint(int x, int y, const char* path, tDevReturn* ret, int flag);
  int bGetRetractBin();
  int iGetErrorFlag() const { return m_iErrorFlag; }
  void vSetErrorFlag(int flag) { m_iErrorFlag = flag; }
  void vSetErrorFlag(const tDevReturn& ret) { m_iErrorFlag = ret.iLogicCode != 0; }
  int iCloseDev(int flag);
  int PrintForm(tDevReturn* ret, const char* form, const char* media, const char* fields, int timeoutMs, int value1,
                int value2, int mediaControl, int a, int b, int c);
  using I_PTR::PrintForm;

 private:
  int iCutAs(const char* operation, const char* mark, tDevReturn* ret);
  int m_iErrorFlag = 0;
};

namespace ptr_sim {
// The BMP file a form prints: the form's Picture in "C:\xfs\Form\Forms.ini"
// ([<form>] Picture=), else the built-in forms RPTR_BMP and RPTR_STR
// (content.bmp) and RPTR_CHK_BMP (chk.bmp); empty for a text form.
std::string FormPicture(const char* form);
// Writes a BMP file as a grey PNG; false when the BMP cannot be read.
bool BmpToPng(const std::string& bmpPath, const std::string& pngPath);
// The grey values of a PNG file (row 0 at the top); empty when it cannot be read.
std::vector<uint8_t> ReadPngGrey(const std::string& pngPath, int* width, int* height);
}  // namespace ptr_sim
