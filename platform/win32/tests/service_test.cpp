// The service-control subset over the runtime registry: a service is its
// key below Services, a start makes it running once and is logged.
#include <windows.h>
#include <winsvc.h>

#include <gtest/gtest.h>
#include <platform/runtime.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Creates the Services key for the name, or opens it if it already exists, and that key is all a
// service needs to exist here. An ASSERT failure returns only from this helper, so the calling
// test keeps running.
void SeedService(const char* name) {
  HKEY key = nullptr;
  const std::string path = std::string("SYSTEM\\CurrentControlSet\\Services\\") + name;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

std::string ServicesLog() {
  std::ifstream in(platform::RuntimeDir() + "/services.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(ServiceControl, AServiceStartsOnceAndReportsItsState) {
  SeedService("SvcStandIn");
  // Only a null machine name reaches the manager; any other name yields no handle.
  EXPECT_EQ(OpenSCManagerA("OTHERMACHINE", nullptr, SC_MANAGER_ALL_ACCESS), nullptr) << "local machine only";
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(OpenServiceA(manager, "NoSuchService", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  // A name with a path step in it is refused instead of reaching a key outside Services.
  EXPECT_EQ(OpenServiceA(manager, "..\\SvcStandIn", SERVICE_ALL_ACCESS), nullptr) << "a name is one key";

  SC_HANDLE service = OpenServiceA(manager, "SvcStandIn", SERVICE_ALL_ACCESS);
  ASSERT_NE(service, nullptr);
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  ASSERT_TRUE(StartServiceA(service, 0, nullptr));
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  // The refused second start writes no log line, so the log below holds only the first start's
  // entry.
  EXPECT_FALSE(StartServiceA(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
  EXPECT_EQ(ServicesLog(), "start SvcStandIn\n");
  // A manager handle is not accepted where a service handle is expected.
  EXPECT_FALSE(StartServiceA(manager, 0, nullptr)) << "the manager is no service";
  EXPECT_TRUE(CloseServiceHandle(service));
  EXPECT_TRUE(CloseServiceHandle(manager));
}
