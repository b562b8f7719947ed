/*
 * Keeps one contactless reader object made on first use, and an ExecuteCMD form that only reports
 * not available and returns -1.
 */
#include "Hardware/CEmvclessCardReader.h"

#include "base/NotAvailable.h"

CEmvclessCardReader& CEmvclessCardReader::GetInstance() {
  static CEmvclessCardReader* instance = new CEmvclessCardReader();
  return *instance;
}

int CEmvclessCardReader::ExecuteCMD(int, const void*, int, void*, int) {
  return iNotAvailable("CEmvclessCardReader::ExecuteCMD", -1);
}
