/*
 * Loads a text table into a heap-allocated Table and hands back its pointer cast to HMODULE. A
 * global set records the live tables, so LexidelLoadString and LexidelFreeLibrary accept only
 * handles from this library that have not yet been freed. The mutex guards that set and the
 * lookups in it; the file is read before the lock is taken. Each load makes a new table, even for
 * a name that is already loaded.
 */
#include "Lexidel.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/log.h"
#include "platform/path.h"

namespace {

struct Table {
  std::map<UINT, std::string> texts;
};

std::mutex g_mutex;
// The loaded tables (made on first use, never destroyed).
std::set<Table*>& Tables() {
  static auto* tables = new std::set<Table*>;
  return *tables;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash that is not the last character starts an escape: the next character maps n, r
    // and t to controls and otherwise stands for itself, so two backslashes give one and a
    // backslash before q gives q. A final lone backslash is kept.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
  }
  return out;
}

bool Read(const std::string& path, Table* table) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Drops the CR of lines from CRLF files.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    // Only the key's trailing blanks are trimmed, so a key with leading blanks is skipped. At most
    // 9 digits keeps the id below 2^32 for UINT. A later line with the same id replaces the
    // earlier text, and the text after '=' keeps its spaces.
    if (key.empty() || key.size() > 9 || key.find_first_not_of("0123456789") != std::string::npos) continue;
    unsigned long id = strtoul(key.c_str(), nullptr, 10);
    table->texts[static_cast<UINT>(id)] = Unescape(line.substr(eq + 1));
  }
  // A file that opens counts as loaded, even when none of its lines parse.
  return true;
}

std::string TableName(const std::string& library) {
  size_t slash = library.find_last_of("\\/");
  size_t dot = library.rfind('.');
  // Only a dot after the last separator starts an extension: "res/Lexidel.dll" gives
  // "res/Lexidel.txt", and "a.b/c" gives "a.b/c.txt".
  std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? library.substr(0, dot)
                                                                                               : library;
  return base + ".txt";
}

std::string ProgramDir() {
  char self[4096];
  // readlink adds no NUL, so one byte is kept for it.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  self[n] = 0;
  std::string p(self);
  return p.substr(0, p.rfind('/'));
}

Table* Find(HMODULE h) {
  Table* t = reinterpret_cast<Table*>(h);
  return Tables().count(t) ? t : nullptr;
}

}  // namespace

HMODULE LexidelLoadLibrary(LPCSTR pszLibrary) {
  if (!pszLibrary || !*pszLibrary) return nullptr;
  std::string name = TableName(pszLibrary);
  auto* table = new Table;
  // The fallback keeps only the file-name part and places it in the program's folder.
  std::string beside = ProgramDir() + "/" + name.substr(name.find_last_of("\\/") + 1);
  if (!Read(platform::MapPath(name), table) && !Read(platform::MapPath(beside), table)) {
    platform::LayerLog("LEXIDEL: NO STRING TABLE FOR \"%s\"", pszLibrary);
    delete table;
    return nullptr;
  }
  std::lock_guard<std::mutex> g(g_mutex);
  Tables().insert(table);
  return reinterpret_cast<HMODULE>(table);
}

int LexidelLoadString(HMODULE hModule, UINT uId, LPSTR pszBuffer, int iBufferMax) {
  if (!pszBuffer || iBufferMax <= 0) return 0;
  // The buffer is emptied first, so every failure leaves an empty string.
  pszBuffer[0] = 0;
  std::lock_guard<std::mutex> g(g_mutex);
  Table* t = Find(hModule);
  if (!t) return 0;
  auto it = t->texts.find(uId);
  if (it == t->texts.end()) return 0;
  // The text "HELLO" with iBufferMax 4 copies "HEL" and returns 3.
  size_t n = std::min(it->second.size(), static_cast<size_t>(iBufferMax - 1));
  memcpy(pszBuffer, it->second.data(), n);
  pszBuffer[n] = 0;
  return static_cast<int>(n);
}

BOOL LexidelFreeLibrary(HMODULE hModule) {
  std::lock_guard<std::mutex> g(g_mutex);
  Table* t = Find(hModule);
  // FALSE for an unknown or already freed handle.
  if (!t) return FALSE;
  Tables().erase(t);
  delete t;
  return TRUE;
}
