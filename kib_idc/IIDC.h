// The exported XFS-level card reader interface.
#pragma once

#include <windows.h>

#include "IDCDefine.h"

class IDC;

class IIDC {
 public:
  IIDC();
  ~IIDC();
  // Two interface objects never share one service object.
  IIDC(const IIDC&) = delete;
  IIDC& operator=(const IIDC&) = delete;

  int InitXFS(unsigned short wVersion, _wfsversion_ex* pVersion, int iCreateArg, int bSetLog);
  int UninitXFS(int iTimeOut);
  int OpenDevice(tDevReturn* pDevReturn, char* lpszLogicalName, int iTimeOut, int bAsyn, int bRegister,
                 _idc_status* pStatus);
  int CloseDevice(tDevReturn* pDevReturn, int iTimeOut, int bAsyn);
  int RegisterMsg(unsigned long dwEventClass, int iTimeOut);
  int DRegisterMsg(unsigned long dwEventClass, int iTimeOut);
  int CancleRequest(unsigned long* RequestID, int iTimeOut);

  int EjectCard(tDevReturn* pDevReturn, int iTimeOut, int bAsyn, _idc_status* pStatus);
  int RetainCard(tDevReturn* pDevReturn, _idc_retain_card* pRetainCard, int iTimeOut, int bAsyn, _idc_status* pStatus);
  int ResetCount(tDevReturn* pDevReturn, int iTimeOut, int bAsyn, _idc_status* pStatus);
  int Reset(tDevReturn* pDevReturn, unsigned short* lpwResetIn, int iTimeOut, int bAsyn, _idc_status* pStatus);
  int ReleaseAntifishing(tDevReturn* pDevReturn, int iTimeOut, int bAsyn, _idc_status* pStatus);
  int SetKey(tDevReturn* pDevReturn, unsigned short usKeyLen, unsigned char* lpbKeyValue, int iTimeOut, int bAsyn,
             _idc_status* pStatus);
  int ReadTrack(tDevReturn* pDevReturn, char* lpstrTrackData, int* pSize, const char* lpstrFormName, int iTimeOut,
                int bAsyn, _idc_status* pStatus);
  int WriteTrack(tDevReturn* pDevReturn, const char* lpstrFormName, const char* lpstrTrackData,
                 unsigned short fwWriteMethod, int iTimeOut, int bAsyn, _idc_status* pStatus);
  int ReadRawData(tDevReturn* pDevReturn, unsigned short* lpwReadData, _idc_card_data* pCardData, int* pCount,
                  int iTimeOut, int bAsyn, _idc_status* pStatus);
  int WriteRawData(tDevReturn* pDevReturn, _idc_card_data* pCardData, int* pCount, int iTimeOut, int bAsyn,
                   _idc_status* pStatus);
  int ChipPower(tDevReturn* pDevReturn, unsigned long* pulLength, unsigned char* pData, unsigned short* lpwChipPower,
                int iTimeOut, int bAsyn, _idc_status* pStatus);
  // The response is copied up to *pulOutLength bytes when that is not 0 on
  // entry, else up to the longest short response (258 bytes).
  int ChipIO(tDevReturn* pDevReturn, unsigned short* pwProtocolOut, unsigned long* pulOutLength,
             unsigned char* pOutData, unsigned short wChipProtocol, unsigned long ulChipDataLength,
             unsigned char* lpbChipData, int iTimeOut, int bAsyn, _idc_status* pStatus);

  int GetStatus(tDevReturn* pDevReturn, _idc_status* pStatus, int iTimeOut, int bTrace);
  int GetCaps(_idc_caps* pCaps, int iTimeOut, int bTrace);
  int QueryForm(const char* lpszFormName, _idc_form* pForm, int iTimeOut, int bTrace);
  int GetFormList(char* pFormList, int* pSize, int iTimeOut, int bTrace);

  int ExecuteCMD(unsigned long dwCommand, void* lpInData, unsigned long dwParam, void* lpOutData,
                 void** lppDevReturn, int bAsyn);
  void SetLogInfo(const char* lpszLogName, int iDetail, int iConsole, int iBrief, HWND hLogWnd);
  void SetMaskInfo(int bMask, int iFontLen, int iBackLen);
  void SetLogCallBack(IDC_LOG_FUN fn, int flag);
  void SetDelegateFun(IDC_DELEGATE_FUN fn);
  void SetEventCallBackWnd(HWND hWnd);
  void SetProcFun(IDC_PROC_FUN fn);
  int Test();
  int ParseData(tDevReturn*, const char*, _idc_card_data*, int*, int, int, _idc_status*) { return 0; }

  // The service object (null before the first call that creates it).
  IDC* ServiceObject() const { return m_pIDC; }

 private:
  bool CheckPoint(int iCreateArg = 1);
  int Fill(int hr, const char* caller, tDevReturn* pDevReturn, _idc_status* pStatus);

  IDC* m_pIDC = nullptr;
};

constexpr unsigned long IDC_CHIP_RESPONSE_MAX = 258;
