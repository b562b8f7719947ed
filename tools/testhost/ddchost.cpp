// The DDC test host: plays the bank host of a DDC terminal on loopback, behind
// the DDC host link stand-in (its frames: platform/outside/ddclink/README.md).
//
//   ddchost --port-file <file> --decoded <file> [--bank <script>] [--reply <file>]
//
// Listens on 127.0.0.1 (an ephemeral port, written to the port file) and
// takes the link's connection, again whenever it ends. Every frame, both
// ways, is appended to the decoded file as one JSON object a line. A
// transaction request (code 23 or 24) is decoded: LUNO, MCN, the account
// number masked to its first six and last four digits, operation code,
// amount, buffer B, the buffer ids and the PIN check against the bank
// script's test cards and PIN key (host_script.h), never the PIN block
// itself. With --reply each request is answered by the enhanced reply
// (code 11) of the reply file:
//   next <state number>      the reply's next state
//   entry <command> <text>   one entry (at most ten); <GS> and the other
//                            escapes of the test host stand for their bytes
// Commands on standard input:
//   send <code> [<text>]     one frame of that code (escapes applied)
//   quit                     ends the program
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_listener.h"
#include "host_script.h"
#include "states/enhanced/CTransRequestMsg_DDC.h"

namespace {

constexpr uint32_t kMaxFrame = 1u << 20;
constexpr size_t kReplySize = 40979;
constexpr size_t kEntrySize = 4097;
constexpr size_t kEntries = 10;

std::mutex g_lock;
int g_conn = -1;
int g_number = 0;
std::string g_decodedPath;
std::string g_reply;  // the enhanced reply record, empty: none
std::atomic<bool> g_quit{false};
hostscript::Bank g_bank;

std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

std::string Masked(const std::string& pan) {
  if (pan.size() <= 10) return std::string(pan.size(), '*');
  return pan.substr(0, 6) + std::string(pan.size() - 10, '*') + pan.substr(pan.size() - 4);
}

std::string PanOf(const std::string& track2) {
  std::string pan;
  for (char c : track2) {
    if (c == ';') continue;
    if (c < '0' || c > '9') break;
    pan += c;
  }
  return pan;
}

// The record's PIN field as hex: the digits ':' to '?' stand for A to F.
std::string PinHex(const std::string& field) {
  std::string hex;
  for (char c : field) hex += c >= ':' && c <= '?' ? static_cast<char>('A' + (c - ':')) : c;
  return hex;
}

void Write(const nlohmann::json& j) {
  std::ofstream(g_decodedPath, std::ios::app) << j.dump() << "\n";
}

template <class Record>
void DecodeCommon(const Record& r, nlohmann::json& j) {
  j["luno"] = Text(r.szLuno, sizeof r.szLuno);
  j["mcn"] = std::string(1, r.cMCN);
  nlohmann::json ids = nlohmann::json::array();
  const int32_t count = r.iBufferCount;
  for (int32_t i = 0; i < count && i < CTransRequestMsg_DDC::kMaxEntries; ++i) {
    const int32_t id = r.aBuffers[i].iId;
    ids.push_back(id);
  }
  j["buffers"] = ids;
}

void Decode(uint32_t code, const std::string& data, nlohmann::json& j) {
  if (code == CTransRequestMsg_DDC::TERM_TRANSREQ_DDC_FULL && data.size() == sizeof(tDDCTransReqFull)) {
    tDDCTransReqFull r;
    memcpy(&r, data.data(), sizeof r);
    DecodeCommon(r, j);
    const std::string pan = PanOf(Text(r.szTrack2, sizeof r.szTrack2));
    j["pan"] = Masked(pan);
    j["opcode"] = Text(r.szOpCode, sizeof r.szOpCode);
    j["amount"] = Text(r.szAmount, sizeof r.szAmount);
    j["bufferB"] = hostscript::Escape(Text(r.szBufferB, sizeof r.szBufferB));
    std::string card;
    // The sample terminal forms the PIN block over the whole account number.
    j["pin"] = g_bank.CheckPin(pan, pan, PinHex(Text(r.szPin, sizeof r.szPin)), &card);
    j["card"] = card;
    j["request"] = "full";
  } else if (code == CTransRequestMsg_DDC::TERM_TRANSREQ_DDC && data.size() == sizeof(tDDCTransReqReduced)) {
    tDDCTransReqReduced r;
    memcpy(&r, data.data(), sizeof r);
    DecodeCommon(r, j);
    j["request"] = "reduced";
  } else if (code == CTransRequestMsg_DDC::TERM_TRANSREQ_DDC_FULL || code == CTransRequestMsg_DDC::TERM_TRANSREQ_DDC) {
    j["error"] = "request of a wrong length";
  } else if (data.size() <= 512) {
    j["text"] = hostscript::Escape(std::string(data.c_str()));
  }
}

void Send(uint32_t code, const std::string& data) {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_conn < 0) return;
  const uint32_t length = htonl(static_cast<uint32_t>(4 + data.size()));
  std::string frame(reinterpret_cast<const char*>(&length), 4);
  frame.append(reinterpret_cast<const char*>(&code), 4);
  frame += data;
  for (size_t done = 0; done < frame.size();) {
    const ssize_t n = ::send(g_conn, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
  nlohmann::json j;
  j["n"] = ++g_number;
  j["dir"] = "out";
  j["code"] = code;
  j["length"] = data.size();
  Write(j);
}

void Received(uint32_t code, const std::string& data) {
  nlohmann::json j;
  {
    std::lock_guard<std::mutex> g(g_lock);
    j["n"] = ++g_number;
    j["dir"] = "in";
    j["code"] = code;
    j["length"] = data.size();
    Decode(code, data, j);
    Write(j);
  }
  if (j.contains("request") && !g_reply.empty()) Send(11, g_reply);
}

bool ReadAll(int fd, void* out, size_t size) {
  char* p = static_cast<char*>(out);
  while (size) {
    pollfd pf{fd, POLLIN, 0};
    if (g_quit) return false;
    if (poll(&pf, 1, 200) <= 0) continue;
    const ssize_t n = recv(fd, p, size, 0);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void Serve(int fd) {
  for (;;) {
    uint32_t length = 0;
    if (!ReadAll(fd, &length, 4)) return;
    length = ntohl(length);
    if (length < 4 || length > kMaxFrame) return;
    std::string payload(length, '\0');
    if (!ReadAll(fd, payload.data(), length)) return;
    uint32_t code;
    memcpy(&code, payload.data(), 4);
    Received(code, payload.substr(4));
  }
}

bool LoadReply(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string record(kReplySize, '\0');
  size_t entries = 0;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "next") {
      int32_t next = -1;
      words >> next;
      memcpy(&record[5], &next, 4);
    } else if (verb == "entry" && line.size() > 8 && line[5] == ' ' && line[7] == ' ') {
      const std::string text = hostscript::Unescape(line.substr(8));
      if (entries == kEntries || text.size() >= kEntrySize - 1) {
        *error = "too many or too long entries: " + line;
        return false;
      }
      record[9 + kEntrySize * entries] = line[6];
      memcpy(&record[10 + kEntrySize * entries], text.data(), text.size());
      ++entries;
    } else {
      *error = "unknown line " + line;
      return false;
    }
  }
  g_reply = record;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string portFile;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    std::string error;
    if (a == "--port-file") {
      portFile = argv[i + 1];
    } else if (a == "--decoded") {
      g_decodedPath = argv[i + 1];
    } else if (a == "--bank" && !g_bank.Load(argv[i + 1], &error)) {
      fprintf(stderr, "ddchost: %s\n", error.c_str());
      return 2;
    } else if (a == "--reply" && !LoadReply(argv[i + 1], &error)) {
      fprintf(stderr, "ddchost: %s\n", error.c_str());
      return 2;
    }
  }
  if (portFile.empty() || g_decodedPath.empty()) {
    fprintf(stderr, "usage: ddchost --port-file <file> --decoded <file> [--bank <script>] [--reply <file>]\n");
    return 2;
  }
  const int ls = hostline::ListenOnLoopback(portFile);
  if (ls < 0) return 3;
  std::thread acceptor([ls] { hostline::AcceptLoop(ls, g_quit, g_lock, &g_conn, nullptr, Serve); });
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "send") {
      uint32_t code = 0;
      in >> code;
      std::string rest;
      std::getline(in, rest);
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      Send(code, hostscript::Unescape(rest));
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
