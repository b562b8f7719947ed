// Test main: every test process gets a runtime folder of its own, so tests
// that create named objects, windows or files never see each other.
#include <gtest/gtest.h>

#include "test_support.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  atm_test::UseFreshRuntimeDir();
  int rc = RUN_ALL_TESTS();
  atm_test::RemoveRuntimeDir();
  return rc;
}
