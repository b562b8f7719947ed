// Version and platform information: registry versions, version resources,
// the version file and the display helpers.
#include <gtest/gtest.h>
#include <windows.h>

#include <platform/path.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/LOGMODULE/TLog.h"
#include "generic/OGeneric.h"
#include "test_support.h"
#include "base/tests/trace_text.h"

namespace fs = std::filesystem;
using atm_test::MakeScratchDir;
using atm_test::ReadWhole;

namespace {

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // Binary mode stores the text byte for byte, with each LF kept as it is.
  std::ofstream(path, std::ios::binary) << text;
}

std::string VersionWin(const fs::path& path) { return platform::ToWindowsPath(path.string()); }

void Seed(const std::string& text) {
  std::string error;
  // Takes registry-file text. A parse failure records a fatal failure that carries the parser's
  // message.
  ASSERT_TRUE(platform::SeedRegistryText(text, &error)) << error;
}

// The keys the version tests read, as a process starts without them (a test
// before in the same process may have seeded them).
void VersionClearKeys() {
  // A "[-key]" header deletes that key together with its subkeys, so each test starts with none of
  // the four trees.
  Seed("[-HKEY_LOCAL_MACHINE\\Software\\Tessmar]\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\.NETFramework]\n"
       "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer]\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\XFS]\n");
}

// Version text with the given version in both the Version and StringFileInfo sections and a
// Translation entry. extra is appended to StringFileInfo, for example SpecialBuild.
std::string VersionText(const std::string& fileVersion, const std::string& extra = "") {
  return "[Version]\nFileVersion=" + fileVersion + "\nProductVersion=" + fileVersion +
         "\n[Translation]\nLanguage=0804\nCodePage=04b0\n[StringFileInfo]\nFileVersion=" + fileVersion +
         "\nProductVersion=" + fileVersion + "\n" + extra;
}

}  // namespace

TEST(SoftwareVersion, VersionUpdateAndBetaMark) {
  VersionClearKeys();
  char text[128] = {};
  char second[128] = {};
  // Without the ZEP key the call returns -1.
  EXPECT_EQ(g_oGeneric.iGetSoftwareVersion(text), -1);  // no key
  Seed("[HKEY_LOCAL_MACHINE\\Software\\Tessmar\\ZEP]\n\"Version\"=\"3.1\"\n");
  // Version without SP still fills both outputs with "3.1", yet the call returns -1.
  EXPECT_EQ(g_oGeneric.iGetSoftwareVersion(text, second), -1);
  EXPECT_STREQ(text, "3.1");
  EXPECT_STREQ(second, "3.1");
  // Seeding adds the value to the existing key, so Version stays and SP is appended as ", SP:6".
  Seed("[HKEY_LOCAL_MACHINE\\Software\\Tessmar\\ZEP]\n\"SP\"=\"6\"\n");
  EXPECT_EQ(g_oGeneric.iGetSoftwareVersion(text), 0);
  EXPECT_STREQ(text, "3.1, SP:6");
  // BETA is appended directly after the SP part.
  Seed("[HKEY_LOCAL_MACHINE\\Software\\Tessmar\\ZEP]\n\"BETA\"=\"-beta2\"\n");
  EXPECT_EQ(g_oGeneric.iGetSoftwareVersion(text), 0);
  EXPECT_STREQ(text, "3.1, SP:6-beta2");
}

TEST(PlatformVersionText, AllThreeKeysAndTheMissingParts) {
  VersionClearKeys();
  char text[1024] = {};
  // With no keys at all the result is 0.
  EXPECT_EQ(g_oGeneric.bGetPlatformVersionText(text, sizeof text), 0);
  Seed("[HKEY_LOCAL_MACHINE\\Software\\Tessmar\\Corvane]\n\"Version\"=\"2.5\"\n"
       "[HKEY_LOCAL_MACHINE\\Software\\Tessmar\\ZEP]\n\"SP\"=\"6\"\n");
  // A ZEP key without Version leaves the text empty, even though Corvane is present.
  EXPECT_EQ(g_oGeneric.bGetPlatformVersionText(text, sizeof text), 0);  // ZEP without Version
  EXPECT_STREQ(text, "");
  Seed("[HKEY_LOCAL_MACHINE\\Software\\Tessmar\\ZEP]\n\"Version\"=\"3.1\"\n");
  // All three lines are written, but the result stays 0 while the XFS-SP key is absent.
  EXPECT_EQ(g_oGeneric.bGetPlatformVersionText(text, sizeof text), 0);  // no service-provider key
  EXPECT_STREQ(text, "Corvane version: 2.5\nZEP installation version: 3.1\nZEP update version: 6");
  Seed("[HKEY_LOCAL_MACHINE\\Software\\Tessmar\\KibXFSSP]\n\"SPVersion\"=\"7.0\"\n");
  text[0] = 0;
  // Adding the SPVersion line turns the result to 1.
  EXPECT_EQ(g_oGeneric.bGetPlatformVersionText(text, sizeof text), 1);
  EXPECT_STREQ(text,
               "Corvane version: 2.5\nZEP installation version: 3.1\nZEP update version: 6\nXFS-SP Version: 7.0");
  char small[12] = {};
  // A 12-byte buffer takes 11 characters plus the terminator, and the result is still 1.
  EXPECT_EQ(g_oGeneric.bGetPlatformVersionText(small, sizeof small), 1);
  EXPECT_STREQ(small, "Corvane ver");
  char value[128];
  EXPECT_EQ(g_oGeneric.iGetCorvaneVersion(value), 0);
  EXPECT_STREQ(value, "2.5");
  EXPECT_EQ(g_oGeneric.iGetSpVersion(value), 0);
  EXPECT_STREQ(value, "7.0");
  // The Internet Explorer key was cleared, so the call returns -1.
  EXPECT_EQ(g_oGeneric.iGetIEVersion(value), -1);
}

TEST(PlatformNames, OsAndDotNet) {
  VersionClearKeys();
  char text[128] = {};
  EXPECT_EQ(g_oGeneric.iGetOsVersionName(text), 0);
  // The name depends only on pointer width.
  EXPECT_STREQ(text, sizeof(void*) == 8 ? "Win7-64Bits" : "Win7-32Bits");
  // Without the .NETFramework key the call returns -1 and the text "No .Net".
  EXPECT_EQ(g_oGeneric.iGetDotNetVersion(text), -1);
  EXPECT_STREQ(text, "No .Net");
  Seed("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\.NETFramework\\v2.0.50727]\n");
  EXPECT_EQ(g_oGeneric.iGetDotNetVersion(text), 0);
  EXPECT_STREQ(text, "2.0");
  // With both subkeys present, v4.0.30319 wins and its first two parts form the text.
  Seed("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\.NETFramework\\v4.0.30319]\n");
  EXPECT_EQ(g_oGeneric.iGetDotNetVersion(text), 0);
  EXPECT_STREQ(text, "4.0");
  EXPECT_EQ(g_oGeneric.iGetIEVersion(text), -1);
  // The Internet Explorer Version value is copied whole.
  Seed("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer]\n\"Version\"=\"9.11.9600\"\n");
  EXPECT_EQ(g_oGeneric.iGetIEVersion(text), 0);
  EXPECT_STREQ(text, "9.11.9600");
}

TEST(ProductRegistry, WritesUnderACreatedSubkey) {
  VersionClearKeys();
  // Without the ZEP key nothing is created and the call returns -1.
  EXPECT_EQ(g_oGeneric.iWriteProductRegistryValue("Count", "5", "PM"), -1);  // no product key
  Seed("[HKEY_LOCAL_MACHINE\\Software\\Tessmar\\ZEP]\n\"Version\"=\"3.1\"\n");
  // The PM subkey is created under ZEP. The second write replaces "5" with "12", and an empty
  // value name is also accepted.
  EXPECT_EQ(g_oGeneric.iWriteProductRegistryValue("Count", "5", "PM"), 0);
  EXPECT_EQ(g_oGeneric.iWriteProductRegistryValue("Count", "12", "PM"), 0);
  EXPECT_EQ(g_oGeneric.iWriteProductRegistryValue("", "x", "PM"), 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tessmar\\ZEP\\PM", 0, KEY_READ, &key), ERROR_SUCCESS);
  char value[16] = {};
  DWORD size = sizeof value;
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Count", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(value, "12");
}

TEST(RktParameters, TracedValuesAndMissingKey) {
  VersionClearKeys();
  const size_t before = TraceText().size();  // the trace lies in the start folder's log folder
  // A missing key is reported as ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(g_oGeneric.iLogRktParameters(), ERROR_FILE_NOT_FOUND);
  Seed("[HKEY_LOCAL_MACHINE\\SOFTWARE\\XFS\\PHYSICAL_SERVICES\\KibPIN_TessmarEPP_XFS30]\n\"GetRklShaAlg\"=\"SHA256\"\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\XFS\\PHYSICAL_SERVICES\\KibPIN_TessmarEPP_XFS30\\RKL]\n"
       "\"PinIdHead\"=\"AB\"\n");
  EXPECT_EQ(g_oGeneric.iLogRktParameters(), 0);
  const std::string trace = TraceText().substr(before);
  // Absent values trace as "Null". GetRklShaAlg is read from the main key and PinIdHead from its
  // RKL subkey.
  for (const char* line : {"Record RKT Parameters from Registry.", "RKT EppPkWithPkcs1 = Null", "RKT PinIdHead = AB",
                           "RKT IsGetSignatureWithNoVenderData = Null", "RKT GetRklShaAlg = SHA256"})
    EXPECT_NE(trace.find(line), std::string::npos) << line;
}

TEST(VersionFile, PlatformLinesThenTheListedModules) {
  VersionClearKeys();
  const fs::path root = MakeScratchDir("root");
  const fs::path ej = root / "Log";
  fs::create_directories(ej);
  // Four modules are listed, but gone.dll is never written.
  Write(root / "VARNEL" / "Modulelist.ini",
        "[Module]\nListNum=4\nname1=VARNEL\\a.dll\nname2=VARNEL\\b.dll\nname3=VARNEL\\gone.dll\nname4=VARNEL\\c.dll\n");
  Write(root / "VARNEL" / "a.dll", "");
  Write(root / "VARNEL" / "a.dll.version", VersionText("1.2.3.4", "SpecialBuild=-s1\n"));
  Write(root / "VARNEL" / "b.dll", "");
  Write(root / "VARNEL" / "c.dll", "");
  // The name under [process2] of Monitor.ini supplies the protocol line.
  Write(root / "ZEPMonitor" / "Monitor.ini", "[process2]\nname=HLX\n");
  // The stale file is replaced whole.
  Write(ej / "ZEPVersion.txt", "stale\n");
  Seed("[HKEY_LOCAL_MACHINE\\Software\\Tessmar\\ZEP]\n\"Version\"=\"3.1\"\n\"SP\"=\"6\"\n"
       "[HKEY_LOCAL_MACHINE\\Software\\Tessmar\\Corvane]\n\"Version\"=\"2.5\"\n");
  ASSERT_EQ(g_oGeneric.iWriteVersionFile(VersionWin(root).c_str(), (VersionWin(ej) + "\\").c_str()), 0);
  // Each line is the name padded to 40 characters, then " version: " and the version.
  auto line = [](const char* name, const char* version) {
    char text[200];
    snprintf(text, sizeof text, "%-40s version: %s\n", name, version);
    return std::string(text);
  };
  // The lines come in this order: system, Corvane, software version, protocol, then modules. a.dll
  // shows FileVersion with SpecialBuild appended, and b.dll, which has no version text, shows an
  // empty version. The listing stops at the missing gone.dll, so c.dll gets no line although it
  // exists.
  const std::string expected = line("System", sizeof(void*) == 8 ? "Win7-64Bits" : "Win7-32Bits") +
                               line("Corvane", "2.5") + line("ATM SOFTWARE VERSION", "3.1, SP:6") +
                               line("APPLICATION PROTOCOL(Using)", "HLX") + line("VARNEL\\a.dll", "1.2.3.4-s1") +
                               line("VARNEL\\b.dll", "");
  EXPECT_EQ(ReadWhole((ej / "ZEPVersion.txt").string()), expected);
  // The same text is also written to the mapped C:\ATMSoftwareVersions.txt.
  EXPECT_EQ(ReadWhole(platform::MapPath("C:\\ATMSoftwareVersions.txt")), expected);
  fs::remove(root / "VARNEL" / "Modulelist.ini");
  // Without the module list the call returns -1.
  EXPECT_EQ(g_oGeneric.iWriteVersionFile(VersionWin(root).c_str(), (VersionWin(ej) + "\\").c_str()), -1);
}

TEST(ModuleVersions, FieldsAndTheRearScreenList) {
  const fs::path root = MakeScratchDir("modules");
  Write(root / "VARNEL" / "Varnel.EXE", "");
  Write(root / "VARNEL" / "Varnel.EXE.version",
        VersionText("5.0.1.0", "SpecialBuild=SB\nPrivateBuild=PB\n"));
  // The three fields are FileVersion, SpecialBuild and PrivateBuild.
  char fields[3][260];
  EXPECT_EQ(g_oGeneric.bGetModuleVersionFields(VersionWin(root / "VARNEL" / "Varnel.EXE").c_str(), fields), 1);
  EXPECT_STREQ(fields[0], "5.0.1.0");
  EXPECT_STREQ(fields[1], "SB");
  EXPECT_STREQ(fields[2], "PB");
  // A missing module returns 0 and empties the first field.
  EXPECT_EQ(g_oGeneric.bGetModuleVersionFields(VersionWin(root / "none.dll").c_str(), fields), 0);
  EXPECT_STREQ(fields[0], "");
  char text[64] = "unchanged";
  // A missing or null module returns -1 and leaves the buffer as it was.
  EXPECT_EQ(g_oGeneric.iGetFileVersionText(VersionWin(root / "none.dll").c_str(), text), -1);
  EXPECT_EQ(g_oGeneric.iGetFileVersionText(nullptr, text), -1);
  EXPECT_STREQ(text, "unchanged");
  char cut[4];
  // FileVersion followed by SpecialBuild is cut to the 4-byte buffer: 3 characters, "5.0".
  EXPECT_EQ(g_oGeneric.iGetFileVersionText(VersionWin(root / "VARNEL" / "Varnel.EXE").c_str(), cut, sizeof cut), 0);
  EXPECT_STREQ(cut, "5.0");  // FileVersion then SpecialBuild, cut to the buffer

  fs::create_directories(root / "VARNEL");
  char saved[520] = {};
  GetCurrentDirectoryA(sizeof saved, saved);
  // The current directory is root/VARNEL, so a listed name such as VARNEL\Varnel.EXE reaches
  // root/VARNEL/Varnel.EXE.
  ASSERT_TRUE(SetCurrentDirectoryA(VersionWin(root / "VARNEL").c_str()));
  std::vector<char> list(22 * 1200);
  EXPECT_EQ(g_oGeneric.bGetModuleVersionList(list.data(), list.size()), 1);
  char small[20];
  // A 20-byte buffer takes 19 characters, and the result is still 1.
  EXPECT_EQ(g_oGeneric.bGetModuleVersionList(small, sizeof small), 1);
  EXPECT_STREQ(small, "VARNEL\\Varnel.EXE  ");
  SetCurrentDirectoryA(saved);
  const std::string all = list.data();
  // Each line is the name followed by the three fields, each preceded by two spaces. A module with
  // no version ends in six spaces.
  EXPECT_EQ(all.substr(0, all.find('\n') + 1), "VARNEL\\Varnel.EXE  5.0.1.0  SB  PB\n");
  EXPECT_NE(all.find("\nDDC\\DDC.EXE      \nHLX\\HLX.EXE      \n"), std::string::npos);
  EXPECT_NE(all.find("\nZEPView\\ZEPView.EXE      \nVARNEL\\KIB_BCR.dll      \n"), std::string::npos);
  // The fixed list has 22 lines and ends with XFS_Base.dll.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 22);
  EXPECT_TRUE(all.ends_with("VARNEL\\XFS_Base.dll      \n"));
}

TEST(DisplayHelpers, MaskMiddle) {
  const struct {
    const char* in;
    const char* out;
    int result;
  } cases[] = {{"4000123412341234", "40************34", 1}, {"1234", "1234", 0}, {"12345", "12*45", 1}, {"", "", 0}};
  for (const auto& c : cases) {
    char text[32];
    strcpy(text, c.in);
    EXPECT_EQ(OGeneric::bMaskMiddle(text), c.result) << c.in;
    EXPECT_STREQ(text, c.out);
  }
  // A null text returns 0.
  EXPECT_EQ(OGeneric::bMaskMiddle(nullptr), 0);
}

TEST(DisplayHelpers, IdleErrorScreenDenominationsMergeEqualUnits) {
  const fs::path dir = MakeScratchDir("screen");
  const std::string ini = VersionWin(dir / "screen.ini");
  tCashBoxInfo units[4] = {};
  const int values[4] = {100, 100, 50, 0};
  const int remaining[4] = {0, 20, 0, 9};
  for (int i = 0; i < 4; ++i) {
    units[i].iValue = values[i];
    units[i].iRemaining = remaining[i];
  }
  // Equal denominations merge: unit 1's 20 notes move into unit 0 (0 + 20) and unit 1's value is
  // zeroed. DenoTypeNum counts 100 and 50 but not the zero value.
  OGeneric::vWriteDenominationSettings(units, ini.c_str());
  EXPECT_EQ(units[0].iRemaining, 20);
  EXPECT_EQ(units[1].iValue, 0);
  EXPECT_EQ(GetPrivateProfileIntA("IdleErrScrSet", "DenoTypeNum", -1, ini.c_str()), 2);
  // The 100 entry is 1 with 20 notes, and the 50 entry is 0 with none. The zero value gets no
  // entry, so -1 comes back.
  EXPECT_EQ(GetPrivateProfileIntA("IdleErrScrSet", "100", -1, ini.c_str()), 1);
  EXPECT_EQ(GetPrivateProfileIntA("IdleErrScrSet", "50", -1, ini.c_str()), 0);
  EXPECT_EQ(GetPrivateProfileIntA("IdleErrScrSet", "0", -1, ini.c_str()), -1);
}

TEST(DisplayHelpers, BarBitmapHeadersAndRows) {
  const fs::path dir = MakeScratchDir("bars");
  auto u32 = [](const std::string& s, size_t at) {
    uint32_t v = 0;
    memcpy(&v, s.data() + at, 4);
    return v;
  };
  // The checks follow the BMP layout: "BM", file size at 2, pixel offset 54 at 10, a 40-byte info
  // header, width at 18, height at 22, 1 plane, 16 bits per pixel and no compression.
  OGeneric::vWriteBarBitmap(VersionWin(dir / "computed.bmp").c_str(), 2, 5, 3, 1, 0);
  const std::string computed = ReadWhole((dir / "computed.bmp").string());
  ASSERT_EQ(computed.size(), 54u + 16u * 5u);  // 8 pixels of 2 bytes a row
  EXPECT_EQ(computed.substr(0, 2), "BM");
  EXPECT_EQ(u32(computed, 2), computed.size());
  EXPECT_EQ(u32(computed, 10), 54u);
  EXPECT_EQ(u32(computed, 14), 40u);
  EXPECT_EQ(u32(computed, 18), 8u);
  EXPECT_EQ(u32(computed, 22), 5u);
  EXPECT_EQ(computed[26], 1);
  EXPECT_EQ(computed[28], 16);
  EXPECT_EQ(u32(computed, 30), 0u);

  // An explicit width of 7 is used as given. Its 14 bytes per row are padded to 16, the next
  // multiple of 4.
  OGeneric::vWriteBarBitmap(VersionWin(dir / "given.bmp").c_str(), 2, 3, 2, 1, 7);
  const std::string given = ReadWhole((dir / "given.bmp").string());
  ASSERT_EQ(given.size(), 54u + 16u * 3u);  // 7 pixels: 14 bytes padded to 16
  EXPECT_EQ(u32(given, 18), 7u);
}
