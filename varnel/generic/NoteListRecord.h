// The note list of one cash operation as the control application receives
// it (message 3147): the operation's name and up to 200 note records.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct tNoteListEntry {
  char acRecord[391];  // the device's note record as it gave it
  int32_t iNoteId;     // the device's bank-note type
  char acReserved[40];
};
struct tNoteListRecord {
  static constexpr int kMaxEntries = 200;
  char szName[32];
  int32_t iCount;
  char acReserved[228];
  tNoteListEntry aEntries[kMaxEntries];
};
#pragma pack(pop)
static_assert(sizeof(tNoteListEntry) == 435);
static_assert(sizeof(tNoteListRecord) == 87264 && offsetof(tNoteListRecord, aEntries) == 264);
