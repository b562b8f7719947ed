// Sockline, the network library.
extern "C" const char* Sockline_Version() { return "Sockline 0.1"; }
