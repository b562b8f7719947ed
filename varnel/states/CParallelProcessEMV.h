// The chip's start (power-up, application selection, initialisation) on a
// worker thread while the state machine runs the next states; the states
// that need the chip's result join it first.
#pragma once

#include <atomic>
#include <cstdint>

#include "XThread.h"

class OInService;

class CParallelProcessEMV : public XThread {
 public:
  static constexpr int kNoState = -999;
  static constexpr unsigned kJoinTimeoutMs = 180000;

  explicit CParallelProcessEMV(OInService* owner) : m_pOwner(owner) {}
  ~CParallelProcessEMV() override;

  // The '+' state (';' in mode 2) s: 1 when its procedure was started in
  // the background and the next state set; 0 when the caller runs it.
  int IsParallelProcessEMV(int state);
  // Before the state s runs: 1 when the caller goes on with its procedure;
  // 0 when a next state was set instead.
  int WaitBeginIccInitComplete(int state);
  // 0 off (and under DDC); 2 the background work is the re-initialisation.
  static int iParallelMode();

  // 0 idle, 1 start requested, 2 body running, 3 body finished.
  std::atomic<int32_t> m_iBeginIccInitThreadFlag{0};
  int32_t m_iICCInitiStartedNextState = kNoState;
  std::atomic<int32_t> m_iNextStateForBeginIccInit{kNoState};
  int32_t m_iStateToRun = kNoState;
  int32_t m_iCompleteAppInitSuccessNextState = kNoState;
  int32_t m_iNextStateForCompleteAppInit = kNoState;
  int32_t m_iCompleteAppInitFlag = 0;
  int32_t m_iDeferredState = kNoState;

 protected:
  int Svc() override;

 private:
  void vShowWaitScreen();
  // Joins the worker (the limit in ms), showing the wait screen meanwhile.
  void vJoin(unsigned limitMs);
  // Runs the deferred complete-application-initialisation; its next state.
  int iRunDeferredCompleteAppInit();

  OInService* m_pOwner;
};
