// Varnel, the main terminal application.
#include "app/OVarnel.h"

int main(int argc, char** argv) {
  // The application object lives in the library; naming it here links it in.
  if (AfxGetApp() != &theApp) return -1;
  return AfxWinMain(argc, argv);
}
