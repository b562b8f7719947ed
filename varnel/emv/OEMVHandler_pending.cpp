/*
 * iSelectApp_HLXSpec returns whatever iNotAvailable gives for its name and the code 4.
 */
#include "emv/OEMVHandler.h"

#include "base/NotAvailable.h"

int OEMVHandler::iSelectApp_HLXSpec(char**, unsigned, int*) { return iNotAvailable("OEMVHandler::iSelectApp_HLXSpec", 4); }
