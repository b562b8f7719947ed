/*
 * Defines storage for every device pointer the header declares, each starting as null. Code that
 * reads one, as the exit sequence does, tests it for null before use, so a device left unassigned
 * is skipped rather than called.
 */
#include "app/DeviceGlobals.h"

#include "base/LOGMODULE/TLog.h"

KIB_SIU_Light* g_pSiuLight = nullptr;
KIB_SIU_Auxiliary* g_pSiuAuxiliary = nullptr;
KIB_SIU_Door* g_pSiuDoor = nullptr;
KIB_SIU_Indicator* g_pSiuIndicator = nullptr;
KIB_SIU_Sensor* g_pSiuSensor = nullptr;
CCardReader* g_pCardReader = nullptr;
OCDM* g_pCDM = nullptr;
ODVRObject* g_pDVR = nullptr;
ReceiptPrinter* g_pReceiptPrinter = nullptr;
IDEP* g_pDEP = nullptr;
ICIM* g_pCIM = nullptr;
ICIM* g_pCoinCIM = nullptr;
ICDM* g_pCoinCDM = nullptr;
OEPPKey* g_pEPPKey = nullptr;
OUserKey* g_pUserKey = nullptr;
ODesEncry* g_pDesEncry = nullptr;
IBCR* g_pBCR = nullptr;
IVDM* g_pVDM = nullptr;
ICHK* g_pChequeReader = nullptr;
I_PTR* g_pChequePrinter = nullptr;
ICIM* g_pChequeCIM = nullptr;
IIPM* g_pIPM = nullptr;
I_PTR* g_pStatementPrinter = nullptr;
ICRD* g_pCRD = nullptr;
ICAM* g_pCAM = nullptr;
I_PTR* g_pFingerPrinter = nullptr;
IFVEIN* g_pFingerVein = nullptr;
TextTerminal* g_pTextTerminal = nullptr;

