// The scripted side of the test host: the bank's test cards, its test PIN
// key and its answers, the download lists of the power-up configuration, and
// the decoded record of every message.
//
// A bank script holds one directive a line ('#' starts a comment):
//   pinkey <hex>                the terminal's PIN key (a test key: 16 or 32 hex digits)
//   card <name> <pan> <pin>     a test card's account number and PIN
//   chipkey <pan> <hex>         the ICC master key of a test chip card (32 hex
//                               digits): its ARQC is checked and answered with an ARPC
//   answer <pan|*> <opcode|*> <ok|wrong|none|*> <action> [<reply>]
//       the first line that matches a transaction request answers it; the
//       opcode pattern takes '?' for any character, '_' for a space and a
//       final '*' for any rest; the
//       third word is the PIN check's result; action is approve, decline or
//       retain (the reply is sent) or timeout (nothing is sent). In the reply
//       <FS> <GS> ... stand for their bytes (as in the fixtures), {mcn} for the
//       request's message co-ordination number and {serial} for the host's
//       transaction serial number (four digits, counted from 0001), {emv}
//       for the chip answer of a request that carries chip data (the issuer
//       authentication data and the ARC: 00 when the action approves and
//       the ARQC is the card's, else 05) and for nothing otherwise;
//       {emv:<hex>} is the same chip answer followed by the data objects
//       in hex (issuer scripts 71 and 72), and nothing without chip data.
//
// A download list holds one message a line, in the order they go:
//   states <folder>   one state table load of the folder's NNN.txt files
//   fits <folder>     one FIT load of the folder's NNN.txt files
//   message <path>    the bytes of a fixture file (escapes applied)
//   text <message>    the message itself (escapes applied)
// Paths are relative to the list's own folder.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace hostscript {

// <FS> <GS> <RS> <FF> <ESC> and \xHH stand for their bytes.
std::string Unescape(const std::string& s);
// Bytes outside 0x20-0x7E as <FS>, <GS>, <RS> or \xHH, and '\' as \\.
std::string Escape(const std::string& s);
// The bytes of a fixture file with the escapes applied and a final line end dropped.
std::string Fixture(const std::string& path);
// The fields of a message between its FS bytes.
std::vector<std::string> Fields(const std::string& message);

// The PIN of an ISO 9564 format 0 block (16 hex digits) under the key, or
// empty when the block does not decipher to one for this account number.
std::string PinOfBlock(const std::string& blockHex, const std::vector<unsigned char>& key, const std::string& pan);
// The block the PIN pad makes of the PIN and account number under the key.
std::string BlockOfPin(const std::string& pin, const std::vector<unsigned char>& key, const std::string& pan);

// Whole 8-byte blocks enciphered (ECB) under a DES key of 8, 16 or 24
// bytes; empty for another key or data length.
std::vector<unsigned char> Encipher(const std::vector<unsigned char>& key, const std::vector<unsigned char>& data);
// The key check value: six hex digits of a zero block under the key.
std::string CheckValue(const std::vector<unsigned char>& key);

struct Answer {
  bool request = false;  // a transaction request
  bool send = false;
  std::string reply;
  std::string action;    // approve, decline, retain, timeout, or empty (no rule)
  std::string card;      // the test card's name
  std::string pan;
  std::string pin;       // ok, wrong, none (no PIN block) or unchecked (unknown card)
  std::string chip;      // the request's chip data: arqc ok, arqc bad, no key, or empty (none)
};

class Bank {
 public:
  bool Load(const std::string& path, std::string* error);
  // The scripted answer of a message from the terminal. alreadyAnswered: a
  // reply rule of the command input matched (no scripted reply then).
  Answer Respond(const std::string& message, bool alreadyAnswered);
  // The PIN check of a block formed over the account data for the card
  // numbered pan: ok, wrong, none (no block) or unchecked (unknown card);
  // cardName gets the test card's name.
  std::string CheckPin(const std::string& pan, const std::string& account, const std::string& blockHex,
                       std::string* cardName);

 private:
  std::string CheckPinLocked(const std::string& pan, const std::string& account, const std::string& blockHex,
                             std::string* cardName);
  struct Card {
    std::string name, pan, pin;
  };
  struct Rule {
    std::string pan, opcode, pin, action, reply;
  };
  std::vector<unsigned char> pinKey_;
  std::vector<Card> cards_;
  std::map<std::string, std::vector<unsigned char>> chipKeys_;
  std::vector<Rule> rules_;
  int serial_ = 0;
  std::mutex lock_;
};

// Reads a download list into the messages it sends.
bool ReadDownload(const std::string& path, std::vector<std::string>* messages, std::string* error);

// The decoded record: one JSON object a line.
class Decoded {
 public:
  void Open(const std::string& path) { path_ = path; }
  void Received(const std::string& message, const hostscript::Answer& answer);
  void Sent(const std::string& message);
  void Note(const std::string& text);
  // The number of solicited status messages received so far; waits until it
  // exceeds before (false after ms).
  size_t SolicitedCount();
  bool WaitSolicited(size_t before, int ms);
  // The terminal's answers to key loads and commands (solicited status and
  // the key-loaded message): their count, and a wait until it exceeds
  // before, with the fields of the last one.
  size_t AnswerCount();
  bool WaitAnswer(size_t before, int ms, std::vector<std::string>* fields);

 private:
  void Write(const std::string& line);
  std::string path_;
  std::mutex lock_;
  std::condition_variable changed_;
  size_t solicited_ = 0;
  size_t answers_ = 0;
  std::vector<std::string> lastAnswer_;
  int number_ = 0;
};

}  // namespace hostscript
