/*
 * Runs the EMV chip-initialisation step of a transaction in parallel with the card flow and
 * reconciles its outcome with the owner's next state. IsParallelProcessEMV decides from the
 * configured mode and the state record whether to start the work, moving the owner to an interim
 * next state and returning 1 when it does; Svc runs the begin or re-init step and records the next
 * state it chose; WaitBeginIccInitComplete later joins and lets that state override.
 * m_iBeginIccInitThreadFlag holds 0 idle, 1 started, 2 running, 3 done.
 */
#include "states/CParallelProcessEMV.h"

#include <cstdlib>

#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "emv/OEMVHandler.h"
#include "screen/OScreen.h"
#include "states/CStateManager.h"
#include "states/OInService.h"
#include "states/OMagneticCard.h"

CParallelProcessEMV::~CParallelProcessEMV() { Stop(kJoinTimeoutMs); }

// The DDC dialect never runs in parallel; otherwise the configured mode, where 2 selects the
// re-init path and other nonzero values the begin path.
int CParallelProcessEMV::iParallelMode() {
  if (g_oConfiguration.bIsDDC()) return 0;
  return g_oConfiguration.ParallelProcessEMV;
}

void CParallelProcessEMV::vShowWaitScreen() {
  const char* text = g_oConfiguration.WaitScreenNumberForParallelEMV;
  if (!text[0]) return;
  OScreen::GetInstance().iShowScreen(std::atoi(text), -1, 0);
}

void CParallelProcessEMV::vJoin(unsigned limitMs) {
  g_oTrace.vPrint("Parallel Process EMV Thread IsRuning. Wait...");
  vShowWaitScreen();
  Stop(limitMs);
  g_oTrace.vPrint("Parallel Process EMV Thread Complete!");
}

// Runs the deferred complete-application-init on the caller's thread with the stored state, clears
// the deferral and returns the next state it chose.
int CParallelProcessEMV::iRunDeferredCompleteAppInit() {
  m_iNextStateForCompleteAppInit = kNoState;
  int next = kNoState;
  m_pOwner->vProcStateEMV_HLX_CompleteAppInit(m_iDeferredState, 0, &next);
  m_iNextStateForCompleteAppInit = next;
  m_iCompleteAppInitFlag = 0;
  return next;
}

int CParallelProcessEMV::IsParallelProcessEMV(int state) {
  const int mode = iParallelMode();
  if (mode == 0) return 0;
  const tStateRecord r = CStateManager::GetInstance().GetState(state);
  m_iICCInitiStartedNextState = r.value[0];
  // Mode 2: a magnetic transaction goes to value[1], and one with m_iOnlineDone 0 and an
  // application already selected goes to value[0], with nothing started.
  if (mode == 2) {
    if (!OEMVProcFunc::oGetInstance()->bIsEmvTransaction()) {
      g_oTrace.vPrint("Current Transaction Is TXN_MAGNETIC\n");
      m_pOwner->vSetNextState(r.value[1]);
      return 0;
    }
    if (!m_pOwner->m_iOnlineDone && OEMVHandler::GetInstance().m_iSelectedAPPID != -1) {
      g_oTrace.vPrint("No EmvXOnlineAuthorisation and already select one APP!\n");
      m_pOwner->vSetNextState(r.value[0]);
      return 0;
    }
  } else {
    // Other modes: value[2] low byte 1 needs a chip card and 2 forbids parallel work; card reader
    // type 1 with IsAllwaysBeginIccInit set allows it anyway, and value[3] low byte must be 1.
    const int chipCheck = r.value[2] & 0xFF;
    const int parallel = r.value[3] & 0xFF;
    bool allowed = true;
    if (chipCheck == 1) allowed = OMagneticCard::GetInstance().bIsChipCard(0);
    else if (chipCheck == 2) return 0;
    if (g_oConfiguration.m_iCardReaderType == 1 && g_oConfiguration.IsAllwaysBeginIccInit == 1) allowed = true;
    if (!allowed || m_pOwner->m_bAppInitBegun) return 0;
    if (parallel != 1) return 0;
  }
  m_iBeginIccInitThreadFlag = 0;
  // Earlier work is finished first: waited for without limit if still running, otherwise stopped
  // at once.
  if (IsRunning()) vJoin(INFINITE);
  else Stop(0);
  if (m_iCompleteAppInitFlag == 1) {
    g_oTrace.vPrint("IsParallelProcessEMV Wait ProcStateEMV_HLX_CompleteAppIni Begin..! m_iCompleteAppInitFlag=%d",
                    m_iCompleteAppInitFlag);
    const int next = iRunDeferredCompleteAppInit();
    g_oTrace.vPrint("IsParallelProcessEMV Wait ProcStateEMV_HLX_CompleteAppIni Complete! "
                    "m_iNextStateForCompleteAppInit=%d, m_iCompleteAppInitSuccessNextState=%d",
                    next, m_iCompleteAppInitSuccessNextState);
    // When the deferred step misses its expected success state, its result becomes the next state
    // and no new work starts.
    if (next != m_iCompleteAppInitSuccessNextState) {
      m_pOwner->vSetNextState(next);
      return 0;
    }
  }
  g_oTrace.vPrint("Parallel Process EMV Thread Begin Runing.\r\n");
  // Flag and state are set before Start so the work sees them.
  m_iBeginIccInitThreadFlag = 1;
  m_iStateToRun = state;
  if (Start() != 0) {
    // No worker: the caller runs the state itself.
    g_oTrace.vPrintError("Parallel Process EMV Thread START FAILED.\n");
    m_iBeginIccInitThreadFlag = 0;
    return 0;
  }
  m_pOwner->vSetNextState(m_iICCInitiStartedNextState);
  return 1;
}

int CParallelProcessEMV::Svc() {
  m_iBeginIccInitThreadFlag = 2;
  m_iNextStateForBeginIccInit = kNoState;
  int next = kNoState;
  if (iParallelMode() == 2) m_pOwner->vProcStateEMV_HLX_ReIccInit(m_iStateToRun, 0, &next);
  else m_pOwner->vProcStateEMV_HLX_BeginIccInit(m_iStateToRun, 0, &next);
  m_iNextStateForBeginIccInit = next;
  m_iBeginIccInitThreadFlag = 3;
  return 0;
}

// Returns 1 to let the caller go on and 0 once it has set the owner's next state itself; with the
// mode off or no work begun there is nothing to wait for.
int CParallelProcessEMV::WaitBeginIccInitComplete(int state) {
  if (iParallelMode() == 0 || m_iBeginIccInitThreadFlag == 0) return 1;
  const int flag = m_iBeginIccInitThreadFlag;
  if (flag == 1 || flag == 2 || IsRunning()) {
    CStateManager& states = CStateManager::GetInstance();
    const tStateRecord r = states.GetState(state);
    // A '/' state with type2 0 reached while the work runs is deferred: its extension state,
    // numbered by value[3], gives in value[0] the state expected on success, which becomes the
    // next state now.
    if (r.type == '/' && r.type2 == 0 && m_iCompleteAppInitFlag == 0) {
      // The complete-application-initialisation waits for the next join.
      const tStateRecord extension = states.GetState(r.value[3]);
      m_iDeferredState = state;
      m_iCompleteAppInitSuccessNextState = extension.value[0];
      m_iNextStateForCompleteAppInit = kNoState;
      m_iCompleteAppInitFlag = 1;
      m_pOwner->vSetNextState(m_iCompleteAppInitSuccessNextState);
      return 0;
    }
    vJoin(kJoinTimeoutMs);
  } else {
    Stop(0);
  }
  const int chosen = m_iNextStateForBeginIccInit;
  g_oTrace.vPrint("WaitBeginIccInitComplete ! m_iBeginIccInitThreadFlag=%d, m_iNextStateForBeginIccInit=%d, "
                  "m_iICCInitiStartedNextState=%d",
                  static_cast<int>(m_iBeginIccInitThreadFlag), chosen, m_iICCInitiStartedNextState);
  m_iBeginIccInitThreadFlag = 0;
  // Example: work started with interim state 120 that yields 130 sets 130 and returns 0.
  if (chosen != m_iICCInitiStartedNextState) {
    m_pOwner->vSetNextState(chosen);
    return 0;
  }
  if (m_iCompleteAppInitFlag == 0) return 1;
  g_oTrace.vPrint("Wait ProcStateEMV_HLX_CompleteAppIni Begin..! m_iCompleteAppInitFlag=%d", m_iCompleteAppInitFlag);
  const int next = iRunDeferredCompleteAppInit();
  g_oTrace.vPrint("Wait ProcStateEMV_HLX_CompleteAppIni Complete! m_iNextStateForCompleteAppInit=%d, "
                  "m_iCompleteAppInitSuccessNextState=%d",
                  next, m_iCompleteAppInitSuccessNextState);
  if (next == m_iCompleteAppInitSuccessNextState) return 1;
  m_pOwner->vSetNextState(next);
  return 0;
}
