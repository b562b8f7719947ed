// The card just read: its tracks in the track buffers 88-90 and the chip
// mark. Track texts are never traced in full.
#pragma once

#include <cstdint>

struct tDevReturn;

class OMagneticCard {
 public:
  static OMagneticCard& GetInstance();
  virtual ~OMagneticCard() = default;
  // Reads tracks 1-3 of the card in the reader into buffers 88, 89 and 90;
  // 0 when the tracks of trackMap (1 track 1, 2 track 2, 4 track 3) were
  // all read.
  int iReadCardMessage(int32_t milliseconds, int32_t trackMap, tDevReturn* ret);
  // The tracks that were read, as read-condition bits (8 chip, 4 track 1,
  // 2 track 2, 1 track 3).
  int iGetReadBits() const { return m_iReadBits; }
  bool bIsChipCard(int) const { return m_bChip != 0; }
  void vSetChipCard(bool chip) { m_bChip = chip ? 1 : 0; }
  // Track 2's service code (after the separator and the expiry date) starts with 2 or 6.
  static bool bServiceCodeNamesChip(const char* track2);
  void vClearCardMsg();

 private:
  OMagneticCard() = default;
  volatile int32_t m_iReadBits = 0;
  volatile int32_t m_bChip = 0;
};
