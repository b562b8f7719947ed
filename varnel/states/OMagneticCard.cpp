/*
 * Reads tracks 1-3 of the inserted card into buffers 88-90. The singleton keeps read-condition
 * bits and a chip mark taken from track 2's service code. Each read first clears the track buffers
 * and bits, so a track missing now cannot show text from an earlier card. The chip mark is only
 * ever set here, never cleared by a read.
 */
#include "states/OMagneticCard.h"

#include <cstring>

#include "DevReturn.h"
#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"

namespace {
constexpr int kBufTrack[3] = {88, 89, 90};
}  // namespace

bool OMagneticCard::bServiceCodeNamesChip(const char* track2) {
  const char* separator = track2 ? strchr(track2, '=') : nullptr;
  // The separator, the four-digit expiry and the first service digit need six characters; in
  // "=2512201", separator[5] is '2'.
  if (!separator || strnlen(separator, 6) < 6) return false;
  return separator[5] == '2' || separator[5] == '6';
}

OMagneticCard& OMagneticCard::GetInstance() {
  static OMagneticCard* card = new OMagneticCard();
  return *card;
}

int OMagneticCard::iReadCardMessage(int32_t, int32_t trackMap, tDevReturn* ret) {
  vClearCardMsg();
  if (!g_pCardReader) return 1;
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  int read = 0;
  for (int track = 1; track <= 3; ++track) {
    char text[128];
    unsigned length = 0;
    g_pCardReader->iGetTrackInfo(track, text, sizeof text, &length, ret);
    // A track whose text comes back empty counts as not read, and its bit stays clear.
    if (text[0]) {
      buffers.vSetBufferStr(kBufTrack[track - 1], text);
      read |= 1 << (track - 1);
    }
    memset(text, 0, sizeof text);
  }
  // A service code starting 2 or 6 marks a card that carries a chip.
  {
    char track2[128] = {};
    buffers.vGetBufferStr(kBufTrack[1], track2);
    if (bServiceCodeNamesChip(track2)) m_bChip = 1;
    memset(track2, 0, sizeof track2);
  }
  // Read-condition bits: track 1 is 4, track 2 is 2, track 3 is 1.
  m_iReadBits = ((read & 1) ? 4 : 0) | ((read & 2) ? 2 : 0) | ((read & 4) ? 1 : 0) | (m_bChip ? 8 : 0);
  g_oTrace.vPrint("CARD READ: TRACKS %c%c%c\n", (read & 1) ? '1' : '-', (read & 2) ? '2' : '-', (read & 4) ? '3' : '-');
  // Succeeds only when every requested track among 1-3 was read; trackMap 3 with tracks 1 and 3
  // read (read 5) gives 5&3=1, not 3, so 1.
  return (read & trackMap) == (trackMap & 7) ? 0 : 1;
}

void OMagneticCard::vClearCardMsg() {
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  for (int id : kBufTrack) buffers.vClearBuffer(id);
  m_iReadBits = 0;
}
