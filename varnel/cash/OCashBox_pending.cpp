/*
 * Stubs for the CIM box queries: each returns whether iNotAvailable, given the method's name,
 * returns nonzero, first zeroing the count or setting found to -1.
 */
#include "cash/OCashBox.h"

#include "base/NotAvailable.h"

namespace {
bool bNone(const char* name, int* count) {
  if (count) *count = 0;
  return iNotAvailable(name, 0) != 0;
}
}  // namespace

bool OCashBox::bGetCIMBoxInfo(tCashBox*, int* count) { return bNone("OCashBox::bGetCIMBoxInfo", count); }
bool OCashBox::bGetCIMRetractBoxInfo(tCashBox*, int* found) {
  if (found) *found = -1;
  return iNotAvailable("OCashBox::bGetCIMRetractBoxInfo", 0) != 0;
}

