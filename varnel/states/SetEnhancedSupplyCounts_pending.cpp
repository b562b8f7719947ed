/*
 * Reports iExecute as unavailable through iNotAvailable, with -1 as the default result.
 */
#include "states/SetEnhancedSupplyCounts.h"

#include "base/NotAvailable.h"

int SetEnhancedSupplyCounts::iExecute() { return iNotAvailable("SetEnhancedSupplyCounts::iExecute", -1); }
