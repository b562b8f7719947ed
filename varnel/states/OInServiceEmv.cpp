// The HLX EMV states.
//   '+' begin chip initialisation: [0] next state with the application
//       initialised, [1] next state for a card without a usable chip, [2]
//       chip check (1: only a card that carries a chip), [3] parallel flag.
//   ';' the same after releasing the chip, for a second try.
//   '/' complete application initialisation: [0] screen (255 none), [1]
//       next state when the chip fails, [2] next state when no chip
//       application was begun, [3] extension state whose [0] is the next
//       state with the card read and matched.
#include <cstring>

#include "DevReturn.h"
#include "Hardware/CCardReader.h"
#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "emv/OEMVHandler.h"
#include "generic/OGeneric.h"
#include "states/CStateManager.h"
#include "states/OInService.h"
#include "states/OMagneticCard.h"

namespace {

void vGoTo(OInService& service, int foreground, int* next, int state) {
  if (foreground)
    service.vSetNextState(state);
  else if (next)
    *next = state;
}

// The chip powered and its application initialised; false when the card goes the magnetic way.
bool bBeginIccInit(const tStateRecord& r) {
  OEMVHandler& emv = OEMVHandler::GetInstance();
  OEMVProcFunc* process = OEMVProcFunc::oGetInstance();
  const bool contactless = OBufferMgr::GetInstance().bIsRFCardTrans();
  if (!emv.pGetConvertIntf()->m_pKernel || !g_pCardReader) {
    g_oTrace.vPrintWarning("BEGIN ICC INIT: NO EMV KERNEL OR CARD READER.\n");
    return false;
  }
  if (!contactless && (r.value[2] & 0xFF) == 1 && !OMagneticCard::GetInstance().bIsChipCard(0)) {
    g_oTrace.vPrint("Current Transaction Is TXN_MAGNETIC\n");
    return false;
  }
  emv.vResetTransaction();
  emv.m_bAutoSelect = process->m_bAutoSelectApp;
  process->m_iChipFlag = 1;
  OInService::GetInstance().m_bAppInitBegun = 1;
  tDevReturn ret[kDevReturnEntries];
  memset(ret, 0, sizeof ret);
  char atr[128] = {};
  unsigned length = sizeof atr;
  int rc = g_pCardReader->iICCPressAndAct(atr, length, ret);
  if (rc != 0) {
    g_oGeneric.vJournalMsg(15, "CHIP POWER FAILED, MAGNETIC FALLBACK\n");
  } else {
    emv.m_iEmvStage = 1;
    rc = emv.iBeginAppInit();
    if (rc != 0) g_oGeneric.vJournalMsg(15, "CHIP APPLICATION NOT STARTED (%d)\n", rc);
  }
  if (rc == 0) return true;
  g_oGeneric.vReleaseChip(ret);
  return false;
}

}  // namespace

void OInService::vProcStateEMV_HLX_BeginIccInit(int state, int foreground, int* next) {
  const tStateRecord r = CStateManager::GetInstance().GetState(state);
  vGoTo(*this, foreground, next, bBeginIccInit(r) ? r.value[0] : r.value[1]);
}

void OInService::vProcStateEMV_HLX_ReIccInit(int state, int foreground, int* next) {
  const tStateRecord r = CStateManager::GetInstance().GetState(state);
  if (OEMVHandler::GetInstance().bIsChipActive() || OEMVProcFunc::oGetInstance()->m_iChipFlag) {
    tDevReturn ret[kDevReturnEntries];
    memset(ret, 0, sizeof ret);
    g_oGeneric.vReleaseChip(ret);
  }
  vGoTo(*this, foreground, next, bBeginIccInit(r) ? r.value[0] : r.value[1]);
}

void OInService::vProcStateEMV_HLX_CompleteAppInit(int state, int foreground, int* next) {
  CStateManager& states = CStateManager::GetInstance();
  const tStateRecord r = states.GetState(state);
  const tStateRecord extension = states.GetState(r.value[3]);
  OEMVHandler& emv = OEMVHandler::GetInstance();
  if (emv.m_iEmvStage != 1) {
    vGoTo(*this, foreground, next, r.value[2]);
    return;
  }
  if (foreground && r.value[0] != CStateManager::kNoState) iShowStateScreen(r.value[0]);
  int rc = emv.iCompleteAppInit();
  if (rc == 0) {
    // The chip's track 2 equivalent in the track buffers and its FIT entry.
    rc = OEMVProcFunc::oGetInstance()->iGetCardInfo(3000, 1);
    if (rc != 0) g_oGeneric.vJournalMsg(15, "CHIP CARD MATCHES NO FIT ENTRY\n");
  } else {
    g_oGeneric.vJournalMsg(15, "CHIP RECORDS NOT READ (%d)\n", rc);
  }
  if (rc != 0) {
    tDevReturn ret[kDevReturnEntries];
    memset(ret, 0, sizeof ret);
    g_oGeneric.vReleaseChip(ret);
    vGoTo(*this, foreground, next, r.value[1]);
    return;
  }
  g_oGeneric.vJournalMsg(15, "CHIP APPLICATION %s\n", emv.m_szSelectedAppName);
  vGoTo(*this, foreground, next, extension.value[0]);
}
