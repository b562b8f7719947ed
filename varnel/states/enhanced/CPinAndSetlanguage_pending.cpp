/*
 * Routes CommonKeyInputEntery to iNotAvailable with its qualified name and 0.
 */
#include "base/NotAvailable.h"
#include "states/enhanced/CPinAndSetlanguage.h"

int CPinAndSetlanguage::CommonKeyInputEntery() { return iNotAvailable("CPinAndSetlanguage::CommonKeyInputEntery", 0); }
