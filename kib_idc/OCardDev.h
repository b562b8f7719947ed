// The exported device-level card reader interface.
#pragma once

#include "IIDC.h"
#include "XStringTools.h"

// Device-level callback codes.
enum {
  CARDDEV_EVT_DEVICE_STATUS = 2001,
  CARDDEV_EVT_HARDWARE_ERROR = 2002,
  CARDDEV_EVT_CARD_READ = 2013,
};

class OCardDev : public IIDC {
 public:
  OCardDev();
  ~OCardDev();

  int iInit(tDevReturn* pDevReturn, unsigned int uReserved = 0, int iReserved = 0);
  // Card entry with a raw read. The read option gives the sources of this
  // read (WFS_IDC_TRACK1..3, WFS_IDC_CHIP: the chip is powered within the
  // read); 0 reads the configured sources ([IDC] ReadRawData).
  int iIntakeExMag(tDevReturn* pDevReturn, unsigned int uTimeOut, unsigned short wReadOption = 0);
  int iReintake(tDevReturn* pDevReturn);
  int iStopIntakeCard(tDevReturn* pDevReturn);
  int iReturn(tDevReturn* pDevReturn);
  int iRetract(tDevReturn* pDevReturn);
  int iCapture(tDevReturn* pDevReturn);
  int iCaptureExtCard(int iReserved, tDevReturn* pDevReturn);
  int iReset(tDevReturn* pDevReturn);
  int iGetStatus(tDevReturn* pDevReturn);
  int iGetLastStatus(tDevReturn* pDevReturn);
  int iGetLastError(tDevReturn* pDevReturn);
  int iGetCardReaderType();
  // Copies the track's text (bounded by its field, terminated) to pTrackData.
  int iGetTrackInfo(int iTrack, char* pTrackData, unsigned int* pLen, tDevReturn* pDevReturn);
  int iGetTrackInfoExt(int& iTrackCode, tTrackInfo* pTrackInfo, tDevReturn* pDevReturn);
  int iICCPressAndAct(char* pReserved, unsigned int& uReserved, tDevReturn* pDevReturn);
  int iICCDeactAndRelease(tDevReturn* pDevReturn);
  // One APDU; the answer is copied up to uOutLen bytes when that is not 0 on
  // entry, else up to the longest short answer.
  int iAutoICControl(const char* pcInData, unsigned int uInLen, char* pcOutData, unsigned int& uOutLen,
                     tDevReturn* pDevReturn);
  int iICDirectControl(const char*, unsigned int, char*, unsigned int&, tDevReturn*) { return 0; }
  int iICDirectControlT1(const char*, unsigned int, char*, unsigned int&, tDevReturn*) { return 0; }
  int iICWarmReset(const char*, unsigned int, char*, unsigned int&, tDevReturn*) { return 0; }
  int iCloseDev(int iReserved);
  int UnInit(tDevReturn* pDevReturn);
  void vSetProcFun(IDC_PROC_FUN fn);
  int iAntiSkimming(tDevReturn*, int) { return 0; }
  int iGetDevVersion(char*) { return 0; }
  int iGetVersion(char*) { return 0; }
  int iSetTrackInfo(int, const char*, unsigned int, tDevReturn*) { return 0; }

  IDC_PROC_FUN m_pfnProcFun = nullptr;
};

int HexStrToInt(stringx text);
unsigned short GetChipProtocol(const unsigned char* atr);
void CardDevProcFun(int iCode, uintptr_t uParam, int iParam);
