// Message block and length-header framing of the network sessions.
#pragma once

#include <cstdint>
#include <string>

#define MAX_DATA_LEN 102400
// One read from the socket takes at most this many bytes.
#define MAX_RECV_LEN 102398

struct _DATA_BLOCK {
  char data[MAX_DATA_LEN];
  uint32_t length;
};
static_assert(sizeof(_DATA_BLOCK) == 102404);

// Header kinds (netheader).
enum {
  NETHEADER_NONE = 0,
  NETHEADER_BIN2_LOW = 1,
  NETHEADER_ASCII4 = 2,
  NETHEADER_RAW = 3,
  NETHEADER_BIN2_HIGH = 4,
  NETHEADER_BIN4_HIGH = 5,
  NETHEADER_ETX = 6,
};

void ClearBlock(_DATA_BLOCK* block);
// Copies len bytes into a cleared block; false (block cleared) when they do not fit.
bool SetBlock(_DATA_BLOCK* block, const void* data, uint32_t len);

// Size of the header of a kind (0 for the kinds without one).
int32_t NetHeaderSize(int32_t kind);
// Largest message a kind can frame into one block and write into its header.
uint32_t MaxFramedMessage(int32_t kind, int32_t included);

// Writes the header of a len-byte message into header; its size (0 for the
// kinds without one), or -1 when the message cannot be framed by the kind.
int32_t FrameHeader(int32_t kind, int32_t included, uint32_t len, unsigned char header[4]);

// The header of the kind and the len bytes of data into the block (the data
// alone when the kind cannot frame them; at most MAX_DATA_LEN bytes in all).
void FrameInto(_DATA_BLOCK* block, int32_t kind, int32_t included, const void* data, uint32_t len);

// Puts the header of the kind in front of the block's message; returns the
// block's new length, or -1 (block unchanged) when the framed message would
// not fit the block or its length cannot be written in the header.
int32_t AddNetHeader(int32_t kind, int32_t included, _DATA_BLOCK* block);

// Recognises the message at the front of data (n bytes) without moving it:
// its header is the first headLen bytes, the message the msgLen behind them.
// 0: complete (or nothing to decide), 1: incomplete; kinds without a rule
// return the incomplete flag as it was.
int32_t LocateNetMessage(int32_t kind, int32_t included, const char* data, uint32_t n, int32_t* incomplete,
                         int32_t* msgLen, int32_t* headLen, const std::string& endMarker);
// Recognises and strips the header of the message at the front of the block.
// 0: complete (or nothing to decide), 1: incomplete; kinds without a rule
// return the incomplete flag as it was.
int32_t ParseNetHeader(int32_t kind, int32_t included, _DATA_BLOCK* block, int32_t* incomplete, int32_t* msgLen,
                       int32_t* headLen, std::string endMarker);
