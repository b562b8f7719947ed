/*
 * Implements a scripted bank host for tests. Bank loads a line-based script of PIN keys, cards,
 * chip keys and answer rules. Respond then splits each request on the 0x1C separator, checks its
 * format 0 PIN block with triple DES, validates the chip cryptogram and builds a reply from the
 * first matching rule. ReadDownload turns a download file into messages to send. Decoded appends
 * one JSON record per message or note to a log and counts answers so other threads can wait for
 * them. Bank and Decoded each guard their state with their own mutex.
 */
#include "host_script.h"

#include "emv_kernel/emv_tlv.h"
#include "sim/emv_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

namespace hostscript {

namespace fs = std::filesystem;

std::string Unescape(const std::string& s) {
  static const std::pair<const char*, char> kNames[] = {
      {"<FS>", '\x1C'}, {"<GS>", '\x1D'}, {"<RS>", '\x1E'}, {"<FF>", '\x0C'}, {"<ESC>", '\x1B'}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool done = false;
    for (const auto& n : kNames) {
      const size_t len = strlen(n.first);
      // Named separators are tried before the hex escape, so "A<FS>B\x41" yields 'A', 0x1C, 'B',
      // 'A'.
      if (s.compare(i, len, n.first) == 0) {
        out += n.second;
        i += len;
        done = true;
        break;
      }
    }
    if (done) continue;
    // A backslash that is not followed by x and two more characters is copied unchanged.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out += static_cast<char>(strtol(s.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 4;
      continue;
    }
    out += s[i++];
  }
  return out;
}

std::string Escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == 0x1C) out += "<FS>";
    else if (c == 0x1D) out += "<GS>";
    else if (c == 0x1E) out += "<RS>";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c > 0x7E) {
      char b[8];
      snprintf(b, sizeof(b), "\\x%02X", c);
      out += b;
    } else out += static_cast<char>(c);
  }
  return out;
}

std::string Fixture(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) data.pop_back();
  return Unescape(data);
}

std::vector<std::string> Fields(const std::string& message) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    const size_t fs = message.find('\x1C', at);
    // Splitting keeps empty fields, so "3" FS FS "12" gives three fields with an empty middle one.
    // A message without a separator gives one field, so the result is never empty.
    out.push_back(message.substr(at, fs == std::string::npos ? std::string::npos : fs - at));
    if (fs == std::string::npos) return out;
    at = fs + 1;
  }
}

namespace {

bool Hex(const std::string& text, std::vector<unsigned char>* out) {
  if (text.empty() || text.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    char pair[3] = {text[i], text[i + 1], 0};
    char* end = nullptr;
    const long v = strtol(pair, &end, 16);
    // strtol stops at the first non-hex character, so a nonzero *end rejects pairs such as "G1".
    if (*end) return false;
    out->push_back(static_cast<unsigned char>(v));
  }
  return true;
}

// Triple DES (a 16-byte key as K1 K2 K1) of one 8-byte block.
bool Des(const std::vector<unsigned char>& key, bool encrypt, const unsigned char* in, unsigned char* out) {
  if (key.size() != 8 && key.size() != 16 && key.size() != 24) return false;
  unsigned char k[24];
  for (int part = 0; part < 3; ++part) {
    // An 8-byte key fills all three parts from offset 0, which acts as single DES. A 16-byte key
    // uses offsets 0, 8, 0. A 24-byte key uses offsets 0, 8, 16.
    const size_t from = key.size() == 8 ? 0 : key.size() == 16 ? (part == 2 ? 0 : part * 8) : part * 8;
    memcpy(k + part * 8, key.data() + from, 8);
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n1 = 0, n2 = 0;
  const bool ok = ctx && EVP_CipherInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, k, nullptr, encrypt ? 1 : 0) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 && EVP_CipherUpdate(ctx, out, &n1, in, 8) == 1 &&
                  EVP_CipherFinal_ex(ctx, out + n1, &n2) == 1 && n1 + n2 == 8;
  EVP_CIPHER_CTX_free(ctx);
  OPENSSL_cleanse(k, sizeof k);
  return ok;
}

// The account field of a format 0 block: the 12 rightmost digits without the check digit.
bool PanField(const std::string& pan, unsigned char field[8]) {
  std::string digits;
  for (char c : pan)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.size() < 13) return false;
  // For the 16-digit PAN 4761739001010119, this takes digits 3 to 14, "173900101011". The field
  // becomes 00 00 17 39 00 10 10 11.
  const std::string twelve = digits.substr(digits.size() - 13, 12);
  field[0] = field[1] = 0;
  for (int i = 0; i < 6; ++i)
    field[2 + i] = static_cast<unsigned char>((twelve[2 * i] - '0') << 4 | (twelve[2 * i + 1] - '0'));
  return true;
}

std::string PanOfTrack2(const std::string& track2) {
  std::string pan;
  for (char c : track2) {
    // The PAN ends at the first separator, and digits after it are ignored.
    if (c == '=' || c == 'D' || c == '?') break;
    if (c >= '0' && c <= '9') pan += c;
  }
  return pan;
}

// '?' any character, '_' a space, a final '*' any rest.
bool Matches(std::string pattern, const std::string& text) {
  const bool rest = !pattern.empty() && pattern.back() == '*';
  if (rest) pattern.pop_back();
  std::string padded = text;
  // A shorter text is padded with spaces, so pattern "AB__" matches "AB".
  if (padded.size() < pattern.size()) padded.resize(pattern.size(), ' ');
  // Without a final '*', extra text passes only when it is all spaces. "AB  " matches "AB", but
  // "ABC" does not.
  if (!rest && padded.size() > pattern.size() && padded.find_first_not_of(' ', pattern.size()) != std::string::npos)
    return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char p = pattern[i] == '_' ? ' ' : pattern[i];
    if (p != '?' && p != padded[i]) return false;
  }
  return true;
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  // The search resumes after the inserted text, so a replacement that contains what cannot loop.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// The entries of a folder's NNN.txt files, each its number and first line, in number order.
bool FolderEntries(const fs::path& folder, std::vector<std::string>* out, std::string* error) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    // Any name of seven characters ending in ".txt" counts. It is keyed by its first three
    // characters, and std::map orders these keys as text.
    if (name.size() != 7 || name.substr(3) != ".txt") continue;
    std::ifstream in(e.path());
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    entries[name.substr(0, 3)] = line;
  }
  if (ec || entries.empty()) {
    *error = "no entries in " + folder.string();
    return false;
  }
  // Each entry is the three-character number followed directly by the first line, with no
  // separator.
  for (const auto& [number, body] : entries) out->push_back(number + body);
  return true;
}

}  // namespace

std::string PinOfBlock(const std::string& blockHex, const std::vector<unsigned char>& key, const std::string& pan) {
  std::vector<unsigned char> block;
  unsigned char clear[8], field[8];
  if (blockHex.size() != 16 || !Hex(blockHex, &block) || !PanField(pan, field) || !Des(key, false, block.data(), clear))
    return std::string();
  for (int i = 0; i < 8; ++i) clear[i] ^= field[i];
  std::string pin;
  const int length = clear[0] & 0x0F;
  // The high nibble must be 0 (format 0), and the low nibble gives the PIN length, which must be 4
  // to 12.
  if ((clear[0] >> 4) != 0 || length < 4 || length > 12) return std::string();
  // Format 0: the PIN digits, then fill nibbles F.
  for (int i = 0; i < 14; ++i) {
    const int nibble = (clear[1 + i / 2] >> ((i % 2) ? 0 : 4)) & 0x0F;
    // The first length nibbles must be decimal digits, and all remaining nibbles up to 14 must be
    // F. Any other value rejects the block.
    if (i < length ? nibble > 9 : nibble != 0x0F) {
      OPENSSL_cleanse(clear, sizeof clear);
      return std::string();
    }
    if (i < length) pin += static_cast<char>('0' + nibble);
  }
  OPENSSL_cleanse(clear, sizeof clear);
  return pin;
}

std::string BlockOfPin(const std::string& pin, const std::vector<unsigned char>& key, const std::string& pan) {
  unsigned char nibbles[16], clear[8], field[8], out[8];
  if (pin.size() < 4 || pin.size() > 12 || !PanField(pan, field)) return std::string();
  nibbles[0] = 0;
  nibbles[1] = static_cast<unsigned char>(pin.size());
  for (int i = 0; i < 14; ++i)
    nibbles[2 + i] = i < static_cast<int>(pin.size()) ? static_cast<unsigned char>(pin[i] - '0') : 0x0F;
  for (int i = 0; i < 8; ++i) clear[i] = static_cast<unsigned char>((nibbles[2 * i] << 4 | nibbles[2 * i + 1]) ^ field[i]);
  if (!Des(key, true, clear, out)) return std::string();
  char hex[17];
  for (int i = 0; i < 8; ++i) snprintf(hex + 2 * i, 3, "%02X", out[i]);
  return hex;
}

std::vector<unsigned char> Encipher(const std::vector<unsigned char>& key, const std::vector<unsigned char>& data) {
  std::vector<unsigned char> out(data.size());
  // Only whole 8-byte blocks are accepted. Each block is enciphered on its own in ECB fashion.
  if (data.empty() || data.size() % 8) return {};
  for (size_t at = 0; at < data.size(); at += 8)
    if (!Des(key, true, data.data() + at, out.data() + at)) return {};
  return out;
}

std::string CheckValue(const std::vector<unsigned char>& key) {
  const std::vector<unsigned char> zero = Encipher(key, std::vector<unsigned char>(8, 0));
  if (zero.empty()) return std::string();
  char hex[7];
  // The check value is the first three bytes of an all-zero block enciphered under the key,
  // printed as six hex digits.
  snprintf(hex, sizeof hex, "%02X%02X%02X", zero[0], zero[1], zero[2]);
  return hex;
}

bool Bank::Load(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read the script " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    std::istringstream words(line);
    std::string verb;
    if (!(words >> verb) || verb[0] == '#') continue;
    const std::string where = path + ":" + std::to_string(number);
    if (verb == "pinkey") {
      std::string hex;
      words >> hex;
      // The PIN key may be 8 or 16 bytes. A later pinkey line replaces an earlier one.
      if (!Hex(hex, &pinKey_) || (pinKey_.size() != 8 && pinKey_.size() != 16)) {
        *error = where + ": bad key";
        return false;
      }
    } else if (verb == "card") {
      Card c;
      if (!(words >> c.name >> c.pan >> c.pin)) {
        *error = where + ": card <name> <pan> <pin>";
        return false;
      }
      cards_.push_back(c);
    } else if (verb == "chipkey") {
      std::string pan, hex;
      std::vector<unsigned char> key;
      if (!(words >> pan >> hex) || !Hex(hex, &key) || key.size() != 16) {
        *error = where + ": chipkey <pan> <32 hex digits>";
        return false;
      }
      // A second chipkey line for the same PAN replaces the first.
      chipKeys_[pan] = key;
    } else if (verb == "answer") {
      Rule r;
      if (!(words >> r.pan >> r.opcode >> r.pin >> r.action) ||
          (r.action != "approve" && r.action != "decline" && r.action != "retain" && r.action != "timeout")) {
        *error = where + ": answer <pan|*> <opcode|*> <ok|wrong|none|*> <approve|decline|retain|timeout> [<reply>]";
        return false;
      }
      // The reply is the rest of the line after the four words, with leading spaces removed. Only
      // timeout rules may have an empty reply.
      std::getline(words, r.reply);
      const size_t start = r.reply.find_first_not_of(' ');
      r.reply = start == std::string::npos ? std::string() : r.reply.substr(start);
      if (r.action != "timeout" && r.reply.empty()) {
        *error = where + ": the action sends a reply";
        return false;
      }
      // Rules keep script order, and Respond applies the first one that matches.
      rules_.push_back(r);
    } else {
      *error = where + ": unknown directive " + verb;
      return false;
    }
  }
  return true;
}

namespace {

// The chip data of the CAM field ("5CAM", four flags, the data objects in hex), or empty.
std::string CamData(const std::vector<std::string>& fields) {
  for (size_t i = 10; i < fields.size(); ++i)
    if (fields[i].compare(0, 4, "5CAM") == 0 && fields[i].size() > 8) return fields[i].substr(8);
  return std::string();
}

// The issuer's answer to the chip data: verdict into chip, the reply's field into field.
void ChipAnswer(const std::string& data, const std::vector<unsigned char>* key, bool approve, std::string* chip,
                std::string* field) {
  emvk::Bytes bytes;
  std::vector<emvk::TlvItem> items;
  std::map<uint32_t, emvk::Bytes> tags;
  if (emvk::FromHex(data, &bytes) && emvk::ParseTlv(bytes, &items))
    for (const emvk::TlvItem& item : items) tags[item.tag] = item.value;
  // operator[] inserts an empty value for a missing tag, so an absent tag fails the size checks
  // below rather than faulting.
  const emvk::Bytes& atcBytes = tags[0x9F36];
  const emvk::Bytes& arqc = tags[0x9F26];
  if (!key || atcBytes.size() != 2 || arqc.size() != 8) {
    *chip = key ? "arqc bad" : "no key";
    *field = "<FS>5CAM8A023035";
    return;
  }
  const emvk::Bytes master(key->begin(), key->end());
  const uint16_t atc = static_cast<uint16_t>(atcBytes[0] << 8 | atcBytes[1]);
  const bool valid = sim::emv::Cryptogram(master, atc, tags, tags[0x82]) == arqc;
  *chip = valid ? "arqc ok" : "arqc bad";
  // The approving code is used only when the cryptogram is valid and the rule approves. A valid
  // cryptogram under a decline rule still gets the other code.
  const emvk::Bytes arc = valid && approve ? emvk::Bytes{'0', '0'} : emvk::Bytes{'0', '5'};
  // The ARPC is computed from the session key derived for this ATC, and the response code is
  // appended to it.
  emvk::Bytes iad = sim::emv::Arpc(sim::emv::SessionKey(master, atc), arqc, arc);
  iad.insert(iad.end(), arc.begin(), arc.end());
  *field = "<FS>5CAM910A" + emvk::ToHex(iad) + "8A02" + emvk::ToHex(arc);
}

// {emv} becomes the chip answer; {emv:<hex>} the chip answer followed by
// the issuer's further data objects (scripts), or nothing without chip data.
std::string ChipField(std::string reply, const std::string& emv) {
  // The search resumes after the inserted text. An unclosed "{emv:" stops substitution, leaving
  // the rest of the reply unchanged.
  for (size_t at = reply.find("{emv:"); at != std::string::npos; at = reply.find("{emv:", at)) {
    const size_t end = reply.find('}', at);
    if (end == std::string::npos) break;
    // With no chip answer, the whole "{emv:...}" placeholder, including its extra data objects, is
    // removed.
    const std::string with = emv.empty() ? std::string() : emv + reply.substr(at + 5, end - at - 5);
    reply.replace(at, end + 1 - at, with);
    at += with.size();
  }
  return Replace(reply, "{emv}", emv);
}

}  // namespace

std::string Bank::CheckPinLocked(const std::string& pan, const std::string& account, const std::string& blockHex,
                                 std::string* cardName) {
  const Card* card = nullptr;
  for (const Card& c : cards_)
    if (c.pan == pan) card = &c;
  if (card) *cardName = card->name;
  if (blockHex.empty()) return "none";
  // The return is "unchecked" when a block is present but the card is unknown or no pinkey was
  // loaded. A rule with pin "*" still matches it.
  if (!card || pinKey_.empty()) return "unchecked";
  return PinOfBlock(blockHex, pinKey_, account) == card->pin ? "ok" : "wrong";
}

std::string Bank::CheckPin(const std::string& pan, const std::string& account, const std::string& blockHex,
                           std::string* cardName) {
  std::lock_guard<std::mutex> g(lock_);
  return CheckPinLocked(pan, account, blockHex, cardName);
}

Answer Bank::Respond(const std::string& message, bool alreadyAnswered) {
  hostscript::Answer a;
  const std::vector<std::string> f = Fields(message);
  // Only class "11" requests with at least 10 fields are answered. Other messages return an Answer
  // with request false.
  if (f.empty() || f[0] != "11" || f.size() < 10) return a;
  a.request = true;
  std::lock_guard<std::mutex> g(lock_);
  a.pan = PanOfTrack2(f[5]);
  // The PAN from track 2 also serves as the account number for the PIN block.
  a.pin = CheckPinLocked(a.pan, a.pan, f[9], &a.card);
  // A repeated request still gets its PAN and PIN result for the log, but no rule is applied to
  // it.
  if (alreadyAnswered) return a;
  for (const Rule& r : rules_) {
    if ((r.pan != "*" && r.pan != a.pan) || !Matches(r.opcode, f[7]) || (r.pin != "*" && r.pin != a.pin)) continue;
    a.action = r.action;
    if (r.action == "timeout") return a;
    char serial[8];
    // The serial wraps at four digits: when serial_ reaches 10000, the reply gets "0000".
    snprintf(serial, sizeof serial, "%04d", ++serial_ % 10000);
    const std::string mcn = f[4].size() >= 2 ? f[4].substr(1, 1) : std::string("0");
    std::string emv;
    const std::string cam = CamData(f);
    if (!cam.empty()) {
      auto key = chipKeys_.find(a.pan);
      ChipAnswer(cam, key == chipKeys_.end() ? nullptr : &key->second, r.action == "approve", &a.chip, &emv);
    }
    // Placeholders are replaced in order: {mcn}, then {serial}, then the chip forms. Unescape runs
    // last, so the "<FS>" in the chip field becomes the separator byte.
    a.reply = Unescape(ChipField(Replace(Replace(r.reply, "{mcn}", mcn), "{serial}", serial), emv));
    a.send = true;
    return a;
  }
  return a;
}

bool ReadDownload(const std::string& path, std::vector<std::string>* messages, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  const fs::path base = fs::path(path).parent_path();
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string arg = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (verb == "states" || verb == "fits") {
      std::vector<std::string> entries;
      if (!FolderEntries(base / arg, &entries, error)) return false;
      // The message has class "3", then "000", an empty field, and "12" for states or "15" for
      // fits, followed by one field per entry.
      std::string m = std::string("3\x1C") + "000\x1C\x1C" + (verb == "states" ? "12" : "15");
      for (const std::string& e : entries) m += "\x1C" + e;
      messages->push_back(m);
    } else if (verb == "message") {
      if (!fs::exists(base / arg)) {
        *error = "no message file " + (base / arg).string();
        return false;
      }
      // A message file is read whole and unescaped, so it may contain <FS> names and \xHH escapes.
      messages->push_back(Fixture((base / arg).string()));
    } else if (verb == "text") {
      messages->push_back(Unescape(arg));
    } else {
      *error = "unknown line " + line;
      return false;
    }
  }
  return true;
}

void Decoded::Write(const std::string& line) {
  if (path_.empty()) return;
  // The file is reopened in append mode for each line. Callers hold lock_, so records from
  // different threads do not interleave.
  std::ofstream(path_, std::ios::app) << line << "\n";
}

namespace {

// The fields every record of a message has; number is the record's.
nlohmann::json Head(int number, const char* dir, const std::string& message, const std::string& messageClass) {
  nlohmann::json j;
  j["n"] = number;
  j["dir"] = dir;
  j["bytes"] = Escape(message);
  j["class"] = messageClass;
  return j;
}

}  // namespace

void Decoded::Received(const std::string& message, const hostscript::Answer& answer) {
  const std::vector<std::string> f = Fields(message);
  std::lock_guard<std::mutex> g(lock_);
  nlohmann::json j = Head(++number_, "in", message, f[0]);
  nlohmann::json fields = nlohmann::json::array();
  for (const std::string& x : f) fields.push_back(Escape(x));
  j["fields"] = fields;
  if (answer.request) {
    static const char* const kNames[] = {"", "luno", "", "tvn", "tor_mcn", "track2", "track3", "opcode", "amount",
                                         "pinblock", "bufferB", "bufferC"};
    // Named fields stop at index 11. Empty names at indexes 0 and 2 are skipped.
    for (size_t i = 1; i < f.size() && i < 12; ++i)
      if (*kNames[i]) j[kNames[i]] = Escape(f[i]);
    j["mcn"] = f[4].size() >= 2 ? f[4].substr(1, 1) : "";
    j["pan"] = answer.pan;
    j["card"] = answer.card;
    j["pin"] = answer.pin;
    j["action"] = answer.action;
    j["chip"] = answer.chip;
    // The MAC is taken as present only when there are more than 12 fields and the last one has 8
    // characters.
    j["mac"] = f.back().size() == 8 && f.size() > 12 ? "present" : "absent";
  } else if ((f[0] == "22" || f[0] == "12") && f.size() > 3) {
    // Solicited: the status descriptor and its data; unsolicited: the device's status.
    j["status"] = Escape(f[3]);
  }
  Write(j.dump());
  // Both "22" and "23" count as answers, but only "22" counts as solicited. The notify wakes
  // WaitAnswer and WaitSolicited.
  if (f[0] == "22" || f[0] == "23") {
    lastAnswer_ = f;
    ++answers_;
    if (f[0] == "22") ++solicited_;
    changed_.notify_all();
  }
}

void Decoded::Sent(const std::string& message) {
  const std::vector<std::string> f = Fields(message);
  std::lock_guard<std::mutex> g(lock_);
  nlohmann::json j = Head(++number_, "out", message, f[0]);
  // For classes "3" and "8", the first two characters of field 3 are logged as the id.
  if ((f[0] == "3" || f[0] == "8") && f.size() > 3) j["id"] = Escape(f[3].substr(0, 2));
  Write(j.dump());
}

void Decoded::Note(const std::string& text) {
  nlohmann::json j;
  std::lock_guard<std::mutex> g(lock_);
  // Notes share the number sequence with messages, so the log keeps a single running order.
  j["n"] = ++number_;
  j["note"] = text;
  Write(j.dump());
}

size_t Decoded::SolicitedCount() {
  std::lock_guard<std::mutex> g(lock_);
  return solicited_;
}

bool Decoded::WaitSolicited(size_t before, int ms) {
  std::unique_lock<std::mutex> g(lock_);
  // The caller reads SolicitedCount before sending, then waits for the count to pass that value.
  return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return solicited_ > before; });
}

size_t Decoded::AnswerCount() {
  std::lock_guard<std::mutex> g(lock_);
  return answers_;
}

bool Decoded::WaitAnswer(size_t before, int ms, std::vector<std::string>* fields) {
  std::unique_lock<std::mutex> g(lock_);
  // On timeout this returns false and leaves *fields untouched. Otherwise it copies the most
  // recent answer, which may be newer than the first one after before.
  if (!changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return answers_ > before; })) return false;
  *fields = lastAnswer_;
  return true;
}

}  // namespace hostscript
