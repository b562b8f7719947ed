/*
 * Tests the registry behind the ordinary Win32 calls: text in the regedit format is loaded with
 * platform::SeedRegistryText, or only checked with platform::ParseRegistryText, and then read
 * back, created, enumerated and deleted through the A-suffixed registry functions. All tests work
 * on one shared registry, so what a test writes stays visible to later tests. Each test therefore
 * uses its own key paths, and expects a key to be absent or new only where no other test makes it.
 * The last test checks that writes from several threads to one key all land.
 */
#include <windows.h>

#include <gtest/gtest.h>
#include <win32/registry_text.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Seed text with a comment line and one key, named with the HKLM short form, that holds a string,
// a default value (@), a dword in hex, hex bytes and an expand string with escapes. Two more keys
// use the full hive name and have no values.
const char kSeed[] =
    "REGEDIT4\n"
    "; the card reader's service\n"
    "[HKLM\\SOFTWARE\\XFS\\SERVICE_PROVIDERS\\IDC30]\n"
    "\"dllname\"=\"KIB_IDC.dll\"\n"
    "@=\"default text\"\n"
    "\"Port\"=dword:0000000a\n"
    "\"Blob\"=hex:01,02,ff\n"
    "\"Path\"=expand:\"%SystemRoot%\\\\x \\\"q\\\"\"\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\XFS\\SERVICE_PROVIDERS\\PTR]\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\XFS\\SERVICE_PROVIDERS\\Cdm]\n";

TEST(RegistryTest, SeedQueryAndRoundTrip) {
  std::string error;
  ASSERT_TRUE(platform::SeedRegistryText(kSeed, &error)) << error;
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\xfs\\Service_Providers\\idc30", 0, KEY_READ, &key),
            ERROR_SUCCESS);  // without regard to case
  char buf[64];
  // size is both in and out: each query overwrites it with the length returned, so it is reset
  // before every later query.
  DWORD type = 0, size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(key, "DLLNAME", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 12u);  // with the NUL
  EXPECT_STREQ(buf, "KIB_IDC.dll");
  size = sizeof buf;
  // A null value name reads the default value, written as @ in the seed.
  ASSERT_EQ(RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "default text");
  DWORD port = 0;
  size = sizeof port;
  ASSERT_EQ(RegQueryValueExA(key, "Port", nullptr, &type, reinterpret_cast<LPBYTE>(&port), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  // The dword digits are hex, so 0000000a reads back as 10.
  EXPECT_EQ(port, 10u);
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(key, "Blob", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  // Binary data has no terminator, so the comparison uses the returned size of 3.
  EXPECT_EQ(std::string(buf, size), "\x01\x02\xff");
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(key, "Path", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  // In the seed text the escaped backslash and the escaped quotes each decode to one character,
  // and %SystemRoot% is returned unexpanded.
  EXPECT_STREQ(buf, "%SystemRoot%\\x \"q\"");

  // Size query, too small a buffer, a missing value, writes refused on a read handle.
  size = 0;
  // With no buffer, the call still succeeds and reports the size needed.
  EXPECT_EQ(RegQueryValueExA(key, "dllname", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 12u);
  size = 4;
  // The 4-byte buffer is too small for 12 bytes, so the call fails and size is set to the 12
  // needed.
  EXPECT_EQ(RegQueryValueExA(key, "dllname", nullptr, nullptr, reinterpret_cast<LPBYTE>(buf), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(RegQueryValueExA(key, "nothing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // The handle was opened with KEY_READ only, so the write is refused.
  EXPECT_EQ(RegSetValueExA(key, "x", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A handle that is already closed is rejected.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

  HKEY missing;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nope", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  // Keys belong to one hive: the seed wrote only under HKLM.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\XFS", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
}

TEST(RegistryTest, CreateSetEnumDelete) {
  HKEY key;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Bank\\Terminal", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  // This expects the path not to exist yet, so no other test may create it.
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const char text[] = "line1\nline2";
  ASSERT_EQ(RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  DWORD n = 0xDEADBEEF;
  ASSERT_EQ(RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "NoNul", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), ERROR_SUCCESS);
  HKEY sub;
  ASSERT_EQ(RegCreateKeyA(key, "Zeta", &sub), ERROR_SUCCESS);
  RegCloseKey(sub);
  // One call makes both the missing "alpha" and its child "deeper".
  ASSERT_EQ(RegCreateKeyA(key, "alpha\\deeper", &sub), ERROR_SUCCESS);
  RegCloseKey(sub);
  HKEY again;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\BANK\\TERMINAL", 0, nullptr, 0, KEY_READ, nullptr, &again,
                            &disposition),
            ERROR_SUCCESS);
  // A differently cased path reaches the same key.
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  // Sub keys by name without regard to case, values in the order written.
  std::vector<std::string> subs;
  char name[32];
  for (DWORD i = 0;; ++i) {
    DWORD len = sizeof name;
    LONG r = RegEnumKeyExA(again, i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    // The returned length counts the characters without the NUL.
    EXPECT_EQ(len, strlen(name));
    subs.push_back(name);
  }
  // Ordering ignores case: in byte order 'Z' (0x5A) would come before 'a' (0x61).
  EXPECT_EQ(subs, (std::vector<std::string>{"alpha", "Zeta"}));
  DWORD len = 3;
  // A length of 3 cannot hold "alpha" plus its NUL.
  EXPECT_EQ(RegEnumKeyExA(again, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  std::vector<std::string> values;
  for (DWORD i = 0;; ++i) {
    DWORD nl = sizeof name, type = 0;
    BYTE data[32];
    DWORD dl = sizeof data;
    LONG r = RegEnumValueA(again, i, name, &nl, nullptr, &type, data, &dl);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    values.push_back(name);
  }
  // Values keep their write order, not a sorted one.
  EXPECT_EQ(values, (std::vector<std::string>{"Text", "Number", "NoNul"}));

  // What was written reads back the same after the file round trip.
  char buf[32];
  DWORD type, size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(again, "text", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, text);
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(again, "NoNul", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size), ERROR_SUCCESS);
  // "NoNul" was written as 3 bytes and reads back as 4, so a terminator is supplied.
  EXPECT_EQ(size, 4u);
  DWORD back = 0;
  size = 4;
  ASSERT_EQ(RegQueryValueExA(again, "Number", nullptr, &type, reinterpret_cast<LPBYTE>(&back), &size), ERROR_SUCCESS);
  EXPECT_EQ(back, n);

  // Value names match without regard to case, so the second delete finds nothing.
  EXPECT_EQ(RegDeleteValueA(key, "NUMBER"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "Number"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(key, "alpha"), ERROR_ACCESS_DENIED);  // it has a sub key
  EXPECT_EQ(RegDeleteKeyA(key, "alpha\\deeper"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(key, "alpha"), ERROR_SUCCESS);
  // Once deleted, the key is gone, so a repeat delete fails.
  EXPECT_EQ(RegDeleteKeyA(key, "alpha"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(again);
  RegCloseKey(key);
}

TEST(RegistryTest, BadSeedChangesNothing) {
  std::string error;
  EXPECT_FALSE(platform::SeedRegistryText("[HKLM\\A]\n\"x\"=dword:1\n[HKXX\\B]\n", &error));
  EXPECT_NE(error.find("line 3"), std::string::npos) << error;
  HKEY key;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // A value before any key header is an error.
  EXPECT_FALSE(platform::SeedRegistryText("\"x\"=\"outside\"\n", &error));
  // Nine hex digits do not fit a 32-bit dword.
  EXPECT_FALSE(platform::SeedRegistryText("[HKLM\\A]\n\"x\"=dword:123456789\n", &error));
  // A value type of more than 32 bits is a bad line, not an exception.
  EXPECT_FALSE(platform::SeedRegistryText("[HKLM\\A]\n\"x\"=hex(123456789abcdef01):00\n", &error));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  // ffffffff is the largest type that fits in 32 bits; 1ffffffff is one past it.
  EXPECT_TRUE(platform::ParseRegistryText("[HKLM\\A]\n\"x\"=hex(ffffffff):00\n", &error)) << error;
  EXPECT_FALSE(platform::ParseRegistryText("[HKLM\\A]\n\"x\"=hex(1ffffffff):00\n", &error));
  // Key names of 255 characters and 512 levels are the most a key may have (a
  // deeper path would make every parent key's text again).
  std::string deepest, longest = "[HKLM\\" + std::string(255, 'n') + "]\n";
  // Each "\k" adds one level, so deepest holds 512 levels below the hive.
  for (int i = 0; i < 512; ++i) deepest += "\\k";
  EXPECT_TRUE(platform::ParseRegistryText("[HKLM" + deepest + "]\n", &error)) << error;
  EXPECT_TRUE(platform::ParseRegistryText(longest, &error)) << error;
  EXPECT_FALSE(platform::ParseRegistryText("[HKLM" + deepest + "\\k]\n", &error));
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  EXPECT_FALSE(platform::ParseRegistryText("[HKLM\\" + std::string(256, 'n') + "]\n", &error));
  // Deep plus 512 levels makes 513 levels, so the seed fails and creates no "Deep" key.
  EXPECT_FALSE(platform::SeedRegistryText("[HKLM\\Deep" + deepest + "]\n", &error));
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Deep", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // Nor can such a key be made through the calls, so every hive stays readable.
  EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, ("Deep" + deepest).c_str(), &key), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, std::string(256, 'n').c_str(), &key), ERROR_INVALID_PARAMETER);
  // 255 characters is within the limit. The key is deleted again so the hive is left as it was.
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, std::string(255, 'n').c_str(), &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, std::string(255, 'n').c_str()), ERROR_SUCCESS);
}

TEST(RegistryTest, KeyWithSubKeysKeepsItsTree) {
  // A key with a sub key stays, though a sibling's name sorts between them.
  HKEY key;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Tree\\alpha\\deeper", &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // In byte order '!' (0x21) sorts before '\' (0x5C), so "alpha!" falls between "alpha" and
  // "alpha\deeper".
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Tree\\alpha!", &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // The sibling does not hide the sub key: the delete is still refused and the key stays.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Tree\\alpha"), ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Tree\\alpha", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);

  // Values of a seed land in their keys, whose parents stand; a deleted key
  // takes its sub keys and their values along, and comes back with its parents.
  std::string error;
  // The seed creates a\b with x and y, then [-...] removes a with its subtree, then creates a\b
  // again with only z.
  ASSERT_TRUE(platform::SeedRegistryText("[HKLM\\Seeded\\a\\b]\n\"x\"=\"1\"\n\"y\"=\"2\"\n[-HKLM\\Seeded\\a]\n"
                                         "[HKLM\\Seeded\\a\\b]\n\"z\"=\"3\"\n",
                                         &error))
      << error;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Seeded\\a", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Seeded\\a\\b", 0, KEY_READ, &key), ERROR_SUCCESS);
  char text[8];
  DWORD size = sizeof text;
  // x went with the deleted key and did not come back when the key was recreated.
  EXPECT_EQ(RegQueryValueExA(key, "x", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size), ERROR_FILE_NOT_FOUND);
  size = sizeof text;
  ASSERT_EQ(RegQueryValueExA(key, "z", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "3");
  RegCloseKey(key);
}

TEST(RegistryTest, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> threads;
  // Four threads each write 25 names that differ from every other thread's, so 100 distinct values
  // are expected.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      HKEY key;
      // Every thread creates or opens the same key.
      RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Load", &key);
      for (DWORD i = 0; i < 25; ++i) {
        std::string name = "v" + std::to_string(t) + "_" + std::to_string(i);
        RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4);
      }
      RegCloseKey(key);
    });
  for (auto& th : threads) th.join();
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Load", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD count = 0;
  char name[32];
  // nl is reset on each pass because every call overwrites it.
  for (DWORD nl = sizeof name; RegEnumValueA(key, count, name, &nl, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       nl = sizeof name)
    ++count;
  // A total of 100 means no concurrent write was lost or overwritten.
  EXPECT_EQ(count, 100u);
  RegCloseKey(key);
}

}  // namespace
