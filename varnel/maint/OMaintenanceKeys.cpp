// Manual key loading from key parts on the encrypting PIN pad: each part is
// opened with its officer's password and typed inside the PIN pad, which
// reports one event per key; the key is formed there from both parts and
// only its check value is shown.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "DevReturn.h"
#include "app/DeviceGlobals.h"
#include "app/OModeThread.h"
#include "base/LOGMODULE/TLog.h"
#include "base/NotAvailable.h"
#include "base/OConfiguration.h"
#include "emv/OEPPKey.h"
#include "generic/OGeneric.h"
#include "maint/MaintGlobals.h"
#include "maint/OMaintenance.h"
#include "screen/OScreen.h"

namespace {

// Password length in digits; callers pass kPasswordLength + 1 to iUserGetKeyString, which ends by
// itself after one fewer, so after six digits.
constexpr int kPasswordLength = 6;
// Number of password tries iEnterKeyPart allows for a key part before it gives up.
constexpr int kPasswordAttempts = 3;
// A maintenance key wait ends at the latest after this many seconds.
constexpr double kKeyWaitSeconds = 300;

// Reads an integer from the PIN key configuration file, or def when the key is absent.
int iPinKeyInt(const char* section, const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, g_oConfiguration.m_szPinKeyConfigPath));
}

int iCommonInt(const char* section, const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, g_oConfiguration.m_szCommonConfigPath));
}

}  // namespace

// Waits for any enabled PIN pad key and returns it. Returns 0 when there is no PIN pad, enabling
// fails, the mode thread stops or 300 seconds pass.
char OMaintenance::cUserGetKey() {
  if (!g_pEPPKey) return 0;
  OEPPKey& epp = *g_pEPPKey;
  static const char kAnyKey[] = "0123456789!%@ABCDFGHI";
  epp.vSetMode(4);
  if (epp.iEnableKey(kAnyKey, static_cast<int>(sizeof kAnyKey - 1)) != 0) return 0;
  char key = 0;
  const DWORD start = GetTickCount();
  // Each cGetKey call waits up to one second; the unsigned tick difference keeps the 300000 ms
  // limit correct across a GetTickCount wrap.
  while (!key && !bModeThreadStopping() && GetTickCount() - start < static_cast<DWORD>(kKeyWaitSeconds * 1000)) {
    key = epp.cGetKey(nullptr, 1.0, 0, 0);
    if (key == '?') key = 0;
  }
  epp.iStopKeyInput();
  return key;
}

// Clears the screen first when asked and passes position to iShowOperatorText as its type; with
// wait it returns the key pressed, else 0.
char OMaintenance::cShowMessage(const char* text, int position, int clear, int wait) {
  if (clear) OScreen::GetInstance().vClearScreen();
  iShowOperatorText(text, position, 0, clear, 0);
  return wait ? cUserGetKey() : 0;
}

// Reads the PIN pad's secure entry key by key; *length is read as a limit, and 0 or less means no
// limit.
int OMaintenance::iUserGetKeyString(int* length, int position, int mask, int type) {
  if (!g_pEPPKey || !length) return 1;
  OEPPKey& epp = *g_pEPPKey;
  (void)position;
  epp.vSetMode(0);
  Sleep(500);
  std::string shown;
  int count = 0;
  char key = epp.cGetPasswordKey(0, 60, 1, 0, type == 1 ? 2 : 3);
  for (;;) {
    // Keys 0 and 1 mean failure; 4, '%' and '?' cancel; '!' is Enter and stores the count.
    if (key == 0 || key == 1) return 1;
    if (key == 4 || key == '%') return 27;
    if (key == '?') return 27;
    if (key == '!') {
      *length = count;
      return 0;
    }
    // '@' restarts the entry; only 6 and '0' count as digits, and any other key leaves the count
    // unchanged but still redraws.
    if (key == '@') {
      count = 0;
      shown.clear();
    } else if (key == 6 || key == '0') {
      ++count;
      shown += mask ? '*' : key;
    }
    iShowOperatorText(shown.c_str(), 0, 0, 0, 0);
    // Example: with *length 7 this returns 0 after the sixth counted digit and leaves *length at
    // 7, not the count.
    if (*length > 0 && count >= *length - 1) return 0;
    key = epp.cGetPasswordKey(0, 60, 1, 0, 5);
  }
}

// Shows the password prompt, reads the password masked and submits it to the PIN pad for the part.
int OMaintenance::iCheckKeypartPwd(char part, int change, char letter) {
  if (!g_pEPPKey) return 1;
  OEPPKey& epp = *g_pEPPKey;
  tDevReturn ret[kDevReturnEntries] = {};
  OScreen::GetInstance().vClearScreen();
  const int screen = iPinKeyInt("PIN_COMMON", "ScreenNumOfKeyPasswordLoad", 0);
  if (screen != 0) OScreen::GetInstance().iShowScreen(screen, -1, 0);
  char text[96];
  if (change) {
    g_oTrace.vPrint("Change key part password.\n");
    cShowMessage("PLEASE ENTER THE CURRENT PASSWORD", 4, 1, 0);
  } else {
    const int x = iPinKeyInt("InputKeyPos", "InputKeyPswPosX", 20);
    const int y = iPinKeyInt("InputKeyPos", "InputKeyPswPosY", 100);
    g_oTrace.vPrint("keyPswPos: %d, %d\n", x, y);
    snprintf(text, sizeof text, "Please input key-part %c password:", letter);
    OScreen::GetInstance().iShowTextAt(x, y, text);
    g_oTrace.vPrint("Enter key-part %c password\n", letter);
  }
  // A limit of 7 lets six masked digits in before the read ends by itself.
  int length = kPasswordLength + 1;
  const int rc = iUserGetKeyString(&length, 5, 1, 1);
  if (rc == 27) {
    epp.iCancel(ret, nullptr);
    g_oTrace.vPrint("PASSWORD ENTRY CANCELLED.\n");
    return 27;
  }
  if (rc == 0 && epp.iSubmitPassword(static_cast<unsigned char>(part), ret) == 0) return 0;
  // A failed read is still submitted and that result is ignored; every path that is not accepted
  // shows PASSWORD ERROR and waits for a key.
  if (rc != 0) epp.iSubmitPassword(static_cast<unsigned char>(part), ret);
  cShowMessage("PASSWORD ERROR", 5, 1, 1);
  return 1;
}

int OMaintenance::iCheckKeyPartState(char part) {
  if (!g_pEPPKey) return 1;
  tDevReturn ret[kDevReturnEntries] = {};
  g_pEPPKey->iConfirmKeyPart(static_cast<unsigned char>(part), ret);
  // Only the first return entry's logic code decides; the call's own result is not used.
  return ret[0].iLogicCode > 0 ? 1 : 0;
}

// Opens the part with up to three password tries, then lets the PIN pad take the part's characters
// while this loop counts its key events.
int OMaintenance::iEnterKeyPart(char part, int kind, int step, int length) {
  (void)kind;
  (void)step;
  if (!g_pEPPKey) return 1;
  OEPPKey& epp = *g_pEPPKey;
  OScreen& screen = OScreen::GetInstance();
  int checked = 1;
  for (int attempt = 0; attempt < kPasswordAttempts && checked == 1; ++attempt) {
    epp.vSetKeyPartAndPasswordFlag(static_cast<unsigned char>(part), 1, kPasswordLength);
    checked = iCheckKeypartPwd(part, 0, part);
    // A cancelled password ends the part at once, with no further tries.
    if (checked == 27) return 1;
  }
  if (checked != 0) return 1;
  screen.vClearScreen();
  screen.iShowScreen(iPinKeyInt("PIN_COMMON", "ScreenNumOfKeyPartLoad", 1008), -1, 0);
  screen.vSendScreenControlText(2, "AB");
  char text[96];
  snprintf(text, sizeof text, "Please key in the %d chars of Key-part %c ", length, part);
  screen.iShowTextAt(10, 100, text);
  screen.vSetCursorPos(20, 500);
  Sleep(500);
  // The PIN pad must accept part entry before any event is awaited.
  if (epp.iKeyPartEntry(2) != 0) return 1;
  const int seconds = iCommonInt("CUSTOMIZE", "KeyInputTimeout", 60);
  std::string masked;
  int count = 0;
  for (;;) {
    // Each wait is bounded by [CUSTOMIZE] KeyInputTimeout seconds, default 60.
    const char event = epp.cWaitKey(seconds, seconds - 1);
    // Events 7 and 48 add a star, with a space after every fourth counted key; sixteen such keys
    // show four groups of four.
    if (event == 7 || event == 48) {
      masked += '*';
      if (++count % 4 == 0) masked += ' ';
    } else if (event == 64 || event == 66) {
      masked.clear();
      count = 0;
    } else if (event == 37 || event == 63 || event == 65 || event == 67 || event == 68 || event == 0 ||
               bModeThreadStopping()) {
      screen.vClearScreenControlText();
      return 1;
    } else {
      ++count;
    }
    if (count > 1) screen.vSendScreenControl();
    screen.vSetCursorPos(20, 500);
    screen.iShowScriptText(masked.c_str());
    // The entry ends as entered once count reaches length, which is 16 or 32 from iLoadKeyByParts.
    if (count >= length) {
      Sleep(300);
      screen.vClearScreenControlText();
      return 0;
    }
  }
}

// Enters one part, shows its check value from the PIN pad, waits for a key, then returns the PIN
// pad's view of the part: 0 usable, 1 not.
int OMaintenance::iEnterKeyPartWithKvv(char part, int kind, int length) {
  if (!g_pEPPKey) return 1;
  for (;;) {
    if (iEnterKeyPart(part, kind, 1, length) == 1) return 1;
    Sleep(1000);
    char kcv[32] = {};
    tDevReturn ret[kDevReturnEntries] = {};
    // A positive result means the check value could not be read, and the part counts as failed.
    if (g_pEPPKey->iGetKeyPartKVV(kcv, ret) > 0) return 1;
    char text[96];
    snprintf(text, sizeof text, "%c PART KVV: %s\nPRESS ANY KEY TO CONTINUE.", part, kcv);
    cShowMessage(text, 5, 1, 0);
    Sleep(300);
    cUserGetKey();
    const int state = iCheckKeyPartState(part);
    if (state == 0 || state == 1) return state;
  }
}

int OMaintenance::iImportKeyByEpp(int, const char*, int, int) {
  return iNotAvailable("OMaintenance::iImportKeyByEpp", -1);
}

// Loads a key from parts A and B inside the PIN pad and shows its check value; PIN pad kind 1 and
// key W01 go to iImportKeyByEpp instead.
int OMaintenance::iLoadKeyByParts(int group, const char* name, int kind, int flag) {
  int rc = 1;
  if (!g_pEPPKey || !name) return 1;
  OEPPKey& epp = *g_pEPPKey;
  if (g_oConfiguration.m_iPinPadKind == 1 || strcmp(name, "W01") == 0) {
    rc = iImportKeyByEpp(group, name, kind, flag);
  } else {
    // Examples: kind 2 with flag 1 (menu 9008) gives 32 characters per part; kind 1 with flag 0
    // (9004) or flag 1 (9005) gives 16.
    const int length = kind == 2 && flag == 1 ? 32 : 16;
    epp.vSetEnterKeyInfo(name, length);
    rc = 0;
    for (char part : {'A', 'B'}) {
      // Part B is entered only after A succeeded. The first failure reinitialises the device,
      // names the failed part, waits for a key and ends with rc 1.
      if (iEnterKeyPartWithKvv(part, kind, length) == 0) continue;
      tDevReturn ret[kDevReturnEntries] = {};
      epp.iInitDev(ret);
      char text[64];
      snprintf(text, sizeof text, "Key-part %c operation fail\n press any key to continue", part);
      cShowMessage(text, 5, 1, 0);
      epp.vSetMode(4);
      cUserGetKey();
      rc = 1;
      break;
    }
    if (rc == 0) {
      tDevReturn ret[kDevReturnEntries] = {};
      char kcv[32] = {};
      // The key is formed from both parts, with 'X' when flag is 1, else 'D'; a positive result
      // from SetKey or iGetKVV counts as a failure.
      if (epp.SetKey(name, flag == 1 ? 'X' : 'D', ret) > 0) {
        cShowMessage("SetKey() operation fail\n press any key to continue", 5, 1, 1);
        rc = 1;
      } else if (epp.iGetKVV(name, kcv, ret) > 0) {
        cShowMessage("iGetKVV() operation fail\n press any key to continue", 5, 1, 1);
        rc = 1;
      } else {
        char text[96];
        snprintf(text, sizeof text, group == 1 ? "MASTER KEY KVV: %s\nPRESS ANY KEY TO CONTINUE."
                                               : "COMM KEY KVV: %s\nPRESS ANY KEY TO CONTINUE.",
                 kcv);
        cShowMessage(text, 5, 1, 1);
      }
    }
  }
  // On a text terminal the display returns to mode 0 and screen 1003 on every path after the
  // argument check.
  if (g_oConfiguration.m_iTextTerminal == 1) {
    OScreen::GetInstance().vSetDisplayMode(0, 0);
    OScreen::GetInstance().iShowScreen(1003, -1, 0);
  }
  return rc;
}

// Changes a part's password in three steps, flagged 1, 2 and 3 to the PIN pad: the current
// password is checked, the new one entered, then confirmed.
int OMaintenance::vProcCHGKeypartPwd(char part) {
  if (!g_pEPPKey) return 1;
  OEPPKey& epp = *g_pEPPKey;
  const unsigned char letter = static_cast<unsigned char>(part);
  tDevReturn ret[kDevReturnEntries] = {};
  auto cancelled = [&] {
    epp.iCancel(ret, nullptr);
    g_oTrace.vPrint("PASSWORD ENTRY CANCELLED.\n");
    return 1;
  };
  try {
    OScreen::GetInstance().vClearScreen();
    epp.vSetKeyPartAndPasswordFlag(letter, 1, kPasswordLength);
    const int checked = iCheckKeypartPwd(part, 1, 0);
    if (checked == 1 || checked == 27) return 1;

    cShowMessage("PLEASE ENTER THE NEW PASSWORD", 4, 1, 0);
    epp.vSetKeyPartAndPasswordFlag(letter, 2, kPasswordLength);
    int length = kPasswordLength + 1;
    int rc = iUserGetKeyString(&length, 5, 1, 1);
    if (rc == 27) return cancelled();
    // The first entry goes to the PIN pad even when it failed; only the
    // change decides.
    epp.iSubmitPassword(letter, ret);
    if (rc != 0) {
      g_oTrace.vPrint("NEW PASSWORD ENTRY FAILED.\n");
      cShowMessage("PASSWORD ERROR", 5, 1, 1);
      return 1;
    }

    cShowMessage("PLEASE ENTER THE NEW PASSWORD AGAIN", 4, 1, 0);
    epp.vSetKeyPartAndPasswordFlag(letter, 3, kPasswordLength);
    length = kPasswordLength + 1;
    rc = iUserGetKeyString(&length, 5, 1, 2);
    if (rc == 27) return cancelled();
    // iChangePassword runs whatever the confirmation read returned; a failed read then shows
    // PASSWORD ERROR, and a refused change shows PASSWORD NOT CHANGED.
    const int changed = epp.iChangePassword(letter, ret);
    if (rc != 0) {
      cShowMessage("PASSWORD ERROR", 5, 1, 1);
      return 1;
    }
    if (changed != 0) {
      g_oTrace.vPrint("KEY PART %c PASSWORD NOT CHANGED.\n", part);
      cShowMessage("PASSWORD NOT CHANGED", 5, 1, 1);
      return 1;
    }
    g_oTrace.vPrint("KEY PART %c PASSWORD CHANGED.\n", part);
    cShowMessage("OPERATION SUCCESSFUL", 5, 1, 1);
    return 0;
  } catch (...) {
    g_oTrace.vPrintError("OMaintenance::vProcCHGKeypartPwd() SELECT OR UPDATE ERROR.\n");
    cShowMessage("OPERATION FAILED", 5, 1, 1);
    return 1;
  }
}

// Runs one password change while the PIN pad keys are taken from the rear screen; on a text
// terminal this uses display mode 1 throughout.
void OMaintenance::vRunPasswordMenu(char part) {
  if (g_oConfiguration.m_iTextTerminal == 1) OScreen::GetInstance().vSetDisplayMode(1, 0);
  g_iMaintKeyState = 2;
  iEnableMaintKeys(2);
  vProcCHGKeypartPwd(part);
  // The state is restored whatever the change returned, set before iEnableMaintKeys, in the same
  // order as when the keys were taken.
  g_iMaintKeyState = 1;
  iEnableMaintKeys(1);
  if (g_oConfiguration.m_iTextTerminal == 1) {
    OScreen::GetInstance().vSetDisplayMode(0, 0);
    OScreen::GetInstance().iShowScreen(1003, -1, 0);
  }
}

void OMaintenance::vProcMenuType1230() { vRunPasswordMenu('A'); }
void OMaintenance::vProcMenuType1231() { vRunPasswordMenu('B'); }
void OMaintenance::vProcMenuType1232() { vRunPasswordMenu('C'); }

void OMaintenance::vRunKeyMenu(int group, const char* name, int kind, int flag, bool macLock,
                               void (OMaintenance::*entry)()) {
  g_iMaintKeyState = 2;
  iEnableMaintKeys(2);
  {
    // The hub's MAC service stays off the PIN pad while its keys change.
    std::unique_lock<std::mutex> lock(g_mtxPinPad, std::defer_lock);
    // Only menus 9004, 9008 and 9014 hold g_mtxPinPad; the others run unlocked, and the lock is
    // released before the keys go back to the rear screen.
    if (macLock) lock.lock();
    // Only PIN pad kind 2 with a PIN pad present loads by parts; otherwise the keyboard entry
    // passed as entry runs.
    if (g_oConfiguration.m_iPinPadKind == 2 && g_pEPPKey)
      iLoadKeyByParts(group, name, kind, flag);
    else
      (this->*entry)();
  }
  g_iMaintKeyState = 1;
  iEnableMaintKeys(1);
}

// Each menu fixes the group, key name, kind, flag, lock and keyboard entry; 9004 to 9013 load MK1
// or MK2 in group 1, and 9014 loads W01 in group 2.
void OMaintenance::vProcMenuType9004() { vRunKeyMenu(1, "MK1", 1, 0, true, &OMaintenance::vInputAKeyHalves8); }
void OMaintenance::vProcMenuType9005() { vRunKeyMenu(1, "MK1", 1, 1, false, &OMaintenance::vInputAKeyComponents16); }
void OMaintenance::vProcMenuType9007() { vRunKeyMenu(1, "MK1", 2, 0, false, &OMaintenance::vInputAKeyHalves16); }
void OMaintenance::vProcMenuType9008() { vRunKeyMenu(1, "MK1", 2, 1, true, &OMaintenance::vInputAKeyComponents32); }
void OMaintenance::vProcMenuType9010() { vRunKeyMenu(1, "MK2", 2, 1, false, &OMaintenance::vInputBKeyHalves8); }
void OMaintenance::vProcMenuType9011() { vRunKeyMenu(1, "MK2", 1, 1, false, &OMaintenance::vInputBKeyComponents16); }
void OMaintenance::vProcMenuType9013() { vRunKeyMenu(1, "MK2", 2, 0, false, &OMaintenance::vInputBKeyHalves16); }
void OMaintenance::vProcMenuType9014() { vRunKeyMenu(2, "W01", 2, 1, true, &OMaintenance::vInputBKeyComponents32); }

void OMaintenance::vInputAKeyHalves8() { vNotAvailable("OMaintenance::vInputAKeyHalves8"); }
void OMaintenance::vInputAKeyComponents16() { vNotAvailable("OMaintenance::vInputAKeyComponents16"); }
void OMaintenance::vInputAKeyHalves16() { vNotAvailable("OMaintenance::vInputAKeyHalves16"); }
void OMaintenance::vInputAKeyComponents32() { vNotAvailable("OMaintenance::vInputAKeyComponents32"); }
void OMaintenance::vInputBKeyHalves8() { vNotAvailable("OMaintenance::vInputBKeyHalves8"); }
void OMaintenance::vInputBKeyComponents16() { vNotAvailable("OMaintenance::vInputBKeyComponents16"); }
void OMaintenance::vInputBKeyHalves16() { vNotAvailable("OMaintenance::vInputBKeyHalves16"); }
void OMaintenance::vInputBKeyComponents32() { vNotAvailable("OMaintenance::vInputBKeyComponents32"); }
