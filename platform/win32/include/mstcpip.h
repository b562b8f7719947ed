// Keep-alive values of WSAIoctl (SIO_KEEPALIVE_VALS).
#pragma once

#include "winsock2.h"

struct tcp_keepalive {
  ULONG onoff;
  ULONG keepalivetime;      // ms of idle before the first probe
  ULONG keepaliveinterval;  // ms between probes
};
static_assert(sizeof(tcp_keepalive) == 12);

#define SIO_KEEPALIVE_VALS 0x98000004u
