/*
 * A singleton that reads speech settings from the voice INI named by g_szVoiceIni and turns
 * screens, keys and texts into speech commands and script files through OScreen. iReadSpeechConfig
 * should run first, since the digit width, sleep times and replacement lists it loads are used by
 * every later call. The other methods pass state along. vGetADABalance stores the spoken balance
 * in m_strADABalance, which iCreateADAVerification later puts into the verification script.
 * strGetVerificationText sets m_iVerifyTransType, which the balance precondition "1" checks.
 * vSetCountedNotes fills the note list that iFillNotesVoiceText expands. Balance and verification
 * texts are zeroed after use and again in the destructor.
 */
#include "screen/CADATextSpeech.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "app/AppGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfigParameter.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "screen/OScreen.h"
#include "screen/ScreenFileText.h"

namespace {

// A key's position in this string is its index into a keymap value: 'A' is 0, 'D' is 3, 'F' is 4
// and 'I' is 7, so only eight positions are used.
constexpr const char* kFunctionKeys = "ABCDFGHI";
constexpr int kBalanceScreen = 3100;
constexpr int kVerificationScreen = 311;
// Buffer number read from OBufferMgr as the transaction amount when a V_Part_AMT section has no
// matching entry.
constexpr int kBufAmount = 65;
// Template output is cut to this many characters, so the caller's output buffer needs one more
// byte for the terminator.
constexpr int kOutputMax = 2047;
// Cap on the text added for each note in NotesInfoListSection.
constexpr int kPieceMax = 259;

// The buffer has size+1 bytes, so at most size characters come back; def is returned when the key
// or the file is missing.
std::string strProfile(const char* section, const char* key, const char* def, size_t size, const std::string& ini) {
  std::vector<char> text(size + 1);
  GetPrivateProfileStringA(section, key, def, text.data(), static_cast<DWORD>(text.size()), ini.c_str());
  return text.data();
}

int iProfile(const char* section, const char* key, int def, const std::string& ini) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, ini.c_str()));
}

// Adds the language base to every screen except 88888, which passes unchanged; with a base of
// 1000, screen 311 becomes 1311.
int iScreenWithOffset(int screen) { return screen == 88888 ? screen : screen + g_oGeneric.iGetLanguageBase(); }

// Writing through a volatile pointer keeps the compiler from dropping the zeroing of memory that
// is not read again.
void vWipe(char* data, size_t size) {
  volatile char* p = data;
  for (size_t i = 0; i < size; ++i) p[i] = 0;
}

// Zeroes the characters before clearing, because clear alone leaves the old bytes in the string's
// buffer.
void vWipe(std::string& text) {
  for (char& c : text) *const_cast<volatile char*>(&c) = 0;
  text.clear();
}

}  // namespace

CADATextSpeech& CADATextSpeech::GetInstance() {
  static CADATextSpeech instance;
  return instance;
}

// Balance and verification source are wiped when the singleton is destroyed at program exit.
CADATextSpeech::~CADATextSpeech() { vWipeTransactionTexts(); }

std::string CADATextSpeech::strVoiceIni() const { return g_szVoiceIni; }

int CADATextSpeech::iReadSpeechConfig() {
  const std::string ini = strVoiceIni();
  // Three of the sleeps are configured in seconds and stored in milliseconds. SleepKey and
  // SleepSpace are used as read.
  m_iSleepRemoveCash = iProfile("Speech", "SleepRemoveCash", 5, ini) * 1000;
  m_iSleepResult = iProfile("Speech", "SleepResult", 12, ini) * 1000;
  m_iSleepRemoveHeadset = iProfile("Speech", "SleepRemoveHeadset", 5, ini);
  m_iRemoveHeadsetRepeatTime = iProfile("Speech", "RemoveHeadsetRepeatTime", 4, ini);
  m_iBufferBitforLangID = iProfile("Speech", "BufferBitforLangID", -1, ini);
  m_iEnableVerification = iProfile("Speech", "EnableVerification", 0, ini);
  m_iLanguageSelectState = iProfile("Speech", "LanguageSelectState", -1, ini);
  // A LanguageSelectState key that is present but blank is forced to -1, so blank means the same
  // as absent.
  const std::string state = screenfile::strTrimBlanks(strProfile("Speech", "LanguageSelectState", "", 511, ini));
  if (state.empty()) m_iLanguageSelectState = -1;
  m_iSleepKey = iProfile("Speech", "SleepKey", 2, ini);
  // Only a value of exactly 1 enables this; any other number reads as 0.
  m_iSpeekInvalueKey = iProfile("Speech", "SpeekInvalueKey", 0, ini) == 1 ? 1 : 0;
  m_iSleepRemoveReceipt = iProfile("Speech", "SleepRemoveReceipt", 0, ini) * 1000;
  m_iSupport4Digit = iProfile("Speech", "Support4Digit", 1, ini);
  m_iSleepSpace = iProfile("Speech", "SleepSpace", 500, ini);

  // Every InfoReplaceFormat_ section with a non-empty FORMAT becomes one entry, and sections
  // without one are dropped. The 2000-byte buffer limits how many section names are seen.
  m_vecInfoReplace.clear();
  char names[2000] = {};
  const DWORD n = GetPrivateProfileSectionNamesA(names, sizeof(names), ini.c_str());
  // The names come as a sequence of strings, each ending in a NUL, with an extra NUL at the end.
  // The walk stops at that empty name or at the returned length n.
  for (const char* name = names; name < names + n && *name; name += strlen(name) + 1) {
    if (strncmp(name, "InfoReplaceFormat_", 18) != 0) continue;
    tInfoReplace entry{name, strProfile(name, "FORMAT", "", 255, ini), strProfile(name, "Replaceto", "", 255, ini)};
    if (!entry.strFormat.empty()) m_vecInfoReplace.push_back(entry);
  }
  m_vecTimerExtended.clear();
  for (int timer = 0; timer <= 99; ++timer) {
    char key[8];
    snprintf(key, sizeof(key), "%02d", timer);
    const int percentage = iProfile("TimerExtended", key, -1, ini);
    if (percentage >= 0) m_vecTimerExtended.push_back({timer, percentage});
  }
  OScreen::GetInstance().vReadLanguageIndependentScreens(ini.c_str());
  return 0;
}

// Maps between function keys and digits with the keymap entry of the screen. With
// 0311=1,2,3,4,5,6,7,8 the value becomes "12345678", key 'C' (position 2) gives '3', and key '5'
// (found at 4) gives 'F'. The result is ' ' for non-ADA transactions, a missing entry or a result
// outside 0-9 and A-I, and 0xFF after an exception.
char CADATextSpeech::cFDK22NUM(int screen, char key) {
  try {
    if (!g_oGeneric.bIsADATransaction()) return ' ';
    char name[16];
    // Support4Digit selects a 4- or 3-digit key name. The language offset is applied first.
    snprintf(name, sizeof(name), m_iSupport4Digit == 1 ? "%04d" : "%03d", iScreenWithOffset(screen));
    std::string value = strProfile("keymap", name, "", 63, strVoiceIni());
    value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return c == ' ' || c == ','; }), value.end());
    if (value.empty()) return ' ';
    char result = ' ';
    // strchr also matches the terminator, so key 0 is rejected here and in the reverse branch.
    if (const char* at = strchr(kFunctionKeys, key); at && key) {
      const size_t position = static_cast<size_t>(at - kFunctionKeys);
      if (position < value.size()) result = value[position];
    } else if (const size_t found = value.find(key); key && found != std::string::npos && found < 8) {
      result = kFunctionKeys[found];
    }
    const bool ok = (result >= '0' && result <= '9') || (result >= 'A' && result <= 'I');
    return ok ? result : ' ';
  } catch (...) {
    g_oTrace.vPrint("EXCEPTION in cFDK22NUM\n");
    return static_cast<char>(0xFF);
  }
}

// The stored language also picks the Voice_Template_ section used by iFillNotesVoiceText.
void CADATextSpeech::vSetSpeechLanguage(int language) {
  m_iSpeechLanguage = language;
  OScreen::GetInstance().iAdaSpeechCmd(7, language, 0, 1);
}

// Counts each space that is not followed by another space, so "Press to continue" gives 2. It
// returns at least 1, and also returns 1 when the file cannot be read. At most 1023 bytes are
// read.
int CADATextSpeech::iGetKeyVoiceWords(int screen, char key) {
  char path[600];
  snprintf(path, sizeof(path), m_iSupport4Digit == 1 ? "%s\\Vistel\\voice\\000\\%04d-%c.txt" : "%s\\Vistel\\voice\\000\\%03d-%c.txt",
           g_szInstallRoot, screen, key);
  std::string text;
  if (!screenfile::bReadWhole(path, text, 1023)) return 1;
  // Cuts the text at its first NUL so embedded zeros do not count.
  text = std::string(text.c_str());
  int words = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == ' ' && (i + 1 >= text.size() || text[i + 1] != ' ')) ++words;
  return words == 0 ? 1 : words;
}

// '%' is spoken as 'C'. The offset screen is used both for the command and for the word file. The
// pause is words×SleepSpace+SleepKey; with 3 words and the defaults, that is 3×500+2 = 1502 ms.
void CADATextSpeech::vSpeakKey(char key, int screen) {
  if (key == '%') key = 'C';
  screen = iScreenWithOffset(screen);
  OScreen::GetInstance().iAdaSpeechCmd(6, static_cast<unsigned char>(key), screen, 1);
  const int words = iGetKeyVoiceWords(screen, key);
  Sleep(static_cast<DWORD>(words * m_iSleepSpace + m_iSleepKey));
}

void CADATextSpeech::vSpeakText(const char* text) { OScreen::GetInstance().iAdaSpeechStr(2, text); }
void CADATextSpeech::vSendDotKey() { OScreen::GetInstance().iAdaSpeechCmd(0, 0, 0, 1); }
void CADATextSpeech::vSendPlusKey() { OScreen::GetInstance().iAdaSpeechCmd(1, 0, 0, 1); }

// '+' and 'C' send command 1, and '.' and 'B' send command 0 (as vSendPlusKey and vSendDotKey do).
// 'H' repeats the last text when the speech state is 1 or 2, copies the backup back over the voice
// file when that state is 1 or 2, then sends command 6. It always returns 1.
int CADATextSpeech::iProcessGuidanceKey(char key) {
  OScreen& screen = OScreen::GetInstance();
  if (key == '+' || key == 'C') {
    screen.iAdaSpeechCmd(1, 0, 0, 1);
  } else if (key == '.' || key == 'B') {
    screen.iAdaSpeechCmd(0, 0, 0, 1);
  } else if (key == 'H') {
    tAudioReplay& replay = g_tAudioReplay;
    if (replay.iSpeechState == 1 || replay.iSpeechState == 2) screen.iAdaSpeechStr(9, replay.acSpeechText);
    if (replay.iVoiceFileState == 1 || replay.iVoiceFileState == 2)
      CopyFileA(replay.acVoiceBackup, replay.acVoiceFile, FALSE);
    screen.iAdaSpeechCmd(6, 0, 0, 0);
  }
  return 1;
}

// Builds root\Vistel\script\<language as 3 digits>\3100.txt and the matching 3100_backup.txt. %3d
// is only a minimum width, so all four digits of 3100 are printed.
void CADATextSpeech::vSetBalanceFile() {
  const std::string root = OConfigParameter::GetInstance().strGetRootPath() + "\\Vistel\\script\\";
  const int language = OScreen::GetInstance().m_nLanguage;
  snprintf(m_acADABalanceFile, sizeof(m_acADABalanceFile), "%s%03d\\%3d.txt", root.c_str(), language, kBalanceScreen);
  snprintf(g_tAudioReplay.acVoiceBackup, sizeof(g_tAudioReplay.acVoiceBackup), "%s%03d\\%3d_backup.txt", root.c_str(),
           language, kBalanceScreen);
}

// Creates or truncates the file. It returns 0 even when path is null or the open fails, and -1
// only after an exception.
int CADATextSpeech::CreatWriteFile(const char* path, const char* text, int length) {
  try {
    if (!path) return 0;
    FILE* file = fopen(path, "wb");
    if (!file) return 0;
    // The balance is a card holder's data: the trace shows its length only.
    g_oTrace.vPrint("CreatWriteFile Buf:%s\n", std::string(static_cast<size_t>(std::max(length, 0)), '*').c_str());
    if (text && length > 0) fwrite(text, 1, static_cast<size_t>(length), file);
    fclose(file);
    return 0;
  } catch (...) {
    g_oTrace.vPrint("EXCEPTION in CreatWriteFile %s\n", path ? path : "");
    return -1;
  }
}

// Finds an amount in a screen text using the formats of [BalanceFormat_1], then writes
// "<Replaceto> <amount>" to the balance script file and its backup. "DELETE OLD ONE" empties both
// the stored balance and the file, and returns 1.
int CADATextSpeech::vGetADABalance(const char* text) {
  try {
    if (!g_oGeneric.bIsADATransaction() || !text) return 0;
    char section[32];
    snprintf(section, sizeof(section), "BalanceFormat_%d", 1);
    memset(m_aacBalanceFormat, 0, sizeof(m_aacBalanceFormat));
    memset(m_aacBalanceReplace, 0, sizeof(m_aacBalanceReplace));
    vSetBalanceFile();
    if (strcmp(text, "DELETE OLD ONE") == 0) {
      vWipe(m_strADABalance);
      CreatWriteFile(m_acADABalanceFile, "", 0);
      return 1;
    }
    const std::string ini = strVoiceIni();
    for (int i = 0; i < 16; ++i) {
      char key[16];
      snprintf(key, sizeof(key), "FORMAT%d", i);
      snprintf(m_aacBalanceFormat[i], 64, "%s", strProfile(section, key, "NOT AVAILABLE", 63, ini).c_str());
      snprintf(key, sizeof(key), "Replaceto%d", i);
      snprintf(m_aacBalanceReplace[i], 64, "%s", strProfile(section, key, "Your balance is", 63, ini).c_str());
    }
    // When FORMAT0 is missing, the unnumbered FORMAT and Replaceto keys fill slot 0. If neither
    // exists, nothing is extracted.
    if (strcmp(m_aacBalanceFormat[0], "NOT AVAILABLE") == 0) {
      snprintf(m_aacBalanceFormat[0], 64, "%s", strProfile(section, "FORMAT", "NOT AVAILABLE", 63, ini).c_str());
      snprintf(m_aacBalanceReplace[0], 64, "%s", strProfile(section, "Replaceto", "Your balance is", 63, ini).c_str());
    }
    if (strcmp(m_aacBalanceFormat[0], "NOT AVAILABLE") == 0) return 0;
    const std::string precondition = strProfile(section, "Precondition", "NOT Precondition", 255, ini);
    // Precondition "1" requires that the last verification type was a balance (2). Any other value
    // except "0" must appear in the text.
    if (precondition == "1") {
      if (m_iVerifyTransType != 2) return 0;
    } else if (precondition != "NOT Precondition" && precondition != "0" && !strstr(text, precondition.c_str())) {
      return 0;
    }
    const std::string all(text);
    std::string amount;
    int found = -1;
    // Characters that may belong to an amount: digits, '.', '$', space and the 0x0E byte. The
    // first other character ends the amount.
    auto keep = [](char c) { return c == '.' || c == '$' || (c >= '0' && c <= '9') || c == ' ' || c == 0x0E; };
    // Formats are tried in order, and the first one that yields a non-empty amount wins.
    for (int i = 0; i < 16 && amount.empty(); ++i) {
      std::string format = m_aacBalanceFormat[i];
      if (format.empty()) continue;
      bool before = false;
      // A "-1" in a format means the amount stands before the marker. "AVAILABLE -1" becomes
      // "AVAILABLE", and the amount is read backwards from what precedes it.
      if (const size_t minus = format.find("-1"); minus != std::string::npos) {
        before = true;
        format.erase(minus, 2);
        format.erase(format.find_last_not_of(' ') + 1);
      }
      const size_t at = all.find(format);
      if (format.empty() || at == std::string::npos) continue;
      std::string part;
      if (!before) {
        // For "BALANCE: $1,234.56 USD" with format "BALANCE", removing commas, colons and spaces
        // leaves "$1234.56USD". The run then stops at 'U', giving "$1234.56".
        part = " " + all.substr(at + format.size());
        part.erase(std::remove_if(part.begin(), part.end(), [](char c) { return c == ',' || c == ':' || c == ' '; }),
                   part.end());
        std::string run;
        for (size_t k = 0; k < part.size() && run.size() < 255 && keep(part[k]); ++k) {
          // A 0x0E byte and the character after it both become spaces.
          if (part[k] == 0x0E) {
            run += ' ';
            if (k + 1 < part.size()) {
              run += ' ';
              ++k;
            }
          } else {
            run += part[k];
          }
        }
        amount = run;
      } else {
        part = all.substr(0, at);
        part.erase(std::remove_if(part.begin(), part.end(), [](char c) { return c == ',' || c == ':' || c == ' '; }),
                   part.end());
        std::string run;
        size_t k = part.size();
        // Walks back from the marker. For "1,000.00 AVAILABLE", the part "1000.00" is rebuilt in
        // order, and a 0x0E byte blanks the character collected just after it.
        while (k > 0 && keep(part[k - 1]) && run.size() < 255) {
          const char c = part[k - 1];
          if (c == 0x0E) {
            if (!run.empty()) run[0] = ' ';
          } else if (c != ' ') {
            run.insert(run.begin(), c);
          }
          --k;
        }
        amount = run;
      }
      // found is set as soon as a format matches, even when its amount is empty. The loop then
      // continues, so a later matching format can replace it.
      found = i;
    }
    amount = screenfile::strTrimBlanks(amount);
    g_oTrace.vPrint("GetADABalance Result=%s\n", amount.empty() ? "" : "****");
    if (amount.empty() || found < 0) return 0;
    g_oTrace.vPrint("GetADABalance Save Result=%s, m_acADABalanceFile=%s\n", "****", m_acADABalanceFile);
    // Replay state 3 points the replay at the balance file, and the backup gets the same text so a
    // 'H' replay can restore it.
    m_strADABalance = std::string(m_aacBalanceReplace[found]) + " " + amount;
    CreatWriteFile(m_acADABalanceFile, m_strADABalance.c_str(), static_cast<int>(m_strADABalance.size()));
    g_tAudioReplay.iVoiceFileState = 3;
    snprintf(g_tAudioReplay.acVoiceFile, sizeof(g_tAudioReplay.acVoiceFile), "%s", m_acADABalanceFile);
    CreatWriteFile(g_tAudioReplay.acVoiceBackup, m_strADABalance.c_str(), static_cast<int>(m_strADABalance.size()));
    vWipe(amount);
    // Returns 1 only when the replacement phrase of the matching format is not empty.
    return m_aacBalanceReplace[found][0] ? 1 : 0;
  } catch (...) {
    g_oTrace.vPrint("EXCEPTION in vGetADABalance\n");
    return 0;
  }
}

// Every entry whose FORMAT occurs in the text writes its replacement to the balance file. Each
// write truncates, so the last matching entry is what remains.
void CADATextSpeech::vCreatePromptInfo(const char* text) {
  if (!text || !g_oGeneric.bIsADATransaction()) return;
  vSetBalanceFile();
  for (const tInfoReplace& entry : m_vecInfoReplace)
    if (strstr(text, entry.strFormat.c_str()))
      CreatWriteFile(m_acADABalanceFile, entry.strReplace.c_str(), static_cast<int>(entry.strReplace.size()));
}

// Builds a key from Length characters of the verification source starting at start. Spaces and
// positions past the end become '_', so start 2 and length 4 on "AB12 X" give "12_X". Without
// FullMatch, the prefixes padded with '_' are tried in turn ("1___", "12__", "12__", "12_X") and
// the first non-empty value wins.
std::string CADATextSpeech::strGetVerificationFormat(const char* section) {
  try {
    const std::string ini = strVoiceIni();
    const int length = std::min(iProfile(section, "Length", 0, ini), 63);
    // Length is capped at 63. A length of zero or less returns a single space, not an empty
    // string.
    if (length <= 0) return " ";
    const int start = iProfile(section, "start", 0, ini);
    const int fullMatch = iProfile(section, "FullMatch", 0, ini);
    std::string key;
    const size_t sourceLength = strnlen(m_acVerifySource, sizeof(m_acVerifySource));
    for (int i = 0; i < length; ++i) {
      const size_t at = static_cast<size_t>(start + i);
      const char c = at < sourceLength ? m_acVerifySource[at] : ' ';
      key += c == ' ' ? '_' : c;
    }
    std::string value;
    if (fullMatch) {
      value = strProfile(section, key.c_str(), "", 255, ini);
    } else {
      for (int i = 1; i <= length && value.empty(); ++i) {
        const std::string partial = key.substr(0, static_cast<size_t>(i)) + std::string(static_cast<size_t>(length - i), '_');
        value = strProfile(section, partial.c_str(), "", 255, ini);
      }
    }
    if (!value.empty()) return value;
    // Only V_Part_AMT sections fall back to the amount buffer, with a point inserted Decimallen
    // digits from the end: "12345" with 2 gives "123.45". An amount shorter than Decimallen is
    // returned without a point.
    if (strncmp(section, "V_Part_AMT", 10) != 0) return "";
    std::string amount = OBufferMgr::GetInstance().pszGetBuffer(kBufAmount);
    const int decimals = iProfile(section, "Decimallen", 2, ini);
    if (decimals > 0 && static_cast<int>(amount.size()) >= decimals)
      amount.insert(amount.size() - static_cast<size_t>(decimals), ".");
    return amount;
  } catch (...) {
    g_oTrace.vPrint("EXCEPTION in vGetVerificationFormat\n");
    return "";
  }
}

std::string CADATextSpeech::strGetVerificationText(int n) {
  char section[48];
  snprintf(section, sizeof(section), "V_Part_Type_%d", n);
  std::string type = strGetVerificationFormat(section);
  std::string upper = type;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // The substrings are matched as written after upper-casing. No match gives -1, and that result
  // is what the balance precondition "1" reads later.
  m_iVerifyTransType = upper.find("WITHDRA") != std::string::npos   ? 1
                       : upper.find("BANLANCE") != std::string::npos ? 2
                       : upper.find("TRANS") != std::string::npos    ? 3
                                                                     : -1;
  return type;
}

// Needs EnableVerification=1 and an ADA transaction. The source is copied with room kept for a
// terminator. The type is resolved before the Format so m_iVerifyTransType is current. It returns
// the section's Cancelstate, or -1 when disabled, when Format is missing or after an exception.
int CADATextSpeech::iCreateADAVerification(const char* source) {
  try {
    if (m_iEnableVerification != 1 || !g_oGeneric.bIsADATransaction()) return -1;
    memset(m_acVerifySource, 0, sizeof(m_acVerifySource));
    if (source) memcpy(m_acVerifySource, source, strnlen(source, sizeof(m_acVerifySource) - 1));
    const int n = 1;
    const std::string ini = strVoiceIni();
    const std::string type = strGetVerificationText(n);
    char section[48];
    snprintf(section, sizeof(section), "Verification_%d", n);
    std::string format = strProfile(section, "Format", "NOFOUND", 1023, ini);
    if (format == "NOFOUND") return -1;
    const int cancelState = iProfile(section, "Cancelstate", 0, ini);
    auto part = [&](const char* prefix) {
      char name[48];
      snprintf(name, sizeof(name), "%s_%d", prefix, n);
      return strGetVerificationFormat(name);
    };
    // The balance part is whatever vGetADABalance stored earlier in the transaction, and it is
    // empty if none was stored.
    const std::pair<const char*, std::string> fills[] = {
        {"[V_Part_Balance]", m_strADABalance},      {"[V_Part_Type]", type},
        {"[V_Part_AMT]", part("V_Part_AMT")},       {"[V_Part_ACC_From]", part("V_Part_ACC_From")},
        {"[V_Part_ACC_To]", part("V_Part_ACC_To")}, {"[V_Part_Receipt]", part("V_Part_Receipt")}};
    for (const auto& [mark, value] : fills) screenfile::vReplaceAll(format, mark, value);
    // The verification speaks the balance and the accounts: never in the trace.
    g_oTrace.vPrint("verfication: %s\n", std::string(format.size(), '*').c_str());
    const std::string root = OConfigParameter::GetInstance().strGetRootPath() + "\\Vistel\\";
    char path[600];
    snprintf(path, sizeof(path), "%sscript\\%03d\\%3d.txt", root.c_str(), OScreen::GetInstance().m_nLanguage,
             kVerificationScreen);
    // The script for screen 311 is written with a fixed prefix ahead of the filled format.
    const std::string content = std::string("\x1b(1\x0f" "BB") + format;
    screenfile::bWriteWhole(path, content.data(), content.size());
    vWipe(format);
    return cancelState;
  } catch (...) {
    g_oTrace.vPrint("EXCEPTION in iCreateADAVerification\n");
    return -1;
  }
}

// Zeroes the balance and the verification source and resets the type, so the next transaction
// starts without them.
void CADATextSpeech::vWipeTransactionTexts() {
  vWipe(m_strADABalance);
  vWipe(m_acVerifySource, sizeof(m_acVerifySource));
  m_iVerifyTransType = 0;
}

// Reads 000t\<screen>.txt, turning each CRLF into LF and keeping a lone CR. It returns 0 only for
// a null or empty buffer or a missing file.
int CADATextSpeech::bReadVoiceTemplate(char* buffer, int length, int screen) {
  if (!buffer || length <= 0) return 0;
  char path[600];
  snprintf(path, sizeof(path), "%s\\Vistel\\voice\\000t\\%03d.txt", g_szInstallRoot, screen);
  FILE* file = fopen(path, "rb");
  if (!file) return 0;
  std::string text;
  int c;
  while (static_cast<int>(text.size()) < length && (c = fgetc(file)) != EOF) {
    if (c == '\r') {
      const int next = fgetc(file);
      if (next != '\n' && next != EOF) ungetc(next, file);
      text += next == '\n' ? '\n' : '\r';
      continue;
    }
    text += static_cast<char>(c);
  }
  fclose(file);
  memcpy(buffer, text.data(), text.size());
  // When length characters were read, the terminator overwrites the last one: with length 10 and a
  // 10-character file, 9 characters remain.
  buffer[text.size() < static_cast<size_t>(length) ? text.size() : static_cast<size_t>(length) - 1] = 0;
  return 1;
}

// Converts LF to CRLF. A null text writes an empty file.
int CADATextSpeech::bWriteVoiceFile(const char* text, int screen) {
  char path[600];
  snprintf(path, sizeof(path), "%s\\Vistel\\voice\\000\\%03d.txt", g_szInstallRoot, screen);
  std::string content;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\n') content += '\r';
    content += *p;
  }
  return screenfile::bWriteWhole(path, content.data(), content.size()) ? 1 : 0;
}

// A null array leaves the list empty.
void CADATextSpeech::vSetCountedNotes(const tCountedNote* notes, int count) {
  m_vecCountedNotes.clear();
  for (int i = 0; notes && i < count; ++i) m_vecCountedNotes.push_back(notes[i]);
}

std::string CADATextSpeech::strNoteField(const char* name, int entry) const {
  // TOTAL_AMT ignores entry and sums count×value over all notes: 3×20 + 1×50 = 110. Summing in
  // long long keeps large counts from overflowing int.
  if (strcmp(name, "TOTAL_AMT") == 0) {
    long long total = 0;
    for (const tCountedNote& note : m_vecCountedNotes) total += static_cast<long long>(note.usCount) * note.iValue;
    return std::to_string(total);
  }
  // Every other field needs a valid entry index, so entry -1 yields an empty string.
  if (entry < 0 || entry >= static_cast<int>(m_vecCountedNotes.size())) return "";
  const tCountedNote& note = m_vecCountedNotes[static_cast<size_t>(entry)];
  const std::string currency(note.acCurrency, strnlen(note.acCurrency, sizeof(note.acCurrency)));
  if (strcmp(name, "INDEX") == 0) return std::to_string(entry + 1);
  if (strcmp(name, "NUMBER") == 0) return std::to_string(note.usCount);
  if (strcmp(name, "DENOMINATION") == 0) return std::to_string(note.iValue);
  if (strcmp(name, "CURRENCY") == 0) return currency;
  if (strcmp(name, "SIGN") == 0) {
    // Currencies longer than three characters have no sign. The lookup in [SIGN_CONVERT] returns
    // at most four characters.
    if (currency.empty() || currency.size() > 3) return "";
    return strProfile("SIGN_CONVERT", currency.c_str(), "", 4, strVoiceIni());
  }
  if (strcmp(name, "PLURAL") == 0) return note.usCount > 1 ? "s" : "";
  return "";
}

// Replaces each [NAME] with the field of this entry, so "[NUMBER] x [DENOMINATION] [CURRENCY]" for
// 2 notes of 50 EUR gives "2 x 50 EUR". An unknown name becomes empty, and a '[' without a closing
// ']' is copied with the rest of the text.
std::string CADATextSpeech::strExpandKey(const std::string& value, int entry) const {
  std::string out;
  size_t at = 0;
  while (at < value.size()) {
    const size_t open = value.find('[', at);
    const size_t close = open == std::string::npos ? std::string::npos : value.find(']', open + 1);
    if (close == std::string::npos) {
      out += value.substr(at);
      break;
    }
    out += value.substr(at, open - at);
    out += strNoteField(value.substr(open + 1, close - open - 1).c_str(), entry);
    at = close + 1;
  }
  return out.substr(0, kOutputMax);
}

// [NAME] parts are filled with entry -1, so only TOTAL_AMT yields text there. {Key} parts are
// looked up in the Voice_Template_ section of the speech language, and an unresolved or empty key
// is kept as written. Unmatched brackets are copied. It returns 1 in every case.
int CADATextSpeech::iFillNotesVoiceText(const char* templateText, char* output) {
  if (!output) return 1;
  const std::string in = templateText ? templateText : "";
  char section[32];
  snprintf(section, sizeof(section), "Voice_Template_%d", m_iSpeechLanguage);
  const std::string ini = strVoiceIni();
  std::string out;
  size_t at = 0;
  while (at < in.size()) {
    const char c = in[at];
    const char closer = c == '[' ? ']' : c == '{' ? '}' : 0;
    const size_t close = closer ? in.find(closer, at + 1) : std::string::npos;
    if (!closer || close == std::string::npos) {
      out += c;
      ++at;
      continue;
    }
    const std::string name = in.substr(at + 1, close - at - 1);
    std::string lower = name;
    for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    if (c == '[') {
      // Parts whose name starts with "engine", in any case, are passed through with their
      // brackets.
      if (lower.rfind("engine", 0) == 0) out += in.substr(at, close - at + 1);
      else out += strNoteField(name.c_str(), -1);
    } else {
      const std::string value = strProfile(section, name.c_str(), "", kOutputMax, ini);
      std::string expanded;
      // NotesInfoListSection repeats its value once per counted note, each copy capped at
      // kPieceMax characters.
      if (name == "NotesInfoListSection") {
        for (size_t i = 0; i < m_vecCountedNotes.size(); ++i)
          expanded += strExpandKey(value, static_cast<int>(i)).substr(0, kPieceMax);
      } else {
        expanded = strExpandKey(value, -1);
      }
      out += expanded.empty() ? in.substr(at, close - at + 1) : expanded;
    }
    at = close + 1;
  }
  out = out.substr(0, kOutputMax);
  // Copies the text and its terminator: up to kOutputMax+1 bytes.
  memcpy(output, out.c_str(), out.size() + 1);
  return 1;
}
