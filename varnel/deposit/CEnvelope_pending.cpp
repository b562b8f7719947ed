/*
 * Provides the envelope depository's single instance, built on first use, whose deposit passes its
 * name and NEXT_MSG to iNotAvailable.
 */
#include "deposit/CEnvelope.h"

#include "base/NotAvailable.h"
#include "trans/OProcFunction.h"

CEnvelope& CEnvelope::GetInstance() {
  static CEnvelope* instance = new CEnvelope();
  return *instance;
}

int CEnvelope::iDoEnvelopeDeposit() { return iNotAvailable("CEnvelope::iDoEnvelopeDeposit", NEXT_MSG); }
