// The serial-number image record of the hub, built with the hub.
#include "base/NotAvailable.h"
#include "generic/OGeneric.h"

void OGeneric::vSaveOCRImageInfo(const char*, const void*, int) { vNotAvailable("OGeneric::vSaveOCRImageInfo"); }
