/*
 * Creates the device manager on first use and returns that one instance.
 */
#include "Hardware/CDevManager.h"

CDevManager& CDevManager::GetInstance() {
  static CDevManager* instance = new CDevManager();
  return *instance;
}
