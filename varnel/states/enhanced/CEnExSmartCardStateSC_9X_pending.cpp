/*
 * Gives vProcDataToChip a body that only reports it unavailable.
 */
#include "base/NotAvailable.h"
#include "states/enhanced/CEnhanceStates.h"

void CEnExSmartCardStateSC_9X::vProcDataToChip() { vNotAvailable("CEnExSmartCardStateSC_9X::vProcDataToChip"); }
