// KIB_IDC, the card reader library.
extern "C" const char* KIB_IDC_Version() { return "KIB_IDC 0.1"; }
