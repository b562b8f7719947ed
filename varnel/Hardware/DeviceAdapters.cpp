#include "Hardware/DeviceAdapters.h"

#include <cstring>

#include "base/LOGMODULE/TLog.h"

