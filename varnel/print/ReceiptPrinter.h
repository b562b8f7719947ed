// The customer receipt printer: the printer library's receipt device with a
// trace line for each failed call, the printer interface for the DDC parser,
// the picture mode of the DDC dialect, deferred receipt pictures when the
// host controls the cut, and the module status after device events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DevReturn.h"
#include "KIB_PTR_Ex.h"
#include "print/IPrinterDev.h"
#include "print/ODDCPrinterCtrPrase.h"

// The form print request, also the record the control application reviews.
#pragma pack(push, 1)
struct tPrintFormRecord {
  char szFormName[64];
  char szMediaName[66];
  uint16_t wValue1;
  uint16_t wValue2;
  uint16_t wReserved;
  int32_t iMediaControl;
  char szFields[30878 - 140];
};
#pragma pack(pop)
static_assert(sizeof(tPrintFormRecord) == 30878);
static_assert(offsetof(tPrintFormRecord, wValue1) == 130 && offsetof(tPrintFormRecord, wValue2) == 132);
static_assert(offsetof(tPrintFormRecord, iMediaControl) == 136 && offsetof(tPrintFormRecord, szFields) == 140);

// The device event record handed to the main window (WM_COPYDATA 1001).
struct tPrinterEventRecord {
  int32_t iReport;
  int32_t iKind;  // 0 plain, 1 status change, 2 paper
  int32_t iEvent;
};
static_assert(sizeof(tPrinterEventRecord) == 12);

// One print line of a bitmap receipt (in-process: it holds pointers).
struct tRptBmpLine {
  int32_t iKind;  // 1 picture line: the text is a BMP file path
  const char* pszText;
  int32_t iCodePage;
  int32_t iFontHeight;  // used when above 0
  int32_t iFontWidth;
  int32_t iFontWeight;
  int32_t iMaxWidth;
  int32_t iUtf8;     // 1: the text is UTF-8
  int32_t iCharSet;  // used when 0 or above
  const char* pszFaceName;
  int32_t iWordSpace;  // used when 0 or above; a picture line's new-line flag
};

// One entry of the receipt image item table (the control application reads it).
struct tRptBmpItem {
  tTextStyle tStyle;  // for a picture: nWordSpace the new-line flag, nLineSpace the space above
  int32_t iCodePage;
  char szText[4096];
  int32_t iKind;  // 0 text, 1 picture, 99 UTF-8 text
};
static_assert(sizeof(tRptBmpItem) == 4180 && offsetof(tRptBmpItem, szText) == 80);
static_assert(offsetof(tRptBmpItem, iKind) == 4176);

constexpr int kRptBmpItems = 250;
struct tRptBmpItemTable {
  tRptBmpItem atItem[kRptBmpItems];
  int32_t iCount;
};
static_assert(sizeof(tRptBmpItemTable) == 1045004);

class ReceiptPrinter : public IPrinterDev {
 public:
  ReceiptPrinter();
  ~ReceiptPrinter() override;

  // Library wrappers.
  int UnInit(tDevReturn* ret);
  int iGetStatus(tDevReturn* ret);
  int iTest(tDevReturn* ret);
  int iInit(tDevReturn* ret);
  int iPrintStr(unsigned mode, const char* text, tDevReturn* ret, uint8_t font, int flag);
  int iPrintStrEx(unsigned mode, const char* text, tDevReturn* ret, uint8_t font);
  int iSetCommPara(tDevReturn* ret);
  int iRetractReceipt(tDevReturn* ret);
  int iPrint(tPrintContent* lines, int count, tDevReturn* ret);
  int iBmpFilePrint(int x, int y, const char* path, tDevReturn* ret, int flag);
  int bGetRetractBin();
  int iCut(tDevReturn* ret) override;
  int iCutRight(tDevReturn* ret);
  int iCutAndRetract(tDevReturn* ret);
  int iCutBottom(tDevReturn* ret);
  int iGetStatusNoTrace(tDevReturn* ret) { return m_oDev.iGetStatus(ret); }
  int iGetErrorFlag() { return m_oDev.iGetErrorFlag(); }
  void vSetErrorFlag(int flag) { m_oDev.vSetErrorFlag(flag); }
  void vSetErrorFlag(tDevReturn ret) { m_oDev.vSetErrorFlag(ret); }
  int iCloseDev(int flag) { return m_oDev.iCloseDev(flag); }
  int iGetDevVersion(char* text) { return m_oDev.iGetDevVersion(text); }
  int iGetVersion(char* text) { return m_oDev.iGetVersion(text); }

  int iPrintForm(const char* form, const char* media, int reserved, int value1, int value2, int mediaControl,
                 int reserved2, int reserved3, int reserved4, int withoutCurrentPicture, int printNow) override;
  int iPrintFormDirect(const char* form, const char* media, const char* fields, int value1, int value2,
                       int mediaControl, int a, int b, int c);

  // The deposited cheques after the receipt text: count, total, a text and
  // each cheque's index line and image. 0.
  int iPrintChkImage();

  // Device events 101 to 120 (the library's thread).
  void vOnDeviceEvent(int eventCode, void* data, int length);
  // On the main window's thread, with the record of vOnDeviceEvent.
  void vCheckStatusAfterEvent(const tPrinterEventRecord& record);
  void vReportEvent(const _ptr_status* status, int kind);
  void vNotifyDevStatusChange(char deviceId, char status);
  void vNotifyDevStatus(char deviceId, char status);
  bool bPictureMode() const;

  // Start-up and shut-down.
  OConsumerPrnDev* pGetDev() { return &m_oDev; }
  int iClose() { return m_oDev.CloseDevice(180000, nullptr); }
  void vHandleEvent(int event, void* data, int length) { vOnDeviceEvent(event, data, length); }

  // Bitmap receipts: the lines drawn into the receipt picture file; 0.
  int CreateRptBmp(const tRptBmpLine* lines, int count);
  int CreateRptBmpW(const tRptBmpLine* lines, int count, const int* codePages);
  static void vAddTextItem(const char* text, const tTextStyle& style, tRptBmpItemTable& table, int codePage,
                           int utf8);
  static void vAddPictureItem(const char* path, int space, tRptBmpItemTable& table, int newLine);
  static void vRenderItems(CTextImage& canvas, const tRptBmpItemTable& table);
  const tRptBmpItemTable& ItemTable() const { return *m_pItemTable; }

  ODDCPrinterCtrPrase& Parser() { return m_oParser; }
  const std::vector<std::string>& DeferredPictures() const { return m_vecDeferred; }

  int32_t m_iPrintMode;
  int32_t m_iMediaWidth;
  int32_t m_iMediaHeight;
  int32_t m_iPrinted;
  int32_t m_iTextOffsetX;
  int32_t m_iModuleStatus;
  int32_t m_iPreModuleStatus;
  char m_cLastStatus;
  tPrinterEventRecord m_tLastEvent;
  // The result of the last form print (shown in the journal lines).
  tDevReturn m_atLastRet[kDevReturnEntries];

 private:
  int iTraced(const char* operation, int rc, const tDevReturn* ret);
  int iCutAs(const char* operation, int (OConsumerPrnDev::*cut)(tDevReturn*), tDevReturn* ret, bool clearDeferred,
             bool setReceiptState);
  void vJournalResult(const char* what, const tDevReturn* ret);
  std::string strPictureName() const;
  int iBuildRptBmp(const tRptBmpLine* lines, int count, const int* codePages);

  OConsumerPrnDev m_oDev;
  ODDCPrinterCtrPrase m_oParser;
  std::vector<std::string> m_vecDeferred;
  std::unique_ptr<tRptBmpItemTable> m_pItemTable;
};
