/*
 * Passes the method's name and '?' to iNotAvailable and returns its result as a char.
 */
#include "states/OKey.h"

#include "base/NotAvailable.h"

char OKey::cUserGetKey(int, double, const char*, int) { return static_cast<char>(iNotAvailable("OKey::cUserGetKey", '?')); }
