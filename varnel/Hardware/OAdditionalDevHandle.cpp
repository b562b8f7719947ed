/*
 * Holds the process-wide OAdditionalDevHandle as a function-local static.
 */
#include "Hardware/OAdditionalDevHandle.h"

OAdditionalDevHandle& OAdditionalDevHandle::GetInstance() {
  static OAdditionalDevHandle handle;
  return handle;
}
