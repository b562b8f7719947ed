/*
 * Placeholders: both library callbacks and the status-body builder report themselves not
 * available, and the builder returns empty text.
 */
#include "Dscreen/ODScreenLink.h"

#include "base/NotAvailable.h"

char cOnScreenGetKey() { return static_cast<char>(iNotAvailable("cOnScreenGetKey", 0)); }
void vOnScreenCommand(int) { vNotAvailable("vOnScreenCommand"); }
std::string ODScreenLink::pszBuildStatusBody() {
  vNotAvailable("ODScreenLink::pszBuildStatusBody");
  return {};
}
