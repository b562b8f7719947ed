// The supervisor maintenance, as far as the terminal modes call it.
#pragma once

class OMaintenance {
 public:
  static OMaintenance& GetInstance();
  virtual ~OMaintenance() = default;
  // Mode 5: TERM_MAINTENANCE to the host link, then waits for a requested
  // mode change; TERM_EXITMAINTENANCE and the next mode (the requested one,
  // else the mode before maintenance; 0 when Varnel ends).
  int iRun();
  // Shows a text on the operator display (traced here).
  int iShowOperatorText(const char* text, int type, int a, int clear, int b);
  // Offers a PIN pad key to the rear maintenance keys; 0 when they took it.
  int iSendMaintKey(char key);

  // Enables the supervisor's PIN-pad keys again (the rear screen's key mode).
  int iEnableMaintKeys(int rearKeyMode);

 private:
  OMaintenance() = default;
};
