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

  static stringx HexText(ULONG length, const BYTE* bytes);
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
