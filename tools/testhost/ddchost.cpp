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
// itself; a request with EMV data gives its flag and its tags (never their
// values). With --reply each request is answered by the reply of the reply
// file: the transaction reply (code 6) when the file names notes, functions
// or print lines, else the enhanced reply (code 11):
//   next <state number>      the reply's next state
//   entry <command> <text>   one enhanced reply entry (at most ten)
//   notes <n> ...            notes of type A, B ... to dispense (at most eight)
//   coins <n> ...            coins of type 1, 2 ... to dispense (at most eight)
//   function <text>          the function commands (identifier, screen number)
//   print <printer> <text>   one print line for that printer flag ('2' the
//                            receipt, '1' the journal), CR LF added
//   buffer <selector> <text> buffer B (1), C (2) or the amount (3) set
//   card <return|retain>     the card's disposition (return unless said)
// In texts <GS> and the other escapes of the test host stand for their bytes.
// A transaction reply carries the request's MCN and the host's serial number.
// Commands on standard input:
//   send <code> [<text>]     one frame of that code (escapes applied)
//   quit                     ends the program
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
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
#include "trans/TransRecords.h"

namespace {

constexpr uint32_t kMaxFrame = 1u << 20;
constexpr size_t kReplySize = 40979;
constexpr size_t kEntrySize = 4097;
constexpr size_t kEntries = 10;
// The transaction reply of the host link program.
constexpr uint32_t CNTR_TRANSREPLY_CODE = 6;

// Where the transaction reply carries the MCN of the request it answers.
constexpr size_t kReplyMcnOffset = offsetof(tTransReplyRecord, szAUC) + 27;

std::mutex g_lock;
int g_conn = -1;
int g_number = 0;
int g_serial = 0;
std::string g_decodedPath;
std::string g_reply;  // the reply record, empty: none
uint32_t g_replyCode = 11;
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

// The tags of a request's EMV data (TLV in hexadecimal text), one after
// another; "?" ends a list that cannot be read on.
// The tag names of a DDC EMV data field: "9077", the AID's length (two
// digits), the AID, the entry count (three digits), 0x1F, then tag 0x1F
// value 0x1F per entry. "?" ends a field that breaks this form.
std::string TagNames(const std::string& field, std::string* aid) {
  aid->clear();
  if (field.size() < 6 || field.compare(0, 4, "9077") != 0 || !isdigit(static_cast<unsigned char>(field[4])) ||
      !isdigit(static_cast<unsigned char>(field[5])))
    return "?";
  const size_t aidLength = static_cast<size_t>((field[4] - '0') * 10 + (field[5] - '0'));
  size_t at = 6 + aidLength;
  if (at + 4 > field.size()) return "?";
  *aid = field.substr(6, aidLength);
  const std::string count = field.substr(at, 3);
  if (!std::all_of(count.begin(), count.end(), [](char c) { return isdigit(static_cast<unsigned char>(c)); }) ||
      field[at + 3] != '\x1F')
    return "?";
  at += 4;
  std::string names;
  for (int i = 0, n = std::stoi(count); i < n; ++i) {
    const size_t tagEnd = field.find('\x1F', at);
    const size_t valueEnd = tagEnd == std::string::npos ? tagEnd : field.find('\x1F', tagEnd + 1);
    if (valueEnd == std::string::npos || tagEnd == at) return names + (names.empty() ? "?" : " ?");
    names += (names.empty() ? "" : " ") + field.substr(at, tagEnd - at);
    at = valueEnd + 1;
  }
  return at == field.size() ? names : names + " ?";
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
    if (r.cEmvFlag) {
      j["emvFlag"] = static_cast<int>(r.cEmvFlag);
      std::string aid;
      j["emvTags"] = TagNames(Text(r.szEmvData, sizeof r.szEmvData), &aid);
      j["emvAid"] = aid;
    }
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
  if (!j.contains("request") || g_reply.empty()) return;
  if (g_replyCode != CNTR_TRANSREPLY_CODE) {
    Send(g_replyCode, g_reply);
    return;
  }
  std::string reply = g_reply;
  auto* record = reinterpret_cast<tTransReplyRecord*>(reply.data());
  record->iSerial = ++g_serial % 10000;
  const std::string mcn = j.value("mcn", "");
  if (!mcn.empty()) reply[kReplyMcnOffset] = mcn[0];
  Send(g_replyCode, reply);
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
  std::string enhanced(kReplySize, '\0');
  auto transaction = std::make_unique<tTransReplyRecord>();
  memset(transaction.get(), 0, sizeof *transaction);
  transaction->iCardReturn = 1;
  bool isTransaction = false;
  int32_t next = -1;
  size_t entries = 0, prints = 0;
  std::string line;
  auto fail = [&](const std::string& why) {
    *error = why + ": " + line;
    return false;
  };
  // The text after the verb and one argument word.
  auto rest = [&line](size_t words) {
    size_t at = 0;
    for (size_t w = 0; w < words && at != std::string::npos; ++w) {
      at = line.find(' ', line.find_first_not_of(' ', at));
      if (at != std::string::npos) ++at;
    }
    return at == std::string::npos ? std::string() : hostscript::Unescape(line.substr(at));
  };
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string verb, arg;
    words >> verb;
    if (verb == "next") {
      words >> next;
    } else if (verb == "entry" && line.size() > 8 && line[5] == ' ' && line[7] == ' ') {
      const std::string text = hostscript::Unescape(line.substr(8));
      if (entries == kEntries || text.size() >= kEntrySize - 1) return fail("too many or too long entries");
      enhanced[9 + kEntrySize * entries] = line[6];
      memcpy(&enhanced[10 + kEntrySize * entries], text.data(), text.size());
      ++entries;
    } else if (verb == "notes" || verb == "coins") {
      isTransaction = true;
      const bool notes = verb == "notes";
      int32_t n = 0;
      for (size_t i = 0; words >> n; ++i) {
        if (i == 8 || n < 0) return fail("at most eight counts a line, none below 0");
        // The record is packed: each count is stored by name.
        if (notes) transaction->aiNotes[i] = n;
        else transaction->aiCoins[i] = n;
      }
    } else if (verb == "function") {
      isTransaction = true;
      const std::string text = rest(1);
      if (text.empty() || text.size() >= sizeof transaction->szFunction) return fail("a function text of 1 to 4095 bytes");
      memcpy(transaction->szFunction, text.data(), text.size());
    } else if (verb == "print" && (words >> arg) && arg.size() == 1) {
      isTransaction = true;
      const std::string text = rest(2) + "\r\n";
      if (prints == static_cast<size_t>(kReplyPrintEntries) || text.size() >= sizeof transaction->aPrint[0].szText)
        return fail("too many or too long print lines");
      tReplyPrintEntry& e = transaction->aPrint[prints++];
      e.cKind = 1;
      e.cPrinter = arg[0];
      e.cFont = '1';
      e.iAttribute = 255;
      memcpy(e.szText, text.data(), text.size());
    } else if (verb == "buffer" && (words >> arg) && arg.size() == 1 && arg[0] >= '1' && arg[0] <= '3') {
      isTransaction = true;
      const std::string text = rest(2);
      if (text.size() >= sizeof transaction->szBufferData) return fail("a buffer text of at most 32 bytes");
      transaction->cBufferSelector = arg[0];
      char length[4];
      snprintf(length, sizeof length, "%02X", static_cast<unsigned>(text.size()));
      memcpy(transaction->acBufferLength, length, 2);
      memcpy(transaction->szBufferData, text.data(), text.size());
    } else if (verb == "card" && (words >> arg) && (arg == "return" || arg == "retain")) {
      isTransaction = true;
      transaction->iCardReturn = arg == "return" ? 1 : 0;
    } else {
      return fail("unknown line");
    }
  }
  if (isTransaction && entries) return fail("enhanced entries and transaction reply lines in one file");
  if (isTransaction) {
    // The last print line closes the receipt block.
    if (prints) transaction->aPrint[prints - 1].cEndBlock = 1;
    transaction->iNextState = next;
    g_reply.assign(reinterpret_cast<const char*>(transaction.get()), sizeof *transaction);
    g_replyCode = CNTR_TRANSREPLY_CODE;
  } else {
    memcpy(&enhanced[5], &next, 4);
    g_reply = enhanced;
    g_replyCode = 11;
  }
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
