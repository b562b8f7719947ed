// The process-wide device objects: one pointer per device, created by
// start-up in a fixed order and null when the device is not configured.
#pragma once

#include "Hardware/DeviceAdapters.h"
#include "Hardware/OJournalDev.h"
#include "KIB_BCR.h"
#include "KIB_CAM.h"
#include "KIB_CDM_Ex.h"
#include "KIB_CHK.h"
#include "KIB_CIM.h"
#include "KIB_CRD.h"
#include "KIB_DEP.h"
#include "KIB_FVEIN.h"
#include "KIB_IPM.h"
#include "KIB_PIN.h"
#include "KIB_PTR_Ex.h"
#include "KIB_SIU.h"
#include "KIB_TTU.h"
#include "KIB_VDM.h"

class ODesEncry;

// The PIN pad's key object over the library's key store.
class OEPPKey {
 public:
  virtual ~OEPPKey() = default;
  OEPPUserKey* pGetKey() { return &m_oKey; }
  void vHandleKeyEvent(int event, void* data, int length);
  // Ends the key store's use at exit.
  void vDestroyKeyStore();

 private:
  OEPPUserKey m_oKey;

  // Called by the hub.
 public:
  // Encrypts data under a named key (the MAC: "W04", the mode, no start
  // value key, an initial vector of 8 zero bytes); 0 on success.
  int iCryptData(const char* keyName, int mode, const char* startValueKey, const unsigned char* iv, int flag,
                 const unsigned char* data, int length, unsigned char* out, unsigned* outLength, tDevReturn* ret);
  // One key of the enabled set within the wait (seconds); '?' when none came.
  char cGetKey(const char* keys, double waitSeconds, int mode, int flag);
  // Enables the named keys (their area is length bytes); 0 on success.
  int iEnableKey(const char* keys, int length);
  int iStopKeyInput();
  void vSetMode(int mode) { m_iKeyMode = mode; }
  int iGetMode() const { return m_iKeyMode; }
  void vSetStatus(int status) { m_iKeyStatus = status; }
  int m_iKeyMode = 0;
  int m_iKeyStatus = 0;
};

extern KIB_SIU_Light* g_pSiuLight;
extern KIB_SIU_Auxiliary* g_pSiuAuxiliary;
extern KIB_SIU_Door* g_pSiuDoor;
extern KIB_SIU_Indicator* g_pSiuIndicator;
extern KIB_SIU_Sensor* g_pSiuSensor;
extern CCardReader* g_pCardReader;
extern OCDM* g_pCDM;
extern ODVRObject* g_pDVR;
extern ReceiptPrinter* g_pReceiptPrinter;
extern IDEP* g_pDEP;
extern ICIM* g_pCIM;
extern ICIM* g_pCoinCIM;
extern ICDM* g_pCoinCDM;
extern OEPPKey* g_pEPPKey;
extern OUserKey* g_pUserKey;
extern ODesEncry* g_pDesEncry;
extern IBCR* g_pBCR;
extern IVDM* g_pVDM;
extern ICHK* g_pChequeReader;
extern I_PTR* g_pChequePrinter;
extern ICIM* g_pChequeCIM;
extern IIPM* g_pIPM;
extern I_PTR* g_pStatementPrinter;
extern ICRD* g_pCRD;
extern ICAM* g_pCAM;
extern I_PTR* g_pFingerPrinter;
extern IFVEIN* g_pFingerVein;
extern TextTerminal* g_pTextTerminal;
