#include "Hardware/CRFReader.h"

#include "base/NotAvailable.h"

CRFReader& CRFReader::GetInstance() {
  static CRFReader* instance = new CRFReader();
  return *instance;
}

void CRFReader::vUpdateDevStatus(char, const char*, const char*) { vNotAvailable("CRFReader::vUpdateDevStatus"); }
