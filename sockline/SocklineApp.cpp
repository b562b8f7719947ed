// The library's application object. WinSock is the host program's to start.
#include <afxwin.h>

namespace {

class CSocklineApp : public CWinApp {
 public:
  BOOL InitInstance() override { return TRUE; }
};

// Internal linkage: the host program's own application object keeps its name.
CSocklineApp s_socklineApp;

}  // namespace

// The library's application object, for its tests.
CWinApp* SocklineAppObject() { return &s_socklineApp; }
