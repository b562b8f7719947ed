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

#include "emv/OEPPKey.h"

class ODesEncry;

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
