// The key input of the states: one key of an accepted set, from the PIN
// pad object when an encrypting PIN pad is fitted, else from the shared
// key of the display program's touch keys.
#pragma once

class OKey {
 public:
  // Waits up to seconds (-1 or 4294967295 and more: until the program
  // stops) for one key of keys (all keys when empty); '?' on time-out.
  static char cUserGetKey(double seconds, double unused, const char* keys, int mode);
  // The key injection: a key as if typed on the keyboard.
  static void vInjectKey(char key);
};
