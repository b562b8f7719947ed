// Vistel, the display program.
#include <cstdio>

int main() {
  std::printf("Vistel: the display program has nothing to run yet.\n");
  return 0;
}
