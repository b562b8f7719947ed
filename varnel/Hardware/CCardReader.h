// Card reader adapter over the card reader library's device-level object.
// The library's records are only named here; CCardReader.cpp is the one
// place that sees the library's own headers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <list>
#include <utility>

struct tDevReturn;
class IIDC;
class OCardDev;

// The state words of a library status read.
struct tCardReaderState {
  int iDevice;     // 0 online ... (6 busy counts as fine)
  int iMedia;      // 1 present, 2 not present, 6 entering
  int iRetainBin;  // 3 full, 4 high
  int iCards = 0;  // cards retained
};

// The card data of the last completed read (card reader events).
#pragma pack(push, 1)
struct tCardDataEntry {
  uint16_t usDataSource;
  uint16_t usStatus;
  uint32_t ulDataLength;
  unsigned char abData[2048];
  uint16_t usWriteMethod;
};
struct tCardDataRecord {
  char szName[64];
  int32_t iReadResult;
  tCardDataEntry aData[32];
  int32_t iCount;
};
#pragma pack(pop)
static_assert(sizeof(tCardDataEntry) == 2058);

// Process-wide card reader values the events write and the idle state reads.
extern volatile int32_t g_iDevCardStatus;
extern volatile int32_t g_iPreDevCardStatus;
extern volatile int32_t g_iCardReadResult;
extern volatile int32_t g_bCardReadDone;
extern volatile int32_t g_bAntiSkimmingActive;
extern CRITICAL_SECTION g_csCardStatus;
extern tCardDataRecord g_tPrimaryCardData;

typedef void (*DevEventProc)(int event, void* data, int length);

class CCardReader {
 public:
  static constexpr int kResultEntries = 8;
  static constexpr int kResultBytes = 272;

  CCardReader();
  virtual ~CCardReader();
  // The card reader library's device inside the adapter.
  IIDC* pGetDev();
  // Copies the kept result of the last reader operation; its logical code.
  int iGetStatus(tDevReturn* ret);
  // Reads the library status (180,000 ms) into ret and the state words; the
  // read is kept as the last result. The library's result code.
  int iReadStatus(tDevReturn* ret, tCardReaderState* state);
  int iGetCardReaderType();
  int iReturn();
  int iClose();
  int iStopIntakeCard();
  // Capture with the library's option; chip deactivation and release; reset
  // with action 1; the retained-card count reset. Each copies the library's
  // result into ret (when given), keeps it as the last result and returns
  // the library's result code.
  int iCaptureExtCard(int option, tDevReturn* ret);
  int iICCDeactAndRelease(tDevReturn* ret);
  // Chip power and activation (CCardReader_chip.cpp): 0 at once when the
  // chip is online already or in a contactless transaction; the answer to
  // reset and its length (in: the buffer's size) otherwise.
  int iICCPressAndAct(char* atr, unsigned& length, tDevReturn* ret);
  // One APDU to the chip, or to the contactless reader in a contactless
  // transaction; answerLength in: the buffer's size, out: the bytes received.
  int iAutoICControl(const char* command, unsigned length, char* answer, unsigned& answerLength, tDevReturn* ret);
  int iResetDevice(tDevReturn* ret);
  int iResetCount(tDevReturn* ret);
  // Releases the card held by the anti-fishing lock (180,000 ms).
  int iReleaseAntifishing(tDevReturn* ret);
  // Derives the CR01 text of an MDS code and writes [CARDREADER] StatusCodes
  // and MDSStatus of the status file; 0.
  int iUpdateMDSStatus(int mdsCode, const char* text);
  void HandleDevEventFunc(int event, void* data, int length);
  int m_iIntakeFlag;
  int m_iCardStatusFlag;

  // Registers the program's device event procedure with the library.
  void vSetProcFun(DevEventProc proc);
  // Opens the reader (card action and flag go to the library); 0 success.
  int iInit(tDevReturn* ret, unsigned action, int flag);
  // Card entry with a read; time-out 0 reads asynchronously (its completion
  // arrives as events 2013 and 218). The read option names the sources of
  // the read (0 the library's configured ones). The library's result.
  int iIntakeExMag(tDevReturn* ret, unsigned timeoutMs, unsigned short readOption = 0);
  int iStopIntakeCard(tDevReturn* ret);
  // Eject; a refused eject with force (or an unsupported one) resets the
  // reader and ejects again. No card counts as success.
  int iReturn(tDevReturn* ret, int forceReset);
  // One track (1-3) of the card just read: its text (NUL-ended, at most
  // size - 1 bytes) and length; the library's result.
  int iGetTrackInfo(int track, char* text, int size, unsigned* length, tDevReturn* ret);
  // The tracks read as bits (1 track 1, 2 track 2, 4 track 3).
  int iGetTrackMask();
  // Records a failed call's module state; 0.
  int IsError(tDevReturn* ret);
  void vUpdateModuleStatus(int state, tDevReturn* ret);
  // Empties the journaled codes and the traced read failures (module OK).
  void vClearReportedCodes() {
    m_lstReportedCodes.clear();
    m_lstReportedReadErrors.clear();
  }
  void vSendDevStatusToHost(char deviceId, char status, int form);
  static void vSaveCardData(const void* record, int length, tCardDataRecord* out);

  // Card read failures (result, device state) the idle worker traced.
  std::list<std::pair<int, int>> m_lstReportedReadErrors;
  volatile int32_t m_bCardInserted = 0;
  volatile int32_t m_bRecoverPending = 0;
  volatile int32_t m_bInitialised = 0;
  volatile int32_t m_iLastResetError = 0;
  volatile char m_cLastHostStatus = '5';
  volatile int32_t m_iModuleState = 0;
  volatile int32_t m_bStatusChanged = 0;
  HANDLE m_evOnline;
  // Auto-reset: set when a card read completes (not when it was cancelled).
  HANDLE m_evCardRead;

 private:
  void vKeep(const void* ret);
  // The journal's EVENT REPORT line of a status read.
  void vJournalEventReport(const tDevReturn* ret);
  std::list<int> m_lstReportedCodes;
  OCardDev* m_pDev;
  alignas(4) unsigned char m_abRet[kResultEntries * kResultBytes];

  // Called by the hub.
 public:
  // The retained-card count of the library status (180,000 ms); the
  // library's result code.
  int iGetRetainedCount(int* count);
  // The device event procedure of the library's card reader.
  void vSetEventProc(void (*proc)(int event, void* data, int length));
};

// Called by the hub: 1 while the reader reports the anti-skimming codes
// (the same flag as g_bAntiSkimmingActive).
extern volatile int32_t& g_iAntiSkimmingAlarm;
