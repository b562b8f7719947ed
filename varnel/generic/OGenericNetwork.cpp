// The hub's network tools: echo test of the host, dial-up and hang-up, and
// the terminal's own IPv4 address on its Ethernet adapters.
#include <winsock2.h>
#include <setupapi.h>
#include <windows.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "XStringTools.h"
#include "app/OError.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"

namespace {

// Registry key whose numbered subkeys describe installed adapters; kInterfaces plus an adapter's
// instance id gives the key holding its TCP/IP settings.
const char kAdapterClass[] = "System\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-08002be10318}";
const char kInterfaces[] = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
// An echo message is 44 bytes: an 8-byte ICMP header, a 4-byte tick count and 32 'E' bytes of
// payload.
constexpr int kEchoSize = 44;
constexpr int kBufferSize = 1024;
constexpr int kTimeOut = 10060;

// The debugger output of the network tools: source file and line.
#define NET_DEBUG(...)                                         \
  do {                                                         \
    char text_[256];                                           \
    snprintf(text_, sizeof(text_), __VA_ARGS__);               \
    char line_[400];                                           \
    snprintf(line_, sizeof(line_), "%s(%d): %s", __FILE__, __LINE__, text_); \
    OutputDebugStringA(line_);                                 \
  } while (0)

// Sums the data as 16-bit words with the first byte low, folds carries back in and returns the
// complement. For example, a sum of 0x1FFFE folds to 0xFFFE + 1 = 0xFFFF, giving 0; an odd last
// byte is added on its own.
uint16_t uChecksum(const unsigned char* data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) sum += static_cast<uint32_t>(data[i] | (data[i + 1] << 8));
  if (length & 1) sum += data[length - 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// A registry value as text (the first string of a multi-string); false when missing.
bool bReadValue(HKEY key, const char* name, std::string& out) {
  char value[256] = {};
  // Two bytes are held back so the buffer always ends in zeros, even for a value stored without
  // its terminator; out then takes the text up to the first zero.
  DWORD size = sizeof(value) - 2, type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS) return false;
  out = value;
  return true;
}

std::string strZepConfig(const char* section, const char* key, const char* fallback) {
  char value[256] = "";
  GetPrivateProfileStringA(section, key, fallback, value, sizeof(value), g_oConfiguration.m_szZEPConfigPath);
  return value;
}

// Number of dial-up lines from [dialup] dialuptimes, 1 when unset; a second line is used only when
// it is above 1.
unsigned uDialUpTimes() {
  return static_cast<unsigned>(GetPrivateProfileIntA("dialup", "dialuptimes", 1, g_oConfiguration.m_szZEPConfigPath));
}

// "rasdial <entry> /disconnect" of a dial command: the entry name is the word after the program name.
std::string strDisconnectCommand(const std::string& dial) {
  // Skips the seven characters of "rasdial", then any spaces, and takes the next word. For
  // example, "rasdial isotest administrator" gives "rasdial isotest /disconnect"; a command with
  // no second word gives an empty entry.
  size_t at = 7;
  while (at < dial.size() && dial[at] == ' ') ++at;
  const size_t end = dial.find(' ', at);
  const std::string entry = at < dial.size() ? dial.substr(at, end == std::string::npos ? std::string::npos : end - at) : "";
  return "rasdial " + entry + " /disconnect";
}

// The hardware id of a device instance id: its VEN_, DEV_ and SUBSYS_ pieces.
std::string strHardwareId(const std::string& deviceInstance) {
  // Splits on "&" and keeps the first piece holding each tag, joined with "&". For example,
  // "PCI\VEN_1234&DEV_5678&SUBSYS_00000000&REV_01\4&AB" gives
  // "PCI\VEN_1234&DEV_5678&SUBSYS_00000000", with the bus prefix kept on the first piece. This is
  // the form iDisEnaNetDrInterface compares against device hardware ids.
  std::vector<XStringTools> pieces = XStringTools(deviceInstance.c_str()).Split("&");
  std::string id;
  auto take = [&](const char* tag, bool needsMore) {
    for (size_t i = 0; i < pieces.size(); ++i) {
      const std::string piece = pieces[i].c_str();
      if (piece.find(tag) == std::string::npos || (needsMore && i + 1 >= pieces.size())) continue;
      id += (id.empty() ? "" : "&") + piece;
      return;
    }
  };
  take("VEN_", true);
  take("DEV_", true);
  take("SUBSYS_", false);
  return id;
}

}  // namespace

int OGeneric::iPing(const char* host, uint16_t port) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  // A raw ICMP socket where the process may open one, else the unprivileged datagram kind.
  bool raw = true;
  int fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (fd < 0) {
    raw = false;
    fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  }
  if (fd < 0) {
    const int error = WSAGetLastError();
    WSACleanup();
    return g_oError.iMapSocketError(error);
  }
  const SOCKET s = static_cast<SOCKET>(fd);
  std::unique_ptr<unsigned char[]> sendBuffer, receiveBuffer;
  // Every exit after the socket exists goes through finish, which shuts and closes the socket and
  // balances WSAStartup.
  auto finish = [&](int result) {
    shutdown(fd, SD_BOTH);
    closesocket(s);
    WSACleanup();
    return result;
  };
  LINGER off{0, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&off), sizeof(off));
  const DWORD timeOut = 1000;
  // One-second send and receive timeouts bound each of the four rounds, so an unanswered host
  // costs about four seconds.
  if (setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeOut), sizeof(timeOut)) != 0 ||
      setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeOut), sizeof(timeOut)) != 0)
    return finish(7034);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  // A dotted address is used directly; anything else goes through name lookup, and a null or
  // unresolvable host is reported as host-not-found.
  if (!host || inet_pton(AF_INET, host, &to.sin_addr) != 1) {
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_INET;
    if (!host || getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
      const int error = WSAHOST_NOT_FOUND;
      NET_DEBUG("Cannot resolve the server addr %d\n", error);
      return finish(g_oError.iMapSocketError(error));
    }
    to.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
  sendBuffer.reset(new (std::nothrow) unsigned char[kBufferSize]());
  receiveBuffer.reset(new (std::nothrow) unsigned char[kBufferSize]());
  if (!sendBuffer || !receiveBuffer) return finish(7035);
  // The low 16 bits of the process id tag each request, so on the raw socket replies meant for
  // other processes can be told apart.
  const uint16_t id = static_cast<uint16_t>(GetCurrentProcessId() & 0xFFFF);
  bool replied = false;
  for (uint16_t sequence = 0; sequence < 4; ++sequence) {
    unsigned char* echo = sendBuffer.get();
    // Builds the request in place: type 8 at byte 0, code and checksum zero, identifier at 4,
    // sequence at 6, tick count at 8 and 32 'E' bytes from 12. The checksum is computed while its
    // own field is zero, then stored at byte 2.
    memset(echo, 0, kEchoSize);
    echo[0] = 8;
    memcpy(echo + 4, &id, 2);
    memcpy(echo + 6, &sequence, 2);
    const DWORD tick = GetTickCount();
    memcpy(echo + 8, &tick, 4);
    memset(echo + 12, 'E', 32);
    const uint16_t sum = uChecksum(echo, kEchoSize);
    memcpy(echo + 2, &sum, 2);
    const ssize_t sent = sendto(fd, echo, kEchoSize, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    if (sent < 0) {
      const int error = WSAGetLastError();
      // A timed-out or would-block send only skips this round; any other send error ends the test.
      if (error == kTimeOut || error == WSAEWOULDBLOCK) continue;
      return finish(7036);
    }
    if (sent < kEchoSize) NET_DEBUG("Send %d bytes", static_cast<int>(sent));
    sockaddr_in from{};
    socklen_t fromLength = sizeof(from);
    const ssize_t got = recvfrom(fd, receiveBuffer.get(), kBufferSize, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got < 0) {
      const int error = WSAGetLastError();
      if (error == kTimeOut || error == WSAEWOULDBLOCK) continue;
      return finish(7037);
    }
    // The raw socket gives the IP header; the datagram socket the ICMP message, already ours by its identifier.
    const unsigned char* reply = receiveBuffer.get();
    // The IP header length is the low nibble of the first byte times four; e.g. 0x45 gives 20
    // bytes, so the ICMP message starts at reply[20].
    const size_t header = raw ? static_cast<size_t>(reply[0] & 0x0F) * 4 : 0;
    // Replies too short for an ICMP header, or not of type 0, are ignored and the next round is
    // tried.
    if (static_cast<size_t>(got) < header + 8 || reply[header] != 0) continue;
    uint16_t replyId = 0;
    memcpy(&replyId, reply + header + 4, 2);
    if (raw && replyId != id) continue;
    replied = true;
    break;
  }
  // 0 when any of the four rounds got a matching reply, else 7038.
  return finish(replied ? 0 : 7038);
}

int OGeneric::iDialUp() {
  // Runs the first line's configured dial command, defaulting to "rasdial isotest administrator";
  // the result is always 0, whatever the commands do.
  iExecuteAnotherProcessWithoutWindow(
      strZepConfig("dialup", "dialupcommand", "rasdial isotest administrator").c_str(), -1);
  if (uDialUpTimes() > 1)
    iExecuteAnotherProcessWithoutWindow(
        strZepConfig("dialup", "dialupcommand2", "rasdial isotest administrator").c_str(), -1);
  return 0;
}

int OGeneric::iHangUp() {
  struct Line {
    const char* key;
    DWORD pauseMs;
  };
  const Line lines[] = {{"dialupcommand", 2000}, {"dialupcommand2", 1000}};
  for (const Line& line : lines) {
    // The second entry, recognised by its 1000 ms pause, is skipped unless more than one line is
    // configured; commands over 255 characters are not run.
    if (line.pauseMs == 1000 && uDialUpTimes() <= 1) break;
    const std::string command = strDisconnectCommand(strZepConfig("dialup", line.key, "rasdial isotest administrator"));
    if (command.size() > 255) continue;
    // Each disconnect command runs three times, pausing 2 s after each run for the first line and
    // 1 s for the second.
    for (int i = 0; i < 3; ++i) {
      iExecuteAnotherProcessWithoutWindow(command.c_str(), -1);
      Sleep(line.pauseMs);
    }
  }
  return 0;
}

int OGeneric::bReadIpSettings(tNetAdapter* adapter) {
  if (!adapter) return 0;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kInterfaces + adapter->strInstanceId).c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return 0;
  // Missing values leave the matching fields as they were; the result is 1 whenever the key opens.
  bReadValue(key, "IPAddress", adapter->strIpAddress);
  bReadValue(key, "SubnetMask", adapter->strSubnetMask);
  bReadValue(key, "DefaultGateway", adapter->strGateway);
  RegCloseKey(key);
  return 1;
}

int OGeneric::bWriteIpSettings(const char* instanceId, int, const char* ip, const char* mask, const char* gateway) {
  // Without an instance id the parent key itself would be written.
  if (!instanceId || !*instanceId) return 0;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kInterfaces) + instanceId).c_str(), 0, KEY_WRITE, &key) !=
      ERROR_SUCCESS)
    return 0;
  const std::pair<const char*, const char*> values[] = {{"IPAddress", ip}, {"SubnetMask", mask}, {"DefaultGateway", gateway}};
  for (const auto& v : values) {
    // Each value is cut to 98 characters and ends in two zeros, the layout of a one-string
    // REG_MULTI_SZ; a null argument writes an empty list. Write results are not checked.
    std::string text = v.second ? std::string(v.second).substr(0, 98) : std::string();
    text.append(2, '\0');
    RegSetValueExA(key, v.first, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(text.data()),
                   static_cast<DWORD>(text.size()));
  }
  RegCloseKey(key);
  return 1;
}

int OGeneric::bNotifyDhcpConfigChange(const char* instanceId, int, const char* ip, const char* mask) {
  if (!instanceId || !ip || !mask) return 0;
  char16_t adapter[257] = {};
  MultiByteToWideChar(CP_ACP, 0, instanceId, -1, reinterpret_cast<LPWSTR>(adapter), 256);
  // The terminal has no DHCP client library to load: the change is not accepted.
  g_oTrace.vPrint("dhcpcsvc DhcpNotifyConfigChange missing.\n");
  return 0;
}

int OGeneric::bEnumEthernetAdapters() {
  try {
    HKEY classKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAdapterClass, 0, KEY_READ, &classKey) != ERROR_SUCCESS) return 0;
    // The member list is cleared only after the class key opens, so a failed call keeps the
    // previous list.
    m_vecNetAdapters.clear();
    char name[256];
    for (DWORD i = 0;; ++i) {
      // n is reset on each pass because RegEnumKeyExA overwrites it with the name length; any
      // enumeration error, including the end of the list, stops the loop.
      DWORD n = sizeof(name);
      if (RegEnumKeyExA(classKey, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      HKEY adapterKey = nullptr, interfacesKey = nullptr;
      if (RegOpenKeyExA(classKey, name, 0, KEY_READ, &adapterKey) != ERROR_SUCCESS) continue;
      std::string lower, description;
      if (RegOpenKeyExA(adapterKey, "Ndi\\Interfaces", 0, KEY_READ, &interfacesKey) == ERROR_SUCCESS) {
        // An adapter is kept only when its LowerRange is exactly "ethernet" and it has a
        // DriverDesc; without a NetCfgInstanceID it is still listed, with an empty id and no IP
        // settings.
        if (bReadValue(interfacesKey, "LowerRange", lower) && lower == "ethernet" &&
            bReadValue(adapterKey, "DriverDesc", description)) {
          tNetAdapter adapter;
          adapter.strDescription = description;
          if (bReadValue(adapterKey, "NetCfgInstanceID", adapter.strInstanceId)) {
            bReadIpSettings(&adapter);
            bReadValue(adapterKey, "DeviceInstanceID", adapter.strDeviceInstanceId);
          }
          m_vecNetAdapters.push_back(adapter);
        }
        RegCloseKey(interfacesKey);
      }
      RegCloseKey(adapterKey);
    }
    RegCloseKey(classKey);
    return 1;
  } catch (...) {
    return 0;
  }
}

int OGeneric::iSetLocalAddress(const char* ip, const char* mask, const char* gateway) {
  try {
    // Re-reads the adapters first, so the list matches the registry at the time of the call; -1 if
    // that fails.
    if (!bEnumEthernetAdapters()) return -1;
    // -2 remains the result when no adapter yields a hardware id; otherwise the enable result of
    // the last adapter handled is returned.
    int result = -2;
    for (const tNetAdapter& adapter : m_vecNetAdapters) {
      bWriteIpSettings(adapter.strInstanceId.c_str(), 0, ip, mask, gateway);
      const std::string hardwareId = strHardwareId(adapter.strDeviceInstanceId);
      if (hardwareId.empty()) continue;
      // The device is disabled and then enabled; only the enable step's result is kept and traced.
      iDisEnaNetDrInterface(hardwareId.c_str(), 1);
      result = iDisEnaNetDrInterface(hardwareId.c_str(), 0);
      switch (result) {
        case 0: break;
        case 1: g_oTrace.vPrint("iDisEnaNetDrInterface Search Device Error. \n"); break;
        case 2: g_oTrace.vPrint("SetupDiSetClassInstallParams Return Error. \n"); break;
        case 3: g_oTrace.vPrint("SetupDiCallClassInstaller Return Error. \n"); break;
        case 255: g_oTrace.vPrint("iDisEnaNetDrInterface Unkown Error. \n"); break;
        default: g_oTrace.vPrint("iDisEnaNetDrInterface Unkown1 Error. \n"); break;
      }
    }
    return result;
  } catch (...) {
    return -3;
  }
}

int OGeneric::bIsValidIpAddress(const char* text) {
  try {
    if (!text) return 0;
    std::vector<XStringTools> parts = XStringTools(text).Split(".");
    if (parts.size() != 4) return 0;
    for (const XStringTools& part : parts)
      if (!bIsValidIpOctet(part.c_str())) return 0;
    return 1;
  } catch (...) {
    return 0;
  }
}

int OGeneric::iDisEnaNetDrInterface(const char* hardwareId, int disable) {
  HDEVINFO devices = SetupDiGetClassDevsA(nullptr, "PCI", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  if (devices == INVALID_HANDLE_VALUE_DEVINFO) return 1;
  // 255 stays the result when no device matches; the loop stops at the first match, since result
  // then leaves 255.
  int result = 255;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  std::vector<BYTE> ids(256);
  for (DWORD i = 0; result == 255 && SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
    DWORD type = 0, needed = 0;
    std::fill(ids.begin(), ids.end(), 0);
    while (!SetupDiGetDeviceRegistryPropertyA(devices, &device, SPDRP_HARDWAREID, &type, ids.data(),
                                              static_cast<DWORD>(ids.size()), &needed)) {
      const DWORD error = GetLastError();
      // The buffer grows to the reported size and the read is retried. A device without the
      // property (ERROR_INVALID_DATA) keeps a zeroed buffer and so matches nothing.
      if (error == ERROR_INSUFFICIENT_BUFFER && needed > ids.size()) {
        ids.resize(needed);
        continue;
      }
      if (error == ERROR_INVALID_DATA) break;
      SetupDiDestroyDeviceInfoList(devices);
      SetLastError(error);
      return 255;
    }
    bool match = false;
    // The hardware id property is a list of zero-terminated strings. An extra zero makes the walk
    // end even when the property fills the whole buffer, and it is removed again afterwards.
    ids.push_back(0);
    for (const char* id = reinterpret_cast<const char*>(ids.data()); *id; id += strlen(id) + 1)
      if (strcmp(id, hardwareId) == 0) match = true;
    ids.pop_back();
    if (!match) continue;
    SP_PROPCHANGE_PARAMS change{};
    change.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    change.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    change.StateChange = disable ? DICS_DISABLE : DICS_ENABLE;
    change.Scope = DICS_FLAG_GLOBAL;
    result = 0;
    // A failing installer call gives 3 even if setting the parameters already gave 2.
    if (!SetupDiSetClassInstallParamsA(devices, &device, &change.ClassInstallHeader, sizeof(change))) result = 2;
    if (!SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, devices, &device)) result = 3;
  }
  // The last error is saved across the list's destruction, so the caller still sees the error from
  // the failing setup call.
  const DWORD last = GetLastError();
  SetupDiDestroyDeviceInfoList(devices);
  SetLastError(last);
  return result;
}
