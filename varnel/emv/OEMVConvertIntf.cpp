/*
 * Forwards each EMV kernel operation to m_pKernel when one exists; otherwise it returns a fixed
 * result. That result is 0 for the transaction steps and queries and 1 for the LoadCfg_ loaders,
 * while the void calls do nothing. Only terminal risk management reads the common configuration
 * before calling the kernel.
 */
#include "emv/OEMVConvertIntf.h"

#include <windows.h>

#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"

bool OEMVConvertIntf::bIsContactlessTrans() const {
  // Needs both the contactless kernel pointer and the buffer manager's contactless flag; while
  // m_pEmvX is null the result is false whatever the card.
  return m_pEmvX != nullptr && OBufferMgr::GetInstance().bIsRFCardTrans();
}

int OEMVConvertIntf::iOpenDataStore() { return m_pKernel ? m_pKernel->iOpenDataStore() : 0; }
int OEMVConvertIntf::iEmvXBuildAppCandidates() { return m_pKernel ? m_pKernel->iEmvXBuildAppCandidates() : 0; }
// The index argument is dropped: only the auto-select flag's address goes to the kernel.
int OEMVConvertIntf::iEmvXApplicationSelected(int* autoSelect, int) {
  return m_pKernel ? m_pKernel->iEmvXApplicationSelected(autoSelect) : 0;
}
int OEMVConvertIntf::iEmvXApplicationInitialised() {
  return m_pKernel ? m_pKernel->iEmvXApplicationInitialised() : 0;
}
int OEMVConvertIntf::iEmvXApplicationLoaded() { return m_pKernel ? m_pKernel->iEmvXApplicationLoaded() : 0; }
int OEMVConvertIntf::iEmvXDataAuthentification() { return m_pKernel ? m_pKernel->iEmvXDataAuthentification() : 0; }
int OEMVConvertIntf::iEmvXProcessingRestrictions() {
  return m_pKernel ? m_pKernel->iEmvXProcessingRestrictions() : 0;
}
int OEMVConvertIntf::iEmvXCardHolderVerification() {
  return m_pKernel ? m_pKernel->iEmvXCardHolderVerification() : 0;
}
int OEMVConvertIntf::iEmvXTerminalRiskManagement() {
  // The CUSTOMIZE key defaults to 1, so only an explicit 0 skips the kernel step and reports 0.
  if (GetPrivateProfileIntA("CUSTOMIZE", "IsEnableEmvXTerminalRiskManagement", 1,
                            g_oConfiguration.m_szCommonConfigPath) == 0) {
    g_oTrace.vPrint("Disable EmvXTerminalRiskManagement.");
    return 0;
  }
  return m_pKernel ? m_pKernel->iEmvXTerminalRiskManagement() : 0;
}
int OEMVConvertIntf::iEmvXTerminalActionAnalysis(int* acType) {
  return m_pKernel ? m_pKernel->iEmvXTerminalActionAnalysis(acType) : 0;
}
int OEMVConvertIntf::iEmvXOnlineAuthorisation(int* acType) {
  return m_pKernel ? m_pKernel->iEmvXOnlineAuthorisation(acType) : 0;
}
int OEMVConvertIntf::iEmvXCompleted(int* acType, int flag) {
  return m_pKernel ? m_pKernel->iEmvXCompleted(acType, flag) : 0;
}
int OEMVConvertIntf::iMatchLanguage(char* language) { return m_pKernel ? m_pKernel->iMatchLanguage(language) : 0; }
int OEMVConvertIntf::iGetTagValue(const char* tag, char* value, int* length) {
  // Without a kernel, returns 0 and leaves value and length untouched.
  if (!m_pKernel) return 0;
  return m_pKernel->iGetTagValue(tag, value, length);
}
int OEMVConvertIntf::iSetTLV(const char* tlv, int length) { return m_pKernel ? m_pKernel->iSetTLV(tlv, length) : 0; }
int OEMVConvertIntf::iGetSelectedApp(char* aid, char* name) {
  if (!m_pKernel) return 0;
  return m_pKernel->iGetSelectedApp(aid, name);
}
int OEMVConvertIntf::iGetScriptResult(char* text) { return m_pKernel ? m_pKernel->iGetScriptResult(text) : 0; }
// The loaders return 1 without a kernel, unlike the 0 of the other forwards;
// OEMVHandler::LoadEmvCfg reads 0 from a loader as failure.
int OEMVConvertIntf::LoadCfg_AppIds(const char* text) { return m_pKernel ? m_pKernel->LoadCfg_AppIds(text) : 1; }
int OEMVConvertIntf::LoadCfg_Term(const char* text) { return m_pKernel ? m_pKernel->LoadCfg_Term(text) : 1; }
int OEMVConvertIntf::LoadCfg_Curr(const char* text) { return m_pKernel ? m_pKernel->LoadCfg_Curr(text) : 1; }
int OEMVConvertIntf::LoadCfg_Lang(const char* text) { return m_pKernel ? m_pKernel->LoadCfg_Lang(text) : 1; }
void OEMVConvertIntf::vSetCallback(OEmvIntf* callback) {
  // Without a kernel the callback is simply not registered.
  if (m_pKernel) m_pKernel->vSetCallback(callback);
}
void OEMVConvertIntf::vGetCompletionData(unsigned char* out8) {
  if (m_pKernel) m_pKernel->vGetCompletionData(out8);
}
int OEMVConvertIntf::iGetTLVData(const char* tag, char* tlv, int* length) {
  return m_pKernel ? m_pKernel->iGetTLVData(tag, tlv, length) : 0;
}
