// The note lists of the cash operations for the control application.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "generic/NoteListRecord.h"
#include "generic/OGeneric.h"

namespace {
constexpr int kMsgNoteList = 3147;
constexpr int kNoteRecordBytes = 391;
}  // namespace

void OGeneric::vBuildNoteListRecord(tNoteListRecord* record, const char* name, const void* records, int count) {
  if (!record || !records || count <= 0) return;
  // The whole record is zeroed first, so unused entries and the rest of the name are zeros.
  std::memset(record, 0, sizeof *record);
  std::snprintf(record->szName, sizeof record->szName, "%s", name ? name : "");
  // At most kMaxEntries records are copied and the rest are dropped; iCount tells how many were
  // kept.
  const int n = std::min(count, tNoteListRecord::kMaxEntries);
  record->iCount = n;
  for (int i = 0; i < n; ++i) {
    tNoteListEntry& e = record->aEntries[i];
    // Input records are packed 391 bytes apart: record i starts at byte i × 391, so the third one
    // starts at 782.
    std::memcpy(e.acRecord, static_cast<const char*>(records) + static_cast<size_t>(i) * kNoteRecordBytes,
                kNoteRecordBytes);
    uint16_t noteId = 0;
    // Each entry's note id is the 16-bit value at bytes 97 and 98 of its record, read in host byte
    // order.
    std::memcpy(&noteId, e.acRecord + 97, sizeof noteId);
    e.iNoteId = noteId;
  }
}

int OGeneric::iSendNoteListToApp(const char* name, const void* records, int count) {
  if (!records || count <= 0) return -1;
  auto record = std::make_unique<tNoteListRecord>();
  vBuildNoteListRecord(record.get(), name, records, count);
  // Returns -1 on empty input, otherwise the IPC send result for message 3147.
  return iSendCommonIPCBuffer(IPC_PIPE_NAME_KIB_APP_FOR_VARNEL, kMsgNoteList, record.get(), sizeof *record);
}
