// The dispenser adapter's note lists: the library's note-list text of a
// presented or retracted bundle, its count text for the host, and the serial
// numbers of the last recording.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Hardware/OCDM.h"
#include "base/LOGMODULE/TLog.h"

namespace {

std::string sTrim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool bAllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

int OCDM::iParseNameValueList(std::vector<tNoteItem>& items, int* ng, const char* text) const {
  int total = 0;
  if (ng) *ng = 0;
  const std::string list = text ? text : "";
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string part = list.substr(start, comma - start);
    start = comma + 1;
    const size_t eq = part.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = sTrim(part.substr(0, eq));
    const int count = atoi(part.c_str() + eq + 1);
    if (key == "NG") {
      if (ng) *ng = count;
      continue;
    }
    tNoteItem item{};
    item.usCount = static_cast<uint16_t>(count);
    if (bParseNoteKey(&item, key.c_str())) items.push_back(item);
    total += count;
  }
  return total + (ng ? *ng : 0);
}

bool OCDM::bParseNoteKey(tNoteItem* item, const char* keyText) const {
  if (!item || !keyText) return false;
  const std::string key = keyText;
  size_t i = 0;
  while (i < key.size() && !isalpha(static_cast<unsigned char>(key[i]))) ++i;
  if (i + 4 > key.size()) return false;
  const std::string value = key.substr(0, i);
  const std::string tail = key.substr(i + 3);
  if (!bAllDigits(value) || !bAllDigits(tail)) return false;
  item->usValue = static_cast<uint16_t>(atoi(value.c_str()));
  std::memcpy(item->szCurrency, key.data() + i, 3);
  item->szCurrency[3] = 0;
  item->iVersion = atoi(tail.c_str());
  return true;
}

int OCDM::vBuildNoteCountText(char* out, const std::vector<tNoteItem>& items, int ng) const {
  if (!out) return 0;
  std::string parts;
  int total = 0;
  int number = 0;
  for (const tNoteItem& item : items) {
    if (!item.szCurrency[0]) continue;
    g_oTrace.vPrint("CashDepositImp note-value map NOT AVAILABLE\n");
    total += item.usCount;
    ++number;
  }
  if (ng > 0) {
    char part[16];
    std::snprintf(part, sizeof part, "99%04d", ng % 10000);
    parts += part;
    total += ng;
  }
  std::sprintf(out, "%04d%02d%s", total % 10000, number % 100, parts.c_str());
  return 0;
}

void OCDM::vGetNoteSerialNumbers(char* text) const {
  if (!text) return;
  const int count = m_iNoteRecordCount < 200 ? m_iNoteRecordCount : 200;
  for (int i = 0; i < count && i < kNoteRecords; ++i) {
    const char* serial = m_noteRecords[i] + 359;
    const size_t length = strnlen(serial, kNoteRecordBytes - 359);
    if (length == 0) continue;
    std::strncat(text, serial, length);
    std::strcat(text, " ");
  }
}
