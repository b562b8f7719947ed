/*
 * vPlayPrompt that only reports itself as not available and ignores the prompt number.
 */
#include "screen/OVoice.h"

#include "base/NotAvailable.h"

void OVoice::vPlayPrompt(int) { vNotAvailable("OVoice::vPlayPrompt"); }
