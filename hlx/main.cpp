// HLX, the host link program.
#include <cstdio>

int main() {
  std::printf("HLX: the host link program has nothing to run yet.\n");
  return 0;
}
