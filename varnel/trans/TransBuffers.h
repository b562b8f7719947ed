// Ids of the data-store buffers of a transaction.
#pragma once

// Buffer ids passed to OBufferMgr. vClearVar empties the PIN, amount, B, C, track and PAN buffers
// and sets kBufOperation to eight spaces; kBufMCON holds the message co-ordination number.
enum eTransBuffer {
  kBufPin = 64,
  kBufAmount = 65,
  kBufB = 66,
  kBufC = 67,
  kBufTrack1 = 88,
  kBufTrack2 = 89,
  kBufTrack3 = 90,
  kBufEmvTrack2 = 92,
  kBufExitProcessFlag = 8891,
  kBufOperation = 8892,
  kBufPAN = 8906,
  kBufLuno = 8910,
  kBufMCON = 8911,
  kBufBarcode = 8914,
  kBufCashDispenseInfo = 8930,
  kBufCoinDispenseInfo = 8931,
  kBufHostCashDispenseInfo = 8932,
  kBufHostCoinDispenseInfo = 8933,
  kBufSerial = 8934,
  kBufReplyNextState = 8935,
  kBufFirstPinBlock = 8944,
  kBufSecondPinBlock = 8945,
  kBufScreenUpdateFile = 8949,
};
