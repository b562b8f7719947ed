// Varnel's adapters over the device libraries, as far as start-up, device
// creation, the device event procedure and the status file use them.
#pragma once

#include "DevReturn.h"
#include "KIB_CDM_Ex.h"
#include "KIB_PTR_Ex.h"

#include "Hardware/CCardReader.h"
#include "Hardware/OCDM.h"
#include "print/ReceiptPrinter.h"

// DVR adapter: the action its thread runs next (6 ends the thread).
class ODVRObject {
 public:
  virtual ~ODVRObject() = default;
  void vSetAction(int action) { m_iAction = action; }
  int m_iAction = 0;
};
