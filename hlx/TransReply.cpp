// Transaction reply unpacking: the host's reply becomes the reply record that
// Varnel executes.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CntrToTerm.h"
#include "Global.h"
#include "HLXDlg.h"
#include "Helper.h"
#include "Log.h"
#include "Mac.h"

namespace {

// Turns the host's transaction reply, class '4', into a tTransReplyRecord and posts it to Varnel's
// window. UnpackTransReplyMsg checks the MAC first, whole-message or selective, then clears the
// record. It reads fields 3 to 6 by position: next state, notes and coins, serial and function
// identifier, co-ordination number and print groups. It then reads each later field by its first
// character through the UnpackXField helpers. A failure writes an error entry with the masked
// reply and returns a negative code, which ProcTransReply answers with a reject.
const char kUnpack[] = "CCntrToTerm::CTransReply::UnpackTransReplyMsg";
// The characters accepted as the function identifier, the fifth character of field 5.
const char kFunctionIds[] = "'*+-123456789:ABCEFOPQRSTcfr";

// Copies at most size - 1 characters with a NUL.
void CopyBounded(char* dst, size_t size, const char* src, size_t n) {
  // size must be at least 1; every caller passes a fixed array size.
  if (n > size - 1) n = size - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
}

std::string FieldText(const char* fs, size_t max) {
  if (!fs) return std::string();
  // fs may point at the separator or at the field's first character. The text ends at the next FS
  // or NUL and is cut to max characters.
  const char* f = *fs == HLX_FS ? fs + 1 : fs;
  size_t n = strcspn(f, "\x1C");
  return std::string(f, n < max ? n : max);
}

int ReadCount(const char* s, int n) {
  // Digits are read in base 36 or decimal by configuration; callers reject a negative result.
  return g_nNumberOfNotesDispenseUseBase36 ? CHelper::Base36ToInt(s, n) : CHelper::DecToInt(s, n);
}

// The next element gets only its printer flag; it is in use once text goes into it.
void SetNextPrinter(tPrintRecord& r, uint32_t printer) {
  // The whole element is zeroed, so text from an earlier reply cannot show through.
  memset(&r, 0, sizeof(r));
  r.printer = printer;
}

void InitPrintRecord(tPrintRecord& r, uint32_t printer) {
  SetNextPrinter(r, printer);
  r.kind = 1;
  r.charset = '1';
  r.attribute = 255;
}

bool IsHexText(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!isxdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

struct Failure {
  int code;
};

}  // namespace

// The unpack's failure: the entry, optional after-reply bookkeeping, the code.
#define REPLY_FAIL(event, code, bookkeeping)                                                      \
  do {                                                                                            \
    HLX_ERROR_RECORD(kUnpack, shown.c_str(), event, CGlobal::GetErrorText(code));                \
    if (bookkeeping) ResetReplyState(3, serial);                                                  \
    return code;                                                                                  \
  } while (0)

int CCntrToTerm::CTransReply::CheckFullMac(char* msg, const char* function, const char* noMacEvent) {
  // Passes true as the last argument, where GetLastSerialNumber's check passes false.
  return CheckWholeMessageMac(msg, function, "Can't get mac value", noMacEvent, true);
}

int CCntrToTerm::CTransReply::CheckSelMacforTransReply(const char* msg) {
  if (!msg) return -10;
  // Each flag reads a reply MAC setting with the default given here: e, f, ghij, k, l and at are
  // on unless configured off, the rest off.
  auto flag = [](const char* key, int def) { return CMac::TransReply(key, def) != 0; };
  std::string data;
  // The class field, up to the first FS.
  if (flag("b_c", 0)) data.append(msg, strcspn(msg, "\x1C"));
  // Walks the fields by FS count until none is left; i is the field's number.
  for (int i = 1;; ++i) {
    char* fs = CHelper::FindFS(msg, i);
    if (!fs) break;
    std::string f = FieldText(fs, 2047);
    switch (i) {
      case 1: if (flag("d", 0)) data += f; break;
      case 2: if (flag("e", 1)) data += f; break;
      case 3: if (flag("f", 1)) data += f; break;
      case 4: if (flag("ghij", 1)) data += f; break;
      // Field 5 splits into the 4-digit serial (k), the function identifier (l), the next three
      // characters (m) and the rest (n).
      case 5:
        if (flag("k", 1)) data += f.substr(0, 4);
        if (flag("l", 1) && f.size() > 4) data += f[4];
        if (flag("m", 0) && f.size() > 5) data += f.substr(5, 3);
        if (flag("n", 0) && f.size() > 8) data += f.substr(8);
        break;
      // Field 6 gives the co-ordination number (o), the card return (p) and up to three GS groups.
      // q_r takes the first group from its third character and fails with -13 when that group is
      // shorter than 2.
      case 6: {
        if (flag("o", 0) && !f.empty()) data += f[0];
        if (flag("p", 0) && f.size() > 1) data += f[1];
        size_t gs1 = f.find(HLX_GS);
        std::string g1 = f.substr(0, gs1);
        if (flag("q_r", 0)) {
          if (g1.size() < 2) {
            HLX_ERROR_RECORD("CCntrToTerm::CTransReply::CheckSelMacforTransReply", "", "",
                             CGlobal::GetErrorText(-13));
            return -13;
          }
          data += g1.substr(2);
        }
        std::string rest = gs1 == std::string::npos ? std::string() : f.substr(gs1 + 1);
        size_t gs2 = rest.find(HLX_GS);
        std::string g2 = rest.substr(0, gs2);
        std::string g3 = gs2 == std::string::npos ? std::string() : rest.substr(gs2 + 1, rest.find(HLX_GS, gs2 + 1) - gs2 - 1);
        if (flag("s_t", 0) && !g2.empty()) data += g2;
        if (flag("u_v", 0) && !g3.empty()) data += g3;
        break;
      }
      default:
        // Fields 7 to 18 count only when they begin with '5'.
        if (i >= 7 && i <= 18 && flag("at", 1) && !f.empty() && f[0] == '5') data += f;
        break;
    }
  }
  unsigned char mac[20] = {0};
  // No MAC from the device counts as a mismatch.
  if (CMac::GetMac(mac, sizeof(mac), data.data(), static_cast<int>(data.size())) <= 0) return -10;
  char hex[9];
  MacToHex(mac, hex);
  size_t len = strlen(msg);
  char text[128];
  // Both the computed and the received MAC go to the error record for comparison.
  snprintf(text, sizeof(text), "EPP RETURN MAC VALUE:[%02x %02x %02x %02x]\n", mac[0], mac[1], mac[2], mac[3]);
  HLX_ERROR_RECORD(kUnpack, text, "Recv MAC from EPP", "E_UNKNOWN");
  snprintf(text, sizeof(text), "MAC IN MESSAGE:[%s]\n", len >= 8 ? msg + len - 8 : msg);
  HLX_ERROR_RECORD(kUnpack, text, "MAC IN MESSAGE", "E_UNKNOWN");
  // The received MAC is the last 8 characters; a message shorter than 8, or a different text,
  // gives -10.
  return len >= 8 && strcmp(hex, msg + len - 8) == 0 ? 0 : -10;
}

int CCntrToTerm::CTransReply::GetLastSerialNumber(char* msg, int* serial, int checkMac) {
  if (!msg || !serial) return 1;
  // With checkMac and whole-message MACing, a mismatch returns -10 and other failures return 1.
  // ProcTransReply passes 0 and reads the serial without the check.
  if (checkMac && CMac::Macing() && (CMac::TransReply("FullMacing", 1) == 1 || CMac::IgnoreSelectiveMacMsg() == 1)) {
    int r = CheckWholeMessageMac(msg, "CCntrToTerm::CTransReply::GetLastSerialNumber", "Can't get mac value",
                                 "GetLastSerialNumber", false);
    if (r == -10) return -10;
    if (r < 0) return 1;
  }
  // The result is 0 with the serial set, or 1 for a non-'4' reply or a field 5 that is too short
  // or not numeric. Field 5 "0123A" gives 123.
  if (msg[0] != '4') return 1;
  std::string f5 = FieldText(CHelper::FindFS(msg, 5), 4095);
  if (f5.size() < 5) return 1;
  int v = CHelper::DecToInt(f5.c_str(), 4);
  if (v < 0) return 1;
  *serial = v;
  return 0;
}

int CCntrToTerm::CTransReply::UnpackPalmField(const char* field, tTransReplyRecord* rec, const char* msg) {
  (void)msg;
  size_t n = strlen(field);
  if (n < 6) return -13;
  // field[0] is the 'p' identifier and field[1] a digit value. Four decimal length digits follow
  // at 2, and hex data starts at 6.
  int value = field[1] - '0';
  rec->palmValue = value;
  // Data is read for value 0 or 1, or whenever characters follow the length. Value 5 with exactly
  // six characters sets only palmValue, and a '+' reply is then rejected for the missing flag.
  if (value == 0 || value == 1 || n > 6) {
    rec->palmFlag = 1;
    int len = CHelper::DecToInt(field + 2, 4);
    if (len < 0) return -13;
    // The length counts hex characters and is capped at 2048, which is 1024 bytes. "p10008"
    // followed by "AABBCCDD" gives 4 bytes.
    if (len > 2048) len = 2048;
    if (n - 6 < static_cast<size_t>(len)) return -13;
    int bytes = 0;
    unsigned char buf[1024];
    CHelper::HexToBin(field + 6, len, buf, &bytes);
    // palmData may be smaller than the decoded data; the excess is dropped.
    if (bytes > static_cast<int>(sizeof(rec->palmData))) bytes = static_cast<int>(sizeof(rec->palmData));
    memcpy(rec->palmData, buf, static_cast<size_t>(bytes));
    rec->palmLength = bytes;
  }
  return 0;
}

// EMV items of a "5" (mode 0) or "e" (mode 1) field: 0, or -13 for a bad IAD or ARC length.
int CCntrToTerm::CTransReply::UnpackEmvField(const char* field, int mode, tTransReplyRecord* rec, const char* msg) {
  (void)msg;
  // Records that the reply carried an EMV field; this is checked after the field loop against
  // g_bChipDataSent.
  m_bEmvFieldSeen = 1;
  memset(rec->iad, 0, sizeof(rec->iad));
  memset(rec->scripts, 0, sizeof(rec->scripts));
  const char* items = nullptr;
  if (mode == 0) {
    // Mode 0: arc starts at -2, and the reply counts as chip data even with no items. Items follow
    // "CAM" only when at least 10 characters come after the '5'.
    rec->arc = -2;
    g_bReplyChipDataRecv = 1;
    if (strlen(field + 1) >= 10 && strncmp(field + 1, "CAM", 3) == 0) items = field + 4;
  } else {
    // Mode 1: field[1] is skipped and the items start at field[2].
    rec->arc = 0;
    if (strlen(field) >= 2) items = field + 2;
  }
  if (!items) return 0;
  const char* p = items;
  size_t left = strlen(p);
  // Each item is a two-hex-digit tag, a two-hex-digit byte length and twice that many hex digits.
  // "8A023030" is tag 0x8A with length 2, 8 characters in all, and sets arc to 0x3030.
  while (left >= 4) {
    int tag = CHelper::HexToInt(p, 2);
    int len = CHelper::HexToInt(p + 2, 2);
    if (tag < 0 || len < 0) break;
    if (tag == 0x91) {
      // A zero-length tag 91 sets arc by field[1] ('a' or 'd'). It is stepped over as one byte, 6
      // characters, without touching the IAD.
      if (len == 0) {
        if (field[1] == 'a') rec->arc = 0x3030;
        if (field[1] == 'd') rec->arc = 0x3035;
        len = 1;
      } else if (len < 8 || len > 16) {
        m_pszEmvEvent = "Getting IAD length";
        return -13;
      }
    } else if (tag == 0x8A && len != 2) {
      m_pszEmvEvent = "Getting Authorisation Resp Code len";
      return -13;
    }
    // An item running past the end stops the loop without an error.
    size_t item = 4 + 2 * static_cast<size_t>(len);
    if (item > left) break;
    if (tag == 0x91 && item > 6) {
      CopyBounded(rec->iad, sizeof(rec->iad), p + 4, 2 * static_cast<size_t>(len));
    } else if (tag == 0x8A) {
      rec->arc = CHelper::HexToInt(p + 4, 4);
      if (mode == 0) g_bReplyArcRecv = 1;
    } else if (tag == 0x71 || tag == 0x72) {
      size_t have = strlen(rec->scripts);
      // Script items 71 and 72 are kept whole, tag and length included, while they fit in 510
      // characters; one that does not fit is dropped.
      if (have + item <= 510) memcpy(rec->scripts + have, p, item);
    }
    p += item;
    left -= item;
    // Fewer than 6 characters left ends the loop.
    if (left < 6) break;
  }
  if (mode == 0 && rec->scripts[0]) g_bReplyChipDataRecv = 1;
  return 0;
}

void CCntrToTerm::CTransReply::UnpackBField(const char* data, tTransReplyRecord* rec) {
  const char* p = data;
  // Entries are GS-separated, at most 50; one shorter than 10 characters ends the list.
  while (*p && rec->bCount < 50) {
    size_t n = strcspn(p, "\x1D");
    if (n < 10) break;
    tReplyBEntry& e = rec->b[rec->bCount];
    memset(&e, 0, sizeof(e));
    // Characters 0-2 are the id, 3-4 the sub and 5 the flag. Characters 6-9 are not stored, and
    // the data starts at 10, cut to the entry's size.
    memcpy(e.id, p, 3);
    memcpy(e.sub, p + 3, 2);
    e.flag = p[5];
    size_t dn = n - 10;
    memcpy(e.data, p + 10, dn < sizeof(e.data) ? dn : sizeof(e.data));
    ++rec->bCount;
    if (p[n] != HLX_GS) break;
    p += n + 1;
  }
}

void CCntrToTerm::CTransReply::UnpackCField(const char* data, tTransReplyRecord* rec, const char* msg) {
  // The failures below write an error entry but return nothing, so the unpacking goes on with what
  // was read.
  std::string shown = MaskHostMessage(msg);
  auto fail = [&](const char* event) {
    HLX_ERROR_RECORD(kUnpack, shown.c_str(), event, CGlobal::GetErrorText(-13));
  };
  rec->cFlag = 'c';
  const char* p = data;
  struct Part {
    char* code;
    char* tlv;
    const char* file;
    const char* event;
    const char* lenEvent;
  } parts[2] = {
      {rec->currencyCode, rec->currencyTlv, "currency.ini", "Any BER\xA9\x5C" "formatted data object",
       "Any BER\xA9\x5C" "formatted data object Length Error"},
      {rec->transCode, rec->transTlv, "Trans.ini", "Any BER\xA9\x5C" "formatted data object Transaction",
       "Any BER\xA9\x5C" "formatted data object Length Transaction Error"},
  };
  // Two parts in order, currency then transaction: a 2-character code, then, unless the code is
  // "00", a TLV with tag 77 and a one-byte hex length.
  for (Part& part : parts) {
    if (strlen(p) < 2) return fail(part.event);
    memcpy(part.code, p, 2);
    p += 2;
    if (strncmp(part.code, "00", 2) == 0) continue;
    if (CHelper::HexToInt(p, 2) != 0x77) return fail(part.event);
    int len = strlen(p) >= 4 ? CHelper::HexToInt(p + 2, 2) : -1;
    if (len < 1) return fail(part.lenEvent);
    // The whole TLV, 4 + 2 * length characters, is stored and written: a length of 0x10 takes 36
    // characters.
    size_t n = 4 + 2 * static_cast<size_t>(len);
    if (strlen(p) < n) return fail(part.lenEvent);
    CopyBounded(part.tlv, 256, p, n);
    // Host text becomes an INI section and value: hexadecimal code, no line breaks or brackets.
    if (!IsHexText(part.code, 2) || strpbrk(part.tlv, "\r\n[]")) return fail(part.lenEvent);
    char ini[400];
    snprintf(ini, sizeof(ini), "%s\\hlxconfig\\EmvCfg\\%s", CGlobal::AppPath(), part.file);
    // Written to the EmvCfg file of the part, with the code as section and Data as key.
    CHelper::WriteIniString(part.code, "Data", part.tlv, ini);
    p += n;
  }
  // After both parts comes an optional indicator; '0', or no indicator, ends the field.
  if (!*p) return;
  rec->cIndicator = *p++;
  if (rec->cIndicator == '0') return;
  if (strlen(p) < 2) return fail("");
  memcpy(rec->cLength, p, 2);
  int len = CHelper::HexToInt(p, 2);
  p += 2;
  // With a length of at least 1, up to 32 characters after the length are kept.
  if (len >= 1) CopyBounded(rec->cData, 33, p, strnlen(p, 32));
}

void CCntrToTerm::CTransReply::UnpackDField(const char* data, tTransReplyRecord* rec) {
  // The first 10 characters are skipped, then an optional GS.
  if (strlen(data) < 10) return;
  const char* p = data + 10;
  if (*p == HLX_GS) ++p;
  while (*p) {
    size_t n = strcspn(p, "\x1D");
    if (n < 6) break;
    // Each GS-separated entry starts with a 3-digit sub. 001 takes a 3-character currency and an
    // amount read by atof, up to 20 entries; 002 sets dValue. An entry under 6 characters ends the
    // list.
    int sub = CHelper::DecToInt(p, 3);
    if (sub == 1 && n > 6 && rec->dCount < 20) {
      tReplyDEntry& e = rec->d[rec->dCount++];
      memset(&e, 0, sizeof(e));
      memcpy(e.currency, p + 3, 3);
      std::string rest(p + 6, n - 6);
      e.amount = atof(rest.c_str());
      if (rest.size() < 64) memcpy(e.text, rest.data(), rest.size());
    } else if (sub == 2 && n > 3) {
      rec->dValue = atoi(std::string(p + 3, n - 3).c_str());
    }
    if (p[n] != HLX_GS) break;
    p += n + 1;
  }
}

int CCntrToTerm::CTransReply::UnpackPrintGroups(const char* field6, tTransReplyRecord* rec, const char* msg) {
  (void)msg;
  // count indexes rec->print and raw indexes rec->rawPrint; each stops at its capacity.
  int count = 0, raw = 0;
  size_t end = strcspn(field6, "\x1C");
  std::string all(field6, end);
  size_t at = 0;
  bool first = true;
  while (true) {
    size_t gs = all.find(HLX_GS, at);
    std::string g = all.substr(at, gs == std::string::npos ? std::string::npos : gs - at);
    // An empty later group ends the print data with success; a later group over 2044 characters
    // fails with -13.
    if (!first) {
      if (g.empty()) return 0;
      if (g.size() > 2044) return -13;
    }
    // The first group begins with the co-ordination number and card return, so its printer flag is
    // g[2] and its text starts at 3. Three characters or fewer means it has no print data. Later
    // groups start with their flag.
    if (!(first && g.size() <= 3)) {
      char flag = first ? g[2] : g[0];
      std::string data = g.substr(first ? 3 : 1);
      if (count < MAX_PRINT_RECORDS) SetNextPrinter(rec->print[count], static_cast<unsigned char>(flag));
      std::string text = data;
      // Flags '2' and '3' are merged with the receipt form. The receipt header is added once per
      // reply when g_cLastTopOfReceipt is '1'.
      if (flag == '2' || flag == '3') {
        CGlobal::MergeReceiptForm(data.c_str(), text);
        if (g_cLastTopOfReceipt == '1' && !m_bHeaderAdded) {
          char header[1100] = "";
          if (CGlobal::LoadReceiptHeader(header, sizeof(header))) text = header + text;
          m_bHeaderAdded = 1;
        }
      }
      std::vector<char> buf(text.begin(), text.end());
      buf.push_back(0);
      // Form feeds are removed only from the first group, and only with IgnoreFF set.
      if (first && CMac::TransReply("IgnoreFF", 0)) RemoveFormFeeds(buf.data());
      if (count < MAX_PRINT_RECORDS) {
        // With '3', the whole text goes to printer '1', then what CutAfterFormFeed leaves goes to
        // printer '2'.
        if (flag == '3') {
          rec->print[count].printer = '1';
          CGlobal::SplitPrintData(buf.data(), rec->print, MAX_PRINT_RECORDS, &count);
          CutAfterFormFeed(buf.data());
          if (count < MAX_PRINT_RECORDS) {
            SetNextPrinter(rec->print[count], '2');
            CGlobal::SplitPrintData(buf.data(), rec->print, MAX_PRINT_RECORDS, &count);
          }
        } else if (flag == 'a') {
          InitPrintRecord(rec->print[count], 'a');
          ++count;
        } else if (flag == 'b') {
          InitPrintRecord(rec->print[count], 'b');
          CopyBounded(rec->print[count].text, sizeof(rec->print[count].text), buf.data(), strlen(buf.data()));
          ++count;
        } else if (flag == '8' && !first) {
        } else {
          CutAfterFormFeed(buf.data());
          CGlobal::SplitPrintData(buf.data(), rec->print, MAX_PRINT_RECORDS, &count);
        }
      }
      // Every group with data is also kept as one raw record, up to MAX_RAW_PRINT_GROUPS - 1 of
      // them.
      if (raw < MAX_RAW_PRINT_GROUPS - 1) {
        SetNextPrinter(rec->rawPrint[raw], static_cast<unsigned char>(flag));
        CopyBounded(rec->rawPrint[raw].text, sizeof(rec->rawPrint[raw].text), buf.data(), strlen(buf.data()));
        ++raw;
      }
    }
    first = false;
    // Stops after the last group or when the print records are full.
    if (gs == std::string::npos || count >= MAX_PRINT_RECORDS) return 0;
    at = gs + 1;
  }
}

int CCntrToTerm::CTransReply::UnpackTransReplyMsg(char* msg, tTransReplyRecord* rec, int send) {
  if (!msg || !rec) return -1;
  int serial = 0;
  // Per-reply state, reset so that the header and EMV marks of an earlier reply do not carry over.
  m_bHeaderAdded = 0;
  m_bEmvFieldSeen = 0;
  m_bMacStepFailed = 0;
  std::string shown = MaskHostMessage(msg);
  try {
    if (CMac::Macing()) {
      // A reply of 9 characters or fewer cannot hold an FS and an 8-digit MAC.
      if (strlen(msg) <= 9) {
        m_bMacStepFailed = 1;
        REPLY_FAIL("MAC Value mismatch", -10, false);
      }
      if (CMac::TransReply("FullMacing", 1) == 1 || CMac::IgnoreSelectiveMacMsg() == 1) {
        int r = CheckFullMac(msg, kUnpack, "UnpackTransReply");
        if (r < 0) {
          m_bMacStepFailed = 1;
          return r;
        }
      } else {
        int r = CheckSelMacforTransReply(msg);
        if (r == -13) {
          // A malformed field 6: its entry is written already.
          m_bMacStepFailed = 1;
          return -13;
        }
        if (r < 0) {
          m_bMacStepFailed = 1;
          REPLY_FAIL("MAC calculate error.", -10, false);
        }
        // The selective check passed: the trailing FS and 8 MAC digits are cleared so the field
        // walk below never sees them. The length check above keeps this inside the message.
        memset(msg + strlen(msg) - 9, 0, 9);
      }
      // The masked copy is rebuilt from the message as it now stands.
      shown = MaskHostMessage(msg);
    }
    // The record is cleared only after the MAC passes; dValue and arc stay -3 when no field sets
    // them.
    memset(rec, 0, sizeof(*rec));
    rec->dValue = -3;
    rec->arc = -3;
    // Any class other than '4' fails with -17.
    if (msg[0] != '4') REPLY_FAIL("", -17, false);
    // Next state.
    char* fs3 = CHelper::FindFS(msg, 3);
    if (!fs3) REPLY_FAIL("Getting Next State", -14, false);
    std::string next = FieldText(fs3, 4096);
    // Field 3, the next state, may be empty or up to 3 characters; it is converted only after the
    // serial is read.
    if (next.size() > 3) REPLY_FAIL("Getting Next State", -13, false);
    // Notes and coins.
    char* fs4 = CHelper::FindFS(msg, 4);
    if (!fs4) REPLY_FAIL("Getting Notes To Dispense", -14, false);
    const char* notes = fs4 + 1;
    size_t ng = strcspn(notes, "\x1C\x1D");
    // Each note count takes 2 to 5 characters by configuration, with 2 used outside that range.
    // There are up to 8 counts, and the group length must be a multiple of the width. With width
    // 2, "0102" gives 1 and 2, sum 3.
    int per = g_TermConfig.nNoteDispensedByteCount;
    if (per < 2 || per > 5) per = 2;
    if (ng > static_cast<size_t>(8 * per) || ng % per != 0) REPLY_FAIL("Getting Notes To Dispense", -13, false);
    int sum = 0;
    for (size_t i = 0; i < ng / per; ++i) {
      int v = ReadCount(notes + i * per, per);
      if (v < 0) REPLY_FAIL("Getting Notes To Dispense", -23, false);
      rec->notes[i] = v;
      sum += v;
    }
    // -24 when the sum is above the configured maximum.
    if (sum > g_TermConfig.nMaxDispenseCount) REPLY_FAIL("Verifying sum of Notes To Dispense", -24, false);
    // Coins follow a GS: up to 8 counts of 2 characters each, checked against their own maximum.
    if (notes[ng] == HLX_GS) {
      const char* coins = notes + ng + 1;
      size_t cg = strcspn(coins, "\x1C\x1D");
      if (cg > 16 || cg % 2 != 0) REPLY_FAIL("Getting Coin To Dispense", -13, false);
      int csum = 0;
      for (size_t i = 0; i < cg / 2; ++i) {
        int v = ReadCount(coins + i * 2, 2);
        if (v < 0) REPLY_FAIL("Getting Coin To Dispense", -23, false);
        rec->coins[i] = v;
        csum += v;
      }
      if (csum > g_TermConfig.nMaxCoinDispenseCount) REPLY_FAIL("Verifying sum of Coin To Dispense", -24, false);
    }
    // Serial number, function identifier, screen.
    const char* kField5 = "Getting Transaction Serial Number and Funcion command and screen data";
    char* fs5 = CHelper::FindFS(msg, 5);
    if (!fs5) REPLY_FAIL(kField5, -14, false);
    std::string f5 = FieldText(fs5, 1u << 20);
    if (f5.size() < 5) REPLY_FAIL(kField5, -13, false);
    // Field 5 holds the 4-digit serial, then the function identifier and the data after it.
    serial = CHelper::DecToInt(f5.c_str(), 4);
    if (serial < 0) {
      serial = 0;
      REPLY_FAIL("Verifying Transaction Serial Number", -23, false);
    }
    rec->serialNumber = serial;
    char fid = f5[4];
    if (!strchr(kFunctionIds, fid)) REPLY_FAIL("Verifying Function Identifier", -22, false);
    if (!next.empty()) {
      int v = ScreenNumberToInt(next.c_str());
      // From here on, a failure also resets the reply state with the serial read.
      if (v < 0) REPLY_FAIL("Verifying Next State", -23, true);
      rec->nextState = v;
    }
    // functionData starts at the function identifier.
    CopyBounded(rec->functionData, sizeof(rec->functionData), f5.c_str() + 4, f5.size() - 4);
    // Co-ordination number, card return and print data.
    char* fs6 = CHelper::FindFS(msg, 6);
    if (!fs6) REPLY_FAIL("Retrieving Message Co-Ordination Number and printer data", -14, true);
    const char* f6 = fs6 + 1;
    size_t g1 = strcspn(f6, "\x1C\x1D");
    if (g1 > 4095) g1 = 4095;
    if (g1 < 2) REPLY_FAIL("Retrieving Message Co-Ordination Number", -13, true);
    char mcn = f6[0];
    rec->block[TRANS_REPLY_MCN_OFFSET] = mcn;
    char zep[400];
    CGlobal::ZepConfigPath(zep, sizeof(zep));
    int ignoreMcn = static_cast<int>(GetPrivateProfileIntA("TRANS_RPL", "IgnoreVerifyMCON", 0, zep));
    // '0' always passes. Any other co-ordination number must equal g_cLastMCN unless [TRANS_RPL]
    // IgnoreVerifyMCON is non-zero.
    if (mcn != '0' && mcn != g_cLastMCN && ignoreMcn == 0)
      REPLY_FAIL("Verifying Message Co-Ordination Number", -25, true);
    // cardReturn is 1 when the field's second character is '0'.
    rec->cardReturn = f6[1] == '0' ? 1 : 0;
    if (UnpackPrintGroups(f6, rec, msg) < 0) REPLY_FAIL("Retrieving printer data", -13, true);
    // Optional fields.
    int mode = g_nEMVMode;
    // Each field from the separator after the last one: linear in the reply.
    for (char* fs = CHelper::FindFS(msg, 7); fs; fs = strchr(fs + 1, HLX_FS)) {
      std::string f = FieldText(fs, 8191);
      // Empty fields are skipped; the first character picks the kind and the rest is the data.
      if (f.empty()) continue;
      const char* d = f.c_str() + 1;
      size_t dn = f.size() - 1;
      int r = 0;
      switch (f[0]) {
        case '4': CopyBounded(rec->text4, sizeof(rec->text4), d, dn); break;
        case 'K': CopyBounded(rec->textK, sizeof(rec->textK), d, dn); break;
        case 'L': CopyBounded(rec->textL, sizeof(rec->textL), d, dn); break;
        case 'a': CopyBounded(rec->textA, sizeof(rec->textA), d, dn); break;
        case 'b': UnpackBField(d, rec); break;
        case 'c': UnpackCField(d, rec, msg); break;
        case 'd': UnpackDField(d, rec); break;
        case 'p':
          // Palm data is read only for a '+' reply.
          if (fid == '+') {
            r = UnpackPalmField(f.c_str(), rec, msg);
            if (r < 0) REPLY_FAIL(f.size() < 6 ? "Get PALM Data " : "Get PALM Data Length", -13, true);
          }
          break;
        case '5':
        case 'e':
          // '5' counts only in EMV mode 0 and 'e' only in mode 1; the other one is ignored.
          if (mode == (f[0] == '5' ? 0 : 1) && UnpackEmvField(f.c_str(), mode, rec, msg) < 0)
            REPLY_FAIL(m_pszEmvEvent, -13, true);
          break;
        case 'Q':
          rec->qFlag = 1;
          CopyBounded(rec->qText, sizeof(rec->qText), d, dn);
          break;
        case 'r':
          // Only for an 'r' reply; the later of a 'K' and an 'r' field fills textK.
          if (fid == 'r') CopyBounded(rec->textK, sizeof(rec->textK), d, dn);
          break;
        default: break;
      }
    }
    // A '+' reply must have carried palm data with a length.
    if (fid == '+') {
      if (!rec->palmFlag) REPLY_FAIL("Get PALM Data Flag p", -22, true);
      if (rec->palmLength <= 0) REPLY_FAIL("Get PALM Data Length", -13, true);
    }
    // Chip data was sent, none came back and the request expected some: the reply state is reset.
    // The reply fails with -36 unless g_nIgnoreHostEmvDataFlag is set, in which case it is still
    // posted.
    if (g_bChipDataSent && !m_bEmvFieldSeen && !g_bChipDataNotRequired) {
      ResetReplyState(3, serial);
      if (!g_nIgnoreHostEmvDataFlag) {
        HLX_ERROR_RECORD(kUnpack, shown.c_str(), "CAM data not recv when sent in trans req", "E_UNKNOWN");
        return -36;
      }
    }
    // Only send 1 posts the record to Varnel's window.
    if (send == 1) CHLXDlg::IPCSendMsg(g_hVarnelWnd, CNTR_TRANSREPLY, rec, sizeof(*rec));
    return 0;
  } catch (...) {
    // Any exception ends the unpack with -1.
    HLX_ERROR_RECORD(kUnpack, shown.c_str(), "Exception", CGlobal::GetErrorText(-1));
    return -1;
  }
}

void CCntrToTerm::ProcTransReply(char* msg) {
  // A reply handled inside this one finds no kept record and makes its own.
  // The unpacking clears the record before it writes or sends any of it.
  std::unique_ptr<tTransReplyRecord> record = std::move(m_pReplyRecord);
  if (!record) record = std::make_unique<tTransReplyRecord>();
  int r = m_TransReply.UnpackTransReplyMsg(msg, record.get(), 1);
  m_pReplyRecord = std::move(record);
  if (r >= 0) return;
  SetLastSendReady(3);
  // After a MAC failure the serial number and last dispense are left as they are. Otherwise the
  // serial is read without a MAC check and recorded, and the last dispense is cleared.
  if (!m_TransReply.MacStepFailed()) {
    int serial = 0;
    if (m_TransReply.GetLastSerialNumber(msg, &serial, 0) == 0) {
      SetLastTransactionSn(serial);
      ClearLastDispense();
    }
  }
  // The reject carries the unpack's negative code.
  m_TermToCntr.SendReject(r);
}
