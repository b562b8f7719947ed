// A child program for the process tests.
//   exit <code>               ends with the code
//   sleep <ms>                sleeps, then ends with 0
//   report <file> [args...]   writes its arguments, folder and ATM_TEST_VALUE, one a line
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "exit" && argc == 3) return atoi(argv[2]);
  if (mode == "sleep" && argc == 3) {
    usleep(static_cast<useconds_t>(atoi(argv[2])) * 1000u);
    return 0;
  }
  if (mode == "report" && argc >= 3) {
    FILE* f = fopen(argv[2], "w");
    if (!f) return 2;
    char cwd[4096];
    fprintf(f, "cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    const char* v = getenv("ATM_TEST_VALUE");
    fprintf(f, "env=%s\n", v ? v : "(none)");
    for (int i = 3; i < argc; ++i) fprintf(f, "[%s]\n", argv[i]);
    fclose(f);
    return 0;
  }
  fprintf(stderr, "usage: process_child exit|sleep|report ...\n");
  return 1;
}
