// Drive letters from the runtime folder's drive description, and the
// device-installer subset over the runtime folder's registry.
#include <windows.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <platform/runtime.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Writes the drive description that the drive functions read from the runtime folder.
void Drives(const std::string& text) { std::ofstream(platform::RuntimeDir() + "/drives.ini") << text; }

TEST(DrivesTest, LettersTypesAndVolumes) {
  // Without the file only C exists, as a fixed drive.
  std::remove((platform::RuntimeDir() + "/drives.ini").c_str());
  char all[64] = {};
  // Returns 4 for one root: three characters and its NUL, with the closing second NUL not counted.
  EXPECT_EQ(GetLogicalDriveStringsA(sizeof(all), all), 4u);
  EXPECT_EQ(std::string(all, 5), std::string("C:\\\0\0", 5));
  EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_FIXED);
  EXPECT_EQ(GetDriveTypeA("D:\\"), DRIVE_NO_ROOT_DIR);

  // Type names are matched without regard to case (E=Removable), and a name such as tape, which is
  // not known, gives DRIVE_UNKNOWN.
  Drives("[Drives]\nA=removable\nC=fixed\nD=cdrom\nE=Removable\nF=tape\n[Volumes]\nC=SYSTEM\nE=USB\n"
         "[FileSystems]\nE=exFAT\n");
  struct Case {
    const char* root;
    UINT type;
    bool volume;
    const char* label;
  } const cases[] = {
      {"A:\\", DRIVE_REMOVABLE, false, ""}, {"c:\\", DRIVE_FIXED, true, "SYSTEM"}, {"D:\\", DRIVE_CDROM, false, ""},
      {"E:", DRIVE_REMOVABLE, true, "USB"}, {"F:\\", DRIVE_UNKNOWN, false, ""},     {"G:\\", DRIVE_NO_ROOT_DIR, false, ""},
      {"", DRIVE_NO_ROOT_DIR, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(GetDriveTypeA(c.root), c.type);
    char label[32] = "?", fs[16] = "";
    // Volume information succeeds only for the drives with a [Volumes] entry, C and E.
    EXPECT_EQ(GetVolumeInformationA(c.root, label, sizeof(label), nullptr, nullptr, nullptr, fs, sizeof(fs)) != 0,
              c.volume);
    if (c.volume) {
      EXPECT_STREQ(label, c.label);
    }
  }
  char fs[16] = "";
  ASSERT_TRUE(GetVolumeInformationA("E:\\", nullptr, 0, nullptr, nullptr, nullptr, fs, sizeof(fs)));
  EXPECT_STREQ(fs, "exFAT");
  // A short buffer gets the size it needs.
  char small[4];
  // Five roots of 4 characters each, plus the final NUL, need 21.
  EXPECT_EQ(GetLogicalDriveStringsA(sizeof(small), small), 5u * 4 + 1);
  // Bits for A, C, D, E and F: 1 + 4 + 8 + 16 + 32 = 0x3D.
  EXPECT_EQ(GetLogicalDrives(), 0x3Du);
  // Removed so that later tests see the default drive again.
  std::remove((platform::RuntimeDir() + "/drives.ini").c_str());
}

// Creates a PCI device instance under the Enum key of the runtime folder's registry, with its
// HardwareID list.
void HardwareIds(const std::string& instance, const std::string& ids) {
  HKEY key = nullptr;
  const std::string path = "SYSTEM\\CurrentControlSet\\Enum\\PCI\\" + instance;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "HardwareID", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(ids.data()),
                 static_cast<DWORD>(ids.size()));
  RegCloseKey(key);
}

TEST(SetupApiTest, DevicesOfAnEnumeratorTheirIdsAndAStateChange) {
  // No PCI instances exist yet, so no device set is returned.
  EXPECT_EQ(SetupDiGetClassDevsA(nullptr, "PCI", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES),
            INVALID_HANDLE_VALUE_DEVINFO);
  HardwareIds("VEN_1&DEV_2\\3&4", std::string("PCI\\VEN_1&DEV_2&REV_01\0PCI\\VEN_1&DEV_2\0\0", 39));
  HardwareIds("VEN_5&DEV_6\\1", std::string("PCI\\VEN_5&DEV_6\0\0", 17));
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, "PCI", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  ASSERT_NE(set, INVALID_HANDLE_VALUE_DEVINFO);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &device));
  DWORD type = 0, needed = 0;
  BYTE small[8];
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_HARDWAREID, &type, small, sizeof(small), &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // needed reports the full 39-byte size written for the first device.
  EXPECT_EQ(needed, 39u);
  BYTE ids[64] = {};
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_HARDWAREID, &type, ids, sizeof(ids), &needed));
  EXPECT_EQ(type, REG_MULTI_SZ);
  // The first string of the multi-string list.
  EXPECT_STREQ(reinterpret_cast<char*>(ids), "PCI\\VEN_1&DEV_2&REV_01");
  // A state change without its parameters is refused; with them it is recorded in the hive.
  EXPECT_FALSE(SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &device));
  SP_PROPCHANGE_PARAMS change{};
  change.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
  change.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
  change.StateChange = DICS_DISABLE;
  change.Scope = DICS_FLAG_GLOBAL;
  ASSERT_TRUE(SetupDiSetClassInstallParamsA(set, &device, &change.ClassInstallHeader, sizeof(change)));
  ASSERT_TRUE(SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &device));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_1&DEV_2\\3&4", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  // Set to 9 beforehand so that an unwritten value cannot pass; a disable is stored as ConfigFlags
  // 1.
  DWORD flags = 9, size = sizeof(flags);
  EXPECT_EQ(RegQueryValueExA(key, "ConfigFlags", nullptr, nullptr, reinterpret_cast<BYTE*>(&flags), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(flags, 1u);
  // The second instance is at index 1; index 2 ends the list.
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 1, &device));
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 2, &device));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  std::ifstream log(platform::RuntimeDir() + "/setupapi.log");
  std::string line;
  std::getline(log, line);
  // The state change is also logged, as its action followed by the instance path.
  EXPECT_EQ(line, "disable PCI\\VEN_1&DEV_2\\3&4");
}

}  // namespace
