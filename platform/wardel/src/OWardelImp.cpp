/*
 * Checks that the name is neither null nor empty, hands it to the platform's process killer, logs
 * the name, the flag and how many processes ended, and turns that count into 1 or 0.
 */
#include "OWardelImp.h"

#include "platform/log.h"
#include "platform/process.h"

OWardelImp::OWardelImp() = default;

OWardelImp::~OWardelImp() = default;

int OWardelImp::bKillProcess(const char* pszProcessName, int iFlag) {
  if (!pszProcessName || !*pszProcessName) return 0;
  int ended = platform::KillProcessesByName(pszProcessName);
  platform::LayerLog("WARDEL: KILL \"%s\" (FLAG %d): %d PROCESS(ES) ENDED", pszProcessName, iFlag, ended);
  return ended > 0 ? 1 : 0;
}
