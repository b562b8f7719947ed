/*
 * Both screen checks forward to iNotAvailable with their qualified name and 0.
 */
#include "aux/CUpdateHash.h"

#include "base/NotAvailable.h"

int CUpdateHash::iCheckScreenFiles(const char*) { return iNotAvailable("CUpdateHash::iCheckScreenFiles", 0); }
int CUpdateHash::iUpdateScreenHash(const char*) { return iNotAvailable("CUpdateHash::iUpdateScreenHash", 0); }
