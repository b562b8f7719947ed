/*
 * Gives the card-read CR state a singleton, created on first call and held through a static
 * pointer so it is not destroyed at exit; every method only passes its qualified name to
 * vNotAvailable or iNotAvailable, and iGetNextState hands 255 as the fallback.
 */
#include "states/CCardReaderStateCR.h"

#include "base/NotAvailable.h"

CCardReaderStateCR& CCardReaderStateCR::GetInstance() {
  static CCardReaderStateCR* state = new CCardReaderStateCR();
  return *state;
}
void CCardReaderStateCR::vEnterState(int32_t) { vNotAvailable("CCardReaderStateCR::vEnterState"); }
void CCardReaderStateCR::vLoad() { vNotAvailable("CCardReaderStateCR::vLoad"); }
void CCardReaderStateCR::vShowScreen() { vNotAvailable("CCardReaderStateCR::vShowScreen"); }
void CCardReaderStateCR::vSetFromIdle(int32_t) { vNotAvailable("CCardReaderStateCR::vSetFromIdle"); }
void CCardReaderStateCR::vSetFromMultiTask(int32_t) { vNotAvailable("CCardReaderStateCR::vSetFromMultiTask"); }
void CCardReaderStateCR::vFlowProcess(int32_t) { vNotAvailable("CCardReaderStateCR::vFlowProcess"); }
int32_t CCardReaderStateCR::iGetNextState() { return iNotAvailable("CCardReaderStateCR::iGetNextState", 255); }
