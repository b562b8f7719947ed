/*
 * Gives the @X multi-tasking state a singleton, created on first call through a static pointer and
 * not destroyed at exit. Every method only passes its qualified name to vNotAvailable or
 * iNotAvailable; the value-returning ones give 0 as the fallback, and the two bool methods report
 * true only when a nonzero value comes back.
 */
#include "states/CEnhanceMultiTaskingStateaX.h"

#include "base/NotAvailable.h"

CEnhanceMultiTaskingStateaX& CEnhanceMultiTaskingStateaX::GetInstance() {
  static CEnhanceMultiTaskingStateaX* state = new CEnhanceMultiTaskingStateaX();
  return *state;
}
int32_t CEnhanceMultiTaskingStateaX::vLoad() { return iNotAvailable("CEnhanceMultiTaskingStateaX::vLoad", 0); }
bool CEnhanceMultiTaskingStateaX::bIsMultiTaskState() {
  return iNotAvailable("CEnhanceMultiTaskingStateaX::bIsMultiTaskState", 0) != 0;
}
bool CEnhanceMultiTaskingStateaX::bHasCardRead() {
  return iNotAvailable("CEnhanceMultiTaskingStateaX::bHasCardRead", 0) != 0;
}
void CEnhanceMultiTaskingStateaX::vShowScreens() { vNotAvailable("CEnhanceMultiTaskingStateaX::vShowScreens"); }
void CEnhanceMultiTaskingStateaX::vResume() { vNotAvailable("CEnhanceMultiTaskingStateaX::vResume"); }
void CEnhanceMultiTaskingStateaX::vStop() { vNotAvailable("CEnhanceMultiTaskingStateaX::vStop"); }
int32_t CEnhanceMultiTaskingStateaX::iCheckStart() {
  return iNotAvailable("CEnhanceMultiTaskingStateaX::iCheckStart", 0);
}
void CEnhanceMultiTaskingStateaX::vStart(int32_t) { vNotAvailable("CEnhanceMultiTaskingStateaX::vStart"); }
