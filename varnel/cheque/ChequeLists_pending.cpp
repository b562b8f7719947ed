/*
 * Routes the cheque lists' image crop, TIFF-to-BMP conversion and reply processing to
 * iNotAvailable. Each passes its qualified name with -1 for the image calls or 1 for reply
 * processing.
 */
#include "cheque/ChequeLists.h"

#include "base/NotAvailable.h"

int CBunchChequeBase::CropImage(const char*) { return iNotAvailable("CBunchChequeBase::CropImage", -1); }
int CIPMBunchChequeBase::CropImage(const char*) { return iNotAvailable("CIPMBunchChequeBase::CropImage", -1); }
int CChequeIPM::ConvertImageToBmp(const char*, const char*) {
  return iNotAvailable("CChequeIPM::ConvertImageToBmp", -1);
}
int CBunchCheque::ProcessReplyData() { return iNotAvailable("CBunchCheque::ProcessReplyData", 1); }
int CIPMBunchCheque::ProcessReplyData() { return iNotAvailable("CIPMBunchCheque::ProcessReplyData", 1); }
