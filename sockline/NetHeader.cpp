// Length-header framing of the network sessions.
#include "NetHeader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void ClearBlock(_DATA_BLOCK* block) {
  // The whole data buffer is zeroed, not just the used length.
  memset(block->data, 0, sizeof(block->data));
  block->length = 0;
}

bool SetBlock(_DATA_BLOCK* block, const void* data, uint32_t len) {
  // The block is cleared first, so it ends up empty when the data is too long.
  ClearBlock(block);
  if (len > MAX_DATA_LEN) return false;
  if (len > 0) memcpy(block->data, data, len);
  block->length = len;
  return true;
}

// NONE, RAW and ETX have no header, so they fall to 0.
int32_t NetHeaderSize(int32_t kind) {
  switch (kind) {
    case NETHEADER_BIN2_LOW:
    case NETHEADER_BIN2_HIGH:
      return 2;
    case NETHEADER_ASCII4:
    case NETHEADER_BIN4_HIGH:
      return 4;
    default:
      return 0;
  }
}

// Example: ASCII4 with included=1 gives head 4 and a block limit of 102396. The header cap is 9999
// - 4, so 9995 is returned. BIN2 kinds are capped at 65535 minus the counted header, and BIN4 only
// by the block.
uint32_t MaxFramedMessage(int32_t kind, int32_t included) {
  uint32_t head = static_cast<uint32_t>(NetHeaderSize(kind));
  uint32_t limit = MAX_DATA_LEN - head;
  uint32_t counted = included == 1 ? head : 0;
  if (kind == NETHEADER_ASCII4 && limit > 9999 - counted) limit = 9999 - counted;
  if ((kind == NETHEADER_BIN2_LOW || kind == NETHEADER_BIN2_HIGH) && limit > 65535 - counted) limit = 65535 - counted;
  return limit;
}

// The rejection limit is checked first, so the value written always fits the header's width.
int32_t FrameHeader(int32_t kind, int32_t included, uint32_t len, unsigned char header[4]) {
  int32_t head = NetHeaderSize(kind);
  if (len > MaxFramedMessage(kind, included)) return -1;
  // Example: BIN2_HIGH with len 300 and included=1 gives 302 = 0x012E, written as bytes 0x01,
  // 0x2E; ASCII4 with len 12 and included=0 writes "0012".
  uint32_t value = len + (included == 1 ? static_cast<uint32_t>(head) : 0);
  switch (kind) {
    case NETHEADER_BIN2_LOW:
      header[0] = static_cast<unsigned char>(value & 0xFF);
      header[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
      break;
    case NETHEADER_BIN2_HIGH:
      header[0] = static_cast<unsigned char>((value >> 8) & 0xFF);
      header[1] = static_cast<unsigned char>(value & 0xFF);
      break;
    case NETHEADER_ASCII4: {
      char digits[16];
      // The value is at most 9999 here, so it prints exactly four digits; the larger buffer holds
      // the terminator that is not copied.
      snprintf(digits, sizeof(digits), "%04d", static_cast<int>(value));
      memcpy(header, digits, 4);
      break;
    }
    case NETHEADER_BIN4_HIGH:
      header[0] = static_cast<unsigned char>(value >> 24);
      header[1] = static_cast<unsigned char>(value >> 16);
      header[2] = static_cast<unsigned char>(value >> 8);
      header[3] = static_cast<unsigned char>(value);
      break;
  }
  return head;
}

void FrameInto(_DATA_BLOCK* block, int32_t kind, int32_t included, const void* data, uint32_t len) {
  unsigned char header[4] = {0, 0, 0, 0};
  int32_t head = FrameHeader(kind, included, len, header);
  // When the kind cannot frame the length, the data is written without a header and cut to the
  // block size.
  if (head < 0) head = 0;
  if (len > MAX_DATA_LEN - static_cast<uint32_t>(head)) len = MAX_DATA_LEN - static_cast<uint32_t>(head);
  memcpy(block->data, header, static_cast<size_t>(head));
  if (len > 0) memcpy(block->data + head, data, len);
  block->length = static_cast<uint32_t>(head) + len;
}

int32_t AddNetHeader(int32_t kind, int32_t included, _DATA_BLOCK* block) {
  uint32_t len = block->length;
  unsigned char header[4] = {0, 0, 0, 0};
  int32_t head = FrameHeader(kind, included, len, header);
  if (head < 0) return -1;
  if (head == 0) return static_cast<int32_t>(len);
  // memmove is needed because the message shifts right by the header size inside the same buffer.
  // FrameHeader's limit keeps len + head within the block. Example: length 10 with BIN2_LOW
  // becomes 12.
  memmove(block->data + head, block->data, len);
  memcpy(block->data, header, static_cast<size_t>(head));
  block->length = len + static_cast<uint32_t>(head);
  return static_cast<int32_t>(block->length);
}

int32_t LocateNetMessage(int32_t kind, int32_t included, const char* data, uint32_t n, int32_t* incomplete,
                         int32_t* msgLen, int32_t* headLen, const std::string& endMarker) {
  // With no data the outputs are left untouched.
  if (n == 0) return 0;
  if (n > MAX_DATA_LEN) n = MAX_DATA_LEN;
  *headLen = 0;
  *msgLen = static_cast<int32_t>(n);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  switch (kind) {
    case NETHEADER_BIN2_LOW:
    case NETHEADER_BIN2_HIGH:
    case NETHEADER_ASCII4: {
      // Example: ASCII4 data "0005hello" with included=0 gives headLen 4 and msgLen 5. Since n - 4
      // = 5 is at least 5, it is complete. With included=1 the header would read "0009".
      int32_t head = NetHeaderSize(kind);
      if (n < static_cast<uint32_t>(head)) {
        *incomplete = 1;
        return 1;
      }
      int16_t value;
      if (kind == NETHEADER_ASCII4) {
        char digits[5] = {data[0], data[1], data[2], data[3], 0};
        value = static_cast<int16_t>(atoi(digits));
      } else if (kind == NETHEADER_BIN2_LOW) {
        value = static_cast<int16_t>(p[0] | (p[1] << 8));
      } else {
        value = static_cast<int16_t>((p[0] << 8) | p[1]);
      }
      if (included == 1) value = static_cast<int16_t>(value - head);
      *headLen = head;
      *msgLen = value;
      // Bytes beyond the message, such as the start of the next one, still count as complete; only
      // a shortfall is incomplete.
      if (n - static_cast<uint32_t>(head) < static_cast<uint32_t>(*msgLen)) {
        *incomplete = 1;
        return 1;
      }
      *incomplete = 0;
      return 0;
    }
    case NETHEADER_BIN4_HIGH: {
      if (n < 4) {
        *incomplete = 1;
        return 1;
      }
      uint32_t value = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                       (static_cast<uint32_t>(p[2]) << 8) | p[3];
      // With included=1 the stored value counts the four header bytes, which are removed here.
      if (included == 1) value -= 4;
      *headLen = 4;
      *msgLen = static_cast<int32_t>(value);
      if (n - 4 < value) {
        *incomplete = 1;
        return 1;
      }
      *incomplete = 0;
      return 0;
    }
    case NETHEADER_NONE:
      if (!endMarker.empty()) {
        size_t m = endMarker.size();
        if (n < m) return 0;
        if (n > m && memcmp(data + (n - m - 1), endMarker.data(), m) == 0) {
          *incomplete = 0;
          return 0;
        }
        *incomplete = 1;
        return 1;
      }
      // Without an end marker, NONE has no rule and reports the caller's flag unchanged.
      return *incomplete;
    case NETHEADER_ETX:
      // ETX is complete as soon as a 0x03 byte appears anywhere, or once the data runs past a
      // fixed size; the data is never split.
      if (n > 102145 || memchr(data, 0x03, n) != nullptr) {
        *incomplete = 0;
        return 0;
      }
      *incomplete = 1;
      return 1;
    default:
      return *incomplete;
  }
}

int32_t ParseNetHeader(int32_t kind, int32_t included, _DATA_BLOCK* block, int32_t* incomplete, int32_t* msgLen,
                       int32_t* headLen, std::string endMarker) {
  // The length is clamped before locating, so a corrupt length cannot reach past the buffer.
  if (block->length > MAX_DATA_LEN) block->length = MAX_DATA_LEN;
  int32_t result = LocateNetMessage(kind, included, block->data, block->length, incomplete, msgLen, headLen, endMarker);
  // Only kinds with a header are rewritten. The message moves to the front, and any bytes after
  // it, such as a following message, are cleared and dropped.
  if (result == 0 && block->length > 0 && *headLen > 0) {
    // The message moves to the front, the rest is cleared.
    uint32_t len = static_cast<uint32_t>(*msgLen);
    memmove(block->data, block->data + *headLen, len);
    memset(block->data + len, 0, sizeof(block->data) - len);
    block->length = len;
  }
  return result;
}
