// Card reader adapter over the card reader library's device-level object.
// The library's records are only named here; CCardReader.cpp is the one
// place that sees the library's own headers.
#pragma once

#include <cstdint>

struct tDevReturn;
class IIDC;
class OCardDev;

// The state words of a library status read.
struct tCardReaderState {
  int iDevice;     // 0 online ... (6 busy counts as fine)
  int iMedia;      // 1 present, 2 not present, 6 entering
  int iRetainBin;  // 3 full, 4 high
};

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
  int iResetDevice(tDevReturn* ret);
  int iResetCount(tDevReturn* ret);
  // Derives the CR01 text of an MDS code and writes [CARDREADER] StatusCodes
  // and MDSStatus of the status file; 0.
  int iUpdateMDSStatus(int mdsCode, const char* text);
  void HandleDevEventFunc(int event, void* data, int length);
  int m_iIntakeFlag;
  int m_iCardStatusFlag;

 private:
  void vKeep(const void* ret);
  OCardDev* m_pDev;
  alignas(4) unsigned char m_abRet[kResultEntries * kResultBytes];

  // Called by the reply execution.
 public:
  void vSendDevStatusToHost(char device, char status);
};
