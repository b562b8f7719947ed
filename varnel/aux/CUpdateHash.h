// The release-file integrity checker of the screen controller: verifies a
// screen's page files against the release digest list before the screen is
// shown, and records the page's digest again afterwards.
#pragma once

class CUpdateHash {
 public:
  virtual ~CUpdateHash() = default;
  // 1 when no invalid file was found (altered files are restored), else 0.
  int iCheckScreenFiles(const char* screenName);
  // 1 when the list was read (and rewritten when it changed), else 0.
  int iUpdateScreenHash(const char* screenName);
};
