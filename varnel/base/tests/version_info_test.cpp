/*
 * Checks iGetVersionInfo against sidecar version files. Each case builds a fresh tree, optionally
 * writes OATM.exe.version into its VARNEL folder, and points a new OConfiguration at that folder.
 * It then compares the return code and four 256-byte text slots. The cases cover a full read, a
 * missing text, a missing [Translation] section and no file at all.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/OConfiguration.h"
#include "config_fixture.h"

namespace {

// result is the expected return code; texts are the expected contents of the four output slots, in
// slot order.
struct VersionCase {
  const char* sidecar;  // null: no version resource
  int result;
  const char* texts[4];
};

TEST(VersionInfoTest, ReadsTheFourTextsOfTheFirstTranslation) {
  const VersionCase cases[] = {
      {"[Translation]\nLanguage=0804\nCodePage=04b0\n[StringFileInfo]\nProductName=Terminal\n"
       "ProductVersion=3.1\nFileVersion=3.1.0.7\nCompanyName=Bank Systems\n",
       0,
       {"Terminal", "3.1", "3.1.0.7", "Bank Systems"}},
      // A missing text stops the reading; the texts found so far stay.
      {"[Translation]\nLanguage=0804\nCodePage=04b0\n[StringFileInfo]\nProductName=Terminal\n"
       "ProductVersion=3.1\nCompanyName=Bank Systems\n",
       1,
       {"Terminal", "3.1", "", ""}},
      {"[StringFileInfo]\nProductName=Terminal\n", 1, {"", "", "", ""}},
      {nullptr, 1, {"", "", "", ""}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    // A distinct tree name per case keeps a sidecar written by an earlier case out of later ones.
    auto root = cfgtest::MakeTree("version" + std::to_string(n++));
    if (c.sidecar) cfgtest::WriteFile(root / "VARNEL" / "OATM.exe.version", c.sidecar);
    OConfiguration config;
    config.vSetRunFolder((root / "VARNEL").string().c_str());
    char out[4 * 256];
    // Prefilling with 'x' means an expected empty slot passes only if the call wrote a terminator
    // there.
    memset(out, 'x', sizeof out);
    EXPECT_EQ(config.iGetVersionInfo(out), c.result);
    // Slot i begins at offset i * 256 of the output buffer.
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(out + i * 256, c.texts[i]);
  }
}

}  // namespace
