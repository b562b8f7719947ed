/*
 * Simulates an EMV contact chip card. Load builds it from an INI card file with a [Card] section
 * and one or more [App...] sections. Answer dispatches each command APDU by class and instruction
 * to a handler that returns response data followed by a two-byte status word, all under m_. The
 * handlers share session state: SELECT sets selected_; GET PROCESSING OPTIONS sets gpoDone_, which
 * READ RECORD, VERIFY and GENERATE AC require; acCount_ and firstArqc_ step the first and second
 * GENERATE AC. PowerOn clears the session, while application data such as the ATC and PIN tries
 * carry over.
 */
#include "sim/emv_card.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "sim/emv_crypto.h"

namespace sim {

namespace {

constexpr uint16_t kOk = 0x9000;
const Bytes kPseName = {'1', 'P', 'A', 'Y', '.', 'S', 'Y', 'S', '.', 'D', 'D', 'F', '0', '1'};

Bytes Sw(uint16_t sw) { return {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)}; }

// Appends the status word high byte first: WithSw({0x6F}, 0x9000) gives 6F 90 00.
Bytes WithSw(Bytes data, uint16_t sw = kOk) {
  data.push_back(static_cast<uint8_t>(sw >> 8));
  data.push_back(static_cast<uint8_t>(sw));
  return data;
}

// Emits the tag's bytes starting at its first nonzero byte: 0x9F38 gives 9F 38, 0x5A gives 5A, and
// 0 gives a single 00.
Bytes Tag(uint32_t tag) {
  Bytes out;
  for (int shift = 24; shift >= 0; shift -= 8)
    if ((tag >> shift) & 0xFF || (!out.empty()) || shift == 0) out.push_back(static_cast<uint8_t>(tag >> shift));
  return out;
}

// One length byte follows the tag, and lengths from 0x80 to 0xFF get a leading 81, so a 200-byte
// value is encoded 81 C8.
Bytes Tlv(uint32_t tag, const Bytes& value) {
  Bytes out = Tag(tag);
  if (value.size() >= 0x80) out.push_back(0x81);
  out.push_back(static_cast<uint8_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Digits as packed BCD; an odd count is padded with F.
Bytes Packed(std::string digits, bool padF) {
  // When padF is false the pad digit is 0 instead, so "123" becomes 12 3F with F padding and 12 30
  // without.
  if (digits.size() % 2) digits += padF ? 'F' : '0';
  Bytes out;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    // Digits map to their own value, 'D' maps to 0x0D, and any other character maps to 0x0F.
    auto nib = [](char c) { return static_cast<uint8_t>(isdigit(static_cast<unsigned char>(c)) ? c - '0' : c == 'D' ? 0x0D : 0x0F); };
    out.push_back(static_cast<uint8_t>(nib(digits[i]) << 4 | nib(digits[i + 1])));
  }
  return out;
}

bool Hex(const std::string& text, Bytes* out) {
  if (text.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned v = 0;
    // The isxdigit checks reject signs and spaces that %2x alone would accept.
    if (!isxdigit(static_cast<unsigned char>(text[i])) || !isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        sscanf(text.substr(i, 2).c_str(), "%2x", &v) != 1)
      return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// The tags and lengths of a DOL.
std::vector<std::pair<uint32_t, size_t>> Dol(const Bytes& dol) {
  std::vector<std::pair<uint32_t, size_t>> out;
  size_t i = 0;
  while (i < dol.size()) {
    uint32_t tag = dol[i++];
    // A first byte whose low five bits are all set starts a multi-byte tag, and following bytes
    // join it while their top bit is set. For example, 9F 37 04 gives tag 0x9F37 with length 4.
    if ((tag & 0x1F) == 0x1F)
      while (i < dol.size()) {
        tag = tag << 8 | dol[i];
        if (!(dol[i++] & 0x80)) break;
      }
    // A tag with no length byte after it ends the list.
    if (i >= dol.size()) break;
    out.push_back({tag, dol[i++]});
  }
  return out;
}

size_t DolLength(const Bytes& dol) {
  size_t n = 0;
  for (const auto& e : Dol(dol)) n += e.second;
  return n;
}

// The values of the DOL's data, by tag.
std::map<uint32_t, Bytes> DolValues(const Bytes& dol, const Bytes& data) {
  std::map<uint32_t, Bytes> out;
  size_t at = 0;
  for (const auto& [tag, length] : Dol(dol)) {
    // Stops at the first entry that would run past the data, so short data yields only the leading
    // entries.
    if (at + length > data.size()) break;
    out[tag] = Bytes(data.begin() + static_cast<ptrdiff_t>(at), data.begin() + static_cast<ptrdiff_t>(at + length));
    at += length;
  }
  return out;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

EmvCard::EmvCard(Bytes atr, std::string track2, bool pse, std::vector<EmvApp> apps)
    : atr_(std::move(atr)), track2_(std::move(track2)), pse_(pse), apps_(std::move(apps)) {}

std::shared_ptr<EmvCard> EmvCard::Load(const std::string& path, std::string* error) {
  std::ifstream in(path);
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return std::shared_ptr<EmvCard>();
  };
  if (!in) return fail("cannot read " + path);
  std::map<std::string, std::map<std::string, std::string>> sections;
  std::string line, section;
  std::vector<std::string> order;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // Section names are trimmed and lowercased, and order records only each name's first
      // appearance, so applications are built in file order.
      section = Lower(Trim(line.substr(1, line.find(']') - 1)));
      if (!sections.count(section)) order.push_back(section);
      // Creates the section even when it stays empty.
      sections[section];
      continue;
    }
    const size_t eq = line.find('=');
    // Any non-comment line without '=' fails the whole load.
    if (eq == std::string::npos) return fail("no '=' in: " + line);
    sections[section][Lower(Trim(line.substr(0, eq)))] = Trim(line.substr(eq + 1));
  }
  // A missing [Card] section gives an empty map, so the ATR check below fails.
  auto& card = sections["card"];
  Bytes atr;
  if (!Hex(card["atr"], &atr) || atr.empty()) return fail("[Card] ATR is no hex answer to reset");
  std::vector<EmvApp> apps;
  for (const auto& name : order) {
    // Any section whose name begins with "app" is an application, for example [App1] or [App2].
    if (name.rfind("app", 0) != 0) continue;
    auto& s = sections[name];
    EmvApp app;
    // The AID must be valid hex of 5 to 16 bytes.
    if (!Hex(s["aid"], &app.aid) || app.aid.size() < 5 || app.aid.size() > 16) return fail("[" + name + "] AID");
    app.label = s["label"];
    app.priority = atoi(s["priority"].c_str());
    app.pan = s["pan"];
    if (app.pan.empty() || app.pan.size() > 19) return fail("[" + name + "] PAN");
    if (s.count("psn")) app.psn = s["psn"];
    app.expiry = s["expiry"];
    app.effective = s["effective"];
    if (app.expiry.size() != 6) return fail("[" + name + "] Expiry is YYMMDD");
    if (s.count("servicecode")) app.serviceCode = s["servicecode"];
    app.name = s["name"];
    app.languages = Text(s["languages"]);
    app.pin = s["pin"];
    if (s.count("pintries")) app.pinTries = atoi(s["pintries"].c_str());
    // ATC values are read as hex, so atc=001F gives 31, and a missing key gives 0.
    app.atc = static_cast<uint16_t>(strtoul(s["atc"].c_str(), nullptr, 16));
    app.lastOnlineAtc = static_cast<uint16_t>(strtoul(s["lastonlineatc"].c_str(), nullptr, 16));
    // Only the exact value AAC makes the second GENERATE AC decline.
    app.declineSecondAc = s["secondac"] == "AAC";
    if (!Hex(s["masterkey"], &app.masterKey) || app.masterKey.size() != 16) return fail("[" + name + "] MasterKey");
    if (s.count("aip") && (!Hex(s["aip"], &app.aip) || app.aip.size() != 2)) return fail("[" + name + "] AIP");
    if (s.count("pdol") && !Hex(s["pdol"], &app.pdol)) return fail("[" + name + "] PDOL");
    static const struct {
      const char* key;
      uint32_t tag;
    } kObjects[] = {{"cvmlist", 0x8E},   {"cdol1", 0x8C},      {"cdol2", 0x8D},     {"auc", 0x9F07},
                    {"appversion", 0x9F08}, {"iacdefault", 0x9F0D}, {"iacdenial", 0x9F0E}, {"iaconline", 0x9F0F},
                    {"issuercountry", 0x5F28}, {"currency", 0x9F42}, {"lcol", 0x9F14},   {"ucol", 0x9F23},
                    {"iad", 0x9F10}};
    for (const auto& o : kObjects) {
      if (!s.count(o.key)) continue;
      Bytes v;
      if (!Hex(s[o.key], &v)) return fail("[" + name + "] " + o.key);
      app.objects[o.tag] = v;
    }
    // Both DOLs are required because GenerateAc checks its command data length against them.
    if (!app.objects.count(0x8C) || !app.objects.count(0x8D)) return fail("[" + name + "] CDOL1 and CDOL2");
    apps.push_back(app);
  }
  if (apps.empty()) return fail("no [App1] section");
  // The PSE is enabled unless the file says pse=0; a missing key counts as enabled.
  return std::make_shared<EmvCard>(atr, card["track2"], card["pse"] != "0", apps);
}

void EmvCard::PowerOn() {
  std::lock_guard<std::mutex> lock(m_);
  // A value of -1 means nothing is selected; -2 means the payment system directory is selected.
  selected_ = -1;
  gpoDone_ = false;
  acCount_ = 0;
  firstArqc_ = issuerAuthOk_ = issuerAuthTried_ = false;
  lastAc_.clear();
  sessionKey_.clear();
}

EmvApp EmvCard::App(size_t index) const {
  std::lock_guard<std::mutex> lock(m_);
  return index < apps_.size() ? apps_[index] : EmvApp();
}

std::vector<std::string> EmvCard::ScriptCommands() const {
  std::lock_guard<std::mutex> lock(m_);
  return scripts_;
}

Bytes EmvCard::Track2Equivalent(const EmvApp& app) {
  // Joins the PAN, separator D, the YYMM part of the expiry, the service code and ten zero digits,
  // then packs them with F padding to whole bytes.
  return Packed(app.pan + "D" + app.expiry.substr(0, 4) + app.serviceCode + "0000000000", true);
}

Bytes EmvCard::Fci(const EmvApp& app) const {
  Bytes prop = Join({Tlv(0x50, Text(app.label))});
  if (app.priority) prop = Join({prop, Tlv(0x87, {static_cast<uint8_t>(app.priority)})});
  if (!app.pdol.empty()) prop = Join({prop, Tlv(0x9F38, app.pdol)});
  if (!app.languages.empty()) prop = Join({prop, Tlv(0x5F2D, app.languages)});
  // Template 6F holds the AID under 84 and template A5, which carries the label and, when set, the
  // priority (87), PDOL (9F38) and languages (5F2D).
  return Tlv(0x6F, Join({Tlv(0x84, app.aid), Tlv(0xA5, prop)}));
}

Bytes EmvCard::Record(const EmvApp& app, int record) const {
  if (record == 1) {
    Bytes body = Tlv(0x57, Track2Equivalent(app));
    if (!app.name.empty()) body = Join({body, Tlv(0x5F20, Text(app.name))});
    return Tlv(0x70, body);
  }
  // Only records 1 and 2 exist; ReadRecord turns the empty result into 6A83.
  if (record != 2) return {};
  Bytes body = Join({Tlv(0x5A, Packed(app.pan, true)), Tlv(0x5F24, Packed(app.expiry, false)),
                     Tlv(0x5F34, Packed(app.psn, false))});
  if (!app.effective.empty()) body = Join({body, Tlv(0x5F25, Packed(app.effective, false))});
  for (const auto& [tag, value] : app.objects)
    if (tag != 0x9F10) body = Join({body, Tlv(tag, value)});
  return Tlv(0x70, body);
}

Bytes EmvCard::Answer(const Bytes& command) {
  std::lock_guard<std::mutex> lock(m_);
  // A command shorter than four bytes has no full header to dispatch on.
  if (command.size() < 4) return Sw(0x6700);
  const uint8_t cla = command[0], ins = command[1], p1 = command[2], p2 = command[3];
  if (cla == 0x00 && ins == 0xA4) return Select(command);
  // The upper five bits of P2 are the SFI, so P2 0x0C gives SFI 1.
  if (cla == 0x00 && ins == 0xB2) return ReadRecord(p1, static_cast<uint8_t>(p2 >> 3));
  if (cla == 0x80 && ins == 0xA8) return Gpo(command);
  if (cla == 0x80 && ins == 0xCA) return GetData(static_cast<uint16_t>(p1 << 8 | p2));
  if (cla == 0x00 && ins == 0x20) return Verify(command);
  if (cla == 0x80 && ins == 0xAE) return GenerateAc(command);
  if (cla == 0x00 && ins == 0x82) return ExternalAuthenticate(command);
  if (cla == 0x00 && ins == 0xC0) return Sw(0x6F00);
  if (cla == 0x84 || cla == 0x04) {
    // Issuer script commands (secure messaging is not checked by this card).
    char text[16];
    snprintf(text, sizeof text, "%02X%02X", cla, ins);
    scripts_.push_back(text);
    // Script commands are logged even when nothing is selected, and are then refused with 6985.
    if (selected_ < 0) return Sw(0x6985);
    // Instruction 1E blocks the selected application, so a later SELECT answers 6283 and GPO
    // answers 6985.
    if (ins == 0x1E) apps_[static_cast<size_t>(selected_)].blocked = true;
    if (ins == 0x1E || ins == 0x24 || ins == 0xDA || ins == 0xDC || ins == 0x18) return Sw(kOk);
    return Sw(0x6D00);
  }
  // Unknown instructions of class 00 or 80 answer 6D00, and any other class answers 6E00.
  return Sw(cla == 0x00 || cla == 0x80 ? 0x6D00 : 0x6E00);
}

Bytes EmvCard::Select(const Bytes& c) {
  // Only selection by name (P1 04) with the whole name present in the command is accepted.
  if (c.size() < 5 || c[2] != 0x04 || c.size() < 5u + c[4]) return Sw(0x6700);
  const Bytes name(c.begin() + 5, c.begin() + 5 + c[4]);
  // P2 low bits 10 ask for the next matching application after the current one.
  const bool next = (c[3] & 0x03) == 0x02;
  // Any SELECT restarts the GPO and AC sequence.
  gpoDone_ = false;
  acCount_ = 0;
  if (name == kPseName) {
    if (!pse_) return Sw(0x6A82);
    selected_ = -2;
    return WithSw(Tlv(0x6F, Join({Tlv(0x84, name), Tlv(0xA5, Tlv(0x88, {0x01}))})));
  }
  // Matching is by prefix: a short name selects the first application whose AID starts with it,
  // and the next-occurrence form resumes the search after selected_.
  const int start = next && selected_ >= 0 ? selected_ + 1 : 0;
  for (int i = start; i < static_cast<int>(apps_.size()); ++i) {
    const EmvApp& app = apps_[static_cast<size_t>(i)];
    if (app.aid.size() < name.size() || !std::equal(name.begin(), name.end(), app.aid.begin())) continue;
    selected_ = i;
    return WithSw(Fci(app), app.blocked ? 0x6283 : kOk);
  }
  // A failed SELECT leaves nothing selected.
  selected_ = -1;
  return Sw(0x6A82);
}

Bytes EmvCard::ReadRecord(uint8_t record, uint8_t sfi) {
  if (selected_ == -2) {
    // The payment system directory: one record with an entry per application.
    if (sfi != 1) return Sw(0x6A82);
    if (record != 1) return Sw(0x6A83);
    Bytes entries;
    for (const auto& app : apps_) {
      Bytes entry = Join({Tlv(0x4F, app.aid), Tlv(0x50, Text(app.label))});
      if (app.priority) entry = Join({entry, Tlv(0x87, {static_cast<uint8_t>(app.priority)})});
      entries = Join({entries, Tlv(0x61, entry)});
    }
    return WithSw(Tlv(0x70, entries));
  }
  if (selected_ < 0 || !gpoDone_) return Sw(0x6985);
  if (sfi != 1) return Sw(0x6A82);
  const Bytes r = Record(apps_[static_cast<size_t>(selected_)], record);
  return r.empty() ? Sw(0x6A83) : WithSw(r);
}

Bytes EmvCard::Gpo(const Bytes& c) {
  if (selected_ < 0) return Sw(0x6985);
  const EmvApp& app = apps_[static_cast<size_t>(selected_)];
  if (app.blocked) return Sw(0x6985);
  // The command data must be tag 83 with a length equal to the PDOL's total, so an empty PDOL
  // needs 83 00.
  if (c.size() < 7 || c[5] != 0x83 || c[6] != DolLength(app.pdol) || c.size() < 7u + c[6]) return Sw(0x6700);
  gpoDone_ = true;
  acCount_ = 0;
  // AFL 08 01 02 00 points to SFI 1, records 1 to 2, with no records for offline data
  // authentication.
  return WithSw(Tlv(0x77, Join({Tlv(0x82, app.aip), Tlv(0x94, {0x08, 0x01, 0x02, 0x00})})));
}

Bytes EmvCard::GetData(uint16_t tag) {
  if (selected_ < 0) return Sw(0x6985);
  const EmvApp& app = apps_[static_cast<size_t>(selected_)];
  auto two = [](uint16_t v) { return Bytes{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; };
  if (tag == 0x9F36) return WithSw(Tlv(tag, two(app.atc)));
  if (tag == 0x9F13) return WithSw(Tlv(tag, two(app.lastOnlineAtc)));
  // The PIN try counter can only be read when the application has a PIN.
  if (tag == 0x9F17 && !app.pin.empty()) return WithSw(Tlv(tag, {static_cast<uint8_t>(app.pinTries)}));
  return Sw(0x6A88);
}

Bytes EmvCard::Verify(const Bytes& c) {
  if (selected_ < 0 || !gpoDone_) return Sw(0x6985);
  EmvApp& app = apps_[static_cast<size_t>(selected_)];
  // P2 80 means a plaintext PIN, and the PIN block must be 8 bytes.
  if (c.size() < 13 || c[3] != 0x80 || c[4] != 8) return Sw(0x6A86);
  if (app.pin.empty()) return Sw(0x6A88);
  if (app.pinTries <= 0) return Sw(0x6983);
  // ISO 9564 format 2: 2, the length, the digits, F padding.
  const uint8_t control = c[5];
  std::string digits;
  // Unpacks 14 nibbles from the seven bytes after the control byte. Only the first n are compared,
  // so with control 24 and bytes 12 34 FF..., the digits 1234 are checked against the stored PIN.
  for (int i = 0; i < 14; ++i) {
    const uint8_t b = c[6 + i / 2];
    digits += static_cast<char>('0' + ((i % 2 ? b : b >> 4) & 0x0F));
  }
  const size_t n = control & 0x0F;
  const bool match = (control >> 4) == 2 && n == app.pin.size() && digits.compare(0, n, app.pin) == 0;
  if (match) {
    // A correct PIN resets the counter to 3.
    app.pinTries = 3;
    return Sw(kOk);
  }
  --app.pinTries;
  // A wrong PIN answers 63Cx with the tries left, for example 63C2 after the first failure from 3.
  // Once the count reaches 0, VERIFY answers 6983.
  return Sw(static_cast<uint16_t>(0x63C0 | (app.pinTries & 0x0F)));
}

Bytes EmvCard::GenerateAc(const Bytes& c) {
  if (selected_ < 0 || !gpoDone_ || c.size() < 5 || c.size() < 5u + c[4]) return Sw(0x6985);
  EmvApp& app = apps_[static_cast<size_t>(selected_)];
  const int requested = c[2] & 0xC0;  // 00 AAC, 40 TC, 80 ARQC
  const Bytes data(c.begin() + 5, c.begin() + 5 + c[4]);
  uint8_t cid = 0x00;
  std::map<uint32_t, Bytes> values;
  // On the first GENERATE AC, the ATC is incremented before the session key is derived from it, so
  // every transaction gets a fresh key.
  if (acCount_ == 0) {
    if (data.size() != DolLength(app.objects[0x8C])) return Sw(0x6700);
    values = DolValues(app.objects[0x8C], data);
    ++app.atc;
    sessionKey_ = emv::SessionKey(app.masterKey, app.atc);
    // The card's own risk management: online for everything the terminal does not decline.
    cid = requested == 0x00 ? 0x00 : 0x80;
    firstArqc_ = cid == 0x80;
  } else if (acCount_ == 1 && firstArqc_) {
    if (data.size() != DolLength(app.objects[0x8D])) return Sw(0x6700);
    values = DolValues(app.objects[0x8D], data);
    // Bit 0x04 of the first AIP byte makes approval depend on successful issuer authentication.
    const bool issuerAuthNeeded = (app.aip[0] & 0x04) != 0;
    bool approve = requested == 0x40 && !app.declineSecondAc;
    if (issuerAuthNeeded) {
      // Issuer authentication data may come in the CDOL2 (tag 91) instead of EXTERNAL AUTHENTICATE.
      if (!issuerAuthTried_ && values.count(0x91)) {
        const Bytes& iad = values[0x91];
        // The first eight bytes are compared with the computed ARPC, and bytes 8 and 9 are the
        // response code fed into that computation.
        if (iad.size() >= 10) {
          issuerAuthTried_ = true;
          const Bytes arpc = emv::Arpc(sessionKey_, lastAc_, Bytes(iad.begin() + 8, iad.begin() + 10));
          issuerAuthOk_ = std::equal(arpc.begin(), arpc.end(), iad.begin());
        }
      }
      approve = approve && issuerAuthOk_;
    }
    cid = approve ? 0x40 : 0x00;
    // An approved second AC records the current ATC as the last online ATC.
    if (approve) app.lastOnlineAtc = app.atc;
  } else {
    return Sw(0x6985);
  }
  ++acCount_;
  // The cryptogram is kept in lastAc_ because issuer authentication derives the ARPC from it.
  lastAc_ = emv::Mac(sessionKey_, emv::CryptogramInput(values, app.aip, app.atc));
  // Without a configured 9F10, the default issuer application data carries the CID in its fifth
  // byte.
  const Bytes iad = app.objects.count(0x9F10) ? app.objects[0x9F10] : Bytes{0x06, 0x01, 0x0A, 0x03, cid, 0x00, 0x00};
  const Bytes atc = {static_cast<uint8_t>(app.atc >> 8), static_cast<uint8_t>(app.atc)};
  return WithSw(Tlv(0x77, Join({Tlv(0x9F27, {cid}), Tlv(0x9F36, atc), Tlv(0x9F26, lastAc_), Tlv(0x9F10, iad)})));
}

Bytes EmvCard::ExternalAuthenticate(const Bytes& c) {
  // EXTERNAL AUTHENTICATE fits only between a first-AC ARQC and the second AC.
  if (selected_ < 0 || acCount_ != 1 || !firstArqc_) return Sw(0x6985);
  if (issuerAuthTried_) return Sw(0x6985);  // once per transaction
  if (c.size() < 5 || c[4] < 8 || c[4] > 16 || c.size() < 5u + c[4]) return Sw(0x6700);
  // The attempt is marked before the size check below, so a block of 8 or 9 bytes still uses up
  // the single try and also stops tag 91 from being used in CDOL2.
  issuerAuthTried_ = true;
  const Bytes iad(c.begin() + 5, c.begin() + 5 + c[4]);
  if (iad.size() < 10) return Sw(0x6300);
  const Bytes arpc = emv::Arpc(sessionKey_, lastAc_, Bytes(iad.begin() + 8, iad.begin() + 10));
  issuerAuthOk_ = std::equal(arpc.begin(), arpc.end(), iad.begin());
  return Sw(issuerAuthOk_ ? kOk : 0x6300);
}

}  // namespace sim
