#include "cash/ODDCMsgDI01.h"

void ODDCMsgDI01::vSetSharedModuleState(int state) {
  // The state a caller sets is the state the cash-in drivers read: a module
  // taken by one side stays taken until it is freed.
  if (state >= 1 && state <= 3) m_iSharedModuleState = state;
}
