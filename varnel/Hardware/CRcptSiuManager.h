// The receipt guide light of the SIU.
#pragma once

class CRcptSiuManager {
 public:
  static CRcptSiuManager& GetInstance();
  // The light's wait is over (the receipt was taken).
  void vSetDone();
  // Switches the light off after that many seconds (0: at once).
  void vSetLightTimer(int seconds);
};
