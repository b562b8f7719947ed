// The contact kernel's transaction steps.
#include "emv_kernel/emv_kernel.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>

#include "platform/path.h"

using emvk::Bytes;
using emvk::TlvItem;

namespace {

constexpr uint16_t SW_OK = 0x9000;
// The directory name that CandidatesFromPse selects before it falls back to the terminal's AID
// list.
const Bytes kPseName = {'1', 'P', 'A', 'Y', '.', 'S', 'Y', 'S', '.', 'D', 'D', 'F', '0', '1'};
// Most commands the kernel sends to one card in one step (bounds a card that never ends a list).
constexpr int kMaxRecordsRead = 64;
// Caps the PIN prompts in one offline PIN verification; the card's own tries counter can end it
// sooner.
constexpr int kMaxPinTries = 3;
// Script templates longer than this are dropped before any of their commands reaches the card.
constexpr size_t kMaxScriptBytes = 1024;

// Packs the value's low decimal digits two per byte, most significant first, and silently drops
// digits that do not fit. For Bcd(1234, 2), i=1 gives 4 | 3<<4 = 0x34 and i=0 gives 0x12.
Bytes Bcd(uint64_t value, size_t bytes) {
  Bytes out(bytes, 0);
  for (size_t i = bytes; i-- > 0;) {
    out[i] = static_cast<uint8_t>(value % 10);
    value /= 10;
    out[i] |= static_cast<uint8_t>((value % 10) << 4);
    value /= 10;
  }
  return out;
}

// The inverse of Bcd: each byte adds two decimal digits, high nibble first, so {0x12, 0x34} gives
// 1234.
uint64_t FromBcd(const Bytes& b) {
  uint64_t v = 0;
  for (uint8_t x : b) v = v * 100 + (x >> 4) * 10 + (x & 0x0F);
  return v;
}

// Reads the bytes as a big-endian unsigned number. Only the last four bytes survive a longer
// input.
uint32_t Binary(const Bytes& b) {
  uint32_t v = 0;
  for (uint8_t x : b) v = v << 8 | x;
  return v;
}

// YYMMDD as a comparable number with the century window of Book 3 (YY < 50 is 20YY).
uint32_t DateNumber(const Bytes& d) {
  // Input of the wrong size gives 0, which is older than any real date, so a malformed expiry date
  // counts as expired. With the window, yy 49 becomes 2049 and yy 50 becomes 1950, each followed
  // by MMDD.
  if (d.size() != 3) return 0;
  const uint32_t yy = static_cast<uint32_t>(FromBcd({d[0]}));
  return (yy < 50 ? 2000 + yy : 1900 + yy) * 10000 + static_cast<uint32_t>(FromBcd({d[1], d[2]}));
}

// Only the top two bits of the cryptogram information data decide the type; both clear gives AAC.
int AcTypeOf(uint8_t cid) {
  switch (cid & 0xC0) {
    case 0x40: return AC_TC;
    case 0x80: return AC_ARQC;
    case 0xC0: return AC_AAR;
    default: return AC_AAC;
  }
}

// This is P1 of GENERATE AC. AAC and any unknown type send 0x00.
uint8_t P1Of(int acType) { return acType == AC_TC ? 0x40 : acType == AC_ARQC ? 0x80 : 0x00; }

// Order of the cryptograms for the card-may-not-exceed rule.
int Rank(int acType) { return acType == AC_AAC ? 0 : acType == AC_TC ? 2 : 1; }

// Only printable ASCII is kept, so card labels cannot put control bytes into the log or the
// selection names.
std::string Printable(const Bytes& text) {
  std::string out;
  for (uint8_t c : text)
    if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
  return out;
}

// Copies at most size - 1 characters and always writes a terminator. Longer text is cut, and a
// null buffer or a size of 0 writes nothing.
void CopyText(char* out, size_t size, const std::string& text) {
  if (!out || !size) return;
  const size_t n = std::min(size - 1, text.size());
  memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

EmvKernel::EmvKernel() {
  // An unattended, online-only cash terminal without offline data authentication.
  Bytes b;
  terminal_[0x9F35] = {0x14};
  terminal_[0x9F33] = {0xE0, 0xC8, 0x00};
  terminal_[0x9F40] = {0x80, 0x00, 0x00, 0x10, 0x01};
  terminal_[0x9F1B] = {0x00, 0x00, 0x00, 0x00};
  terminal_[0x9F09] = {0x00, 0x8C};
  terminal_[0x9C] = {0x01};
  terminal_[0x9F03] = Bytes(6, 0);
  // Terminal languages are held as two-letter codes run together; iMatchLanguage compares them two
  // characters at a time.
  languages_ = "en";
}

void EmvKernel::vSetHomeFolder(const std::string& folder) {
  home_ = folder;
  // This only sets where the application table is kept. The table is read when iOpenDataStore or
  // KernelData::Open calls Load.
  emvk::AppTable::Instance().SetPath(folder + "\\data\\EmvXData.mdb");
}

int EmvKernel::iOpenDataStore() { return emvk::AppTable::Instance().Load() ? 0 : EMVK_ERR_DATA_STORE; }

// Items are separated by '='. "0102030405=0A0B0C0D0E0F" gives two AIDs.
int EmvKernel::LoadCfg_AppIds(const char* text) {
  if (!text) return 0;
  std::vector<Bytes> aids;
  std::string t(text);
  size_t at = 0;
  while (at < t.size()) {
    size_t eq = t.find('=', at);
    if (eq == std::string::npos) eq = t.size();
    Bytes aid;
    const std::string item = t.substr(at, eq - at);
    at = eq + 1;
    // Empty items, from a doubled or trailing '=', are skipped.
    if (item.empty()) continue;
    // One bad item rejects the whole text and keeps the previous list. Each AID must be 5 to 16
    // bytes.
    if (!emvk::FromHex(item, &aid) || aid.size() < 5 || aid.size() > 16) return 0;
    aids.push_back(aid);
  }
  aids_ = aids;
  return aids_.empty() ? 0 : 1;
}

// Only primitive objects are stored. ParseTlv also lists a template's contents, so objects nested
// in templates still reach the map, and a later value for a tag replaces an earlier one.
static int LoadTemplate(const char* text, std::map<uint32_t, Bytes>* into) {
  Bytes data;
  std::vector<TlvItem> items;
  if (!text || !emvk::FromHex(text, &data) || !emvk::ParseTlv(data, &items) || items.empty()) return 0;
  for (const auto& item : items)
    if (!item.constructed) (*into)[item.tag] = item.value;
  return 1;
}

int EmvKernel::LoadCfg_Term(const char* text) { return LoadTemplate(text, &terminal_); }
// Currency data goes into the same map as terminal data, so either call can override values set by
// the other.
int EmvKernel::LoadCfg_Curr(const char* text) { return LoadTemplate(text, &terminal_); }

int EmvKernel::LoadCfg_Lang(const char* text) {
  if (!text) return 0;
  const std::string t(text);
  // Odd lengths are refused because languages are compared as two-character codes.
  if (t.empty() || t.size() % 2) return 0;
  languages_ = t;
  return 1;
}

void EmvKernel::vResetTransaction() {
  card_.clear();
  candidates_.clear();
  selected_ = -1;
  tvr_.assign(5, 0);
  tsi_.assign(2, 0);
  cvmResults_ = {0x3F, 0x00, 0x00};
  lastAc_.assign(8, 0);
  scriptItems_.clear();
  scriptResults_.clear();
  // stage_ runs 0 after a reset, 1 after final selection, 2 after GET PROCESSING OPTIONS, 3 after
  // reading records, 4 after the first GENERATE AC, 5 after going online and 6 when completed.
  // Each step checks it before running.
  stage_ = 0;
  firstAc_ = -1;
  online_ = false;
  hostApproved_ = false;
  // The host's response code and issuer authentication data from the last transaction must not
  // feed this one's DOLs or queries.
  terminal_.erase(0x8A);
  terminal_.erase(0x91);
}

int EmvKernel::Exchange(const Bytes& command, Bytes* answer, uint16_t* sw) {
  answer->clear();
  *sw = 0;
  if (!cb_) return EMVK_ERR_NO_CARD;
  Bytes cmd = command;
  // Eight rounds bound a card that keeps answering 61xx; running out returns EMVK_ERR_CARD_DATA.
  for (int round = 0; round < 8; ++round) {
    unsigned char buf[1024];
    unsigned len = sizeof buf;
    if (cb_->iIFDIccExchangeAPDU(static_cast<int>(cmd.size()), cmd.data(), &len, buf) != 0) return EMVK_ERR_NO_CARD;
    if (len < 2 || len > sizeof buf) return EMVK_ERR_NO_CARD;
    const uint16_t s = static_cast<uint16_t>(buf[len - 2] << 8 | buf[len - 1]);
    // Data from successive GET RESPONSE rounds is appended, so answer ends up holding the whole
    // response without status words.
    answer->insert(answer->end(), buf, buf + len - 2);
    if ((s >> 8) == 0x61) {  // more data: GET RESPONSE
      cmd = {0x00, 0xC0, 0x00, 0x00, static_cast<uint8_t>(s & 0xFF)};
      continue;
    }
    // Only the first answer may ask for a corrected Le. The original command is resent with its
    // last byte replaced, and the data gathered so far is dropped.
    if ((s >> 8) == 0x6C && round == 0) {  // wrong length: the same command with the card's Le
      answer->clear();
      cmd = command;
      cmd.back() = static_cast<uint8_t>(s & 0xFF);
      continue;
    }
    *sw = s;
    return EMVK_OK;
  }
  return EMVK_ERR_CARD_DATA;
}

int EmvKernel::SelectByName(const Bytes& name, bool next, Bytes* fci, uint16_t* sw) {
  // P2 0x02 asks for the next application whose DF name begins with name; CandidatesFromList uses
  // it to walk longer names.
  Bytes cmd = {0x00, 0xA4, 0x04, static_cast<uint8_t>(next ? 0x02 : 0x00), static_cast<uint8_t>(name.size())};
  cmd.insert(cmd.end(), name.begin(), name.end());
  cmd.push_back(0x00);
  return Exchange(cmd, fci, sw);
}

const tEmvAppRecord* EmvKernel::AppRecord() const {
  const Bytes* aid = selected_ >= 0 ? &candidates_[static_cast<size_t>(selected_)].aid : nullptr;
  if (!aid) return nullptr;
  // The first record whose AID is a prefix of the selected AID wins. Records with a length of 0 or
  // over 16 are ignored.
  for (const auto& r : emvk::AppTable::Instance().Records()) {
    if (r.ucAidLength == 0 || r.ucAidLength > 16 || r.ucAidLength > aid->size()) continue;
    if (memcmp(r.acAid, aid->data(), r.ucAidLength) == 0) return &r;
  }
  return nullptr;
}

// A terminal AID matches the card's AID exactly, or as its beginning when
// the application table allows partial selection for it (the default).
static bool AidMatches(const Bytes& terminalAid, const Bytes& cardAid) {
  // Take a 5-byte terminal AID and a 7-byte card AID with the same start. A table record for that
  // terminal AID with ASI 0 rejects it, a nonzero ASI accepts it, and no record accepts it.
  if (cardAid.size() < terminalAid.size()) return false;
  if (!std::equal(terminalAid.begin(), terminalAid.end(), cardAid.begin())) return false;
  if (cardAid.size() == terminalAid.size()) return true;
  for (const auto& r : emvk::AppTable::Instance().Records())
    if (r.ucAidLength == terminalAid.size() && memcmp(r.acAid, terminalAid.data(), r.ucAidLength) == 0)
      return r.ucASI != 0;
  return true;
}

void EmvKernel::CandidatesFromPse() {
  Bytes fci;
  uint16_t sw = 0;
  // Any failure here leaves the list empty, so iEmvXBuildAppCandidates falls back to
  // CandidatesFromList.
  if (SelectByName(kPseName, false, &fci, &sw) != EMVK_OK || sw != SW_OK) return;
  std::vector<TlvItem> items;
  if (!emvk::ParseTlv(fci, &items)) return;
  const TlvItem* sfiItem = emvk::FindTlv(items, 0x88);
  // The directory SFI must be 1 to 30 because it goes into the top five bits of READ RECORD's P2.
  if (!sfiItem || sfiItem->value.size() != 1 || sfiItem->value[0] < 1 || sfiItem->value[0] > 30) return;
  const uint8_t sfi = sfiItem->value[0];
  for (int rec = 1; rec <= kMaxRecordsRead; ++rec) {
    Bytes data;
    // P2 is SFI << 3 | 4, which reads by record number; SFI 1 gives 0x0C. Any status but 9000,
    // such as the card's end of records, stops the walk.
    if (Exchange({0x00, 0xB2, static_cast<uint8_t>(rec), static_cast<uint8_t>(sfi << 3 | 4), 0x00}, &data, &sw) !=
            EMVK_OK ||
        sw != SW_OK)
      break;
    std::vector<TlvItem> entries;
    if (!emvk::ParseTlv(data, &entries) || entries.empty() || entries[0].tag != 0x70) break;
    emvk::Candidate* current = nullptr;
    std::vector<emvk::Candidate> found;
    // ParseTlv lists each 61 entry before its contents. A 61 starts a new candidate, and the 4F,
    // 50 and 87 objects after it fill that candidate; objects before the first 61 are ignored.
    for (const auto& e : entries) {
      if (e.tag == 0x61) {
        found.emplace_back();
        current = &found.back();
      } else if (current && e.tag == 0x4F) {
        current->aid = e.value;
      } else if (current && e.tag == 0x50) {
        current->label = Printable(e.value);
      } else if (current && e.tag == 0x87 && e.value.size() == 1) {
        // The low nibble is the priority (0 means none), and bit 0x80 asks for cardholder
        // confirmation.
        current->priority = e.value[0] & 0x0F;
        current->confirm = (e.value[0] & 0x80) != 0;
      }
    }
    for (const auto& c : found) {
      // Only AIDs of 5 to 16 bytes that match a terminal AID become candidates, each added once
      // even if several terminal AIDs match.
      if (c.aid.size() < 5 || c.aid.size() > 16) continue;
      for (const auto& aid : aids_)
        if (AidMatches(aid, c.aid)) {
          candidates_.push_back(c);
          break;
        }
    }
  }
}

void EmvKernel::CandidatesFromList() {
  for (const auto& aid : aids_) {
    bool next = false;
    for (int round = 0; round < kMaxRecordsRead; ++round) {
      Bytes fci;
      uint16_t sw = 0;
      // A transport failure ends the whole list method, not only this AID.
      if (SelectByName(aid, next, &fci, &sw) != EMVK_OK) return;
      if (sw == 0x6A81) return;  // card blocked or SELECT not supported
      // Any other status ends this AID. With 6283 the walk goes on, but that answer is not added,
      // since only 9000 adds a candidate.
      if (sw != SW_OK && sw != 0x6283) break;
      std::vector<TlvItem> items;
      const TlvItem* name = emvk::ParseTlv(fci, &items) ? emvk::FindTlv(items, 0x84) : nullptr;
      if (!name) break;
      // An exact DF name means no longer names remain, so the walk for this AID stops; otherwise
      // the next occurrence is asked for.
      const bool exact = name->value == aid;
      if (sw == SW_OK && AidMatches(aid, name->value)) {
        emvk::Candidate c;
        c.aid = name->value;
        if (const TlvItem* l = emvk::FindTlv(items, 0x50)) c.label = Printable(l->value);
        if (const TlvItem* p = emvk::FindTlv(items, 0x87); p && p->value.size() == 1) {
          c.priority = p->value[0] & 0x0F;
          c.confirm = (p->value[0] & 0x80) != 0;
        }
        candidates_.push_back(c);
      }
      if (exact) break;
      next = true;  // a longer DF name: ask for the next occurrence
    }
  }
}

int EmvKernel::iEmvXBuildAppCandidates() {
  // Building candidates starts a new transaction, clearing all card data and results left from
  // before.
  vResetTransaction();
  if (!cb_) return EMVK_ERR_NO_CARD;
  CandidatesFromPse();
  if (candidates_.empty()) CandidatesFromList();
  std::stable_sort(candidates_.begin(), candidates_.end(), [](const emvk::Candidate& a, const emvk::Candidate& b) {
    // A priority of 0 (none) sorts after 1 to 15. The stable sort keeps card order among equals,
    // so priorities 0, 2, 1 become 1, 2, 0.
    const int pa = a.priority ? a.priority : 16, pb = b.priority ? b.priority : 16;
    return pa < pb;
  });
  LogCandidates();
  return candidates_.empty() ? EMVK_ERR_NO_APP : EMVK_OK;
}

// Each candidate: its AID line (the AID from column 31), then six lines
// whose values start at column 58: preferred name, label, the kernel id,
// priority, issuer code table index and the confirmation flag, in the order
// the selection callback gets the names.
void EmvKernel::LogCandidates() const {
  if (home_.empty()) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  char name[64];
  // Logs go to one file per local day under home_\log, appended to.
  snprintf(name, sizeof name, "\\log\\EMVKernel%d-%02d-%02d.log", now.wYear, now.wMonth, now.wDay);
  CreateDirectoryA((home_ + "\\log").c_str(), nullptr);
  std::ofstream out(platform::MapPath(home_ + name), std::ios::app);
  if (!out) return;
  char stamp[32];
  snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  if (candidates_.empty()) {
    out << stamp << " COMMON APPLICATION LIST: empty\n";
    return;
  }
  out << stamp << " COMMON APPLICATION LIST: " << candidates_.size() << "\n";
  char line[512];
  for (size_t i = 0; i < candidates_.size(); ++i) {
    const emvk::Candidate& c = candidates_[i];
    char head[64];
    snprintf(head, sizeof head, "%s CAND %02zu", stamp, i + 1);
    // The head is padded to 24 characters and "- AID: " adds 7, so the AID starts at column 31.
    // Field lines take 24 + 2 + 30 + ": " and start their values at column 58.
    snprintf(line, sizeof line, "%-24s- AID: %s", head, emvk::ToHex(c.aid).c_str());
    out << line << "\n";
    const std::string label = c.label.empty() ? "none" : c.label;
    // Both names show the label; the kernel and code table index are fixed texts.
    const std::string fields[6][2] = {{"Application Preferred Name", label}, {"Application Label", label},
                                      {"Kernel", "EMV"}, {"Priority", std::to_string(c.priority)},
                                      {"Issuer Code Table Index", "01"}, {"Confirmation", c.confirm ? "1" : "0"}};
    for (const auto& f : fields) {
      snprintf(line, sizeof line, "%-24s  %-30s: %s", head, f[0].c_str(), f[1].c_str());
      out << line << "\n";
    }
  }
}

int EmvKernel::FinalSelect(size_t index) {
  Bytes fci;
  uint16_t sw = 0;
  if (SelectByName(candidates_[index].aid, false, &fci, &sw) != EMVK_OK) return EMVK_ERR_NO_CARD;
  std::vector<TlvItem> items;
  // A select without a 6F template counts as card-data failure, and iEmvXApplicationSelected then
  // drops this candidate.
  if (sw != SW_OK || !emvk::ParseTlv(fci, &items) || !emvk::FindTlv(items, 0x6F)) return EMVK_ERR_CARD_DATA;
  // card_ is replaced only after a good select, so a failed one leaves the earlier data as it was.
  card_.clear();
  Store(items, true);
  selected_ = static_cast<int>(index);
  stage_ = 1;
  return EMVK_OK;
}

int EmvKernel::iEmvXApplicationSelected(int* autoSelect) {
  while (!candidates_.empty()) {
    int chosen = 0;
    // The callback is asked only when more than one candidate remains or the only one wants
    // confirmation, and not when *autoSelect is nonzero. Without asking, the first candidate, the
    // highest priority after sorting, is taken.
    const bool ask = !(autoSelect && *autoSelect) && (candidates_.size() > 1 || candidates_[0].confirm);
    if (ask) {
      if (!cb_) return EMVK_ERR_CANCELLED;
      std::vector<std::string> names;
      for (const auto& c : candidates_) names.push_back(c.label.empty() ? emvk::ToHex(c.aid) : c.label);
      std::vector<char*> pointers;
      // These pointers point into names and are valid only during this pass of the loop.
      for (auto& n : names) pointers.push_back(n.data());
      if (cb_->iSelectApplication(pointers.data(), static_cast<unsigned>(pointers.size()), &chosen, 0) != 0)
        return EMVK_ERR_CANCELLED;
      if (chosen < 0 || chosen >= static_cast<int>(candidates_.size())) return EMVK_ERR_CANCELLED;
    }
    const int rc = FinalSelect(static_cast<size_t>(chosen));
    if (rc == EMVK_OK) return EMVK_OK;
    if (rc == EMVK_ERR_NO_CARD) return rc;
    // A card-data failure drops only that candidate and the loop asks again; a transport failure
    // ended selection above.
    candidates_.erase(candidates_.begin() + chosen);  // not selectable: the others remain
  }
  return EMVK_ERR_NO_APP;
}

void EmvKernel::Store(const std::vector<TlvItem>& items, bool fromCard) {
  for (const auto& item : items)
    if (!item.constructed) (fromCard ? card_ : terminal_)[item.tag] = item.value;
}

// Lookup order is TVR, TSI and CVM results from the kernel's own fields, then card data, then
// terminal data. A card value hides a terminal value with the same tag, and 9F06 falls back to the
// selected candidate's AID.
const Bytes* EmvKernel::Value(uint32_t tag) const {
  if (tag == 0x95) return &tvr_;
  if (tag == 0x9B) return &tsi_;
  if (tag == 0x9F34) return &cvmResults_;
  if (auto it = card_.find(tag); it != card_.end()) return &it->second;
  if (auto it = terminal_.find(tag); it != terminal_.end()) return &it->second;
  if (tag == 0x9F06 && selected_ >= 0) return &candidates_[static_cast<size_t>(selected_)].aid;
  return nullptr;
}

bool EmvKernel::AmountIsZero() const {
  const Bytes* a = Value(0x9F02);
  // An absent amount counts as zero.
  return !a || FromBcd(*a) == 0;
}

void EmvKernel::RefreshTerminalData() {
  const time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  // Date (YYMMDD) and time (HHMMSS) are each stored as 3 BCD bytes from local time on every call.
  terminal_[0x9A] = Bcd(static_cast<uint64_t>((t.tm_year % 100) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday), 3);
  terminal_[0x9F21] = Bcd(static_cast<uint64_t>(t.tm_hour * 10000 + t.tm_min * 100 + t.tm_sec), 3);
  std::random_device rd;
  // Each call draws a new unpredictable number.
  const uint32_t un = rd();
  terminal_[0x9F37] = {static_cast<uint8_t>(un >> 24), static_cast<uint8_t>(un >> 16), static_cast<uint8_t>(un >> 8),
                       static_cast<uint8_t>(un)};
  double amount = 0;
  // Fractions are dropped. A failing callback, a negative amount, or 1e12 or more gives zero,
  // since 6 BCD bytes hold only 12 digits. 1500.75 becomes 00 00 00 00 15 00.
  if (cb_ && cb_->iGetAmount(&amount) == 0 && amount >= 0 && amount < 1e12)
    terminal_[0x9F02] = Bcd(static_cast<uint64_t>(amount), 6);
  else
    terminal_[0x9F02] = Bcd(0, 6);
  // A matching application record with a nonzero version replaces the terminal's application
  // version.
  if (const tEmvAppRecord* r = AppRecord(); r && r->usVersion)
    terminal_[0x9F09] = {static_cast<uint8_t>(r->usVersion >> 8), static_cast<uint8_t>(r->usVersion)};
}

int EmvKernel::iEmvXApplicationInitialised() {
  if (stage_ < 1) return EMVK_ERR_SEQUENCE;
  RefreshTerminalData();
  // The PDOL is filled from terminal values only; no card data is included at this step.
  std::map<uint32_t, Bytes> values = terminal_;
  Bytes pdolData;
  if (const auto it = card_.find(0x9F38); it != card_.end()) {
    std::vector<emvk::DolEntry> dol;
    if (!emvk::ParseDol(it->second, &dol)) return EMVK_ERR_CARD_DATA;
    pdolData = emvk::BuildDolData(dol, values);
  }
  // An absent or empty PDOL still sends the 83 template with length 0, that is 83 00 with Lc 2.
  const Bytes field = emvk::EncodeTlv(0x83, pdolData);
  Bytes cmd = {0x80, 0xA8, 0x00, 0x00, static_cast<uint8_t>(field.size())};
  cmd.insert(cmd.end(), field.begin(), field.end());
  cmd.push_back(0x00);
  Bytes answer;
  uint16_t sw = 0;
  if (Exchange(cmd, &answer, &sw) != EMVK_OK) return EMVK_ERR_NO_CARD;
  if (sw == 0x6985) {
    // Conditions of use not satisfied: this application is dropped.
    candidates_.erase(candidates_.begin() + selected_);
    selected_ = -1;
    stage_ = 0;
    return EMVK_ERR_CONDITIONS;
  }
  std::vector<TlvItem> items;
  if (sw != SW_OK || !emvk::ParseTlv(answer, &items) || items.empty()) return EMVK_ERR_CARD_DATA;
  if (items[0].tag == 0x80) {
    const Bytes& v = items[0].value;
    // Format 1 is the AIP (two bytes) followed by AFL entries of four bytes; 10 value bytes give
    // the AIP and two entries.
    if (v.size() < 2 || (v.size() - 2) % 4) return EMVK_ERR_CARD_DATA;
    card_[0x82] = Bytes(v.begin(), v.begin() + 2);
    card_[0x94] = Bytes(v.begin() + 2, v.end());
  } else if (items[0].tag == 0x77) {
    const TlvItem* aip = emvk::FindTlv(items, 0x82);
    const TlvItem* afl = emvk::FindTlv(items, 0x94);
    if (!aip || aip->value.size() != 2 || !afl || afl->value.size() % 4) return EMVK_ERR_CARD_DATA;
    Store(items, true);
  } else {
    return EMVK_ERR_CARD_DATA;
  }
  stage_ = 2;
  return EMVK_OK;
}

int EmvKernel::iEmvXApplicationLoaded() {
  if (stage_ < 2) return EMVK_ERR_SEQUENCE;
  // An absent AFL reads as empty, so no record is read and the check for mandatory objects below
  // fails.
  const Bytes afl = card_[0x94];
  std::map<uint32_t, Bytes> read;
  int count = 0;
  for (size_t i = 0; i + 4 <= afl.size(); i += 4) {
    // Each AFL entry holds the SFI in its top five bits, then the first and last record and the
    // number of records used for offline authentication. That number may not exceed the range.
    const uint8_t sfi = afl[i] >> 3, first = afl[i + 1], last = afl[i + 2];
    if (sfi < 1 || sfi > 30 || first < 1 || last < first || afl[i + 3] > last - first + 1) return EMVK_ERR_CARD_DATA;
    for (int rec = first; rec <= last; ++rec) {
      // The record budget counts across all AFL entries, not per entry.
      if (++count > kMaxRecordsRead) return EMVK_ERR_CARD_DATA;
      Bytes data;
      uint16_t sw = 0;
      if (Exchange({0x00, 0xB2, static_cast<uint8_t>(rec), static_cast<uint8_t>(sfi << 3 | 4), 0x00}, &data, &sw) !=
          EMVK_OK)
        return EMVK_ERR_NO_CARD;
      std::vector<TlvItem> items;
      if (sw != SW_OK || !emvk::ParseTlv(data, &items) || items.empty()) return EMVK_ERR_CARD_DATA;
      // Records in SFI 1 to 10 must be a 70 template.
      if (sfi <= 10 && (items[0].tag != 0x70 || items[0].value.size() + 2 > data.size())) return EMVK_ERR_CARD_DATA;
      for (const auto& item : items) {
        if (item.constructed) continue;
        // Any object seen twice across all records rejects the whole read.
        if (read.count(item.tag)) return EMVK_ERR_CARD_DATA;  // the same object twice
        read[item.tag] = item.value;
      }
    }
  }
  // Application expiry date, PAN, CDOL1 and CDOL2 must all be present.
  for (uint32_t tag : {0x5F24u, 0x5Au, 0x8Cu, 0x8Du})
    if (!read.count(tag)) return EMVK_ERR_CARD_DATA;
  // card_ is updated only after every record passed, so a failed read leaves it unchanged.
  for (const auto& [tag, value] : read) card_[tag] = value;
  stage_ = 3;
  return EMVK_OK;
}

int EmvKernel::iEmvXDataAuthentification() {
  if (stage_ < 3) return EMVK_ERR_SEQUENCE;
  const Bytes* caps = Value(0x9F33);
  const bool terminalOda = caps && caps->size() == 3 && ((*caps)[2] & 0xC8);
  // Without offline data authentication keys the terminal performs none.
  (void)terminalOda;
  // This TVR bit is set on every call, whatever the card's AIP offers.
  SetTvr(1, 0x80);
  return EMVK_OK;
}

int EmvKernel::iEmvXProcessingRestrictions() {
  if (stage_ < 3) return EMVK_ERR_SEQUENCE;
  const Bytes* cardVersion = Value(0x9F08);
  const Bytes* termVersion = Value(0x9F09);
  // Differing application versions set the flag. When either version is absent, nothing is
  // compared.
  if (cardVersion && termVersion && *cardVersion != *termVersion) SetTvr(2, 0x80);
  if (const Bytes* auc = Value(0x9F07); auc && auc->size() == 2) {
    const Bytes* type = Value(0x9F35);
    // Terminal types 0x14 to 0x16 are treated as ATMs and need AUC byte 1 bit 0x02.
    const bool atm = type && !type->empty() && (*type)[0] >= 0x14 && (*type)[0] <= 0x16;
    if (atm && !((*auc)[0] & 0x02)) SetTvr(2, 0x10);
    const Bytes* ttype = Value(0x9C);
    // For the two cash transaction types, comparing the issuer country with the terminal country
    // chooses the domestic or the international cash bit of the AUC.
    if (ttype && ttype->size() == 1 && ((*ttype)[0] == 0x01 || (*ttype)[0] == 0x17)) {
      const Bytes* issuerCountry = Value(0x5F28);
      const Bytes* termCountry = Value(0x9F1A);
      if (issuerCountry && termCountry) {
        const bool domestic = *issuerCountry == *termCountry;
        if (!((*auc)[0] & (domestic ? 0x80 : 0x40))) SetTvr(2, 0x10);
      }
    }
  }
  // Today comes from 9A written by RefreshTerminalData; operator[] gives an empty value, and so 0,
  // if it was never set.
  const uint32_t today = DateNumber(terminal_[0x9A]);
  if (const Bytes* eff = Value(0x5F25); eff && DateNumber(*eff) > today) SetTvr(2, 0x20);
  if (const Bytes* exp = Value(0x5F24); exp && DateNumber(*exp) < today) SetTvr(2, 0x40);
  return EMVK_OK;
}

bool EmvKernel::CvmConditionMet(uint8_t condition, uint32_t x, uint32_t y) const {
  const Bytes* ttype = Value(0x9C);
  const Bytes* type = Value(0x9F35);
  const bool cash = ttype && ttype->size() == 1 && ((*ttype)[0] == 0x01 || (*ttype)[0] == 0x17);
  // Unattended means a low nibble of the terminal type of 4 or more; the default 0x14 gives 4.
  const bool unattended = type && !type->empty() && ((*type)[0] & 0x0F) >= 4;
  const Bytes* appCurrency = Value(0x9F42);
  const Bytes* txCurrency = Value(0x5F2A);
  const bool sameCurrency = appCurrency && txCurrency && *appCurrency == *txCurrency;
  // The BCD amount is compared with the binary X and Y of the CVM list, and only when the
  // transaction and application currencies are equal.
  const uint64_t amount = Value(0x9F02) ? FromBcd(*Value(0x9F02)) : 0;
  switch (condition) {
    case 0x00: return true;
    case 0x01: return cash && unattended;
    case 0x02: return !cash;
    case 0x03: return true;  // the code itself is checked for support
    case 0x04: return cash && !unattended;
    case 0x05: return false;
    case 0x06: return sameCurrency && amount < x;
    case 0x07: return sameCurrency && amount > x;
    case 0x08: return sameCurrency && amount < y;
    case 0x09: return sameCurrency && amount > y;
    default: return false;
  }
}

int EmvKernel::OfflinePlaintextPin() {
  Bytes data;
  uint16_t sw = 0;
  // A GET DATA of the PIN try counter returning 0 sets the try-limit flag without prompting. Any
  // other answer, or none, goes on to the prompts.
  if (Exchange({0x80, 0xCA, 0x9F, 0x17, 0x00}, &data, &sw) == EMVK_OK && sw == SW_OK) {
    std::vector<TlvItem> items;
    const TlvItem* tries = emvk::ParseTlv(data, &items) ? emvk::FindTlv(items, 0x9F17) : nullptr;
    if (tries && tries->value.size() == 1 && tries->value[0] == 0) {
      SetTvr(3, 0x20);
      return 1;
    }
  }
  for (int attempt = 0; attempt < kMaxPinTries; ++attempt) {
    char block[64] = {};
    int length = 0;
    if (!cb_ || cb_->iGetPin(block, &length, 0) != 0) {
      SetTvr(3, 0x10);  // PIN pad present, PIN not entered
      return 1;
    }
    Bytes pin;
    const bool ok = strnlen(block, sizeof block) == 16 && emvk::FromHex(std::string(block, 16), &pin) &&
                    (pin[0] >> 4) == 2 && (pin[0] & 0x0F) >= 4 && (pin[0] & 0x0F) <= 12;
    // PIN material is wiped right after each use, in the text block, the bytes and the command.
    memset(block, 0, sizeof block);
    if (!ok) return 1;
    Bytes cmd = {0x00, 0x20, 0x00, 0x80, 0x08};
    cmd.insert(cmd.end(), pin.begin(), pin.end());
    std::fill(pin.begin(), pin.end(), 0);
    Bytes answer;
    const int rc = Exchange(cmd, &answer, &sw);
    std::fill(cmd.begin(), cmd.end(), 0);
    if (rc != EMVK_OK) return 1;
    if (sw == SW_OK) return 0;
    // 63Cx with x > 0 tries left prompts again.
    if ((sw & 0xFFF0) == 0x63C0 && (sw & 0x0F) > 0) continue;
    // No tries left, or a blocked answer, sets the try-limit flag. Every other failure returns
    // without it.
    if ((sw & 0xFFF0) == 0x63C0 || sw == 0x6983 || sw == 0x6984) SetTvr(3, 0x20);
    return 1;
  }
  return 1;
}

int EmvKernel::iEmvXCardHolderVerification() {
  if (stage_ < 3) return EMVK_ERR_SEQUENCE;
  const Bytes& aip = card_[0x82];
  // AIP byte 1 bit 0x10 means cardholder verification is supported; without it the default result
  // is kept.
  if (aip.size() != 2 || !(aip[0] & 0x10)) {
    cvmResults_ = {0x3F, 0x00, 0x00};
    return EMVK_OK;
  }
  SetTsi(1, 0x40);
  const Bytes* list = Value(0x8E);
  // The list needs X, Y and at least one rule, so 10 bytes, and whole two-byte rules.
  if (!list || list->size() < 10 || list->size() % 2) {
    SetTvr(1, 0x20);  // ICC data missing
    SetTvr(3, 0x80);
    cvmResults_ = {0x3F, 0x00, 0x01};
    return EMVK_OK;
  }
  const uint32_t x = Binary(Bytes(list->begin(), list->begin() + 4));
  const uint32_t y = Binary(Bytes(list->begin() + 4, list->begin() + 8));
  const Bytes& caps = *Value(0x9F33);
  const uint8_t cvmCaps = caps.size() == 3 ? caps[1] : 0;
  bool anyApplied = false;
  for (size_t i = 8; i + 2 <= list->size(); i += 2) {
    const uint8_t code = (*list)[i], cond = (*list)[i + 1];
    // The low six bits pick the method; bit 0x40 moves on to the next rule when this one fails.
    const uint8_t method = code & 0x3F;
    const bool continueOnFail = (code & 0x40) != 0;
    if (!CvmConditionMet(cond, x, y)) continue;
    bool supported = false;
    switch (method) {
      case 0x00: supported = true; break;
      // Each method needs its bit in byte 2 of the terminal capabilities.
      case 0x01: supported = (cvmCaps & 0x80) != 0; break;
      case 0x02: supported = (cvmCaps & 0x40) != 0; break;
      case 0x1E: supported = (cvmCaps & 0x20) != 0; break;
      case 0x1F: supported = (cvmCaps & 0x08) != 0; break;
      default: supported = false; break;
    }
    // Condition 03 applies only when the method is supported, so an unsupported one is skipped
    // without counting as applied.
    if (cond == 0x03 && !supported) continue;
    anyApplied = true;
    bool success = false;
    uint8_t result = 0x01;
    if (!supported) {
      if (method != 0x00 && method != 0x01 && method != 0x02 && method != 0x1E && method != 0x1F)
        SetTvr(3, 0x40);  // unrecognised CVM
    } else if (method == 0x00) {
      // Method 00 fails cardholder verification at once.
      cvmResults_ = {code, cond, 0x01};
      SetTvr(3, 0x80);
      return EMVK_OK;
    } else if (method == 0x1F) {
      success = true;
      result = 0x02;
    } else if (method == 0x02) {
      SetTvr(3, 0x04);  // online PIN: taken by the terminal's PIN entry
      success = true;
      result = 0x00;
    } else if (method == 0x01) {
      success = OfflinePlaintextPin() == 0;
      result = success ? 0x02 : 0x01;
    }
    cvmResults_ = {code, cond, result};
    if (success) return EMVK_OK;
    // Without the continue bit the first failure ends the list and falls through to the failure
    // flag.
    if (!continueOnFail) break;
  }
  // When no rule applied, the result says no CVM was performed.
  if (!anyApplied) cvmResults_ = {0x3F, 0x00, 0x01};
  SetTvr(3, 0x80);
  return EMVK_OK;
}

int EmvKernel::iEmvXTerminalRiskManagement() {
  if (stage_ < 3) return EMVK_ERR_SEQUENCE;
  const uint64_t amount = Value(0x9F02) ? FromBcd(*Value(0x9F02)) : 0;
  const Bytes* floor = Value(0x9F1B);
  // The BCD amount is compared with the binary floor limit; an amount equal to the limit also sets
  // the flag.
  if (floor && floor->size() == 4 && amount >= Binary(*floor)) SetTvr(4, 0x80);
  if (Value(0x9F14) && Value(0x9F23)) {
    auto getData = [&](uint8_t p1, uint8_t p2, uint32_t* out) {
      Bytes data;
      uint16_t sw = 0;
      std::vector<TlvItem> items;
      if (Exchange({0x80, 0xCA, p1, p2, 0x00}, &data, &sw) != EMVK_OK || sw != SW_OK) return false;
      // The answer must carry the tag named by P1P2 with a two-byte value.
      const TlvItem* it = emvk::ParseTlv(data, &items) ? emvk::FindTlv(items, static_cast<uint32_t>(p1 << 8 | p2)) : nullptr;
      if (!it || it->value.size() != 2) return false;
      *out = Binary(it->value);
      return true;
    };
    uint32_t atc = 0, lastOnline = 0;
    // When either counter is unavailable, ICC data is flagged missing and both velocity limits are
    // flagged.
    if (!getData(0x9F, 0x36, &atc) || !getData(0x9F, 0x13, &lastOnline)) {
      SetTvr(1, 0x20);
      SetTvr(4, 0x60);
    } else {
      // A last online ATC of 0 sets the new-card flag.
      if (lastOnline == 0) SetTvr(2, 0x08);
      if (atc <= lastOnline) {
        SetTvr(4, 0x60);
      } else {
        // With ATC 20, last online 5 and a lower limit of 10, the gap is 15 > 10, so the lower
        // limit flag is set.
        if (atc - lastOnline > Binary(*Value(0x9F14))) SetTvr(4, 0x40);
        if (atc - lastOnline > Binary(*Value(0x9F23))) SetTvr(4, 0x20);
      }
    }
  }
  SetTsi(1, 0x08);
  return EMVK_OK;
}

bool EmvKernel::DolData(uint32_t dolTag, Bytes* out) {
  std::vector<emvk::DolEntry> dol;
  // A missing DOL reads as empty, because operator[] adds an empty value.
  if (!emvk::ParseDol(card_[dolTag], &dol)) return false;
  std::map<uint32_t, Bytes> values = terminal_;
  // Card values override terminal values with the same tag. TVR, TSI and CVM results are taken
  // from their current state.
  for (const auto& [t, v] : card_) values[t] = v;
  values[0x95] = tvr_;
  values[0x9B] = tsi_;
  values[0x9F34] = cvmResults_;
  *out = emvk::BuildDolData(dol, values);
  return true;
}

// An issuer action code of the wrong size is replaced by five bytes of the fill value.
static Bytes ActionCode(const Bytes* code, uint8_t absent) {
  return code && code->size() == 5 ? *code : Bytes(5, absent);
}

int EmvKernel::GenerateAc(int requested, const Bytes& dolData, int* acType) {
  Bytes cmd = {0x80, 0xAE, P1Of(requested), 0x00, static_cast<uint8_t>(dolData.size())};
  cmd.insert(cmd.end(), dolData.begin(), dolData.end());
  cmd.push_back(0x00);
  Bytes answer;
  uint16_t sw = 0;
  if (Exchange(cmd, &answer, &sw) != EMVK_OK) return EMVK_ERR_NO_CARD;
  std::vector<TlvItem> items;
  if (sw != SW_OK || !emvk::ParseTlv(answer, &items) || items.empty()) return EMVK_ERR_CARD_DATA;
  Bytes cid, atc, ac, iad;
  if (items[0].tag == 0x80) {
    const Bytes& v = items[0].value;
    // Format 1 is CID (1), ATC (2), cryptogram (8) and then issuer application data, so it needs
    // at least 11 bytes.
    if (v.size() < 11) return EMVK_ERR_CARD_DATA;
    cid = {v[0]};
    atc = Bytes(v.begin() + 1, v.begin() + 3);
    ac = Bytes(v.begin() + 3, v.begin() + 11);
    iad = Bytes(v.begin() + 11, v.end());
  } else if (items[0].tag == 0x77) {
    const TlvItem* c = emvk::FindTlv(items, 0x9F27);
    const TlvItem* a = emvk::FindTlv(items, 0x9F36);
    const TlvItem* g = emvk::FindTlv(items, 0x9F26);
    if (!c || !a || !g || c->value.size() != 1 || a->value.size() != 2 || g->value.size() != 8) return EMVK_ERR_CARD_DATA;
    cid = c->value;
    atc = a->value;
    ac = g->value;
    if (const TlvItem* i = emvk::FindTlv(items, 0x9F10)) iad = i->value;
  } else {
    return EMVK_ERR_CARD_DATA;
  }
  card_[0x9F27] = cid;
  card_[0x9F36] = atc;
  card_[0x9F26] = ac;
  if (!iad.empty()) card_[0x9F10] = iad;
  // The latest cryptogram is kept for vGetCompletionData.
  lastAc_ = ac;
  const int got = AcTypeOf(cid[0]);
  // A card may answer with a lower cryptogram than asked for, never a higher one.
  if (Rank(got) > Rank(requested)) {
    *acType = AC_AAC;
    // Asking for ARQC (rank 1) and getting TC (rank 2) is refused and reported as AAC.
    return EMVK_ERR_CARD_DATA;
  }
  *acType = got;
  return EMVK_OK;
}

int EmvKernel::iEmvXTerminalActionAnalysis(int* acType) {
  if (!acType) return EMVK_ERR_SEQUENCE;
  if (stage_ < 3) return EMVK_ERR_SEQUENCE;
  const tEmvAppRecord* r = AppRecord();
  auto tac = [&](const tEmvLenData* field, const char* fallback) {
    Bytes b;
    if (field && field->iLength == 5) return Bytes(field->acData, field->acData + 5);
    emvk::FromHex(fallback, &b);
    return b;
  };
  // The application record's codes are used when they are 5 bytes; otherwise the fixed hex
  // defaults apply.
  const Bytes tacDenial = tac(r ? &r->tTACDenial : nullptr, "0010000000");
  const Bytes tacOnline = tac(r ? &r->tTACOnline : nullptr, "DC4004F800");
  const Bytes iacDenial = ActionCode(Value(0x9F0E), 0x00);
  // An absent issuer online code means all ones, so any TVR bit sends the transaction online; an
  // absent denial code means zeros.
  const Bytes iacOnline = ActionCode(Value(0x9F0F), 0xFF);
  bool deny = false, online = false;
  for (int i = 0; i < 5; ++i) {
    deny |= (tvr_[i] & (tacDenial[i] | iacDenial[i])) != 0;
    online |= (tvr_[i] & (tacOnline[i] | iacOnline[i])) != 0;
  }
  const Bytes* type = Value(0x9F35);
  const int kind = type && !type->empty() ? (*type)[0] & 0x0F : 0;
  // The default type 0x14 has kind 4, which is online-capable and online-only, so ARQC is asked
  // unless a denial bit is set.
  const bool onlineCapable = kind == 1 || kind == 2 || kind == 4 || kind == 5;
  const bool onlineOnly = kind == 1 || kind == 4;
  int requested = deny ? AC_AAC : (onlineCapable && (online || onlineOnly)) ? AC_ARQC : AC_TC;
  Bytes data;
  if (!DolData(0x8C, &data)) return EMVK_ERR_CARD_DATA;
  const int rc = GenerateAc(requested, data, acType);
  SetTsi(1, 0x20);
  // A failed first GENERATE AC counts as AAC, so iEmvXCompleted returns that without a second one.
  firstAc_ = rc == EMVK_OK ? *acType : AC_AAC;
  stage_ = 4;
  return rc;
}

int EmvKernel::iEmvXOnlineAuthorisation(int* acType) {
  if (!acType || stage_ != 4) return EMVK_ERR_SEQUENCE;
  // After a TC or AAC there is no online step, and stage_ stays at 4.
  if (firstAc_ != AC_ARQC && firstAc_ != AC_AAR) return EMVK_OK;
  tEmvHostResponse response{};
  // The callback fills a tEmvHostResponse through the byte pointer.
  const int rc = cb_ ? cb_->iOnlineAuthorisation(0, 0, reinterpret_cast<unsigned char*>(&response), 0) : 1;
  stage_ = 5;
  if (rc != 0) {
    online_ = false;
    // When the host can't be reached, online_ stays false, iEmvXCompleted uses the default action
    // codes, and the callback's code is returned.
    return rc;
  }
  online_ = true;
  if (response.iARCLength == 2) terminal_[0x8A] = Bytes(response.acARC, response.acARC + 2);
  const Bytes& arc = terminal_[0x8A];
  // Response codes 00, 08, 10 and 11, as ASCII pairs, approve; any other code, or none, declines.
  hostApproved_ = arc.size() == 2 && arc[0] == '0' && (arc[1] == '0' || arc[1] == '8') ;
  if (arc.size() == 2 && arc[0] == '1' && (arc[1] == '0' || arc[1] == '1')) hostApproved_ = true;
  if (response.iIADLength > 0 && response.iIADLength <= static_cast<int>(sizeof response.acIAD)) {
    const Bytes iad(response.acIAD, response.acIAD + response.iIADLength);
    terminal_[0x91] = iad;
    const Bytes& aip = card_[0x82];
    // External authenticate is sent only when AIP byte 1 bit 0x04 says issuer authentication is
    // supported.
    if (aip.size() == 2 && (aip[0] & 0x04)) {
      Bytes cmd = {0x00, 0x82, 0x00, 0x00, static_cast<uint8_t>(iad.size())};
      cmd.insert(cmd.end(), iad.begin(), iad.end());
      Bytes answer;
      uint16_t sw = 0;
      if (Exchange(cmd, &answer, &sw) != EMVK_OK || sw != SW_OK) SetTvr(5, 0x40);
      SetTsi(1, 0x10);
    }
  }
  scriptItems_.clear();
  if (response.iScriptLength > 0 && response.iScriptLength <= static_cast<int>(sizeof response.acScript)) {
    std::vector<TlvItem> items;
    if (emvk::ParseTlv(response.acScript, static_cast<size_t>(response.iScriptLength), &items)) {
      for (const auto& item : items)
        if ((item.tag == 0x71 || item.tag == 0x72) && item.value.size() <= kMaxScriptBytes) scriptItems_.push_back(item);
    } else {
      SetTvr(5, 0x20);
    }
  }
  // 71 scripts run before the second GENERATE AC; 72 scripts run after it in iEmvXCompleted.
  RunScripts(0x71);
  return EMVK_OK;
}

void EmvKernel::RunScripts(uint32_t templateTag) {
  for (const auto& script : scriptItems_) {
    if (script.tag != templateTag) continue;
    std::vector<TlvItem> inner;
    Bytes id(4, 0);
    // In the result byte, high nibble 2 means every command ran and 1 means a failure. The low
    // nibble holds the failing command's number, capped at 15.
    uint8_t result = 0x20;  // all commands done
    int sequence = 0;
    if (!emvk::ParseTlv(script.value, &inner)) {
      result = 0x10;
    } else {
      if (const TlvItem* i = emvk::FindTlv(inner, 0x9F18); i && i->value.size() == 4) id = i->value;
      for (const auto& command : inner) {
        if (command.tag != 0x86) continue;
        ++sequence;
        Bytes answer;
        uint16_t sw = 0;
        const int rc = Exchange(command.value, &answer, &sw);
        const uint8_t sw1 = static_cast<uint8_t>(sw >> 8);
        // A status of 90xx, 62xx or 63xx counts as success; commands shorter than 4 bytes count as
        // failed.
        if (rc != EMVK_OK || command.value.size() < 4 || !(sw1 == 0x90 || sw1 == 0x62 || sw1 == 0x63)) {
          result = static_cast<uint8_t>(0x10 | (sequence < 15 ? sequence : 15));
          break;
        }
      }
    }
    if ((result & 0xF0) == 0x10) SetTvr(5, templateTag == 0x71 ? 0x20 : 0x10);
    SetTsi(1, 0x04);
    const Bytes unit = {result, 0x00, 0x00, 0x00, id[0], id[1], id[2], id[3]};
    // Each result is 8 bytes, 16 hex characters. Results stop once another would go past 2047
    // characters, so at most 127 fit iGetScriptResult's 2048-character buffer.
    if (scriptResults_.size() + 16 <= 2047) scriptResults_ += emvk::ToHex(unit);
  }
}

int EmvKernel::iEmvXCompleted(int* acType, int) {
  if (!acType || stage_ < 4) return EMVK_ERR_SEQUENCE;
  // Without a first ARQC or AAR, the first cryptogram is final and no second GENERATE AC is sent.
  if (firstAc_ != AC_ARQC && firstAc_ != AC_AAR) {
    *acType = firstAc_;
    stage_ = 6;
    return EMVK_OK;
  }
  int requested = AC_AAC;
  if (online_) {
    requested = hostApproved_ ? AC_TC : AC_AAC;
  } else {
    // Unable to go online: the default action codes decide.
    const tEmvAppRecord* r = AppRecord();
    Bytes tacDefault;
    if (r && r->tTACDefault.iLength == 5)
      tacDefault.assign(r->tTACDefault.acData, r->tTACDefault.acData + 5);
    else
      emvk::FromHex("DC4000A800", &tacDefault);
    const Bytes iacDefault = ActionCode(Value(0x9F0D), 0xFF);
    bool deny = false;
    for (int i = 0; i < 5; ++i) deny |= (tvr_[i] & (tacDefault[i] | iacDefault[i])) != 0;
    requested = deny ? AC_AAC : AC_TC;
    // Z3 or Y3 is stored as the response code so CDOL2 data and queries show the offline decision.
    terminal_[0x8A] = deny ? Bytes{'Z', '3'} : Bytes{'Y', '3'};
  }
  Bytes data;
  if (!DolData(0x8D, &data)) return EMVK_ERR_CARD_DATA;
  const int rc = GenerateAc(requested, data, acType);
  if (rc != EMVK_OK) *acType = AC_AAC;
  // An ARQC or AAR at the second GENERATE AC is reported as AAC.
  if (*acType == AC_ARQC || *acType == AC_AAR) *acType = AC_AAC;  // no second ARQC
  RunScripts(0x72);
  stage_ = 6;
  return rc;
}

int EmvKernel::iMatchLanguage(char* language) {
  const Bytes* prefs = Value(0x5F2D);
  if (!language || !prefs) return 1;
  // The card's languages are tried in its order, and the first one the terminal also has wins;
  // language needs room for 3 characters.
  for (size_t i = 0; i + 2 <= prefs->size(); i += 2) {
    const std::string code = {static_cast<char>((*prefs)[i]), static_cast<char>((*prefs)[i + 1])};
    for (size_t k = 0; k + 2 <= languages_.size(); k += 2)
      if (languages_.compare(k, 2, code) == 0) {
        CopyText(language, 3, code);
        return 0;
      }
  }
  return 1;
}

int EmvKernel::iGetTagValue(const char* tag, char* value, int* length) {
  if (value) value[0] = '\0';
  if (length) *length = 0;
  const uint32_t t = tag ? emvk::TagFromText(tag) : 0;
  const Bytes* v = t ? Value(t) : nullptr;
  // Values up to 512 bytes give at most 1024 hex digits plus a terminator, which fits the
  // 1025-character buffer. length counts bytes, not hex digits.
  if (!v || v->size() > 512) return EMVK_ERR_NOT_FOUND;
  if (value) CopyText(value, 1025, emvk::ToHex(*v));
  if (length) *length = static_cast<int>(v->size());
  return EMVK_OK;
}

int EmvKernel::iGetTLVData(const char* tag, char* tlv, int* length) {
  if (tlv) tlv[0] = '\0';
  if (length) *length = 0;
  const uint32_t t = tag ? emvk::TagFromText(tag) : 0;
  const Bytes* v = t ? Value(t) : nullptr;
  // 500 value bytes plus tag and length fields stay below 1024 hex digits. Here length counts hex
  // characters.
  if (!v || v->size() > 500) return EMVK_ERR_NOT_FOUND;
  const std::string text = emvk::ToHex(emvk::EncodeTlv(t, *v));
  if (tlv) CopyText(tlv, 1025, text);
  if (length) *length = static_cast<int>(text.size());
  return EMVK_OK;
}

int EmvKernel::iSetTLV(const char* tlv, int length) {
  if (!tlv || length < 0) return EMVK_ERR_CARD_DATA;
  Bytes data;
  std::vector<TlvItem> items;
  // The text ends at length characters or at the first NUL, whichever comes first.
  const std::string text(tlv, strnlen(tlv, static_cast<size_t>(length)));
  if (!emvk::FromHex(text, &data) || !emvk::ParseTlv(data, &items)) return EMVK_ERR_CARD_DATA;
  // These go into terminal data, so a card value with the same tag still wins in Value.
  Store(items, false);
  return EMVK_OK;
}

int EmvKernel::iGetSelectedApp(char* aid, char* name) {
  if (aid) aid[0] = '\0';
  if (name) name[0] = '\0';
  if (selected_ < 0) return EMVK_ERR_NOT_FOUND;
  const emvk::Candidate& c = candidates_[static_cast<size_t>(selected_)];
  // A 16-byte AID is 32 hex digits plus a terminator.
  if (aid) CopyText(aid, 33, emvk::ToHex(c.aid));
  if (name) CopyText(name, 64, c.label);
  return EMVK_OK;
}

int EmvKernel::iGetScriptResult(char* text) {
  if (!text) return EMVK_ERR_SEQUENCE;
  CopyText(text, 2048, scriptResults_);
  return EMVK_OK;
}

void EmvKernel::vGetCompletionData(unsigned char* out8) {
  // The caller's buffer must hold 8 bytes.
  if (out8) memcpy(out8, lastAc_.data(), 8);
}
