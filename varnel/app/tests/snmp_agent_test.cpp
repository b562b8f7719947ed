// The SNMP agent control: registration in the registry, the SNMP service
// start, and the mode messages to the agent's window.
#include <gtest/gtest.h>
#include <windows.h>
#include <winsvc.h>

#include <cstring>
#include <string>

#include "app/AppGlobals.h"
#include "aux/OWinServiceOpera.h"
#include "base/OConfiguration.h"
#include "base/tests/trace_reader.h"
#include "generic/tests/recording_window.h"
#include "test_support.h"

namespace {

// Lists the SNMP service's extension agents; the second test seeds value "9" here with the agent's
// key written in lower case.
constexpr const char* kAgentsKey = "SYSTEM\\CurrentControlSet\\services\\SNMP\\Parameters\\ExtensionAgents";

std::string RegText(const char* path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  // The buffer is zeroed and the read is limited to one byte less than its size, so a value stored
  // without a terminator still ends in a zero.
  char value[600] = {};
  DWORD size = sizeof value - 1;
  const LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? value : "<none>";
}

void SetRegText(const char* path, const char* name, const char* text) {
  HKEY key = nullptr;
  // An ASSERT inside a void helper returns only from this helper; the calling test carries on.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The length includes the terminating zero, as REG_SZ data needs.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(strlen(text) + 1));
  RegCloseKey(key);
}

class SnmpAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    memcpy(savedCommon_, g_oConfiguration.m_szCommonConfigPath, sizeof savedCommon_);
    const std::string ini = atm_test::MakeScratchDir("snmpagent") + "/CommonConfig.ini";
    snprintf(g_oConfiguration.m_szCommonConfigPath, sizeof g_oConfiguration.m_szCommonConfigPath, "%s", ini.c_str());
    // The registered agent path is built from this folder: C:\KIB\VARNEL plus \KibSnmpAgent.dll,
    // as checked later.
    snprintf(g_szRunFolder, sizeof g_szRunFolder, "%s", "C:\\KIB\\VARNEL");
  }
  void TearDown() override { memcpy(g_oConfiguration.m_szCommonConfigPath, savedCommon_, sizeof savedCommon_); }
  // Writes the Support key in the [SNMPAgent] section, which bInitAgent reads; when the key is
  // left unwritten, support is off.
  static void Support(const char* value) {
    WritePrivateProfileStringA("SNMPAgent", "Support", value, g_oConfiguration.m_szCommonConfigPath);
  }
  char savedCommon_[sizeof g_oConfiguration.m_szCommonConfigPath];
};

TEST_F(SnmpAgent, WithoutSupportNothingIsRegisteredStartedOrSent) {
  RecordingWindow agent("VARNEL XFS-SNMP Window");
  OWinServiceOpera snmp;
  EXPECT_EQ(snmp.bInitAgent(), 0);
  EXPECT_EQ(RegText("SOFTWARE\\SNMP\\CurrentVersion", "Pathname"), "<no key>");
  const int32_t state[3] = {3, 1, 1};
  // IPCSendMsg returns 1 here even though the window receives nothing, so its result is no proof
  // of delivery.
  EXPECT_EQ(snmp.IPCSendMsg(state), 1);
  snmp.vSendOutOfServiceState();
  EXPECT_TRUE(RecordingWindow::Received().empty());
}

TEST_F(SnmpAgent, RegistersTheAgentStartsTheServiceOnceAndTellsTheModes) {
  Support("1");
  // bInitAgent finds the agent already listed under a different case and leaves the value alone.
  SetRegText(kAgentsKey, "9", "software\\snmp\\currentversion");  // the right key, in other case
  SetRegText("SYSTEM\\CurrentControlSet\\Services\\SNMP", "DisplayName", "SNMP Service");
  SetRegText("SOFTWARE\\SNMP\\CurrentVersion", "Pathname", "C:\\OLD\\Agent.dll");
  trace_test::Mark trace;
  OWinServiceOpera snmp;
  EXPECT_EQ(snmp.bInitAgent(), 1);
  EXPECT_TRUE(trace.Has("StartService SUCCESS."));
  EXPECT_TRUE(trace.Has("SNMP Agent Starts Success."));
  EXPECT_EQ(RegText(kAgentsKey, "9"), "software\\snmp\\currentversion") << "not rewritten";
  EXPECT_EQ(RegText("SOFTWARE\\SNMP\\CurrentVersion", "Pathname"), "C:\\KIB\\VARNEL\\KibSnmpAgent.dll");
  // services.log holds exactly one start, so the service was started once.
  EXPECT_EQ(atm_test::ReadWhole(atm_test::RuntimeDir() + "/services.log"), "start SNMP\n");

  // A second set-up finds the service running: the start fails, the
  // messages still go to the agent.
  RecordingWindow agent("VARNEL XFS-SNMP Window");
  trace_test::Mark again;
  OWinServiceOpera second;
  EXPECT_EQ(second.bInitAgent(), 0);
  EXPECT_TRUE(again.Has("SNMP Agent Starts Failed."));
  second.vSendOutOfServiceState();
  second.vSendInServiceState();
  // Both messages carry code 1100 and three int32 values, 12 bytes each.
  ASSERT_EQ(RecordingWindow::Received().size(), 2u);
  const int32_t outOfService[3] = {3, 1, 1};
  const int32_t inService[3] = {1, 3, 1};
  EXPECT_EQ(RecordingWindow::Received()[0].code, 1100u);
  EXPECT_EQ(RecordingWindow::Received()[0].data, std::string(reinterpret_cast<const char*>(outOfService), 12));
  EXPECT_EQ(RecordingWindow::Received()[1].data, std::string(reinterpret_cast<const char*>(inService), 12));
}

// No agent window exists here, yet the send still reports 1.
TEST_F(SnmpAgent, WithoutTheAgentWindowTheMessageIsLost) {
  Support("1");
  OWinServiceOpera snmp;
  snmp.bInitAgent();
  const int32_t state[3] = {1, 3, 1};
  EXPECT_EQ(snmp.IPCSendMsg(state), 1);
}

}  // namespace
