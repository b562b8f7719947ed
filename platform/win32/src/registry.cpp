// The registry subset on one text file per hive in the runtime folder.
#include "win32/registry.h"
#include "win32/registry_text.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "file_store.h"
#include "platform/path.h"
#include "platform/runtime.h"

#ifndef ERROR_KEY_DELETED
// Returned by OnKey when a handle's key is gone; defined only where the headers lack it.
#define ERROR_KEY_DELETED 1018L
#endif

namespace {

// Indexed by hive number, as PredefinedHive derives it; the null slot 4 has no hive and the
// lookups skip it.
const char* const kHiveNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                                  nullptr, "HKEY_CURRENT_CONFIG"};
const char* const kHiveShort[] = {"HKCR", "HKCU", "HKLM", "HKU", nullptr, "HKCC"};
constexpr int kHives = 6;

// Matches the long or short name ignoring case, so "hkcu" gives 1; -1 when none match.
int HiveOfName(const std::string& name) {
  for (int i = 0; i < kHives; ++i)
    if (kHiveNames[i] && (platform::CompareNoCase(name, kHiveNames[i]) == 0 ||
                          platform::CompareNoCase(name, kHiveShort[i]) == 0))
      return i;
  return -1;
}

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('\\', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// Key names and depth as the system allows them: a key name of at most 255
// characters, at most 512 levels below the hive.
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxKeyDepth = 512;

// Used when parsing headers and creating keys; opens skip it, so an over-long path is just not
// found.
bool PathAllowed(const std::vector<std::string>& parts) {
  if (parts.size() > kMaxKeyDepth) return false;
  for (const auto& p : parts)
    if (p.size() > kMaxKeyName) return false;
  return true;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : "\\") + p;
  return s;
}

// An empty name is the default value, written as @. Text types keep their trailing NUL in data.
struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;
};

struct Key {
  std::string path;  // as first spelt, below the hive; "" is the hive's root
  std::vector<Value> values;
  // Matches ignoring case and returns the first; the pointer is valid only until values is
  // resized.
  Value* Find(const std::string& name) {
    for (auto& v : values)
      if (platform::CompareNoCase(v.name, name) == 0) return &v;
    return nullptr;
  }
};

using Hive = std::map<std::string, Key>;  // by lower-case path

// Creates the key and its parents; true when the key itself was new. A key
// that stands has its parents (a deleted key takes its subkeys along), so it
// costs one look-up, not one a level.
bool EnsureKey(Hive& hive, const std::string& path) {
  if (hive.count(platform::LowerCase(path))) return false;
  bool created = false;
  std::vector<std::string> parts = Split(path);
  std::string prefix;
  hive.try_emplace("", Key{});
  for (const auto& p : parts) {
    prefix += (prefix.empty() ? "" : "\\") + p;
    // try_emplace keeps an existing key's first spelling; created reflects only the last level, so
    // ensuring A\B with A present and B absent gives true.
    created = hive.try_emplace(platform::LowerCase(prefix), Key{prefix, {}}).second;
  }
  return created;
}

// Scans the whole map; an absent path deletes nothing.
void DeleteTree(Hive& hive, const std::string& path) {
  std::string low = platform::LowerCase(path);
  for (auto it = hive.begin(); it != hive.end();) {
    // The added backslash keeps a sibling "ab" from going with "a".
    if (it->first == low || it->first.compare(0, low.size() + 1, low + "\\") == 0)
      it = hive.erase(it);
    else
      ++it;
  }
}

// ---- The text format (hive files and seeds) ----

struct Op {
  enum Kind { kKey, kDeleteKey, kValue, kDeleteValue } kind;
  int hive;
  std::string key;
  Value value;
};

// Starts at the quote at s[i], appends the unescaped text and leaves i past the closing quote. \n,
// \r, \t and \0 give control bytes; any other escaped character stands for itself. With no closing
// quote it returns false, with out part-filled.
bool ParseQuoted(const std::string& s, size_t& i, std::string* out) {
  if (i >= s.size() || s[i] != '"') return false;
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\' && i + 1 < s.size()) {
      char e = s[++i];
      c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == '0' ? '\0' : e;
    }
    *out += c;
  }
  return false;
}

// Groups of one or two hex digits, split by commas, spaces or tabs: "0a, ff,,1" gives 0a ff 01;
// empty input gives no bytes; three digits or another character fail.
bool ParseHexBytes(const std::string& s, std::string* out) {
  std::string digits;
  for (char c : s) {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!digits.empty()) {
        if (digits.size() > 2) return false;
        out->push_back(static_cast<char>(std::stoul(digits, nullptr, 16)));
        digits.clear();
      }
    } else if (std::isxdigit(static_cast<unsigned char>(c))) {
      digits += c;
    } else {
      return false;
    }
  }
  if (digits.size() > 2) return false;
  if (!digits.empty()) out->push_back(static_cast<char>(std::stoul(digits, nullptr, 16)));
  return true;
}

// At most bytes*2 digits, so stoull cannot overflow; the least significant byte is stored first,
// "1234" with 4 giving 34 12 00 00.
bool ParseNumber(const std::string& s, int bytes, std::string* out) {
  if (s.empty() || s.size() > static_cast<size_t>(bytes * 2) ||
      s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  uint64_t v = std::stoull(s, nullptr, 16);
  for (int b = 0; b < bytes; ++b) out->push_back(static_cast<char>((v >> (8 * b)) & 0xff));
  return true;
}

// Expects a trimmed, non-empty line with a quoted name or @; a value of - sets *remove and still
// returns true.
bool ParseValueLine(const std::string& line, Value* v, bool* remove) {
  size_t i = 0;
  if (line[0] == '@') {
    i = 1;
  } else if (!ParseQuoted(line, i, &v->name)) {
    return false;
  }
  while (i < line.size() && line[i] == ' ') ++i;
  if (i >= line.size() || line[i++] != '=') return false;
  while (i < line.size() && line[i] == ' ') ++i;
  std::string rest = line.substr(i);
  *remove = false;
  if (rest == "-") return *remove = true;
  auto starts = [&](const char* p) { return platform::CompareNoCase(rest.substr(0, strlen(p)), p) == 0; };
  size_t j = 0;
  // A quoted string keeps j at 0; expand: sets j to the quote after its 7 characters.
  if (!rest.empty() && rest[0] == '"') {
    v->type = REG_SZ;
  } else if (starts("expand:")) {
    v->type = REG_EXPAND_SZ;
    j = 7;
  } else if (starts("dword:")) {
    v->type = REG_DWORD;
    return ParseNumber(rest.substr(6), 4, &v->data);
  } else if (starts("qword:")) {
    v->type = REG_QWORD;
    return ParseNumber(rest.substr(6), 8, &v->data);
  } else if (starts("hex:")) {
    v->type = REG_BINARY;
    return ParseHexBytes(rest.substr(4), &v->data);
  } else if (starts("hex(")) {
    // Any type by number, as hex(7):41,00 gives type 7 with bytes 41 00.
    size_t close = rest.find("):");
    if (close == std::string::npos) return false;
    std::string n = rest.substr(4, close - 4);
    // A type is a 32-bit number: at most 8 hex digits.
    if (n.empty() || n.size() > 8 || n.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return false;
    v->type = static_cast<DWORD>(std::stoul(n, nullptr, 16));
    return ParseHexBytes(rest.substr(close + 2), &v->data);
  } else {
    return false;
  }
  if (!ParseQuoted(rest, j, &v->data)) return false;
  // The NUL matches what RegSetValueExA stores and what IsPlainText expects on writing back.
  v->data += '\0';
  return rest.find_first_not_of(" \t", j) == std::string::npos;
}

// Headers set the hive and key that the following value lines use. Stops at the first bad line
// with ops already pushed, filling error as "line N: reason: text".
bool Parse(const std::string& text, std::vector<Op>* ops, std::string* error) {
  int hive = -1;
  std::string key;
  size_t pos = 0;
  // The lineNo == 1 clause gives empty text one pass, which returns true.
  for (int lineNo = 1; pos < text.size() || lineNo == 1; ++lineNo) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t b = line.find_first_not_of(" \t");
    line = b == std::string::npos ? "" : line.substr(b);
    auto bad = [&](const char* why) {
      if (error) *error = "line " + std::to_string(lineNo) + ": " + why + ": " + line;
      return false;
    };
    if (line.empty() || line[0] == ';' || line[0] == '#' || line == "REGEDIT4" ||
        line.rfind("Windows Registry Editor", 0) == 0) {
      if (nl == std::string::npos) break;
      continue;
    }
    if (line[0] == '[') {
      if (line.back() != ']') return bad("key without ']'");
      bool del = line.size() > 1 && line[1] == '-';
      // Strips "[" or "[-" and "]": [-HKCU\Software\X] gives HKCU, Software, X; "[]" and "[-]"
      // fail as an unknown hive.
      std::vector<std::string> parts = Split(line.substr(del ? 2 : 1, line.size() - (del ? 3 : 2)));
      if (parts.empty() || (hive = HiveOfName(parts[0])) < 0) return bad("unknown hive");
      parts.erase(parts.begin());
      if (!PathAllowed(parts)) return bad("key name over 255 characters or over 512 levels deep");
      key = Join(parts);
      ops->push_back(Op{del ? Op::kDeleteKey : Op::kKey, hive, key, {}});
      // Value lines after a delete header fail until the next header.
      if (del) hive = -1;
    } else {
      if (hive < 0) return bad("value outside a key");
      Op op{Op::kValue, hive, key, {}};
      bool remove = false;
      if (!ParseValueLine(line, &op.value, &remove)) return bad("bad value");
      if (remove) op.kind = Op::kDeleteValue;
      ops->push_back(std::move(op));
    }
    if (nl == std::string::npos) break;
  }
  return true;
}

// A value op creates its key and parents and replaces a same-named value; deleting a value of a
// missing key does nothing.
void Apply(const Op& op, Hive& hive) {
  switch (op.kind) {
    case Op::kKey: EnsureKey(hive, op.key); break;
    case Op::kDeleteKey: DeleteTree(hive, op.key); break;
    case Op::kDeleteValue: {
      auto it = hive.find(platform::LowerCase(op.key));
      if (it == hive.end()) break;
      auto& vals = it->second.values;
      for (size_t i = 0; i < vals.size(); ++i)
        if (platform::CompareNoCase(vals[i].name, op.value.name) == 0) vals.erase(vals.begin() + static_cast<long>(i));
      break;
    }
    case Op::kValue: {
      EnsureKey(hive, op.key);
      Key& k = hive[platform::LowerCase(op.key)];
      if (Value* v = k.Find(op.value.name))
        *v = op.value;
      else
        k.values.push_back(op.value);
      break;
    }
  }
}

// Escapes only what ParseQuoted reads back; other bytes pass as they are, so Text quotes only data
// that IsPlainText accepts.
std::string Quote(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') q += '\\', q += c;
    else if (c == '\n') q += "\\n";
    else if (c == '\r') q += "\\r";
    else if (c == '\t') q += "\\t";
    else q += c;
  }
  return q + "\"";
}

// True when data ends in its NUL and no other byte is below 0x20 except \n, \r and \t, so quoting
// reads back byte for byte.
bool IsPlainText(const std::string& d) {
  if (d.empty() || d.back() != '\0') return false;
  for (size_t i = 0; i + 1 < d.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(d[i]);
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') return false;
  }
  return true;
}

// Lower-case bytes joined by commas, as 41,00; empty data gives "", read back as no bytes.
std::string Hex(const std::string& d) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < d.size(); ++i) {
    snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(d[i]));
    s += (i ? "," : "") + std::string(b);
  }
  return s;
}

// Map order is by lower-case path, so each header precedes its subkeys' headers; keys without
// values still get a header and survive a reload.
std::string Text(int hiveIndex, const Hive& hive) {
  std::string out = "; registry hive, written by the platform layer\n";
  for (const auto& [low, key] : hive) {
    out += "\n[" + std::string(kHiveNames[hiveIndex]) + (key.path.empty() ? "" : "\\" + key.path) + "]\n";
    for (const auto& v : key.values) {
      out += v.name.empty() ? "@=" : Quote(v.name) + "=";
      // Drops the NUL, which ParseValueLine adds back.
      std::string body = v.data.substr(0, v.data.empty() ? 0 : v.data.size() - 1);
      if (v.type == REG_SZ && IsPlainText(v.data)) {
        out += Quote(body);
      } else if (v.type == REG_EXPAND_SZ && IsPlainText(v.data)) {
        out += "expand:" + Quote(body);
      } else if ((v.type == REG_DWORD && v.data.size() == 4) || (v.type == REG_QWORD && v.data.size() == 8)) {
        uint64_t n = 0;
        // Little-endian bytes, last first: 34 12 00 00 gives dword:00001234.
        for (size_t i = v.data.size(); i-- > 0;) n = (n << 8) | static_cast<unsigned char>(v.data[i]);
        char b[24];
        snprintf(b, sizeof b, v.type == REG_DWORD ? "dword:%08llx" : "qword:%016llx", static_cast<unsigned long long>(n));
        out += b;
      } else if (v.type == REG_BINARY) {
        out += "hex:" + Hex(v.data);
      } else {
        // Other types, wrong-sized numbers and text that IsPlainText rejects keep their raw bytes
        // under hex(type).
        char b[16];
        snprintf(b, sizeof b, "hex(%x):", static_cast<unsigned>(v.type));
        out += b + Hex(v.data);
      }
      out += "\n";
    }
  }
  return out;
}

// ---- Hive files ----

std::string HiveFile(int hive, const char* ext) {
  // The failure of mkdir when the folder exists is ignored; the .reg file holds the data, the
  // .lock file the lock.
  std::string dir = platform::RuntimeDir() + "/registry";
  ::mkdir(dir.c_str(), 0700);
  return dir + "/" + kHiveNames[hive] + ext;
}

// Reads the file anew on each call, adding the root entry before the ops; a parse error gives
// false.
bool Load(int hiveIndex, Hive* hive) {
  hive->clear();
  hive->try_emplace("", Key{});
  std::string text;
  // A read failure with errno ENOENT is taken as an empty hive; any other read failure fails.
  if (!platform::detail::ReadWholeFile(HiveFile(hiveIndex, ".reg"), &text)) return errno == ENOENT;
  std::vector<Op> ops;
  if (!Parse(text, &ops, nullptr)) return false;
  for (const auto& op : ops) Apply(op, *hive);
  return true;
}

// Runs fn(hive) on the hive under its lock; a writer's change is saved when fn
// succeeds and says it changed something.
template <class Fn>
LONG WithHive(int hiveIndex, bool write, Fn fn) {
  // Held until return, across the load, fn and the save.
  platform::detail::FileLock lock(HiveFile(hiveIndex, ".lock"), write);
  Hive hive;
  if (!Load(hiveIndex, &hive)) return ERROR_ACCESS_DENIED;
  bool changed = false;
  LONG r = fn(hive, changed);
  // The hive is a local copy, so the changes of a reader or of a failed fn are dropped.
  if (r == ERROR_SUCCESS && write && changed &&
      !platform::detail::ReplaceWholeFile(HiveFile(hiveIndex, ".reg"), Text(hiveIndex, hive)))
    return ERROR_ACCESS_DENIED;
  return r;
}

// ---- Handles ----

struct OpenKey {
  // path is the stored spelling at open time; OnKey checks access.
  int hive;
  std::string path;
  REGSAM access;
};

// Guards Keys() and g_next only; hives are guarded by the file locks in WithHive.
std::mutex g_lock;
// The open keys by handle (made on first use, never destroyed, so a key can be
// opened or closed from static constructors and destructors).
std::map<uintptr_t, OpenKey>& Keys() {
  static auto* keys = new std::map<uintptr_t, OpenKey>;
  return *keys;
}
// Handles step by 4 from 0x10000, are never reused, and lie far below the range PredefinedHive
// accepts.
uintptr_t g_next = 0x10000;

// Maps the sign-extended HKEY_* constants to hive numbers: 0xFFFFFFFF80000001 gives 1; other
// values and slot 4 give -1.
int PredefinedHive(HKEY key) {
  uintptr_t v = reinterpret_cast<uintptr_t>(key);
  uint32_t low = static_cast<uint32_t>(v);
  if ((v >> 32) != 0xFFFFFFFFu || low < 0x80000000u || low >= 0x80000000u + kHives) return -1;
  int h = static_cast<int>(low - 0x80000000u);
  return kHiveNames[h] ? h : -1;
}

// Copies the record under the lock for use after release; a predefined handle is its hive's root
// with full access.
bool Resolve(HKEY key, OpenKey* out) {
  int h = PredefinedHive(key);
  if (h >= 0) {
    *out = OpenKey{h, "", KEY_ALL_ACCESS};
    return true;
  }
  std::lock_guard<std::mutex> g(g_lock);
  auto it = Keys().find(reinterpret_cast<uintptr_t>(key));
  if (it == Keys().end()) return false;
  *out = it->second;
  return true;
}

HKEY NewHandle(OpenKey k) {
  std::lock_guard<std::mutex> g(g_lock);
  uintptr_t h = g_next;
  g_next += 4;
  Keys().emplace(h, std::move(k));
  return reinterpret_cast<HKEY>(h);
}

// Split drops empty pieces, so extra backslashes are ignored and a null or empty sub names the
// base key.
std::string SubPath(const OpenKey& base, LPCSTR sub) {
  std::vector<std::string> parts = Split(base.path);
  for (auto& p : Split(sub ? sub : "")) parts.push_back(p);
  return Join(parts);
}

// *length counts the NUL going in, not coming out: for "Run", 4 copies it and leaves 3; 3 gives
// ERROR_MORE_DATA with *length unchanged.
LONG CopyName(const std::string& name, LPSTR out, LPDWORD length) {
  if (!length) return ERROR_INVALID_PARAMETER;
  if (!out || name.size() + 1 > *length) return ERROR_MORE_DATA;
  memcpy(out, name.c_str(), name.size() + 1);
  *length = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// The type is written even if the copy fails. Null data with a size returns the size needed; 2
// bytes for a DWORD gives ERROR_MORE_DATA and 4.
LONG CopyData(const Value& v, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (type) *type = v.type;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  if (!size) return ERROR_SUCCESS;
  DWORD need = static_cast<DWORD>(v.data.size());
  if (data && *size < need) {
    *size = need;
    return ERROR_MORE_DATA;
  }
  if (data) memcpy(data, v.data.data(), need);
  *size = need;
  return ERROR_SUCCESS;
}

// Opening loads the hive as a reader and never saves.
LONG OpenOrCreate(HKEY key, LPCSTR subKey, REGSAM access, PHKEY result, bool create, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  OpenKey base;
  if (!Resolve(key, &base)) return ERROR_INVALID_HANDLE;
  std::string path = SubPath(base, subKey);
  if (create && !PathAllowed(Split(path))) return ERROR_INVALID_PARAMETER;
  std::string spelt;
  bool created = false;
  LONG r = WithHive(base.hive, create, [&](Hive& hive, bool& changed) -> LONG {
    auto it = hive.find(platform::LowerCase(path));
    if (it == hive.end()) {
      if (!create) return ERROR_FILE_NOT_FOUND;
      // Only a new key sets changed, so creating an existing key writes nothing.
      created = changed = EnsureKey(hive, path);
      it = hive.find(platform::LowerCase(path));
    }
    spelt = it->second.path;
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(OpenKey{base.hive, spelt, access});
  return ERROR_SUCCESS;
}

// Runs fn on the key of an open handle (ERROR_KEY_DELETED when it is gone).
template <class Fn>
LONG OnKey(HKEY handle, bool write, REGSAM needed, Fn fn) {
  OpenKey k;
  if (!Resolve(handle, &k)) return ERROR_INVALID_HANDLE;
  // Every bit of needed must be granted: a KEY_QUERY_VALUE handle cannot set values.
  if ((k.access & needed) != needed) return ERROR_ACCESS_DENIED;
  return WithHive(k.hive, write, [&](Hive& hive, bool& changed) -> LONG {
    auto it = hive.find(platform::LowerCase(k.path));
    if (it == hive.end()) return ERROR_KEY_DELETED;
    return fn(hive, it->second, changed);
  });
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  return OpenOrCreate(key, subKey, access, result, false, nullptr);
}

LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  return OpenOrCreate(key, subKey, KEY_ALL_ACCESS, result, false, nullptr);
}

// Class, options and security are ignored.
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
  return OpenOrCreate(key, subKey, access, result, true, disposition);
}

LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  return OpenOrCreate(key, subKey, KEY_ALL_ACCESS, result, true, nullptr);
}

// A null or empty name reads the default value.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  return OnKey(key, false, KEY_QUERY_VALUE, [&](Hive&, Key& k, bool&) -> LONG {
    const Value* v = k.Find(valueName ? valueName : "");
    return v ? CopyData(*v, type, data, dataSize) : ERROR_FILE_NOT_FOUND;
  });
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  if (!data && dataSize) return ERROR_INVALID_PARAMETER;
  Value v{valueName ? valueName : "", type, std::string(reinterpret_cast<const char*>(data), data ? dataSize : 0)};
  // Texts are kept with their NUL, as Windows returns them.
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && (v.data.empty() || v.data.back() != '\0')) v.data += '\0';
  // "abc" given as 3 bytes is stored as 4, so queries report 4.
  return OnKey(key, true, KEY_SET_VALUE, [&](Hive&, Key& k, bool& changed) -> LONG {
    if (Value* old = k.Find(v.name))
      *old = v;
    else
      k.values.push_back(v);
    // The file is rewritten even when the value is unchanged.
    changed = true;
    return ERROR_SUCCESS;
  });
}

// Removes the first name match, ignoring case.
LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
  std::string name = valueName ? valueName : "";
  return OnKey(key, true, KEY_SET_VALUE, [&](Hive&, Key& k, bool& changed) -> LONG {
    for (size_t i = 0; i < k.values.size(); ++i) {
      if (platform::CompareNoCase(k.values[i].name, name) == 0) {
        k.values.erase(k.values.begin() + static_cast<long>(i));
        changed = true;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  });
}

// Refuses an empty subKey and, with ERROR_ACCESS_DENIED, a key that has subkeys, unlike a [-key]
// line.
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  if (!subKey || !*subKey) return ERROR_INVALID_PARAMETER;
  OpenKey base;
  if (!Resolve(key, &base)) return ERROR_INVALID_HANDLE;
  std::string low = platform::LowerCase(SubPath(base, subKey));
  return WithHive(base.hive, true, [&](Hive& hive, bool& changed) -> LONG {
    auto it = hive.find(low);
    if (it == hive.end()) return ERROR_FILE_NOT_FOUND;
    // Its first sub key, if any: a sibling such as "name!" sorts between the two.
    const std::string under = low + "\\";
    auto child = hive.lower_bound(under);
    // Subkeys share that prefix and sit together, so the first entry at or after it tells whether
    // any exist.
    if (child != hive.end() && child->first.compare(0, under.size(), under) == 0) return ERROR_ACCESS_DENIED;
    hive.erase(it);
    changed = true;
    return ERROR_SUCCESS;
  });
}

// Returns the index-th direct subkey in lower-case name order, rescanning on each call; class and
// write time come back empty and zero.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD, LPSTR keyClass,
                   LPDWORD classLength, LPFILETIME lastWrite) {
  return OnKey(key, false, KEY_ENUMERATE_SUB_KEYS, [&](Hive& hive, Key& k, bool&) -> LONG {
    // For the root the prefix is "", so the scan starts at the first entry and the size check
    // skips the root itself.
    std::string prefix = k.path.empty() ? "" : platform::LowerCase(k.path) + "\\";
    DWORD n = 0;
    for (auto it = hive.lower_bound(prefix); it != hive.end(); ++it) {
      if (it->first.compare(0, prefix.size(), prefix) != 0) break;
      if (it->first.size() == prefix.size() || it->first.find('\\', prefix.size()) != std::string::npos) continue;
      if (n++ != index) continue;
      if (keyClass && classLength && *classLength) keyClass[0] = 0;
      if (classLength) *classLength = 0;
      if (lastWrite) *lastWrite = FILETIME{0, 0};
      return CopyName(it->second.path.substr(prefix.size()), name, nameLength);
    }
    return ERROR_NO_MORE_ITEMS;
  });
}

// Values come in insertion order, and a replaced value keeps its place. If the name does not fit,
// no type or data is written.
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD, LPDWORD type, LPBYTE data,
                   LPDWORD dataSize) {
  return OnKey(key, false, KEY_QUERY_VALUE, [&](Hive&, Key& k, bool&) -> LONG {
    if (index >= k.values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k.values[index];
    LONG r = CopyName(v.name, name, nameLength);
    if (r != ERROR_SUCCESS) return r;
    return CopyData(v, type, data, dataSize);
  });
}

// Each change is saved within its own call, so this only checks the handle.
LONG RegFlushKey(HKEY key) {
  OpenKey k;
  return Resolve(key, &k) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Closing a predefined handle does nothing; a second close gives ERROR_INVALID_HANDLE.
LONG RegCloseKey(HKEY key) {
  if (PredefinedHive(key) >= 0) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> g(g_lock);
  return Keys().erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace platform {

// All text is parsed before any file changes, so a bad line writes nothing. Each hive the ops name
// is then loaded, changed and saved under its own lock, and a failure leaves earlier hives
// written.
bool SeedRegistryText(const std::string& text, std::string* error) {
  std::vector<Op> ops;
  if (!Parse(text, &ops, error)) return false;
  for (int h = 0; h < kHives; ++h) {
    bool any = false;
    for (const auto& op : ops) any |= op.hive == h;
    if (!any) continue;
    LONG r = WithHive(h, true, [&](Hive& hive, bool& changed) -> LONG {
      for (const auto& op : ops)
        if (op.hive == h) Apply(op, hive);
      changed = true;
      return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS) {
      if (error) *error = std::string("cannot write hive ") + kHiveNames[h];
      return false;
    }
  }
  return true;
}

// Writes no file: applies the ops to empty hives and checks that each hive's written text parses
// again.
bool ParseRegistryText(const std::string& text, std::string* error) {
  std::vector<Op> ops;
  if (!Parse(text, &ops, error)) return false;
  // Applied to scratch hives and written back as hive text, as a load would.
  for (int h = 0; h < kHives; ++h) {
    if (!kHiveNames[h]) continue;
    Hive hive;
    hive.try_emplace("", Key{});
    for (const auto& op : ops)
      if (op.hive == h) Apply(op, hive);
    std::vector<Op> again;
    if (!Parse(Text(h, hive), &again, error)) return false;
  }
  return true;
}

// Reports the file name as given when the read fails.
bool SeedRegistry(const std::string& file, std::string* error) {
  std::string text;
  if (!detail::ReadWholeFile(MapPath(file), &text)) {
    if (error) *error = "cannot read " + file;
    return false;
  }
  return SeedRegistryText(text, error);
}

}  // namespace platform
