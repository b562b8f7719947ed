/*
 * Builds and checks one frame of the form STX, length byte, command character, the fixed
 * characters '1' and '2', data, ETX and an XOR check byte, so every frame is 7 bytes longer than
 * its data. iBuildFrame writes the frame and iParseFrame reads one back, and both use bXorCheck
 * over every byte before the check byte. Command numbers 0 to 9 travel as '0' to '9' and 10 to 35
 * as 'a' to 'z'.
 */
#include "app/OPacketHandle.h"

#include <cstring>

namespace {
constexpr unsigned char kStx = 0x02;
constexpr unsigned char kEtx = 0x03;
// STX, length, command, '1', '2', ETX and the check byte; these 7 bytes come on top of the data.
constexpr int kOverhead = 7;
}  // namespace

OPacketHandle::~OPacketHandle() = default;

// A null pointer or a length of zero or less gives 0.
unsigned char OPacketHandle::bXorCheck(const unsigned char* bytes, int length) {
  unsigned char x = 0;
  for (int i = 0; bytes && i < length; ++i) x ^= bytes[i];
  return x;
}

int OPacketHandle::iBuildFrame(int command, const unsigned char* data, int dataLength, unsigned char* frame,
                               int* frameLength) {
  // A negative length is built as an empty frame.
  if (dataLength < 0) dataLength = 0;
  const int total = dataLength + kOverhead;
  frame[0] = kStx;
  // Only the low byte of the total fits, so frames over 255 bytes cannot be told apart by length.
  frame[1] = static_cast<unsigned char>(total & 0xFF);
  // Example: command 12 gives 'a' + 2 = 'c'. Any command outside 0 to 35 is sent as '0'.
  frame[2] = command >= 0 && command <= 9    ? static_cast<unsigned char>('0' + command)
             : command >= 10 && command <= 35 ? static_cast<unsigned char>('a' + command - 10)
                                              : '0';
  frame[3] = '1';
  frame[4] = '2';
  if (dataLength && data) memcpy(frame + 5, data, static_cast<size_t>(dataLength));
  frame[5 + dataLength] = kEtx;
  // The check covers STX through ETX. Example: with 3 data bytes the total is 10, ETX is at index
  // 8 and the check byte at index 9.
  frame[6 + dataLength] = bXorCheck(frame, 6 + dataLength);
  if (frameLength) *frameLength = total;
  return total;
}

int OPacketHandle::iParseFrame(int* command, const unsigned char* frame, int frameLength, unsigned char* data,
                               int* dataLength) {
  if (dataLength) *dataLength = 0;
  if (!frame || frameLength < kOverhead || bXorCheck(frame, frameLength - 1) != frame[frameLength - 1]) return 1;
  // Example: a length byte of 10 leaves 3 data bytes, copied from index 5.
  const int length = frame[1] - kOverhead;
  // The length byte comes from outside: the data must lie inside the frame.
  if (length < 0 || length + kOverhead > frameLength) return 1;
  if (dataLength) *dataLength = length;
  const unsigned char c = frame[2];
  if (c >= '0' && c <= '9') {
    if (command) *command = c - '0';
  } else if (c >= 'a' && c <= 'z') {
    if (command) *command = c - 'a' + 10;
  } else {
    if (command) *command = 0;
    // On this failure *dataLength already holds the decoded length.
    return 1;
  }
  if (data && length) memcpy(data, frame + 5, static_cast<size_t>(length));
  return 0;
}
