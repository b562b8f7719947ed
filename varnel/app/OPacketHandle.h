// A small serial-style frame: STX, length, command character, data, ETX and
// an XOR check byte.
#pragma once

class OPacketHandle {
 public:
  virtual ~OPacketHandle();
  // frame must hold dataLength + 7 bytes; returns the frame length.
  int iBuildFrame(int command, const unsigned char* data, int dataLength, unsigned char* frame, int* frameLength);
  // data must hold frameLength - 7 bytes; 0 when the frame is good, 1 when not.
  int iParseFrame(int* command, const unsigned char* frame, int frameLength, unsigned char* data, int* dataLength);
  unsigned char bXorCheck(const unsigned char* bytes, int length);
};
