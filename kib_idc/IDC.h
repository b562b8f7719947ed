// The card reader service object.
#pragma once

#include "XFS_IDC.h"

class IDC : public XFS_IDC {
 public:
  explicit IDC(int iCreateArg);
  ~IDC() override;

  int EmvclessConfigure(const void* pConfig, int iTimeOut, int bTrace, int bAsync);

  // The contactless buffers of IIDC::ExecuteCMD.
  _idc_emvcless_config m_EmvClessConfig;
  _idc_emvcless_tx_output m_EmvClessTxOutput;
  _idc_emvcless_issuer_output m_EmvClessIssuerOutput;
  _idc_emvcless_app_list m_EmvClessAppList;
};
