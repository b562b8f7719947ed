// Test peer for named events and mutexes shared between programs.
//   event-set NAME          open the event and set it (exit 2 when missing)
//   event-wait NAME MS      open the event, say "waiting", wait; exit 0 signalled, 1 time-out
//   mutex-hold NAME         create/open the mutex, take it, say "held", keep it until stdin closes
//   mutex-create NAME       create the mutex owned, say "new" or "exists", keep it until stdin closes
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void Say(const char* text) {
  printf("%s\n", text);
  fflush(stdout);
}

void UntilStdinCloses() {
  char buf[64];
  while (read(0, buf, sizeof buf) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  const std::string cmd = argv[1];
  const char* name = argv[2];
  if (cmd == "event-set") {
    HANDLE h = OpenEvent(EVENT_MODIFY_STATE, FALSE, name);
    if (!h) return 2;
    return SetEvent(h) ? 0 : 3;
  }
  if (cmd == "event-wait" && argc > 3) {
    HANDLE h = OpenEvent(SYNCHRONIZE, FALSE, name);
    if (!h) return 2;
    Say("waiting");
    DWORD r = WaitForSingleObject(h, static_cast<DWORD>(atoi(argv[3])));
    Say(r == WAIT_OBJECT_0 ? "signalled" : "timeout");
    return r == WAIT_OBJECT_0 ? 0 : 1;
  }
  if (cmd == "mutex-hold") {
    HANDLE h = CreateMutex(nullptr, FALSE, name);
    if (!h) return 2;
    DWORD r = WaitForSingleObject(h, 10000);
    if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) return 3;
    Say("held");
    UntilStdinCloses();
    ReleaseMutex(h);
    return 0;
  }
  if (cmd == "mutex-create") {
    HANDLE h = CreateMutex(nullptr, TRUE, name);
    if (!h) return 2;
    Say(GetLastError() == ERROR_ALREADY_EXISTS ? "exists" : "new");
    UntilStdinCloses();
    CloseHandle(h);
    return 0;
  }
  return 64;
}
