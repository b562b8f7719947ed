// Card reader descriptions: conversion between the XFS card reader
// structures and the library's records, with their trace texts (card data
// masked when told).
#pragma once

#include <xfs/idc.h>

#include <vector>

#include "IDCDefine.h"
#include "XFS_Base/XFSDesc.h"

class IDCInfo : public XFSDesc {
 public:
  explicit IDCInfo(XFSAbs* owner) : XFSDesc(owner) {}
  ~IDCInfo() override = default;

  void SetMaskInfo(int bMask, int iFontLen, int iBackLen) {
    m_bIsMaskTrackInfo = bMask;
    m_iFontLen = iFontLen;
    m_iBackLen = iBackLen;
  }
  int GetIDCStatus(const WFSIDCSTATUS* src, _idc_status* dst, int bTrace);
  int GetIDCCaps(const WFSIDCCAPS* src, _idc_caps* dst, int bTrace);
  int ConvertCardData(std::vector<_idc_card_data>& cards, LPWFSIDCCARDDATA** ppCards, int bTrace, int bToXfs,
                      int bWipe);
  int ConvertChipIo(LPWFSIDCCHIPIO* ppChipIo, WORD* pwProtocol, std::vector<BYTE>& data, int bToXfs, int bTrace);
  int BuildWriteTrack(LPWFSIDCWRITETRACK* pp, const char* formName, const char* trackData, WORD fwWriteMethod,
                      int bTrace);
  int GetFormList(std::vector<stringx>& names, LPWFSRESULT result, int bTrace);
  int QueryForm(_idc_form* dst, LPWFSRESULT result, int bTrace);

  // Contactless inputs, built in XFS support memory chained to one head; on
  // a failed allocation the head is freed and *pp is null.
  int BuildEmvClessConfig(void** pp, const _idc_emvcless_config* cfg, int bTrace);
  int BuildEmvClessTxData(void** pp, const _idc_emvcless_data* data);
  // Contactless outputs, copied out of a result (lengths bounded by the records).
  int CopyEmvClessTxOutputs(LPWFSIDCEMVCLESSTXOUTPUT* src, _idc_emvcless_tx_output* dst, int hResult, int bTrace);
  int CopyEmvClessTxOutput(const WFSIDCEMVCLESSTXOUTPUT* src, _idc_emvcless_issuer_output* dst, int bTrace,
                           int number);
  int CopyEmvClessUI(_idc_emvcless_ui* dst, stringx& desc, const WFSIDCEMVCLESSUI* src);
  int CopyEmvClessAppList(LPWFSIDCAPPDATA* src, _idc_emvcless_app_list* dst, int bTrace);

  // Copies min(length, size) bytes of a pair and stores that count (a 32-bit
  // field of a packed record, so it may sit at any byte); 0 when it is absent.
  static void CopyHexData(const WFSIDCHEXDATA* pair, void* outLength, uint8_t* area, size_t size);
  static stringx HexDataText(const WFSIDCHEXDATA* pair);

  static stringx HexText(ULONG length, const BYTE* bytes);
  // HexText of card data: "** " for each byte while masking is on.
  stringx CardHexText(ULONG length, const BYTE* bytes) const;
  const stringx& Desc() const { return m_strDesc; }
  // The text of card data as the trace shows it.
  stringx MaskedText(const stringx& text) const;

 private:
  int AllocFail(const char* what, bool head);
  // Copies a zero-separated list up to its closing double zero, at most size bytes.
  static void CopyMultiSz(char* dst, size_t size, const char* src);

  stringx m_strDesc;
  stringx m_strName;
  int m_bIsMaskTrackInfo = 1;
  int m_iFontLen = 6;
  int m_iBackLen = 4;
};
