// The one object through which Varnel drives EMV processing: the contact
// kernel's operations, each giving the missing-kernel result when no kernel
// object exists. The contactless kernel is not part of this terminal's
// kernel library, so every call goes to the contact kernel.
#pragma once

#include "emv_kernel/emv_kernel.h"
#include "trans/OTLVParser.h"

class OEMVConvertIntf {
 public:
  virtual ~OEMVConvertIntf() = default;
  virtual int iOpenDataStore();
  virtual int iEmvXBuildAppCandidates();
  virtual int iEmvXApplicationSelected(int* autoSelect, int index);
  virtual int iEmvXApplicationInitialised();
  virtual int iEmvXApplicationLoaded();
  virtual int iEmvXDataAuthentification();
  virtual int iEmvXProcessingRestrictions();
  virtual int iEmvXCardHolderVerification();
  virtual int iEmvXTerminalRiskManagement();
  virtual int iEmvXTerminalActionAnalysis(int* acType);
  virtual int iEmvXOnlineAuthorisation(int* acType);
  virtual int iEmvXCompleted(int* acType, int flag);
  virtual int iMatchLanguage(char* language);
  virtual int iGetTagValue(const char* tag, char* value, int* length);
  virtual int iSetTLV(const char* tlv, int length);
  virtual int iGetSelectedApp(char* aid, char* name);
  virtual int iGetScriptResult(char* text);
  virtual int LoadCfg_AppIds(const char* text);
  virtual int LoadCfg_Term(const char* text);
  virtual int LoadCfg_Curr(const char* text);
  virtual int LoadCfg_Lang(const char* text);
  virtual void vSetCallback(OEmvIntf* callback);
  virtual void vGetCompletionData(unsigned char* out8);
  virtual int iGetTLVData(const char* tag, char* tlv, int* length);
  // A contactless kernel object exists and the transaction is contactless.
  bool bIsContactlessTrans() const;

  EmvKernel* m_pKernel = nullptr;
  // The contactless reader's terminal data ([RFReader] TerminalConfTLVData).
  OTLVParser m_oTerminalTLV;
  void* m_pEmvX = nullptr;  // the contactless kernel object: never created by this library
};
