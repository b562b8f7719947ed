// Address helpers of Windows Sockets 2 (POSIX provides them).
#pragma once

#include "winsock2.h"
