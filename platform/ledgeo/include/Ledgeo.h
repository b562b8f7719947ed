// The transaction store: each operation's header and its note entries,
// kept under the terminal's runtime folder (Ledgeo/transdetail.log).
#pragma once

#include <cstdint>

// The store's agent of a kind: status 1 ready, 0 not (the folder cannot be
// written, or Ledgeo/offline exists); errorCode (20 characters) says why.
// 1 when the status was given.
int GetAgentManageStatus(int kind, char* errorCode, int32_t* status);
// Stores the 228-byte header and count entries of 368 bytes; 1 stored,
// 0 refused (no header, bad count, store not writable).
int InsertTransDetail(const void* header, const void* entries, int count);
