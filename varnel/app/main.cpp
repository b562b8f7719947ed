// Varnel, the main terminal application.
#include <cstdio>

int main() {
  std::printf("Varnel: the terminal application has nothing to run yet.\n");
  return 0;
}
