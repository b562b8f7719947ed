// The key reader of the keyboard PIN pad and the screen keys.
#pragma once

class OKey {
 public:
  // Waits up to waitSeconds for one key of the accepted text; '?' when none came.
  static char cUserGetKey(int source, double waitSeconds, const char* keys, int mode);
};
