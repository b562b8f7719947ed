/*
 * Checks reading version information from a plain-text sidecar named after the program plus
 * ".version", holding [Version], [Translation] and [StringFileInfo] sections. Each test asks
 * GetFileVersionInfoSizeA for the block size, fills a buffer of exactly that size with
 * GetFileVersionInfoA, then looks up paths with VerQueryValueA: "\\" for the fixed part,
 * "\\VarFileInfo\\Translation" for the language and code page, and "\\StringFileInfo\\key\\name"
 * for strings.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>

#include "test_support.h"

namespace {

// Writes only the sidecar and returns the program path, which is what the version calls receive.
std::string WriteSidecar(const std::string& dir, const char* text) {
  std::string exe = dir + "/Prog.exe";
  std::ofstream(exe + ".version") << text;
  return exe;
}

TEST(Version, ReadsFixedPartTranslationAndStrings) {
  std::string exe = WriteSidecar(atm_test::MakeScratchDir("ver"),
                                 "[Version]\nFileVersion=2.5.10.7\nProductVersion=2.5.0.0\n"
                                 "[Translation]\nLanguage=0804\nCodePage=04b0\n"
                                 "[StringFileInfo]\nProductName=Terminal\nCompanyName=Bank Systems\n");
  DWORD handle = 1;
  DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &handle);
  ASSERT_GT(size, 0u);
  // The handle out value is reset to 0 though it was 1 on entry.
  EXPECT_EQ(handle, 0u);
  std::string block(size, '\0');
  // A buffer one byte short of the reported size is refused.
  EXPECT_FALSE(GetFileVersionInfoA(exe.c_str(), 0, size - 1, block.data()));
  ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, block.data()));

  void* p = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &p, &len));
  auto* fixed = static_cast<VS_FIXEDFILEINFO*>(p);
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(fixed->dwFileVersionMS, (2u << 16) | 5u);
  EXPECT_EQ(fixed->dwFileVersionLS, (10u << 16) | 7u);

  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &p, &len));
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(static_cast<WORD*>(p)[0], 0x0804);
  EXPECT_EQ(static_cast<WORD*>(p)[1], 0x04b0);

  // The key is the Language digits followed by the CodePage digits; key and name match regardless
  // of case, while a [Version] entry, another key, a shortened key or an unknown root are not
  // found.
  struct Case {
    const char* path;
    const char* value;  // null: not found
  } cases[] = {
      {"\\StringFileInfo\\080404b0\\ProductName", "Terminal"},
      {"\\StringFileInfo\\080404B0\\companyname", "Bank Systems"},
      {"\\StringFileInfo\\080404b0\\FileVersion", nullptr},
      {"\\StringFileInfo\\040904b0\\ProductName", nullptr},
      {"\\StringFileInfo\\0804\\ProductName", nullptr},
      {"\\Other", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    BOOL found = VerQueryValueA(block.data(), c.path, &p, &len);
    ASSERT_EQ(found != FALSE, c.value != nullptr);
    if (c.value) {
      EXPECT_STREQ(static_cast<char*>(p), c.value);
    }
  }
}

TEST(Version, FileWithoutResourceHasNone) {
  std::string dir = atm_test::MakeScratchDir("ver-none");
  EXPECT_EQ(GetFileVersionInfoSizeA((dir + "/Missing.exe").c_str(), nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  std::string exe = WriteSidecar(dir, "[Version]\nFileVersion=1.0.0.0\n");
  DWORD size = GetFileVersionInfoSizeA(exe.c_str(), nullptr);
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, block.data()));
  void* p = nullptr;
  // Without a [Translation] section there is no Translation value, even with len passed as null.
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &p, nullptr));
}

}  // namespace
