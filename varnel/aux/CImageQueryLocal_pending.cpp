/*
 * Both service calls forward to iNotAvailable with their qualified name and -1, and return
 * whatever it gives.
 */
#include "aux/CImageQueryLocal.h"

#include "base/NotAvailable.h"

namespace ImageQuery {

int CImageQueryLocal::Start() { return iNotAvailable("ImageQuery::CImageQueryLocal::Start", -1); }
int CImageQueryLocal::Stop() { return iNotAvailable("ImageQuery::CImageQueryLocal::Stop", -1); }

}  // namespace ImageQuery
