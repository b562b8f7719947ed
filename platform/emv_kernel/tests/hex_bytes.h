// Bytes from a hex text, failing the test on a bad text.
#pragma once

#include <gtest/gtest.h>

#include "emv_kernel/emv_tlv.h"

inline emvk::Bytes H(const char* hex) {
  emvk::Bytes b;
  EXPECT_TRUE(emvk::FromHex(hex, &b)) << hex;
  return b;
}
