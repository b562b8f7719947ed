/*
 * Defines the mixed cash-and-cheque mode flag, zero until something sets it.
 */
#include "cheque/ChequeShared.h"

int32_t g_iChequeMixMode = 0;
