// EMV configuration downloads: the AID tables and the currency, transaction
// type, language and terminal tables, each written as an INI file of EmvCfg.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "CntrToTerm.h"
#include "Global.h"
#include "Helper.h"
#include "Log.h"

namespace {

// Function names used in the error records.
const char kAIDs[] = "CCntrToTerm::CEMVCmd::UnpackEMVAIDs";
const char kCurrency[] = "CCntrToTerm::CEMVCmd::UnpackEMVCurrency";
const char kLanguage[] = "CCntrToTerm::CEMVCmd::UnpackEMVLanguage";
const char kTerminal[] = "CCntrToTerm::CEMVCmd::UnpackEMVTerminal";

// One table's INI file, written as a copy that replaces the file only when the
// whole message was taken: a refused table leaves the file as it was.
class StagedIni {
 public:
  // Stages AppPath\hlxconfig\EmvCfg\name as name.new. The folder is created, a leftover .new
  // removed, and the current file copied, so keys the message does not touch stay as they were.
  // With no file to copy, the stage starts empty.
  explicit StagedIni(const char* name) {
    char path[400];
    snprintf(path, sizeof(path), "%s\\hlxconfig\\EmvCfg\\%s", CGlobal::AppPath(), name);
    m_final = path;
    m_stage = m_final + ".new";
    // The trailing backslash makes MakeSureDirectoryPathExists create the EmvCfg folder itself,
    // not only its parents.
    MakeSureDirectoryPathExists((CHelper::GetFolder(m_final) + "\\").c_str());
    DeleteFileA(m_stage.c_str());
    if (!CopyFileA(m_final.c_str(), m_stage.c_str(), FALSE)) {
      if (FILE* f = fopen(m_stage.c_str(), "wb")) fclose(f);
    }
  }
  // Every return before Commit drops the stage, which is how a refused table leaves the file
  // unchanged.
  ~StagedIni() {
    if (!m_done) DeleteFileA(m_stage.c_str());
  }
  StagedIni(const StagedIni&) = delete;
  StagedIni& operator=(const StagedIni&) = delete;
  bool Write(const std::string& section, const char* key, const std::string& value) {
    return CHelper::WriteIniString(section.c_str(), key, value.c_str(), m_stage.c_str()) != 0;
  }
  bool WriteInt(const char* section, const char* key, int value) {
    return CHelper::WriteIniInt(section, key, value, m_stage.c_str()) != 0;
  }
  // m_done is set before the move, so a failed move keeps name.new on disk and returns -1.
  int Commit() {
    m_done = true;
    return MoveFileExA(m_stage.c_str(), m_final.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
  }

 private:
  std::string m_final, m_stage;
  bool m_done = false;
};

// Records the failure with the message passed through MaskHostMessage and returns code unchanged,
// so callers can return its result.
int Fail(const char* function, const char* msg, const char* event, int code) {
  HLX_ERROR_RECORD(function, MaskHostMessage(msg).c_str(), event, CGlobal::GetErrorText(code));
  return code;
}

// Host text becomes INI values: no line breaks and no section brackets.
bool IniSafe(const std::string& s) { return s.find_first_of("\r\n[]") == std::string::npos; }

// Returns -1 when the text is shorter than at + n, so a cut-off field reads as a refused value.
int Hex(const std::string& s, size_t at, size_t n) {
  return s.size() < at + n ? -1 : CHelper::HexToInt(s.c_str() + at, static_cast<int>(n));
}

// The field after the n-th FS, up to the next FS or the end, cut to max characters. has tells a
// missing FS apart from an empty field.
std::string FieldAfter(const char* msg, int n, size_t max, bool* has) {
  const char* fs = CHelper::FindFS(msg, n);
  *has = fs != nullptr;
  if (!fs) return std::string();
  std::string f(fs + 1, strcspn(fs + 1, "\x1C"));
  if (f.size() > max) f.resize(max);
  return f;
}

}  // namespace

// Field layout: two hex digits of entry count, then per entry two hex digits of type, 77, two hex
// digits of length and that many bytes as hex. Example: 01 77 03 AABBCC is type 01, length 3, 12
// characters, stored in section 01 as Data 7703AABBCC. 8 is the shortest field holding a count and
// one entry header. The currency and transaction type tables differ only in file, error code and
// texts.
int CCntrToTerm::CEMVCmd::UnpackEMVMapping(char* msg, bool currency) {
  if (!msg) return -1;
  const int code = currency ? -31 : -32;
  const char* function = currency ? kCurrency : kTerminal;
  try {
    bool has = false;
    std::string f = FieldAfter(msg, 3, 511, &has);
    if (!has) return Fail(function, msg, "", -14);
    if (f.size() < 8) return Fail(function, msg, "", code);
    int n = Hex(f, 0, 2);
    if (n < 1 || n > 255)
      return Fail(function, msg,
                  currency ? "Getting EMV Currency Mapping entry number" : "Getting EMV Txn Type Mapping entry number",
                  code);
    StagedIni ini(currency ? "currency.ini" : "Trans.ini");
    // NumOfEntry is the header's count, written before the entries are checked. A later refusal
    // discards it with the stage.
    if (!ini.WriteInt("Common", "NumOfEntry", n)) return Fail(function, msg, "Saving NumOfEntry to file", -1);
    size_t at = 2;
    for (int i = 0; i < n; ++i) {
      int type = Hex(f, at, 2);
      if (type < 1 || type > 255)
        return Fail(function, msg, currency ? "Getting EMV Currency Type " : "Getting EMV Txn Type ", code);
      const char* tlvEvent = currency ? "Getting EMV Currency TLV Data Objects" : "Getting EMV Txn TLV Data Objects";
      int len = Hex(f, at + 4, 2);
      // Each entry must carry the 77 template with a length of 1..255.
      if (f.compare(at + 2, 2, "77") != 0 || len < 1 || len > 255) return Fail(function, msg, tlvEvent, code);
      // A template that runs past the field is refused.
      if (f.size() < at + 6 + 2 * static_cast<size_t>(len)) return Fail(function, msg, tlvEvent, code);
      std::string data = f.substr(at + 2, 4 + 2 * static_cast<size_t>(len));
      if (!IniSafe(data)) return Fail(function, msg, tlvEvent, code);
      ini.Write(f.substr(at, 2), "Data", data);
      // Characters after the last counted entry are not read.
      at += 6 + 2 * static_cast<size_t>(len);
    }
    return ini.Commit();
  } catch (...) {
    HLX_ERROR_RECORD(function, MaskHostMessage(msg).c_str(), "Exception", CGlobal::GetErrorText(-1));
    return -1;
  }
}

int CCntrToTerm::CEMVCmd::UnpackEMVCurrency(char* msg) { return UnpackEMVMapping(msg, true); }

int CCntrToTerm::CEMVCmd::UnpackEMVTransType(char* msg) { return UnpackEMVMapping(msg, false); }

// Field layout: two hex digits of count n, then n entries of 14 characters: LangCode 2, ScrBase 3,
// AudioBase 3, OpcodePos 3, OpcodeVal 3. The length must be exactly 2 + 14n, so n 2 needs 30
// characters, and 16 is one entry. Sections are numbered as two uppercase hex digits from 01, so
// the tenth is 0A.
int CCntrToTerm::CEMVCmd::UnpackEMVLanguage(char* msg) {
  if (!msg) return -1;
  try {
    bool has = false;
    std::string f = FieldAfter(msg, 3, 511, &has);
    if (!has) return Fail(kLanguage, msg, "", -14);
    if (f.size() < 16) return Fail(kLanguage, msg, "", -33);
    int n = Hex(f, 0, 2);
    if (n < 1 || n > 255) return Fail(kLanguage, msg, "Getting EMV Language Mapping entry number", -33);
    if (f.size() != 2 + 14 * static_cast<size_t>(n) || !IniSafe(f)) return Fail(kLanguage, msg, "", -33);
    StagedIni ini("Lang.ini");
    if (!ini.WriteInt("Common", "NumOfEntry", n)) return Fail(kLanguage, msg, "Saving NumOfEntry to file", -1);
    for (int i = 0; i < n; ++i) {
      char section[8];
      snprintf(section, sizeof(section), "%02X", i + 1);
      size_t at = 2 + 14 * static_cast<size_t>(i);
      ini.Write(section, "LangCode", f.substr(at, 2));
      ini.Write(section, "ScrBase", f.substr(at + 2, 3));
      ini.Write(section, "AudioBase", f.substr(at + 5, 3));
      ini.Write(section, "OpcodePos", f.substr(at + 8, 3));
      ini.Write(section, "OpcodeVal", f.substr(at + 11, 3));
    }
    return ini.Commit();
  } catch (...) {
    HLX_ERROR_RECORD(kLanguage, MaskHostMessage(msg).c_str(), "Exception", CGlobal::GetErrorText(-1));
    return -1;
  }
}

// Field layout: 77, two hex digits of length, and that many bytes as hex. Length 3 needs 7703 plus
// six hex characters, 10 in all, and 10 / 2 = 3 + 2. Under integer division one extra trailing
// character also passes, and only 4 + 2 * length characters are stored in section 01.
int CCntrToTerm::CEMVCmd::UnpackEMVTerminal(char* msg) {
  if (!msg) return -1;
  bool has = false;
  std::string f = FieldAfter(msg, 3, 511, &has);
  if (!has) return Fail(kTerminal, msg, "", -14);
  if (f.size() < 4) return Fail(kTerminal, msg, "", -34);
  int len = Hex(f, 2, 2);
  if (f.compare(0, 2, "77") != 0 || len < 0 || static_cast<int>(f.size() / 2) != len + 2 || !IniSafe(f))
    return Fail(kTerminal, msg, "Getting EMV Terminal Data Objects", -34);
  StagedIni ini("term.ini");
  ini.Write("01", "Data", f.substr(0, 4 + 2 * static_cast<size_t>(len)));
  return ini.Commit();
}

// failedEntry reads 255 until an entry number is parsed, then the number of the entry being read,
// so after a refusal it names that entry. Entries follow the third FS, separated by FS or GS. An
// empty entry, or one of 10 characters or fewer, ends the list, and the entries before it are
// kept.
int CCntrToTerm::CEMVCmd::UnpackEMVAIDs(char* msg, int* failedEntry) {
  int dummy = 0;
  if (!failedEntry) failedEntry = &dummy;
  *failedEntry = 255;
  if (!msg) return -1;
  try {
    const char* fs = CHelper::FindFS(msg, 3);
    if (!fs) return Fail(kAIDs, msg, "", -14);
    StagedIni ini("AppID_N.ini");
    int count = 0;
    const char* p = fs + 1;
    while (*p) {
      size_t n = strcspn(p, "\x1C\x1D");
      std::string e(p, n > 511 ? 511 : n);
      if (e.empty() || e.size() <= 10) break;
      auto bad = [&](const char* event) { return Fail(kAIDs, msg, event, -38); };
      // The entry number's two characters name its section as given.
      int number = Hex(e, 0, 2);
      if (number < 0) return bad("Getting EMV AIDs Entry Number");
      *failedEntry = number;
      const std::string section = e.substr(0, 2);
      size_t at = 2;
      // The AID length counts bytes, so 07 takes 14 hex characters.
      int aidLen = Hex(e, at, 2);
      if (aidLen < 1 || aidLen > 16) return bad("Getting EMV AIDs Len of Primary AID");
      at += 2;
      if (e.size() < at + 2 * static_cast<size_t>(aidLen)) return bad("");
      std::string aid = e.substr(at, 2 * static_cast<size_t>(aidLen));
      at += aid.size();
      auto write = [&](const char* key, const std::string& value, const char* event) {
        if (!IniSafe(value) || !ini.Write(section, key, value)) return Fail(kAIDs, msg, event, -1);
        return 0;
      };
      if (write("AID_Primary", aid, "Saving Primary AID value to file") < 0) return -1;
      // The label length counts characters, not hex pairs.
      int labelLen = Hex(e, at, 2);
      if (labelLen < 0 || labelLen > 16) return bad("Getting EMV AIDs len of Default Label");
      at += 2;
      if (e.size() < at + static_cast<size_t>(labelLen)) return bad("");
      if (labelLen && write("DefaultAppLabel", e.substr(at, static_cast<size_t>(labelLen)),
                            "Saving Default App Label to file") < 0)
        return -1;
      at += static_cast<size_t>(labelLen);
      // 21 fixed characters follow (app type 3, lowest version 4, highest version 4, TAC decline
      // 10), plus 2 for the first tag count.
      if (e.size() < at + 23) return bad("");
      if (write("AppType_Primary", e.substr(at, 3), "Saving Primary AID App Type to file") < 0 ||
          write("AppVerLo_Primary", e.substr(at + 3, 4), "Saving Primary AID Lowest App Version to file") < 0 ||
          write("AppVerHi_Primary", e.substr(at + 7, 4), "Saving Primary AID Highest App Version to file") < 0 ||
          write("TACDec_Primary", e.substr(at + 11, 10), "Saving Primary AID TAC-Decline to file") < 0)
        return -1;
      at += 21;
      const struct {
        const char* key;
        const char* countEvent;
        const char* saveEvent;
      } lists[2] = {{"Data_TransReq", "Getting EMV AIDs NumOfDataObject for Trans Req",
                     "Saving Data Objects for TransReq to file"},
                    {"Data_Completion", "Getting EMV AIDs NumOfDataObject for Completion Data",
                     "Saving Data Objects for Completion Data to file"}};
      for (const auto& l : lists) {
        int tags = Hex(e, at, 2);
        if (tags < 0) return bad(l.countEvent);
        at += 2;
        std::string out;
        // Fewer characters than tags, or an odd rest: no tag is taken.
        ReadTagList(tags, e.c_str() + at, out);
        // at moves by the length of the text ReadTagList wrote.
        at += out.size();
        if (write(l.key, out, l.saveEvent) < 0) return -1;
      }
      // Each secondary AID is a two-hex-digit byte length and its hex value. AID_Secondary is
      // rewritten with the list so far, each value followed by a comma: A1, then A1,B2C3, for
      // lengths 1 and 2.
      int secondary = Hex(e, at, 2);
      if (secondary < 0) return bad("Getting EMV AIDS NumOfSecAIDs");
      at += 2;
      std::string all;
      for (int i = 0; i < secondary; ++i) {
        if (e.size() < at + 3) return bad("Getting EMV AIDs Len of Secondary AID");
        int len = Hex(e, at, 2);
        if (len < 1 || len > 255) return bad("Getting EMV AIDS LenOfSecAIDs");
        at += 2;
        if (e.size() < at + 2 * static_cast<size_t>(len)) return bad("Getting EMV AIDs Value of Secondary AID");
        all += e.substr(at, 2 * static_cast<size_t>(len)) + ",";
        at += 2 * static_cast<size_t>(len);
        if (write("AID_Secondary", all, "Saving Second AID Value to file") < 0) return -1;
      }
      // An option missing from the end of the entry is stored as 00, and at does not move.
      auto option = [&](const char* key, const char* event, std::string* value) {
        *value = e.size() >= at + 2 ? e.substr(at, 2) : std::string("00");
        if (e.size() >= at + 2) at += 2;
        return write(key, *value, event);
      };
      std::string v;
      if (option("Opt_AppSel", "Saving App Selection Indicator to file", &v) < 0 ||
          option("Opt_Track2ForCntr", "Saving Track 2 Data for Central to file", &v) < 0 ||
          option("Opt_Track2ForTrans", "Saving Track 2 Data for ICC Txn to file", &v) < 0)
        return -1;
      // v holds the last option read, Opt_Track2ForTrans. 03 or 04 brings an additional track 2
      // value of up to 33 bytes as hex.
      if (v == "03" || v == "04") {
        int len = Hex(e, at, 2);
        if (len < 0 || len > 33 || e.size() < at + 2 + 2 * static_cast<size_t>(len))
          return bad("Getting EMV AIDS LenOfAddTrack2");
        if (write("Data_AddTrack2", e.substr(at + 2, 2 * static_cast<size_t>(len)),
                  "Saving Additional Track 2 Data to file") < 0)
          return -1;
      }
      ++count;
      // The end of the text ends the list; otherwise the separator is skipped.
      if (p[n] == 0) break;
      p += n + 1;
    }
    // NumOfEntry counts the entries written, not the numbers they carried.
    if (!ini.WriteInt("Common", "NumOfEntry", count)) return Fail(kAIDs, msg, "Saving NumOfEntry to file", -1);
    return ini.Commit();
  } catch (...) {
    HLX_ERROR_RECORD(kAIDs, MaskHostMessage(msg).c_str(), "Exception", CGlobal::GetErrorText(-1));
    return -1;
  }
}

// Entries follow the fourth FS as eight values each, separated by FS or GS. The first value starts
// with a three-digit decimal entry number, which names the section, and its rest is the AID. The
// other seven map to kKeys in order. An empty first value ends the list.
int CCntrToTerm::CEMVCmd::UnpackEMVAIDsWincor(char* msg) {
  if (!msg) return -1;
  try {
    const char* fs = CHelper::FindFS(msg, 4);
    if (!fs) return Fail(kAIDs, msg, "", -14);
    StagedIni ini("AppID_W.ini");
    static const struct {
      const char* key;
      const char* event;
    } kKeys[8] = {{"AID", "Saving AID value to file"},
                  {"AppVerLo", "Saving Lowest App Version to file"},
                  {"AppVerHi", "Saving Highest App Version to file"},
                  {"TACDec", "Saving Terminal Action Code denial to file"},
                  {"Data_TransReq", "Saving Data Object Tag for trans request to file"},
                  {"Data_Solimsg", "Saving Data Object Tag for solicited msg to file"},
                  {"AIDOption", "Saving options to file"},
                  {"DefaultAppLabel", "Saving Default App label to file"}};
    const char* p = fs + 1;
    int count = 0;
    for (;;) {
      std::string values[8];
      bool ended = false;
      for (int i = 0; i < 8; ++i) {
        size_t n = strcspn(p, "\x1C\x1D");
        values[i].assign(p, n);
        // Values beyond 255 characters are refused rather than cut.
        if (n > 255) return Fail(kAIDs, msg, "Getting EMV AIDs Entry Number", -38);
        if (i == 0 && n == 0) {
          ended = true;
          break;
        }
        p += n;
        if (*p) ++p;
        // The text ran out before the eighth value, so the missing values are written empty.
        if (!*p && i < 7) {
          for (int j = i + 1; j < 8; ++j) values[j].clear();
          break;
        }
      }
      if (ended) break;
      // A first value shorter than three characters, or not decimal, is refused.
      int number = values[0].size() >= 3 ? CHelper::DecToInt(values[0].c_str(), 3) : -1;
      if (number < 0 || number > 999) return Fail(kAIDs, msg, "Getting EMV AIDs Entry Number", -38);
      const std::string section = values[0].substr(0, 3);
      values[0] = values[0].substr(3);
      for (int i = 0; i < 8; ++i)
        if (!IniSafe(values[i]) || !ini.Write(section, kKeys[i].key, values[i]))
          return Fail(kAIDs, msg, kKeys[i].event, -1);
      ++count;
      // The text ended with this entry; otherwise the next pass reads the next eight values.
      if (!*p) break;
    }
    if (!ini.WriteInt("Common", "NumOfEntry", count)) return Fail(kAIDs, msg, "Saving NumOfEntry to file", -1);
    return ini.Commit();
  } catch (...) {
    HLX_ERROR_RECORD(kAIDs, MaskHostMessage(msg).c_str(), "Exception", CGlobal::GetErrorText(-1));
    return -1;
  }
}
