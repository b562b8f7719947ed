/*
 * Supplies CRFReader::iChipIO, which does no chip exchange and returns what iNotAvailable gives
 * for its name and -1.
 */
#include "Hardware/CRFReader.h"

#include "base/NotAvailable.h"

int CRFReader::iChipIO(int, const char*, unsigned, char*, unsigned*, int) {
  return iNotAvailable("CRFReader::iChipIO", -1);
}
