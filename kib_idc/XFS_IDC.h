// The card reader layer of the service object: one method for each card
// reader command and query, the card data of the last read and the masking
// of card data in the trace.
#pragma once

#include <xfs/idc.h>

#include <functional>
#include <vector>

#include "IDCDefine.h"
#include "XFS_Base/XFSBase.h"
#include "XFS_IDCEvent.h"

class IDCInfo;

class XFS_IDC : public XFSBase {
 public:
  XFS_IDC(int iCreateArg, const stringx& className);
  ~XFS_IDC() override;

  void SetMaskInfo(int bMask, int iFontLen, int iBackLen) {
    m_bIsMaskTrackInfo = bMask;
    m_iFontLen = iFontLen;
    m_iBackLen = iBackLen;
  }
  void SetProcFun(IDC_PROC_FUN fn) { m_pfnProc = fn; }
  int Test() { return 0; }
  void EventCallBack(int iEvent, void* pData, unsigned int uLength);

  int ReadTrack(stringx& trackData, const char* lpstrFormName, int iTimeOut, int bAsync);
  int WriteTrack(const char* lpstrFormName, const char* lpstrTrackData, unsigned short fwWriteMethod, int iTimeOut,
                 int bAsync);
  int EjectCard(int iTimeOut, int bAsync);
  int RetainCard(_idc_retain_card* pRetainCard, int iTimeOut, int bAsync);
  int ResetCount(int iTimeOut, int bAsync);
  int SetKey(unsigned short usKeyLen, const unsigned char* lpbKeyValue, int iTimeOut, int bAsync);
  int ReadRawData(std::vector<_idc_card_data>& cardData, const unsigned short* lpwReadData, int iTimeOut, int bAsync);
  int WriteRawData(std::vector<_idc_card_data>& cardData, int iTimeOut, int bAsync);
  int ChipIO(unsigned short wChipProtocol, std::vector<BYTE>& chipDataIn, unsigned short* pwChipProtocolOut,
             std::vector<BYTE>& chipDataOut, int iTimeOut, int bAsync);
  int Reset(const unsigned short* lpwResetIn, int iTimeOut, int bAsync);
  int ChipPower(std::vector<BYTE>& chipDataOut, const unsigned short* lpwChipPower, int iTimeOut, int bAsync);
  int SynchronizeCommand(unsigned long dwCommand, void* lpCmdData, unsigned long ulDataSize, int iTimeOut, int bTrace,
                         int bAsync);
  int ReleaseAntifishing(int iTimeOut, int bAsync);
  int EmvclessConfigure(const _idc_emvcless_config* pConfig, int iTimeOut, int bTrace, int bAsync);
  int EmvClessPerformTransaction(_idc_emvcless_tx_output* pOutput, const _idc_emvcless_data* pData, int iTimeOut,
                                 int bTrace, int bAsync);
  int EmvClessIssuerUpdate(_idc_emvcless_issuer_output* pOutput, const _idc_emvcless_data* pData, int iTimeOut,
                           int bTrace, int bAsync);
  int ClearDevice(int iTimeOut, int bAsync);

  int GetStatus(_idc_status* pStatus, int iTimeOut, int bTrace);
  int GetCaps(_idc_caps* pCaps, int iTimeOut, int bTrace);
  int GetFormList(std::vector<stringx>& formNames, int iTimeOut, int bTrace);
  int QueryForm(_idc_form* pForm, stringx formName, int iTimeOut, int bTrace);
  int EmvClessQueryApplications(_idc_emvcless_app_list* pAppList, int iTimeOut, int bTrace, int bAsync);

  int OpenDevice(const char* lpszLogicalName, int iTimeOut, int bAsyn, int bRegister) override;
  int CloseDevice(int iTimeOut, int bAsyn) override;
  int GetDevStatus(char* pszStatusText, int bTrace, _idc_status* pStatus, int* pResult) override;
  int ResetDevice(int iTimeOut) override;

  // The card data of the last read (a copy, taken under its lock).
  std::vector<_idc_card_data> CardData();
  // Replaces the card data of the last read (the read completion).
  void SetCardData(const std::vector<_idc_card_data>& cards);
  void ClearCardData();
  int MaskOn() const { return m_bIsMaskTrackInfo; }
  int FontLen() const { return m_iFontLen; }
  int BackLen() const { return m_iBackLen; }

 protected:
  int Command(DWORD command, LPVOID input, int iTimeOut, int bAsync, LPWFSRESULT* result);
  void Leave(const char* method, int hr);
  int AllocFail(const char* method, bool head);
  // A contactless transaction command: input built, sent, output copied out.
  int ClessTransaction(DWORD command, const char* method, const _idc_emvcless_data* pData, int iTimeOut, int bAsync,
                       const std::function<void(IDCInfo&, LPWFSRESULT)>& copyOut);

  XFS_IDCEvent m_Event;
  IDC_PROC_FUN m_pfnProc = nullptr;
  _idc_caps m_Caps;
  std::vector<_idc_card_data> m_vecCardData;
  CSafeCriticalSection m_csCardData;
  // Card data is masked in the trace unless the application switches it off.
  int m_bIsMaskTrackInfo = 1;
  int m_iFontLen = 6;
  int m_iBackLen = 4;
};
