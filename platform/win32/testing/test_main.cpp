// Test main: every test process gets a runtime folder and a working folder of
// its own, so tests that create named objects, windows, logs or files never
// see each other, however the program is started.
#include <gtest/gtest.h>

#include "test_support.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  atm_test::UseFreshRuntimeDir();
  atm_test::UseOwnWorkingDir();
  int rc = RUN_ALL_TESTS();
  atm_test::RemoveRuntimeDir();
  return rc;
}
