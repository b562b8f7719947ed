// The supervisor screens (script files C09-C19) and the supervisor
// transaction table ([SupervisorTrans] of ZEPConfig.ini) that the
// supervisor transaction request is built from.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "app/AppGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "maint/OMaintenance.h"
#include "platform/path.h"
#include "states/SupervisorTables.h"

namespace {

// Loads supervisor screen records from the script files and the supervisor transaction table from
// the ini file into the global tables. iLoadSupervisorScreens reads each screen file through
// strReadScreenFile and parses it with vParseScreen. The parser walks the text with a ScreenText
// cursor and stops at the first field the text cannot supply, so every later field keeps the zero
// left by the table clear. iLoadSupervisorTrans fills one g_atSupervisorTrans slot per kKeys
// entry, in kKeys order, from "index,screen" values. Screens load only when Enable is 1 and the
// configuration is not DDC.
constexpr size_t kScreenTextLimit = 1023;

// A bounded reader over the screen text: every take fails once the text
// is used up, so a short file leaves the rest of its record empty.
class ScreenText {
 public:
  // Only a reference to the text is kept, so the string must outlive the reader.
  explicit ScreenText(const std::string& text) : m_text(text) {}
  size_t Left() const { return m_text.size() - m_pos; }
  bool Digit(int32_t* out) {
    if (Left() < 1) return false;
    *out = m_text[m_pos++] - '0';
    return true;
  }
  bool Number(int32_t* out) {
    // Takes three characters as decimal: "042" gives 42, and text strtol cannot read gives 0. The
    // three characters are consumed either way.
    if (Left() < 3) return false;
    const std::string field = m_text.substr(m_pos, 3);
    m_pos += 3;
    *out = static_cast<int32_t>(strtol(field.c_str(), nullptr, 10));
    return true;
  }
  // A field up to and with its closing '?'; a '?' alone stores nothing.
  bool Track(char* out, size_t size) {
    const size_t end = m_text.find('?', m_pos);
    if (end == std::string::npos) return false;
    // The length counts the closing '?': at ";12?" it is 4, and ";12?" is stored. snprintf cuts
    // the copy to size - 1 characters.
    const size_t length = end + 1 - m_pos;
    // A lone '?' gives length 1, so the target is left as it was (zero after the table clear) but
    // the '?' is still consumed.
    if (length > 1) snprintf(out, size, "%.*s", static_cast<int>(length), m_text.c_str() + m_pos);
    m_pos = end + 1;
    return true;
  }
  bool Text(size_t length, char* out, size_t size) {
    // Fails without moving the cursor when fewer than length characters remain; a copy longer than
    // size - 1 is cut short.
    if (Left() < length) return false;
    snprintf(out, size, "%.*s", static_cast<int>(length), m_text.c_str() + m_pos);
    m_pos += length;
    return true;
  }
  // A length digit, then the text of that length when it is 1 to 7.
  bool ShortText(char* out, size_t size) {
    int32_t length = 0;
    if (!Digit(&length)) return false;
    // A length of 0 or above 7 (or a non-digit, which yields such a value) consumes only the digit
    // and still succeeds, leaving out untouched. For example "3ABC" stores "ABC".
    return length < 1 || length > 7 || Text(static_cast<size_t>(length), out, size);
  }

 private:
  const std::string& m_text;
  size_t m_pos = 0;
};

// Fields come in a fixed order: entry count, three track fields, a digit, a number, aiNumbers,
// aiDigits, the entries (op code, two short texts), then the amount flags. The first field the
// text cannot supply ends the parse.
void vParseScreen(const std::string& text, tSupervisorScreen* screen) {
  ScreenText in(text);
  int32_t count = 0;
  if (!in.Digit(&count)) return;
  if (count < 0) count = 0;
  // Clamping to the size of aEntries keeps the entry loop inside the array. iEntryCount keeps the
  // clamped count even when the text runs out before all entries are read.
  if (count > static_cast<int32_t>(std::size(screen->aEntries))) count = static_cast<int32_t>(std::size(screen->aEntries));
  screen->iEntryCount = count;
  if (!in.Track(screen->szTrack1, sizeof screen->szTrack1) || !in.Track(screen->szTrack2, sizeof screen->szTrack2) ||
      !in.Track(screen->szTrack3, sizeof screen->szTrack3) || !in.Digit(&screen->iDigit) ||
      !in.Number(&screen->iNumber))
    return;
  for (int32_t& n : screen->aiNumbers)
    if (!in.Number(&n)) return;
  for (int32_t& d : screen->aiDigits)
    if (!in.Digit(&d)) return;
  for (int i = 0; i < count; ++i) {
    tSupervisorScreenEntry& e = screen->aEntries[i];
    if (!in.Text(8, e.szOpCode, sizeof e.szOpCode) || !in.ShortText(e.szText1, sizeof e.szText1) ||
        !in.ShortText(e.szText2, sizeof e.szText2))
      return;
  }
  // The amount flags are read all together or not at all: one character is needed per flag.
  if (in.Left() < std::size(screen->aiAmountFlags)) return;
  for (int32_t& f : screen->aiAmountFlags) in.Digit(&f);
}

// The file's text: its first 1023 bytes up to a NUL; empty when unreadable.
std::string strReadScreenFile(const std::string& path) {
  std::ifstream file(platform::MapPath(path), std::ios::binary);
  if (!file) return {};
  // Reads at most kScreenTextLimit bytes. The resize keeps only the bytes actually read.
  std::string text(kScreenTextLimit, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(file.gcount()));
  // When no NUL is present, find gives npos and substr keeps the whole text.
  return text.substr(0, text.find('\0'));
}

}  // namespace

// Returns 1 without touching the table when disabled or DDC. Otherwise it returns 0, even when no
// file loads.
int OMaintenance::iLoadSupervisorScreens() {
  if (GetPrivateProfileIntA("SupervisorTrans", "Enable", 0, g_oConfiguration.m_szZEPConfigPath) != 1 ||
      g_oConfiguration.bIsDDC())
    return 1;
  // Clearing every record first makes unfilled records and unparsed fields zero.
  memset(g_atSupervisorScreens, 0, sizeof g_atSupervisorScreens);
  const std::string folder = std::string(g_szInstallRoot) + "\\Vistel\\script\\000";
  size_t filled = 0;
  // Missing or empty files are skipped, so records are packed without gaps: if only C09 and C12
  // exist, they go to slots 0 and 1. The loop stops once the table is full.
  for (int nn = 9; nn <= 19 && filled < std::size(g_atSupervisorScreens); ++nn) {
    char name[16];
    snprintf(name, sizeof name, "C%02d", nn);
    const std::string text = strReadScreenFile(folder + "\\" + name + ".txt");
    if (text.empty()) continue;
    g_oTrace.vPrint("LOAD SUPERVISOR SCREEN[%s]\n", name);
    tSupervisorScreen& screen = g_atSupervisorScreens[filled++];
    // Stores the three-character name, e.g. "C09".
    snprintf(screen.szName, sizeof screen.szName, "%.3s", name);
    vParseScreen(text, &screen);
  }
  return 0;
}

int OMaintenance::iLoadSupervisorTrans() {
  struct Key {
    const char* name;
    int32_t type;
  };
  // A key's position sets its table slot; the type values skip 6 to 9.
  static constexpr Key kKeys[] = {{"CheckBalance", 0}, {"ClearNotes", 1},    {"AddType1", 2},        {"AddType2", 3},
                                  {"AddType3", 4},     {"AddType4", 5},      {"AddCoin1", 10},       {"AddCoin2", 11},
                                  {"AddCoin3", 12},    {"AddCoin4", 13},     {"CashPreClose", 14},   {"CashClose", 15},
                                  {"ChequePreClose", 16}, {"ChequeClose", 17}};
  static_assert(std::size(kKeys) <= kSupervisorTransEntries);
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    char value[260] = "";
    GetPrivateProfileStringA("SupervisorTrans", kKeys[i].name, "", value, sizeof value,
                             g_oConfiguration.m_szZEPConfigPath);
    tSupervisorTrans& entry = g_atSupervisorTrans[i];
    entry.iType = kKeys[i].type;
    const char* comma = strchr(value, ',');
    // The index is the text before the first comma, or the whole value when there is none. A
    // missing key reads as "" and gives 0.
    const std::string index = comma ? std::string(value, static_cast<size_t>(comma - value)) : std::string(value);
    entry.iIndex = static_cast<int32_t>(strtol(index.c_str(), nullptr, 10));
    // The screen name is the text after the first comma, or empty when there is no comma.
    const char* screen = comma ? comma + 1 : "";
    // A name too long for szScreen is not stored, and szScreen keeps whatever it held before.
    if (strlen(screen) < sizeof entry.szScreen) snprintf(entry.szScreen, sizeof entry.szScreen, "%s", screen);
  }
  return 0;
}
