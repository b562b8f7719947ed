// The test host: plays the bank host for HLX on loopback only.
//
//   testhost --port-file <file> --record <file> [--netheader <kind>]
//            [--script <file>] [--decoded <file>]
//
// Listens on 127.0.0.1 (an ephemeral port, written to the port file), takes one
// connection from a loopback peer and reads commands on standard input:
//   send <text>          sends one framed message; <FS> <GS> <RS> <FF> <ESC> and
//                        \xHH in the text stand for their bytes
//   sendfile <path>      sends the bytes of a fixture file as one message (the
//                        same escapes are applied; a final line end is dropped)
//   reply <prefix> <text>  from now on answers each received message that
//                        starts with <prefix> (escapes as above) with <text>
//   replyfile <prefix> <path>  as reply, with the text of a fixture file (as sendfile reads it)
//   download <path>      sends the messages of a download list one by one, each
//                        after the terminal's answer (solicited status) to the one
//                        before (see host_script.h), and writes "download done <n>"
//                        or "download failed <line>" to the decoded record
//   rkl <issuer pem> <host pem> <key hex> [base94]  remote key loading of a
//                        master key with RSA (remote_keys.h): asks for the PIN
//                        pad's public key and checks the issuer's signature,
//                        sends the host's public key, then the key under the PIN
//                        pad's key, each after the answer to the one before, and
//                        writes "rkl done kvv=<check value>" or "rkl failed
//                        <why>" to the decoded record; base94: by the extended
//                        key loads
//   close                closes the connection; the next one is accepted
//   cut <ms>             closes the connection and turns connections away for <ms>
//   quit                 ends the program
// With --script the host plays the bank: it knows the test cards and the test
// PIN key, checks the PIN block of each transaction request and answers it by
// the script's first matching answer line (host_script.h). With --decoded
// every message, both ways, is appended to that file as one JSON object a
// line: its bytes (escaped as in the record) and its decoded fields.
// Every message received is appended to the record file as one line, with
// bytes outside 0x20-0x7E written as <FS>, <GS>, <RS> or \xHH (and '\' as \\).
// Header kinds: 0 or 3 none (one read is one message), 1 two bytes low first,
// 2 four ASCII digits, 4 two bytes high first, 5 four bytes high first.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_listener.h"
#include "host_script.h"
#include "remote_keys.h"

namespace {

int g_kind = 2;
std::string g_record;
std::mutex g_lock;
int g_conn = -1;
std::vector<std::pair<std::string, std::string>> g_replies;
std::atomic<bool> g_quit{false};
std::atomic<std::chrono::steady_clock::time_point> g_cutUntil{};
hostscript::Bank g_bank;
hostscript::Decoded g_decoded;

using hostscript::Escape;
using hostscript::Fixture;
using hostscript::Unescape;

int HeaderSize() { return g_kind == 1 || g_kind == 4 ? 2 : g_kind == 2 || g_kind == 5 ? 4 : 0; }

std::string Frame(const std::string& m) {
  size_t n = m.size();
  std::string h;
  switch (g_kind) {
    case 1: h = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF)}; break;
    case 2: {
      char b[16];
      snprintf(b, sizeof(b), "%04zu", n);
      h = std::string(b, 4);
      break;
    }
    case 4: h = {static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)}; break;
    case 5:
      h = {static_cast<char>((n >> 24) & 0xFF), static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 8) & 0xFF),
           static_cast<char>(n & 0xFF)};
      break;
    default: break;
  }
  return h + m;
}

size_t LengthOf(const std::string& h) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(h.data());
  switch (g_kind) {
    case 1: return u[0] | (u[1] << 8);
    case 2: return static_cast<size_t>(atoi(h.substr(0, 4).c_str()));
    case 4: return (u[0] << 8) | u[1];
    case 5: return (static_cast<size_t>(u[0]) << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
    default: return 0;
  }
}

void SendRaw(const std::string& message) {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_conn < 0) return;
  std::string f = Frame(message);
  size_t done = 0;
  while (done < f.size()) {
    ssize_t n = ::send(g_conn, f.data() + done, f.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void Send(const std::string& message) {
  SendRaw(message);
  g_decoded.Sent(message);
}

void Record(const std::string& message) {
  std::string reply;
  bool answered = false;
  {
    std::lock_guard<std::mutex> g(g_lock);
    std::ofstream out(g_record, std::ios::app);
    out << Escape(message) << "\n";
    for (const auto& r : g_replies)
      if (message.compare(0, r.first.size(), r.first) == 0) {
        reply = r.second;
        answered = true;
        break;
      }
  }
  const hostscript::Answer scripted = g_bank.Respond(message, answered);
  g_decoded.Received(message, scripted);
  if (!answered && scripted.send) reply = scripted.reply;
  if (!reply.empty()) Send(reply);
}

// Reads messages from one connection until it closes.
void Serve(int fd) {
  std::string pending;
  char buf[65536];
  while (!g_quit) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    int hs = HeaderSize();
    if (hs == 0) {
      Record(pending);
      pending.clear();
      continue;
    }
    while (pending.size() >= static_cast<size_t>(hs)) {
      size_t len = LengthOf(pending.substr(0, static_cast<size_t>(hs)));
      if (pending.size() < hs + len) break;
      Record(pending.substr(static_cast<size_t>(hs), len));
      pending.erase(0, hs + len);
    }
  }
}

// Sends a message and waits for the terminal's answer (solicited status or
// key-loaded message); false when none came.
bool Exchange(const std::string& message, std::vector<std::string>* fields) {
  fields->clear();
  const size_t before = g_decoded.AnswerCount();
  Send(message);
  return g_decoded.WaitAnswer(before, 30000, fields) && fields->size() > 3;
}

// The message class and status descriptor of an answer, or "none".
std::string Descriptor(const std::vector<std::string>& f) {
  return f.size() > 3 ? Escape(f[0]) + "/" + Escape(f[3]) : "none";
}

// An answer of the class (22 solicited status, 23 key loaded) whose status
// descriptor is one of descriptors.
bool Is(const std::vector<std::string>& f, const char* messageClass, const char* descriptors) {
  return f.size() > 3 && f[0] == messageClass && f[3].size() == 1 && strchr(descriptors, f[3][0]);
}

std::string RemoteKeyLoad(const std::string& args) {
  std::istringstream words(args);
  std::string issuerPem, hostPem, hex, form;
  words >> issuerPem >> hostPem >> hex >> form;
  const bool b94 = form == "base94";
  remotekeys::HostSide side;
  std::string error;
  if (!side.Load(issuerPem, hostPem, &error)) return "rkl failed " + error;
  remotekeys::Bytes key;
  for (size_t i = 0; i + 1 < hex.size() && hex.size() % 2 == 0; i += 2)
    key.push_back(static_cast<uint8_t>(strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  const std::string kvv = hostscript::CheckValue(key);
  if (kvv.empty()) return "rkl failed bad key";
  // The ready of the key loads in Base64 and the key-loaded answers in base 94.
  const char* answerClass = b94 ? "23" : "22";
  std::vector<std::string> f;
  if (!Exchange(remotekeys::HostSide::EppKeyRequest(b94), &f) || !Is(f, answerClass, b94 ? "2" : "R") ||
      f.size() < 5 || (!b94 && (f[4].empty() || f[4][0] != 'P')))
    return "rkl failed epp key request " + Descriptor(f);
  if (!side.TakeEppKey(b94 ? f[4] : f[4].substr(1), b94, &error)) return "rkl failed " + error;
  if (!Exchange(side.HostKeyLoad(b94), &f) || !Is(f, answerClass, b94 ? "5" : "9B"))
    return "rkl failed host key " + Descriptor(f);
  if (!Exchange(side.KeyLoad(key, b94), &f) || !Is(f, answerClass, b94 ? "3" : "9B"))
    return "rkl failed master key " + Descriptor(f);
  if (f.size() < 5 || f[4] != kvv) return "rkl failed check value " + (f.size() > 4 ? Escape(f[4]) : std::string());
  return "rkl done kvv=" + kvv;
}

}  // namespace

int main(int argc, char** argv) {
  std::string portFile;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--port-file") portFile = argv[i + 1];
    else if (a == "--record") g_record = argv[i + 1];
    else if (a == "--netheader") g_kind = atoi(argv[i + 1]);
    else if (a == "--script") {
      std::string error;
      if (!g_bank.Load(argv[i + 1], &error)) {
        fprintf(stderr, "testhost: %s\n", error.c_str());
        return 2;
      }
    } else if (a == "--decoded") g_decoded.Open(argv[i + 1]);
  }
  if (portFile.empty() || g_record.empty()) {
    fprintf(stderr, "usage: testhost --port-file <file> --record <file> [--netheader <kind>]\n");
    return 2;
  }
  const int ls = hostline::ListenOnLoopback(portFile);
  if (ls < 0) return 3;
  // None while the line is cut.
  std::thread acceptor([ls] {
    hostline::AcceptLoop(ls, g_quit, g_lock, &g_conn,
                         [] { return std::chrono::steady_clock::now() < g_cutUntil.load(); }, Serve);
  });
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (cmd == "send") {
      Send(Unescape(rest));
    } else if (cmd == "sendfile") {
      Send(Fixture(rest));
    } else if (cmd == "download") {
      std::vector<std::string> messages;
      std::string error;
      if (!hostscript::ReadDownload(rest, &messages, &error)) {
        g_decoded.Note("download failed " + error);
        continue;
      }
      size_t sent = 0;
      for (const std::string& m : messages) {
        const size_t before = g_decoded.SolicitedCount();
        Send(m);
        if (!g_decoded.WaitSolicited(before, 10000)) break;
        ++sent;
      }
      g_decoded.Note(sent == messages.size() ? "download done " + std::to_string(sent)
                                             : "download failed at message " + std::to_string(sent + 1));
    } else if (cmd == "rkl") {
      g_decoded.Note(RemoteKeyLoad(rest));
    } else if (cmd == "reply" || cmd == "replyfile") {
      size_t sp = rest.find(' ');
      if (sp != std::string::npos) {
        std::string text = cmd == "reply" ? Unescape(rest.substr(sp + 1)) : Fixture(rest.substr(sp + 1));
        std::lock_guard<std::mutex> g(g_lock);
        g_replies.emplace_back(Unescape(rest.substr(0, sp)), text);
      }
    } else if (cmd == "close" || cmd == "cut") {
      if (cmd == "cut") g_cutUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(atoi(rest.c_str()));
      std::lock_guard<std::mutex> g(g_lock);
      if (g_conn >= 0) shutdown(g_conn, SHUT_RDWR);
    } else if (cmd == "quit") {
      break;
    }
  }
  g_quit = true;
  {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_conn >= 0) shutdown(g_conn, SHUT_RDWR);
  }
  acceptor.join();
  close(ls);
  return 0;
}
