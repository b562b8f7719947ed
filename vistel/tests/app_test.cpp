// Start-up helpers: the instance kind from the command line, its mutex, the
// browser version and emulation values, the navigation sound switch.
#include <gtest/gtest.h>

#include "app/CVistelApp.h"
#include "vistel_test_support.h"

namespace {

using vistel_test::ProgramFolder;

// Only the exact uppercase word decides, in the first argument that does not begin with '-': "-x
// REAR" is rear, but "/REAR", "rear" and "FRONT REAR" are not. In command mode the word must be
// "CMDREAR", and outside it "CMDREAR" is not rear.
TEST(VistelStartup, KindFromTheFirstPlainArgument) {
  struct Row {
    std::vector<std::string> arguments;
    bool cmdMode;
    bool rear;
  };
  const Row rows[] = {
      {{"REAR"}, false, true},      {{"rear"}, false, false},    {{"/REAR"}, false, false},
      {{"-x", "REAR"}, false, true}, {{"FRONT", "REAR"}, false, false}, {{}, false, false},
      {{"CMDREAR"}, true, true},    {{"REAR"}, true, false},     {{"CMDREAR"}, false, false},
  };
  for (const Row& row : rows) {
    std::string text;
    // Joins the arguments only for the failure message.
    for (const std::string& a : row.arguments) text += a + " ";
    EXPECT_EQ(CVistelApp::bIsRearArgument(row.arguments, row.cmdMode), row.rear) << text << row.cmdMode;
  }
  // The CMD prefix and the side together give four distinct mutex names, so the four instance
  // kinds never share one.
  EXPECT_EQ(CVistelApp::sMutexName(false, false), "Vistel-Front");
  EXPECT_EQ(CVistelApp::sMutexName(false, true), "Vistel-Rear");
  EXPECT_EQ(CVistelApp::sMutexName(true, false), "CMDVistel-Front");
  EXPECT_EQ(CVistelApp::sMutexName(true, true), "CMDVistel-Rear");
}

// Writes a string value under the HKLM Internet Explorer key, or deletes it when value is null;
// the size counts the terminating zero.
void SetIeValue(const char* name, const char* value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Internet Explorer", 0, nullptr, 0, KEY_WRITE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (value) RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(strlen(value) + 1));
  else RegDeleteValueA(key, name);
  RegCloseKey(key);
}

TEST(VistelStartup, BrowserVersionAndEmulationValue) {
  ProgramFolder tree;
  CConfiguration* conf = tree.Load();
  EXPECT_EQ(iGetIEVersion(), 9000) << "no key";
  // With no svcVersion, Version decides: major 8 gives 8000.
  SetIeValue("Version", "8.0.7601");
  EXPECT_EQ(iGetIEVersion(), 8000);
  // svcVersion takes precedence over Version, and the load also keeps the major number, 11, in the
  // configuration.
  SetIeValue("svcVersion", "11.1790.17763.0");
  EXPECT_EQ(iGetIEVersion(), 11000);
  EXPECT_EQ(conf->m_nIEMajorVersion, 11);
  // A major number below 1, or no full stop, falls back to 9000.
  SetIeValue("svcVersion", "0.5");
  EXPECT_EQ(iGetIEVersion(), 9000) << "below 1";
  SetIeValue("svcVersion", "11");
  EXPECT_EQ(iGetIEVersion(), 9000) << "no full stop";

  SetIeValue("svcVersion", "11.0");
  // The emulation value for Vistel.exe is the version as a DWORD: "11.0" gives 11000.
  vSetBrowserEmulation();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                          "SOFTWARE\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION", 0,
                          KEY_QUERY_VALUE, &key),
            ERROR_SUCCESS);
  DWORD value = 0, size = sizeof(value), type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Vistel.exe", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 11000u);
}

TEST(VistelStartup, NavigationSoundIsSwitchedOffOnlyWhenAsked) {
  const char* path = "AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.current";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  // 10 bytes is "click.wav" with its terminating zero.
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("click.wav"), 10);
  RegCloseKey(key);
  auto sound = [path] {
    HKEY k = nullptr;
    char text[64] = {};
    // One byte short of the buffer, so the zeroed array always ends the text.
    DWORD size = sizeof(text) - 1;
    RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &k);
    RegQueryValueExA(k, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(k);
    return std::string(text);
  };
  // The load applies the switch itself: 0 leaves the sound in place, and 1 empties the current
  // scheme value.
  ProgramFolder tree;
  tree.Write("screen.ini", "[Application]\nDisableNavigationSounds=0\n");
  tree.Load();
  EXPECT_EQ(sound(), "click.wav");
  tree.Write("screen.ini", "[Application]\nDisableNavigationSounds=1\n");
  tree.Load();
  EXPECT_EQ(sound(), "");
}

}  // namespace
