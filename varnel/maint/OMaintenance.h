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

  // The supervisor screens C09-C19 of the script folder into the supervisor
  // screen table; 1 without loading when [SupervisorTrans] Enable is not 1
  // or the dialect is DDC, else 0.
  int iLoadSupervisorScreens();
  // The 14 [SupervisorTrans] keys into the supervisor transaction table; 0.
  int iLoadSupervisorTrans();

  // Enables the supervisor's PIN-pad keys again (the rear screen's key mode).
  int iEnableMaintKeys(int rearKeyMode);

  // ---- manual key loading from key parts on the PIN pad ----
  // Loads the named key from parts A and B (group 1 master, 2 comm key;
  // kind 1 single, 2 double length; flag 1 parts of 32 characters) and
  // shows its check value; 0 loaded, 1 not.
  int iLoadKeyByParts(int group, const char* name, int kind, int flag);
  // One part: its password (three attempts), then the part typed inside the
  // PIN pad, counted by its key events; 0 entered, 1 not.
  int iEnterKeyPart(char part, int kind, int step, int length);
  // The part entry, its check value shown, and the PIN pad's part check.
  int iEnterKeyPartWithKvv(char part, int kind, int length);
  // 1 when the PIN pad reports the part as not usable.
  int iCheckKeyPartState(char part);
  // The part's password entered and checked inside the PIN pad: 0 accepted,
  // 1 refused or failed, 27 cancelled.
  int iCheckKeypartPwd(char part, int change, char letter);
  // A key loaded by the PIN pad's own import; 0 done, -1 not possible.
  int iImportKeyByEpp(int group, const char* name, int kind, int flag);
  // The PIN pad's secure entry of up to *length - 1 digits (the digits stay
  // inside it): 0 entered (*length the count at Enter), 27 cancelled or
  // timed out, 1 failed.
  int iUserGetKeyString(int* length, int position, int mask, int type);
  // Shows a text on the operator display; with wait, the key that ended
  // the wait.
  char cShowMessage(const char* text, int position, int clear, int wait);
  // One maintenance key (bounded, ends when the mode thread stops); 0 none.
  char cUserGetKey();
  // One operator key through the PIN pad or the text terminal: CR for
  // Enter, Esc for Cancel and the time-out.
  char cGetMaintKey(int echoMode, int timeout);
  // Changes the password of key part A, B or C: the current one checked,
  // the new one entered twice; 0 changed, 1 not.
  int vProcCHGKeypartPwd(char part);
  // Menu codes 1230-1232: the password change of part A, B, C.
  void vProcMenuType1230();
  void vProcMenuType1231();
  void vProcMenuType1232();
  // Menu codes 9004-9014: a master or comm key from two shares; on the
  // encrypting PIN pad from key parts, otherwise typed on the keyboard.
  void vProcMenuType9004();
  void vProcMenuType9005();
  void vProcMenuType9007();
  void vProcMenuType9008();
  void vProcMenuType9010();
  void vProcMenuType9011();
  void vProcMenuType9013();
  void vProcMenuType9014();
  // The keyboard share entries of those codes.
  void vInputAKeyHalves8();
  void vInputAKeyComponents16();
  void vInputAKeyHalves16();
  void vInputAKeyComponents32();
  void vInputBKeyHalves8();
  void vInputBKeyComponents16();
  void vInputBKeyHalves16();
  void vInputBKeyComponents32();

 private:
  OMaintenance() = default;
  // The key menus' common frame: the PIN pad keys taken from the rear
  // screen, the MAC service kept away where asked, the load by parts on an
  // encrypting PIN pad, else the keyboard entry.
  void vRunKeyMenu(int group, const char* name, int kind, int flag, bool macLock, void (OMaintenance::*entry)());
  void vRunPasswordMenu(char part);
};
