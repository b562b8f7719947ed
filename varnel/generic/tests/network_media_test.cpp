// The hub's network tools over the runtime folder's registry and the dial-up
// stand-in, and its removable media over the drive description and the disc
// tool stand-ins. Nothing of the machine is changed.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <windows.h>

#include <platform/path.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "process_support.h"
#include "test_support.h"
#include "ticking_clock.h"

namespace fs = std::filesystem;
using atm_test::ReadWhole;

namespace {

// Registry paths under HKEY_LOCAL_MACHINE: the class key whose numbered subkeys hold the adapters
// (appended after its trailing backslash), the TCP/IP interface keys, the PCI enumeration key and
// one device instance id.
const char kClass[] = "System\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}\\";
const char kInterfaces[] = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
const char kPci[] = "SYSTEM\\CurrentControlSet\\Enum\\PCI\\";
const char kDevice[] = "PCI\\VEN_8086&DEV_100E&SUBSYS_001E8086&REV_02\\3&2";

// Creates the key if needed and writes the value with its terminator: one NUL, or two for
// REG_MULTI_SZ, where an empty string ends the list. ASSERT_EQ in a void helper only leaves the
// helper.
void SetText(const std::string& key, const char* name, const std::string& value, DWORD type = REG_SZ) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  std::string data = value + std::string(type == REG_MULTI_SZ ? 2 : 1, '\0');
  RegSetValueExA(k, name, 0, type, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
  RegCloseKey(k);
}

std::string GetText(const std::string& key, const char* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
  char v[256] = {};
  DWORD n = sizeof(v), type = 0;
  LONG rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(v), &n);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS) return "<none>";
  if (type == REG_DWORD) return std::to_string(*reinterpret_cast<DWORD*>(v));
  return std::string(v, n);
}

// Writes one adapter record under the class key: its LowerRange list and description, plus the
// instance and device instance ids only when they are given.
void Adapter(const char* index, const char* lowerRange, const char* description, const char* instance,
             const char* deviceInstance) {
  const std::string key = std::string(kClass) + index;
  SetText(key + "\\Ndi\\Interfaces", "LowerRange", lowerRange);
  SetText(key, "DriverDesc", description);
  if (instance) SetText(key, "NetCfgInstanceID", instance);
  if (deviceInstance) SetText(key, "DeviceInstanceID", deviceInstance);
}

// Reads a whole file from the runtime folder, where the tool programs write their logs.
std::string RuntimeFile(const char* name) { return ReadWhole(atm_test::RuntimeDir() + "/" + name); }

// Gives the path in the Windows form that is passed to the code under test.
std::string MediaWin(const fs::path& p) { return platform::ToWindowsPath(p.string()); }

// The run folder as Varnel's current folder, with its ZEPConfig.ini.
class RunFolder {
 public:
  // Creates a scratch tree, writes the given text as ZEPConfig.ini, and points the configuration
  // and g_szRunFolder at the run folder. It then makes that folder current, saving the previous
  // one first for the destructor to restore, so relative paths such as ./cdtools resolve inside it
  // only while the object lives.
  explicit RunFolder(const std::string& zep) : root_(atm_test::MakeScratchDir("net")) {
    fs::create_directories(root_ / "VARNEL" / "HLXConfig");
    std::ofstream(root_ / "VARNEL" / "HLXConfig" / "ZEPConfig.ini") << zep;
    g_oConfiguration.vSetRunFolder((root_ / "VARNEL").string().c_str());
    g_oConfiguration.vSetConfigPaths();
    snprintf(g_szRunFolder, sizeof(g_szRunFolder), "%s", MediaWin(root_ / "VARNEL").c_str());
    before_ = fs::current_path();
    fs::current_path(root_ / "VARNEL");
  }
  ~RunFolder() { fs::current_path(before_); }
  fs::path Run() const { return root_ / "VARNEL"; }
  // Copies a built test program to the given place, creating its folder first.
  void Program(const char* built, const fs::path& to) {
    fs::create_directories(to.parent_path());
    atm_test::CopyProgram(atm_test::BinPath(built), to.string());
  }

 private:
  fs::path root_, before_;
};

}  // namespace

TEST(NetworkTools, DialUpAndHangUpRunTheConfiguredCommandsByArgumentVector) {
  struct Case {
    const char* times;
    const char* dials;
    const char* hangUps;
  } const cases[] = {
      {"1", "dial HOSTLINE operator\n", "disconnect HOSTLINE\ndisconnect HOSTLINE\ndisconnect HOSTLINE\n"},
      {"0", "dial HOSTLINE operator\n", "disconnect HOSTLINE\ndisconnect HOSTLINE\ndisconnect HOSTLINE\n"},
      {"2", "dial HOSTLINE operator\ndial BACKUP second\n",
       "disconnect HOSTLINE\ndisconnect HOSTLINE\ndisconnect HOSTLINE\n"
       "disconnect BACKUP\ndisconnect BACKUP\ndisconnect BACKUP\n"},
  };
  // dialuptimes 0 and 1 both dial only the first command once, and 2 dials the second command as
  // well. Hanging up issues three disconnects for each dialed entry.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.times);
    // Blanks after the program name, a password and a shell character that stays a plain argument.
    RunFolder run(std::string("[dialup]\ndialupcommand=rasdial   HOSTLINE operator s3cret;touch_me\n"
                              "dialupcommand2=rasdial BACKUP second\ndialuptimes=") +
                  c.times + "\n");
    // The command has extra blanks after the program name and a ';' joined to an argument. The
    // words are passed as an argument vector, so no shell sees the ';' and no touch_me file
    // appears.
    run.Program("outside/rasdial", run.Run() / "rasdial");
    // The log is removed before each step, so it holds only that step's commands.
    fs::remove(atm_test::RuntimeDir() + "/rasdial.log");
    // The ticking clock runs from before the dial until after the hang-up.
    atm_test::TickingClock clock;
    clock.Start();
    EXPECT_EQ(g_oGeneric.iDialUp(), 0);
    EXPECT_EQ(RuntimeFile("rasdial.log"), c.dials);
    fs::remove(atm_test::RuntimeDir() + "/rasdial.log");
    EXPECT_EQ(g_oGeneric.iHangUp(), 0);
    clock.Stop();
    EXPECT_EQ(RuntimeFile("rasdial.log"), c.hangUps);
    EXPECT_FALSE(fs::exists(run.Run() / "touch_me"));
  }
}

TEST(NetworkTools, EthernetAdaptersFromTheHiveAndTheLocalAddressOnEach) {
  RunFolder run("");
  const std::string guid = "{11111111-2222-3333-4444-555555555555}";
  Adapter("0000", "ethernet", "Onboard LAN", guid.c_str(), kDevice);
  // LowerRange must equal "ethernet" exactly, so "ethernet,wlan" and "Ethernet" are skipped. The
  // record without an instance id still counts, giving two adapters in index order.
  Adapter("0001", "ethernet,wlan", "Combo", "{A}", nullptr);
  Adapter("0002", "Ethernet", "Capital", "{B}", nullptr);
  Adapter("0003", "ethernet", "No id", nullptr, nullptr);
  // The explicit length keeps the NUL between the two addresses; only the first address is taken.
  SetText(kInterfaces + guid, "IPAddress", std::string("10.0.0.5\0" "10.0.0.6", 17), REG_MULTI_SZ);
  SetText(kInterfaces + guid, "SubnetMask", "255.0.0.0", REG_MULTI_SZ);
  // The explicit length 83 likewise keeps the NUL between the two hardware ids.
  SetText(std::string(kPci) + "VEN_8086&DEV_100E&SUBSYS_001E8086&REV_02\\3&2", "HardwareID",
          std::string("PCI\\VEN_8086&DEV_100E&SUBSYS_001E8086&REV_02\0PCI\\VEN_8086&DEV_100E&SUBSYS_001E8086", 83),
          REG_MULTI_SZ);

  ASSERT_EQ(g_oGeneric.bEnumEthernetAdapters(), 1);
  ASSERT_EQ(g_oGeneric.m_vecNetAdapters.size(), 2u);
  const OGeneric::tNetAdapter& lan = g_oGeneric.m_vecNetAdapters[0];
  EXPECT_EQ(lan.strInstanceId, guid);
  EXPECT_EQ(lan.strDescription, "Onboard LAN");
  EXPECT_EQ(lan.strIpAddress, "10.0.0.5");
  EXPECT_EQ(lan.strSubnetMask, "255.0.0.0");
  // No DefaultGateway value was written, so the gateway is empty.
  EXPECT_EQ(lan.strGateway, "");
  EXPECT_EQ(lan.strDeviceInstanceId, kDevice);
  EXPECT_EQ(g_oGeneric.m_vecNetAdapters[1].strDescription, "No id");
  EXPECT_EQ(g_oGeneric.m_vecNetAdapters[1].strInstanceId, "");

  // The address goes into the hive, the adapter's driver is disabled and enabled again there.
  fs::remove(atm_test::RuntimeDir() + "/setupapi.log");
  // Address, mask and gateway are written as multi-strings under the adapter's interface key. The
  // device named by its DeviceInstanceID is then disabled and enabled, as the log shows, and its
  // ConfigFlags reads 0 afterwards.
  EXPECT_EQ(g_oGeneric.iSetLocalAddress("192.168.1.20", "255.255.255.0", "192.168.1.1"), 0);
  EXPECT_EQ(GetText(kInterfaces + guid, "IPAddress"), std::string("192.168.1.20\0\0", 14));
  EXPECT_EQ(GetText(kInterfaces + guid, "DefaultGateway"), std::string("192.168.1.1\0\0", 13));
  EXPECT_EQ(RuntimeFile("setupapi.log"),
            "disable PCI\\VEN_8086&DEV_100E&SUBSYS_001E8086&REV_02\\3&2\n"
            "enable PCI\\VEN_8086&DEV_100E&SUBSYS_001E8086&REV_02\\3&2\n");
  EXPECT_EQ(GetText(std::string(kPci) + "VEN_8086&DEV_100E&SUBSYS_001E8086&REV_02\\3&2", "ConfigFlags"), "0");
  // The record without an instance id writes nothing into the parent key.
  EXPECT_EQ(GetText(std::string(kInterfaces).substr(0, strlen(kInterfaces) - 1), "IPAddress"), "<none>");

  // A device the hardware id does not name: 255.
  EXPECT_EQ(g_oGeneric.iDisEnaNetDrInterface("PCI\\VEN_1234&DEV_0001", 1), 255);
}

TEST(NetworkTools, LocalAddressWithoutAdaptersOrAnAdapterClass) {
  RunFolder run("");
  // No adapter class left by a test before in the same process.
  const std::string cls(kClass, strlen(kClass) - 1);
  // A leading '-' in the registry text deletes the whole class key.
  ASSERT_TRUE(platform::SeedRegistryText("[-HKEY_LOCAL_MACHINE\\" + cls + "]\n"));
  HKEY none = nullptr;
  ASSERT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kClass, 0, KEY_READ, &none), ERROR_SUCCESS);
  // With no class key the result is -1.
  EXPECT_EQ(g_oGeneric.iSetLocalAddress("10.1.1.1", "255.0.0.0", "10.1.1.254"), -1);
  Adapter("0000", "wlan", "Wireless", "{C}", kDevice);
  // With only a non-ethernet adapter the result is -2, and nothing is written under its interface
  // key.
  EXPECT_EQ(g_oGeneric.iSetLocalAddress("10.1.1.1", "255.0.0.0", "10.1.1.254"), -2);
  EXPECT_EQ(GetText(std::string(kInterfaces) + "{C}", "IPAddress"), "<no key>");
}

TEST(NetworkTools, AddressValidation) {
  // Four dot-separated decimal fields, each 0 to 255, are accepted. A wrong field count, an empty
  // field, a letter, a value over 255, an empty string or null gives 0.
  for (const char* ok : {"192.168.1.20", "10.0.0.9", "0.0.0.0", "255.255.255.255"})
    EXPECT_EQ(OGeneric::bIsValidIpAddress(ok), 1) << ok;
  for (const char* bad : {"1.2.3", "1.2.3.4.5", "1..3.4", "1.2.3.a", "1.2.3.1000", "", "256.1.1.1"})
    EXPECT_EQ(OGeneric::bIsValidIpAddress(bad), 0) << bad;
  EXPECT_EQ(OGeneric::bIsValidIpAddress(nullptr), 0);
}

TEST(NetworkTools, EchoOfTheLoopbackOrThePartsSocketError) {
  // Checks whether this process may open a raw ICMP socket, or failing that a datagram one, and
  // closes whatever it opened. Only then can a loopback ping succeed.
  int raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  int datagram = raw >= 0 ? -1 : socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  const bool allowed = raw >= 0 || datagram >= 0;
  if (raw >= 0) close(raw);
  if (datagram >= 0) close(datagram);
  // Without either kind of ICMP socket the access error is mapped as every socket error.
  EXPECT_EQ(g_oGeneric.iPing("127.0.0.1", 6000), allowed ? 0 : 7014);
}

TEST(RemovableMedia, BurnRunsTheImageBuilderThenTheBurnerOnTheCdDrive) {
  RunFolder run("");
  run.Program("outside/mkisofs", run.Run() / "cdtools" / "mkisofs");
  run.Program("outside/dvdburn", run.Run() / "cdtools" / "dvdburn");
  fs::create_directories(run.Run() / "cdtools" / "temp");
  // An older image is left in place so the test can show that it is replaced.
  std::ofstream(run.Run() / "cdtools" / "temp" / "burn.iso") << "OLD";
  // drives.ini marks E as the CD drive.
  std::ofstream(atm_test::RuntimeDir() + "/drives.ini") << "[Drives]\nC=fixed\nE=cdrom\n";
  fs::remove(atm_test::RuntimeDir() + "/cdtools.log");
  const std::string builder = MediaWin(run.Run() / "cdtools" / "mkisofs.exe");
  // The builder runs first, with -o, the image path and the file list as given. The burner then
  // gets the drive E: and the image path with backslashes.
  EXPECT_EQ(g_oGeneric.iBurnToDisc("Log\\EJ240101.log Log\\EJ240102.log"), 0);
  EXPECT_EQ(RuntimeFile("cdtools.log"),
            "mkisofs -o ./cdtools/temp/burn.iso Log\\EJ240101.log Log\\EJ240102.log\n"
            "dvdburn E: .\\cdtools\\temp\\burn.iso\n");
  // The image now holds the two listed files, one per line, instead of the old contents.
  EXPECT_EQ(ReadWhole((run.Run() / "cdtools" / "temp" / "burn.iso").string()), "Log\\EJ240101.log\nLog\\EJ240102.log\n");

  // A failing image builder's exit code, and no burner.
  std::ofstream(atm_test::RuntimeDir() + "/cdtools.ini") << "[mkisofs]\nExit=2\n";
  fs::remove(atm_test::RuntimeDir() + "/cdtools.log");
  // The builder's exit code of 2 is returned as is, and the burner does not run.
  EXPECT_EQ(g_oGeneric.iBurnToDisc("Log"), 2);
  EXPECT_EQ(RuntimeFile("cdtools.log"), "mkisofs -o ./cdtools/temp/burn.iso Log\n");
  // No CD drive: the burner runs without a drive; a missing tool gives 1.
  std::ofstream(atm_test::RuntimeDir() + "/cdtools.ini") << "[dvdburn]\nExit=5\n";
  fs::remove(atm_test::RuntimeDir() + "/drives.ini");
  fs::remove(atm_test::RuntimeDir() + "/cdtools.log");
  // With no drives.ini there is no CD drive, so the burner runs with only the image, and its exit
  // code of 5 is returned.
  EXPECT_EQ(g_oGeneric.iBurnToDisc("Log"), 5);
  EXPECT_EQ(RuntimeFile("cdtools.log"), "mkisofs -o ./cdtools/temp/burn.iso Log\ndvdburn .\\cdtools\\temp\\burn.iso\n");
  fs::remove(run.Run() / "cdtools" / "mkisofs");
  // With the builder program removed, the result is 1.
  EXPECT_EQ(g_oGeneric.iBurnToDisc("Log"), 1);
  // Removing cdtools.ini returns the tools to the exit they gave in the first call.
  fs::remove(atm_test::RuntimeDir() + "/cdtools.ini");
}

TEST(RemovableMedia, DeleteDirectoryWithAndWithoutTrailingBackslash) {
  const fs::path root = atm_test::MakeScratchDir("deldir");
  // A missing folder still returns 1.
  EXPECT_EQ(g_oGeneric.bDeleteDirectory(MediaWin(root / "missing").c_str()), 1);
  // Each pass rebuilds a tree with nested folders and a read-only file, then deletes it by a path
  // without and with a trailing backslash.
  for (const std::string tail : {"", "\\"}) {
    const fs::path dir = root / "DeviceLog";
    fs::create_directories(dir / "sub" / "deeper");
    std::ofstream(dir / "readonly.log") << "x";
    std::ofstream(dir / "sub" / "a.log") << "x";
    std::ofstream(dir / "sub" / "deeper" / "b.log") << "x";
    fs::permissions(dir / "readonly.log", fs::perms::owner_read);
    EXPECT_EQ(g_oGeneric.bDeleteDirectory((MediaWin(dir) + tail).c_str()), 1) << tail;
    EXPECT_FALSE(fs::exists(dir)) << tail;
  }
}

TEST(RemovableMedia, RemovableDriveAndFlashDiskSearch) {
  struct Case {
    const char* drives;
    const char* root;     // after vGetRemovableDrive, from "?"
    int found;            // bFindFlashDisk
    const char* foundAt;  // its root
  } const cases[] = {
      {"[Drives]\nA=removable\nC=fixed\nE=removable\n[Volumes]\nA=FLOPPY\n", "E:\\", 1, "A:\\"},
      {"[Drives]\nC=fixed\nE=removable\nF=removable\n[Volumes]\nF=USB\n", "E:\\", 0, ""},
      {"[Drives]\nC=fixed\nF=removable\n[Volumes]\nF=USB\n", "F:\\", 1, "F:\\"},
      {"[Drives]\nC=fixed\nD=fixed\n[Volumes]\nC=XP Embedded 2\nD=DATA\n", "?", 1, "D:\\"},
      {"", "?", 0, ""},
  };
  // vGetRemovableDrive writes the first removable letter other than A (E, E, then F) and leaves
  // "?" when there is none. bFindFlashDisk finds A labelled FLOPPY, F when it is alone, and D
  // rather than C. With both E and F removable it finds nothing, and with no drives it gives the
  // message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drives);
    std::ofstream(atm_test::RuntimeDir() + "/drives.ini") << c.drives;
    char root[8] = "?";
    g_oGeneric.vGetRemovableDrive(root);
    EXPECT_STREQ(root, c.root);
    // The ticking clock runs only while bFindFlashDisk runs.
    atm_test::TickingClock clock;
    clock.Start();
    char found[8] = "", message[64] = "";
    EXPECT_EQ(g_oGeneric.bFindFlashDisk(found, message), c.found);
    clock.Stop();
    if (c.found) {
      EXPECT_STREQ(found, c.foundAt);
    } else {
      EXPECT_STREQ(message, "No flash(or floppy) disk.");
    }
  }
  fs::remove(atm_test::RuntimeDir() + "/drives.ini");
}
