// The device table of device.ini, the terminal state message ('F') with its
// pieces, and the deposit counters message.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Global.h"
#include "HLXDefs.h"
#include "Helper.h"
#include "Log.h"
#include "Mac.h"
#include "TermToCntr.h"

namespace {

// One-character strings of the separators, used to join message fields.
const std::string kFS(1, HLX_FS);
const std::string kGS(1, HLX_GS);

// Indexes g_table. LoadDeviceTable treats the first two names as always present, and the names
// also serve as device.ini section and key names. Dev matches them exactly, with case, so
// "RFREADER" and "Fingerprint" must be written as they appear here.
const char* const kTableNames[kDeviceTableSize] = {
    "product",      "sysdisk",      "cardreader",   "cashhandler",      "depository",        "receiptprinter",
    "journalprinter", "nightsafe",  "encryptor",    "camera",           "dooraccess",        "flexdisk",
    "tamperbins",   "cardholderkb", "operatorkb",   "cardholderdv",     "statementprinter",  "envelopedispenser",
    "mlpdeposit",   "coindispenser", "barcode",     "palmvein",         "cheque",            "audio",
    "RFREADER",     "Fingerprint"};

// Shared by every piece builder and filled only by LoadDeviceTable. SendTerminalState and
// DepositCountersMessage reload it before they build a message.
tDevStatusRecord g_table[kDeviceTableSize];
tSupplyCounters g_counters;
tDepositCounters g_deposit;

// The buffer of size bytes caps the value length, because GetPrivateProfileStringA truncates to
// fit. The string is then cut at the first NUL.
std::string IniText(const char* file, const char* section, const char* key, const char* def, size_t size) {
  std::string v(size, '\0');
  GetPrivateProfileStringA(section, key, def, v.data(), static_cast<DWORD>(size), file);
  v.resize(strlen(v.c_str()));
  return v;
}

std::string Device(const char* section, const char* key, const char* def, size_t size) {
  char ini[400];
  CGlobal::DeviceIniPath(ini, sizeof(ini));
  return IniText(ini, section, key, def, size);
}

int DeviceInt(const char* section, const char* key, int def) {
  char ini[400];
  CGlobal::DeviceIniPath(ini, sizeof(ini));
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, ini));
}

int ZepInt(const char* section, const char* key, int def) {
  char zep[400];
  CGlobal::ZepConfigPath(zep, sizeof(zep));
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, zep));
}

int CommonInt(const char* section, const char* key, int def) {
  char common[400];
  CGlobal::CommonConfigPath(common, sizeof(common));
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, common));
}

// [HLXENPARAM_L] overrides [HLXENPARAM].
int Option(int n) {
  char key[8];
  snprintf(key, sizeof(key), "o%02d", n);
  int v = ZepInt("HLXENPARAM_L", key, -999);
  return v == -999 ? ZepInt("HLXENPARAM", key, 0) : v;
}

// Reads HLXENPARAM only and ignores the HLXENPARAM_L override.
int PlainOption(int n) {
  char key[8];
  snprintf(key, sizeof(key), "o%02d", n);
  return ZepInt("HLXENPARAM", key, 0);
}

const tDevStatusRecord& Dev(const char* name) {
  for (int i = 0; i < kDeviceTableSize; ++i)
    if (strcmp(kTableNames[i], name) == 0) return g_table[i];
  // An unknown name falls back to entry 0, so a misspelt name silently reads the record of
  // "product".
  return g_table[0];
}

bool Present(const char* name) { return Dev(name).present != 0; }
std::string I(const char* name) { return Dev(name).deviceid; }
// Returns a 1-based character, or '0' when n is out of range. Example: At("123", 2) is '2' and
// At("123", 4) is '0'.
char At(const char* text, int n) {
  size_t len = strlen(text);
  return static_cast<size_t>(n) <= len && n >= 1 ? text[n - 1] : '0';
}
std::string E(const char* name, int n = 1) { return std::string(1, At(Dev(name).errseverity, n)); }
std::string S(const char* name, int n = 1) { return std::string(1, At(Dev(name).supplystatus, n)); }
// Joins positions from..to inclusive, and missing positions become '0'. Example: Es with 2 to 5 on
// "10" gives "0000".
std::string Es(const char* name, int from, int to) {
  std::string s;
  for (int n = from; n <= to; ++n) s += E(name, n);
  return s;
}
std::string Ss(const char* name, int from, int to) {
  std::string s;
  for (int n = from; n <= to; ++n) s += S(name, n);
  return s;
}
int Number(const std::string& text) { return atoi(text.c_str()); }

// "%0ns" / "%ns": right-aligned in n, cut to its first n characters.
std::string Right(const std::string& text, size_t n, char fill) {
  // Example: Right("12", 4, '0') gives "0012" and Right("123456", 4, '0') gives "1234".
  std::string t = text.substr(0, n);
  return std::string(n - t.size(), fill) + t;
}
// Cut to w, '0' up to w.
std::string Left0(const std::string& text, size_t w) {
  // Example: Left0("12", 4) gives "1200".
  std::string t = text.substr(0, w);
  t.resize(w, '0');
  return t;
}

// At most four characters are read; strnlen avoids needing a terminator. They are zero-padded on
// the left, so "7" becomes "0007".
std::string ConfigId4() { return Right(std::string(g_TermConfig.szConfigId, strnlen(g_TermConfig.szConfigId, 4)), 4, '0'); }

char CashInLetter() {
  char id[4];
  CTermToCntr::GetCashInIdentifier(id);
  // 'w' is used when no cash-in identifier is set.
  return id[0] ? id[0] : 'w';
}

std::string ReleaseText() {
  char version[300] = "";
  // When no version is available, nine spaces keep the field width.
  if (CTermToCntr::GetProductVersion(version, sizeof(version)) != 0) return std::string(9, ' ');
  std::string t = version;
  CTermToCntr::FormatReleaseText(t);
  return t;
}

bool UpperOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Under the device INI lock, rebuilds every table entry and then the supply counters from
// device.ini.
void CTermToCntr::LoadDeviceTable() {
  CDeviceIniLock lock;
  for (int i = 0; i < kDeviceTableSize; ++i) {
    tDevStatusRecord& r = g_table[i];
    InitDevStatus(&r);
    // Other devices count as present when their DEVICES value reads above zero. The default "1"
    // means a missing key counts as present.
    r.present = i < 2 ? 1 : (atoi(Device("DEVICES", kTableNames[i], "1", 16).c_str()) > 0 ? 1 : 0);
    if (!r.present) {
      // An absent journal printer is still reported as present, with id "80" and diagnostic status
      // "0000". Other absent devices keep what InitDevStatus set.
      if (strcmp(kTableNames[i], "journalprinter") == 0) {
        r.present = 1;
        strcpy(r.deviceid, "80");
        strcpy(r.diagstatus, "0000");
      }
      continue;
    }
    const char* s = kTableNames[i];
    snprintf(r.deviceid, sizeof(r.deviceid), "%s", Device(s, "deviceid", "00", 16).c_str());
    std::string trans = Device(s, "transstatus", "0", 255);
    // Quote trimming applies only to values longer than 154 characters. A value made only of
    // quotes becomes empty and then "0".
    if (trans.size() > 154) {
      size_t from = trans.find_first_not_of('\''), to = trans.find_last_not_of('\'');
      trans = from == std::string::npos ? std::string() : trans.substr(from, to - from + 1);
    }
    if (trans.empty()) trans = "0";
    snprintf(r.transstatus, sizeof(r.transstatus), "%s", trans.c_str());
    std::string sev = Device(s, "errseverity", "00000", 64);
    // A missing key gives the default "00000", but a key present with an empty value becomes
    // "0000".
    snprintf(r.errseverity, sizeof(r.errseverity), "%s", sev.empty() ? "0000" : sev.c_str());
    snprintf(r.diagstatus, sizeof(r.diagstatus), "%s", Device(s, "diagstatus", "", 256).c_str());
    std::string sup = Device(s, "supplystatus", "00000", 64);
    snprintf(r.supplystatus, sizeof(r.supplystatus), "%s", sup.empty() ? "00000" : sup.c_str());
  }
  struct Key {
    char* field;
    const char* key;
    const char* def;
  };
  tSupplyCounters& c = g_counters;
  const std::string z20(20, '0');
  const Key keys[] = {{c.tsn, "tsn", "0000"},
                      {c.totalTransactionCount, "totaltransactioncount", "0000000"},
                      {c.notesRemained, "notesremained", z20.c_str()},
                      {c.notesRejected, "notesrejected", z20.c_str()},
                      {c.totalNotesDispensed, "totalnotesdispensed", z20.c_str()},
                      {c.lastNotesDispensed, "lastnotesdispensed", z20.c_str()},
                      {c.notesDeposited, "NotesDeposited", z20.c_str()},
                      {c.cardsCaptured, "cardscaptured", "00000"},
                      {c.envelopesDeposited, "envelopesdeposited", "00000"},
                      {c.bnaCounters, "bnacounters", z20.c_str()},
                      {c.coinsRemained, "coinsremained", z20.c_str()},
                      {c.coinsRejected, "coinsrejected", z20.c_str()},
                      {c.totalCoinsDispensed, "totalcoinsdispensed", z20.c_str()},
                      {c.lastCoinsDispensed, "lastcoinsdispensed", z20.c_str()},
                      {c.totalCoinsDeposited, "totalcoinsdeposited", z20.c_str()}};
  // Each listed counter field is written with a limit of 64, so each must hold at least 64 bytes.
  // z20 gives twenty zeros as the default.
  for (const Key& k : keys) snprintf(k.field, 64, "%s", Device("SUPPLYCOUNTERS", k.key, k.def, 64).c_str());
  snprintf(c.bnaCassetteCounts, sizeof(c.bnaCassetteCounts), "%s",
           Device("SUPPLYCOUNTERS", "BNACassetteCounts", "", sizeof(c.bnaCassetteCounts)).c_str());
}

const tDevStatusRecord& CTermToCntr::TableRecord(const char* name) { return Dev(name); }
const tSupplyCounters& CTermToCntr::SupplyCounters() { return g_counters; }

// Builds "Version|SP" from two registry values. Returns -1 when out is null, size is under 128, or
// the key or either value cannot be read. Each value is limited to 128 bytes.
int CTermToCntr::GetProductVersion(char* out, int size) {
  if (!out || size < 128) return -1;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessmar\\ZEP", 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
  char version[129] = "", sp[129] = "";
  DWORD type = 0, n = 128;
  LONG r1 = RegQueryValueExA(key, "Version", nullptr, &type, reinterpret_cast<LPBYTE>(version), &n);
  n = 128;
  LONG r2 = RegQueryValueExA(key, "SP", nullptr, &type, reinterpret_cast<LPBYTE>(sp), &n);
  RegCloseKey(key);
  if (r1 != ERROR_SUCCESS || r2 != ERROR_SUCCESS) return -1;
  snprintf(out, static_cast<size_t>(size), "%s|%s", version, sp);
  return 0;
}

// Builds nine characters: 'R' plus the character after the first 'R', 'P' plus up to two
// characters after "SP", and 'N' plus the part after '|'. Example: "V1R5SP03|7" becomes "R5P03N
// 7".
void CTermToCntr::FormatReleaseText(std::string& t) {
  if (t.empty()) return;
  std::string r = "R";
  size_t at = t.find('R');
  r += at != std::string::npos && at >= 1 && at + 1 < t.size() ? t[at + 1] : '0';
  r += 'P';
  at = t.find("SP");
  if (at != std::string::npos && at >= 1) {
    std::string d;
    for (size_t i = at + 2; i < at + 4 && i < t.size() && UpperOrDigit(t[i]); ++i) d += t[i];
    r += Right(d, 2, ' ');
  } else {
    r += "00";
  }
  r += 'N';
  at = t.find('|');
  // The part after '|' is used only when it is at most three characters long; otherwise "000" is
  // used.
  if (at != std::string::npos && at >= 1 && t.size() - at - 1 <= 3) {
    std::string d;
    for (size_t i = at + 1; i < t.size(); ++i)
      if (UpperOrDigit(t[i])) d += t[i];
    r += Right(d, 3, ' ');
  } else {
    r += "000";
  }
  r.resize(9, ' ');
  t = r;
}

std::string CTermToCntr::ConfigInfo(int layout) {
  // Layout 4 returns before the check below and always carries the release field. Other layouts
  // carry it only when nSendZEPVersion is non-zero.
  const bool release = layout == 4 || g_TermConfig.nSendZEPVersion != 0;
  const std::string r = kFS + "070000" + kFS + ReleaseText();
  std::string s = "1" + ConfigId4() + kFS;
  // N is '1' only when the night safe id reads as the number 1.
  const std::string N = Number(I("nightsafe")) == 1 ? "1" : "0";
  const bool statement = Number(I("statementprinter")) == 1;
  // V12 holds the first two supply characters of the statement printer when its id reads 1, and
  // "00" otherwise.
  const std::string V12 = statement ? S("statementprinter") + S("statementprinter", 2) : "00";
  if (layout == 4) {
    s += "000" + E("cardreader") + E("cashhandler") + E("depository") + E("receiptprinter") + E("journalprinter") +
         "000" + E("encryptor") + E("camera") + "00" + Es("cashhandler", 2, 5) + E("barcode") + E("mlpdeposit") +
         "00000000" + E("coindispenser") + "00000" + E("cheque") + "00" + kFS;
    s += I("product") + "7F" + I("sysdisk") + I("cardreader") + "03" + "03" + I("receiptprinter") +
         I("journalprinter") + "0000" + I("nightsafe") + I("encryptor") + I("camera") + I("dooraccess") +
         I("flexdisk") + I("tamperbins") + I("cardholderkb") + I("operatorkb") + I("cardholderdv") + I("barcode") +
         "7F" + I("statementprinter") + "0000" + I("coindispenser") + "0201" + I("envelopedispenser") +
         "000000000000" + I("mlpdeposit") + I("cheque") + "0000" + kFS;
    s += "000" + S("cardreader") + S("cashhandler") + S("depository") + S("receiptprinter") + S("journalprinter") +
         "0000" + S("camera") + "00" + Ss("cashhandler", 2, 5) + "0000000" + Ss("mlpdeposit", 1, 6) + "0000" + kFS;
    return s + "000000111111" + r;
  }
  // Layouts 1 to 3 share this base. Layout 3 appends more severities, ids and supply characters.
  // Layout 2 differs from layout 1 only in the supply tail, "0000" instead of "00" plus V12.
  s += "000" + E("cardreader") + E("cashhandler") + E("depository") + E("receiptprinter") + E("journalprinter") +
       "0" + E("nightsafe") + "0" + E("encryptor") + E("camera") + "00" + Es("cashhandler", 2, 5) + E("barcode") +
       E("palmvein") + E("statementprinter");
  if (layout == 3)
    s += "0000000" + E("coindispenser") + "0000" + E("mlpdeposit") + E("cheque") +
         (Present("Fingerprint") ? E("Fingerprint") : "0") + "0";
  s += kFS;
  s += I("product") + "7F" + I("sysdisk") + I("cardreader") + I("cashhandler") + I("depository") +
       I("receiptprinter") + I("journalprinter") + "0000" + I("nightsafe") + I("encryptor") + I("camera") +
       I("dooraccess") + I("flexdisk") + I("tamperbins") + I("cardholderkb") + I("operatorkb") + I("cardholderdv") +
       I("barcode") + I("palmvein") + I("statementprinter");
  if (layout == 3)
    s += "0000" + I("coindispenser") + "0201" + I("envelopedispenser") + "00000000" + I("audio") + "00" +
         I("mlpdeposit") + I("cheque") + (Present("Fingerprint") ? I("Fingerprint") : "00") + "00";
  s += kFS;
  s += "000" + S("cardreader") + S("cashhandler") + S("depository") + S("receiptprinter") + S("journalprinter") +
       "00" + N + "0" + S("camera") + "00" + Ss("cashhandler", 2, 5);
  if (layout == 2) {
    s += "0000";
  } else {
    s += "00" + V12;
    if (layout == 3)
      s += "00" + (Number(I("envelopedispenser")) == 1 ? S("envelopedispenser") : std::string("0"));
  }
  s += kFS + "000000111111";
  if (release) s += r;
  return s;
}

std::string CTermToCntr::ReleaseInfo() { return "LA070000" + kFS + "B" + ReleaseText(); }

// Fixed zero-padded widths of 4, 7, 20, 20, 20, 20, 5 and 5, followed by ten zeros.
std::string CTermToCntr::SupplyCountersPiece() {
  const tSupplyCounters& c = g_counters;
  std::string s = "2" + Right(c.tsn, 4, '0') + Right(c.totalTransactionCount, 7, '0') + Right(c.notesRemained, 20, '0') +
                  Right(c.notesRejected, 20, '0') + Right(c.totalNotesDispensed, 20, '0') +
                  Right(c.lastNotesDispensed, 20, '0') + Right(c.cardsCaptured, 5, '0') +
                  Right(c.envelopesDeposited, 5, '0') + "0000000000";
  // Coin fields are 40 characters wide when option 79 is 1, and 20 otherwise.
  const size_t w = Option(79) == 1 ? 40 : 20;
  const bool coin = Present("coindispenser");
  if (coin)
    s += kGS + kGS + kGS + kGS + kGS + Left0(c.coinsRemained, w) + Left0(c.totalCoinsDispensed, w) +
         Left0(c.lastCoinsDispensed, w);
  // The separator counts place the counters after the sixth group separator, whether or not coin
  // fields come before them.
  if (Present("mlpdeposit")) s += (coin ? kGS : std::string(6, HLX_GS)) + c.bnaCounters;
  return s;
}

std::string CTermToCntr::EnhancedSupplyCountersPiece() {
  const tSupplyCounters& c = g_counters;
  std::string s = "7A" + Right(c.tsn, 4, '0') + Right(c.totalTransactionCount, 7, '0');
  s += kGS + "B" + Right(c.cardsCaptured, 5, ' ');
  // Returns the 5-character slice i (1-based), or "00000" when the text is too short. Example: i =
  // 2 gives characters 5..9.
  auto unit = [](const std::string& text, int i) {
    size_t from = 5 * static_cast<size_t>(i - 1);
    return text.size() >= from + 5 ? text.substr(from, 5) : std::string("00000");
  };
  if (Present("cashhandler")) {
    s += kGS + "C";
    // Seven cassettes when option 76 is 1, otherwise four. Each row holds a three-digit index and
    // five 5-character counters.
    const int n = Option(76) == 1 ? 7 : 4;
    for (int i = 1; i <= n; ++i) {
      char head[16];
      snprintf(head, sizeof(head), "%03d", i);
      s += head + unit(c.notesRemained, i) + unit(c.notesRejected, i) + unit(c.totalNotesDispensed, i) +
           unit(c.lastNotesDispensed, i) + unit(c.notesDeposited, i);
    }
  }
  if (Present("coindispenser")) {
    s += kGS + "E";
    const bool eight = Option(79) == 1;
    const size_t w = eight ? 40 : 20;
    // The texts are padded to w first, so the last row still has its slice. Example: with eight
    // rows, w is 40 and row 8 reads characters 35..39.
    for (int j = 1; j <= (eight ? 8 : 4); ++j) {
      char head[16];
      snprintf(head, sizeof(head), "%02d", j);
      s += head + unit(Left0(c.coinsRemained, w), j) + unit(Left0(c.totalCoinsDispensed, w), j) +
           unit(Left0(c.lastCoinsDispensed, w), j) + unit(Left0(c.totalCoinsDeposited, w), j);
    }
  }
  if (Present("envelopedispenser")) s += kGS + "F" + Right(c.envelopesDeposited, 5, '0') + "00000";
  if (Present("camera")) s += kGS + "G00000";
  // Cassette counts are sent only when the string is not empty.
  if (Present("mlpdeposit") && c.bnaCassetteCounts[0]) s += kGS + "I" + c.bnaCassetteCounts;
  if (Present("cheque")) s += kGS + "J";
  return s;
}

// Each group is a group separator, a letter and a value. add writes a group only for devices that
// are present.
std::string CTermToCntr::HardwareFitness() {
  std::string s = "JAA0" + kGS + "B0" + kGS + "C0";
  auto add = [&](const char* name, const std::string& letter, const std::string& value) {
    if (Present(name)) s += kGS + letter + value;
  };
  add("cardreader", "D", E("cardreader"));
  // The cash handler sends its whole severity string; most other devices send one character.
  add("cashhandler", "E", Dev("cashhandler").errseverity);
  add("depository", "F", E("depository"));
  add("receiptprinter", "G", E("receiptprinter"));
  add("journalprinter", "H", E("journalprinter"));
  add("encryptor", "L", E("encryptor"));
  add("envelopedispenser", "\\", E("envelopedispenser"));
  const bool velmora = ZepInt("customize", "IsVelmora", 0) != 0;
  // When IsVelmora is set, the cash-in device is left out. Bit 8 of option 45 selects its whole
  // severity string.
  if (!velmora)
    add("mlpdeposit", std::string(1, CashInLetter()),
        (Option(45) & 8) ? std::string(Dev("mlpdeposit").errseverity) : E("mlpdeposit"));
  // Four more coin characters are added when option 79 is any non-zero value.
  add("coindispenser", "Y", Es("coindispenser", 1, 5) + (Option(79) ? Es("coindispenser", 6, 9) : std::string()));
  // The IACMessaging setting chooses between letter T and letter f.
  const std::string barcodeLetter = DeviceInt("BARCODE", "IACMessaging", 0) == 1 ? "T" : "f";
  add("barcode", barcodeLetter, E("barcode"));
  add("camera", "M", E("camera"));
  add("nightsafe", "K", E("nightsafe"));
  add("palmvein", "p", E("palmvein"));
  // A non-zero option 83, read without the override, selects the whole cheque severity string.
  add("cheque", "q", PlainOption(83) ? std::string(Dev("cheque").errseverity) : E("cheque"));
  add("statementprinter", "V", E("statementprinter"));
  s += kGS + "a0";
  add("RFREADER", "y", E("RFREADER"));
  add("Fingerprint", "x", E("Fingerprint"));
  return s;
}

std::string CTermToCntr::HardwareConfig() {
  char product[16] = "";
  {
    char zep[400];
    CGlobal::ZepConfigPath(zep, sizeof(zep));
    GetPrivateProfileStringA("CUSTOMIZE", "ProductClass", "19", product, sizeof(product), zep);
  }
  // The product class comes from the CUSTOMIZE section, with "19" as the default.
  std::string s = "HA" + ConfigId4() + kFS + "B" + product + kFS + "C" + "C00";
  auto add = [&](const char* name, const std::string& letter, const std::string& value) {
    if (Present(name)) s += kGS + letter + value;
  };
  for (auto d : {std::pair<const char*, const char*>{"cardreader", "D"}, {"cashhandler", "E"}, {"depository", "F"},
                 {"receiptprinter", "G"}, {"journalprinter", "H"}, {"encryptor", "L"}, {"dooraccess", "N"},
                 {"tamperbins", "P"}})
    add(d.first, d.second, I(d.first));
  s += kGS + "Q02";
  add("envelopedispenser", "\\", I("envelopedispenser"));
  const bool velmora = ZepInt("customize", "IsVelmora", 0) != 0;
  // Unlike HardwareFitness, IsVelmora only fixes the letter to 'w'; the group is still sent.
  add("mlpdeposit", velmora ? std::string("w") : std::string(1, CashInLetter()), I("mlpdeposit"));
  if (Present("coindispenser")) {
    int limit = std::min(DeviceInt("COINDISPENSER", "SingleDispenseMaxNum", 50), 999);
    char tail[16];
    // The limit is clamped to 0..999. Example: option 79 of 1 with limit 50 gives "08050".
    snprintf(tail, sizeof(tail), "%02d%03d", Option(79) == 1 ? 8 : 4, limit < 0 ? 0 : limit);
    s += kGS + "Y" + I("coindispenser") + tail;
  }
  add("barcode", DeviceInt("BARCODE", "IACMessaging", 0) == 1 ? "T" : "f", I("barcode"));
  add("camera", "M", I("camera"));
  add("palmvein", "p", I("palmvein"));
  // The cheque id is read from deviceidEx, not from the table.
  add("cheque", "q", Device("CHEQUE", "deviceidEx", "0000", 16));
  add("nightsafe", "K", I("nightsafe"));
  add("statementprinter", "V", I("statementprinter"));
  s += kGS + "a02";
  add("RFREADER", "y", I("RFREADER"));
  add("Fingerprint", "x", I("Fingerprint"));
  return s;
}

std::string CTermToCntr::SuppliesStatus() {
  std::string s = "IAD1";
  auto add = [&](const char* name, const std::string& letter, const std::string& value) {
    if (Present(name)) s += kGS + letter + value;
  };
  add("cashhandler", "E", Dev("cashhandler").supplystatus);
  add("receiptprinter", "G", Ss("receiptprinter", 1, 4));
  add("journalprinter", "H", Ss("journalprinter", 1, 3));
  if (ZepInt("customize", "IsVelmora", 0) == 0)
    add("mlpdeposit", std::string(1, CashInLetter()),
        (Option(45) & 8) ? std::string(Dev("mlpdeposit").supplystatus) : S("mlpdeposit"));
  add("coindispenser", "Y", Ss("coindispenser", 1, 5) + (Option(79) ? Ss("coindispenser", 6, 9) : std::string()));
  add("camera", "M", S("camera"));
  add("nightsafe", "K", S("nightsafe"));
  // Sends the first supply character, then "111", then the second.
  add("statementprinter", "V", S("statementprinter") + "111" + S("statementprinter", 2));
  if (PlainOption(83)) add("cheque", "q", Dev("cheque").supplystatus);
  return s;
}

// Backslashes are removed from each value. If the three lengths plus seven reach room, an empty
// piece is returned.
std::string CTermToCntr::NoteDefinitions(size_t room) {
  auto read = [](const char* key) {
    std::string t = Device("MLPDEPOSIT", key, "", 553);
    t.erase(std::remove(t.begin(), t.end(), '\\'), t.end());
    return t;
  };
  std::string notes = read("NoteDefinitions"), fake = read("FakeNoteDefinitions"),
              suspect = read("SuspectNoteDefinitions");
  if (notes.size() + fake.size() + suspect.size() + 7 >= room) return std::string();
  std::string s = "NA" + notes;
  // Suspect and fake definitions are added only when isSendECB (default 1) and isEnable (default
  // 0) are both non-zero.
  if (CommonInt("ECB", "isSendECB", 1) && CommonInt("ECB", "isEnable", 0))
    s += kFS + "C" + suspect + kFS + "D" + fake;
  return s;
}

std::string CTermToCntr::DateTimePiece() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  char text[32];
  // "50" followed by year mod 100, month, day, hour, minute and second, each as two digits.
  snprintf(text, sizeof(text), "50%02d%02d%02d%02d%02d%02d", st.wYear % 100, st.wMonth, st.wDay, st.wHour, st.wMinute,
           st.wSecond);
  return text;
}

// room is used only by the sensor and note definition pieces. Unknown ids or modifiers give an
// empty piece.
std::string CTermToCntr::TermStatePiece(char statusId, char modifier, size_t room) {
  switch (statusId) {
    case '3': return "6" + ConfigId4();
    case '4': return modifier == '2' ? EnhancedSupplyCountersPiece() : SupplyCountersPiece();
    case '5': return std::string("3") + modifier + "000101000000" + "000000";
    case '6': return std::string("4") + modifier + "00" + "000101000000";
    case '7': {
      const bool protocol4 = g_TermConfig.nCIMProtocol == 4;
      switch (modifier) {
        // Layout 4 is used under protocol 4. Otherwise nSendShortConfigInfo chooses layout 2 or 1.
        // Modifier '6' uses layout 3.
        case '0': return ConfigInfo(protocol4 ? 4 : g_TermConfig.nSendShortConfigInfo ? 2 : 1);
        case '1': return HardwareConfig();
        case '2': return SuppliesStatus();
        case '3': return HardwareFitness();
        case '4': return SensorStatus(room);
        case '5': return ReleaseInfo();
        case '6': return ConfigInfo(protocol4 ? 4 : 3);
        case '7': return "MA0000000000000000";
        case '8': return NoteDefinitions(room);
        default: return std::string();
      }
    }
    case '8': return DateTimePiece();
    default: return std::string();
  }
}

int CTermToCntr::CreateMsg_TermStat(char statusId, char modifier, std::string& msg, size_t size, bool withMac) {
  msg = SolicitedHeader('F') + kFS;
  // room is size minus the header length, or 0 when the header already fills size.
  msg += TermStatePiece(statusId, modifier, size > msg.size() ? size - msg.size() : 0);
  if (withMac && CMac::Macing() && (CMac::Solicited("FullMacing") == 1 || CMac::IgnoreSelectiveMacMsg() == 1)) {
    unsigned char mac[4096];
    // Fewer than four MAC bytes counts as failure. The method then returns 0 and msg is left
    // without a MAC.
    if (CMac::GetMac(mac, sizeof(mac), msg.data(), static_cast<int>(msg.size())) < 4) {
      HLX_ERROR_RECORD("CTermToCntr::CSolicited::CreateMsg_TermStat", "Can't get MAC value", "CreateMsg_TermStat",
                       CGlobal::GetErrorText(-10));
      return 0;
    }
    char hex[9];
    MacToHex(mac, hex);
    msg += kFS + hex;
  }
  return 1;
}

void CTermToCntr::SendTerminalState(char statusId, char modifier) {
  // The table is reloaded first, so the piece reflects device.ini now. msg is sent whichever value
  // CreateMsg_TermStat returns.
  LoadDeviceTable();
  std::string msg;
  CreateMsg_TermStat(statusId, modifier, msg, 4096);
  SendText(msg);
}

void CTermToCntr::ReadDepositCounters() {
  CDeviceIniLock lock;
  tDepositCounters& d = g_deposit;
  struct Key {
    char* field;
    size_t size;
    const char* key;
    const char* def;
  } keys[] = {{d.cashInTrans, sizeof(d.cashInTrans), "NumOfCashInTrans", "0000"},
              {d.retractNotes, sizeof(d.retractNotes), "NumOfRetractNotes", "00000"},
              {d.notesToCashboxes, sizeof(d.notesToCashboxes), "NumOfNotesToCashboxs", "00000"},
              {d.retractCoins, sizeof(d.retractCoins), "NumOfRetractCoins", "00000"},
              {d.coinsToCashboxes, sizeof(d.coinsToCashboxes), "NumOfCoinsToCashboxs", "00000"},
              {d.notesToDrums, sizeof(d.notesToDrums), "NumOfNotesToDrums", "00000"},
              {d.l4Inserted, sizeof(d.l4Inserted), "NumOfL4NotesInserted", "00000"},
              {d.l3Inserted, sizeof(d.l3Inserted), "NumOfL3NotesInserted", "00000"},
              {d.l2Inserted, sizeof(d.l2Inserted), "NumOfL2NotesInserted", "00000"},
              {d.notesCashIn, sizeof(d.notesCashIn), "NumberOfNotesCashIn", "0000000"}};
  // Each counter is read with its own field size.
  for (const Key& k : keys) snprintf(k.field, k.size, "%s", Device("SUPPLYCOUNTERS", k.key, k.def, k.size).c_str());
}

std::string CTermToCntr::DepositCountersMessage() {
  // Both are reloaded so the coin fields and counters are current.
  ReadDepositCounters();
  LoadDeviceTable();
  const tDepositCounters& d = g_deposit;
  std::string s = "22" + kFS + LunoField() + kFS + kFS + "F" + kFS + "r" + kFS + "4" + kFS + d.cashInTrans + kFS +
                  d.retractNotes + kGS + d.notesToCashboxes;
  // The coin counters are included only when the coin dispenser is present.
  if (Present("coindispenser")) s += kGS + d.retractCoins + kGS + d.coinsToCashboxes;
  s += kFS + d.notesToDrums + kFS + d.l4Inserted + d.l3Inserted + d.l2Inserted + kFS + d.notesCashIn;
  return s;
}

void CTermToCntr::SendDepositCounters() { SendText(DepositCountersMessage()); }

// A recycler state request is answered with the deposit counters message.
void CTermToCntr::SendRecyclerTermState() { SendDepositCounters(); }

void CTermToCntr::SendText(const std::string& msg) {
  // The buffer grows with the message: optional fields may pass the usual sizes.
  std::vector<char> buf(std::max<size_t>(msg.size() + 1, 4096), 0);
  memcpy(buf.data(), msg.data(), msg.size());
  // The whole buffer is passed, at least 4096 bytes including its zero padding.
  SendAndLog(buf.data(), static_cast<int>(buf.size()));
}
