// Application selection and initialisation of the powered chip, in the two
// halves the EMV states run.
#include "base/LOGMODULE/TLog.h"
#include "emv/OEMVHandler.h"

int OEMVHandler::iBeginAppInit() {
  OEMVConvertIntf* kernel = &m_oKernelIntf;
  if (!kernel->m_pKernel) {
    g_oTrace.vPrintError("EMV APPLICATION INITIALISATION: NO EMV KERNEL.\n");
    return -1;
  }
  int rc = kernel->iEmvXBuildAppCandidates();
  if (rc != 0) {
    g_oTrace.vPrintWarning("iEmvXBuildAppCandidates FAILED: %d\n", rc);
    return rc;
  }
  // Selection and initialisation are retried up to 16 times while the kernel answers
  // EMVK_ERR_CONDITIONS. Clearing m_iSelectedAPPID makes iSelectApplication ask again instead of
  // reusing the last choice.
  for (int round = 0; round < 16; ++round) {
    int autoSelect = m_bAutoSelect;
    rc = kernel->iEmvXApplicationSelected(&autoSelect, m_iSelectedAPPID);
    if (rc != 0) {
      g_oTrace.vPrintWarning("iEmvXApplicationSelected FAILED: %d\n", rc);
      return rc;
    }
    rc = kernel->iEmvXApplicationInitialised();
    // Any other result, 0 included, ends the loop.
    if (rc != EMVK_ERR_CONDITIONS) break;
    m_iSelectedAPPID = -1;
  }
  if (rc != 0) g_oTrace.vPrintWarning("iEmvXApplicationInitialised FAILED: %d\n", rc);
  return rc;
}

int OEMVHandler::iCompleteAppInit() {
  OEMVConvertIntf* kernel = &m_oKernelIntf;
  const int rc = kernel->iEmvXApplicationLoaded();
  if (rc != 0) {
    g_oTrace.vPrintWarning("iEmvXApplicationLoaded FAILED: %d\n", rc);
    return rc;
  }
  // The chosen application's name is recorded before m_iEMVStatus marks the card as initialised.
  bGetSelectedAppId(nullptr, m_szSelectedAppName);
  m_iEMVStatus = 1;
  vSetEmvCardFlag(1);
  return 0;
}
