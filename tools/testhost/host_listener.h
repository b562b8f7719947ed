// The test hosts' side of the line: a loopback listening socket whose port
// goes to a file, and one connection at a time served until quit.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace hostline {

// Listens on a free loopback port and writes the port to portFile (whole,
// by rename); the socket, or -1.
int ListenOnLoopback(const std::string& portFile);

// Accepts on ls until quit: each loopback peer that refuse() turns down is
// closed, the others are served one at a time by serve(fd), with *conn set
// to the connection (under lock) while it is served.
void AcceptLoop(int ls, const std::atomic<bool>& quit, std::mutex& lock, int* conn, bool (*refuse)(),
                void (*serve)(int));

}  // namespace hostline
