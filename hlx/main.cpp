// HLX, the host link program.
#include <winsock2.h>

#include "HLXApp.h"

CHLXApp theApp;

int main(int argc, char** argv) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  return AfxWinMain(argc, argv);
}
