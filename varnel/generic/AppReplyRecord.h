// The control application's layout of a transaction reply (569,999 bytes).
// Varnel's hub and the host link program convert with the same routine.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kAppReplyRecordSize = 569999;
constexpr size_t kTransReplyRecordBytes = 571544;

#pragma pack(push, 1)
struct tAppTransReply {
  unsigned char acData[kAppReplyRecordSize];
};
#pragma pack(pop)
static_assert(sizeof(tAppTransReply) == 569999);

// Zeroes the application record and copies the reply's fields into it: texts up
// to their NUL within their width, numbers and binary blocks whole.
void vConvertReplyBytesToAppRecord(const unsigned char* reply, unsigned char* app);
