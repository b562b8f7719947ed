// The hub's card operations: FIT match of a magnetic card, the language digit,
// the holder name from track 1, the retained-card record and the counters.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "Hardware/CCardReader.h"
#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "emv/OEMVHandler.h"
#include "screen/OVoice.h"
#include "states/OInService.h"

namespace {

// Buffer ids in OBufferMgr for the card data that these methods read and fill.
enum {
  kBufConsumerName = 78,
  kBufTrack1 = 88,
  kBufTrack2 = 89,
  kBufTrack3 = 90,
  kBufFitNumber = 8897,
  kBufPinMax = 8904,
  kBufPinMin = 8905,
  kBufPan = 8906,
  kBufPekey = 8907,
};

// Returns the buffer's text cut to at most limit characters.
std::string sBuffer(int id, int limit) {
  std::string text = OBufferMgr::GetInstance().pszGetBuffer(id);
  if (static_cast<int>(text.size()) > limit) text.resize(static_cast<size_t>(limit));
  return text;
}

// Track 2 with its leading ';' characters removed. A track made only of ';' gives an empty string.
std::string sTrack2() {
  std::string t = sBuffer(kBufTrack2, 511);
  size_t p = t.find_first_not_of(';');
  return p == std::string::npos ? std::string() : t.substr(p);
}

// The identifier over its own length against text from offset on; '?' matches any.
bool bIdMatches(const char* id, const std::string& text, size_t offset) {
  // The length checks keep every compare inside text, so an id longer than what is left after
  // offset fails. An empty id matches at any offset up to text.size().
  const size_t n = strlen(id);
  if (offset > text.size() || text.size() - offset < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (id[i] != '?' && id[i] != text[offset + i]) return false;
  return true;
}

void vTrim(std::string& s, char c) {
  while (!s.empty() && s.back() == c) s.pop_back();
}

// The text after the last separator is the title, the text before it the
// first names; without a separator it is all first names.
void vSplitAtLast(const std::string& text, char separator, std::string& title, std::string& first) {
  const size_t p = text.rfind(separator);
  if (p == std::string::npos) {
    first = text;
  } else {
    title = text.substr(p + 1);
    first = text.substr(0, p);
  }
}

// Splits the given part of a track-1 name into title and first names.
void vSplitGiven(const std::string& given, int layout, std::string& title, std::string& first) {
  // Layout 2 uses the dot rules, 3 a mix, 4 its own scan and any other value the blank rules.
  // Blank rules give "GIVEN MR" title "MR" and first "GIVEN", "GIVEN MR " the same once the
  // trailing blank is dropped, and "GIVEN  " first "GIVEN" with no title.
  title.clear();
  first.clear();
  auto blankRules = [&] {
    const size_t n = given.size();
    if (n >= 2 && given[n - 1] == ' ' && given[n - 2] == ' ') {
      first = given;
      vTrim(first, ' ');
    } else if (n >= 1 && given[n - 1] == ' ') {
      vSplitAtLast(given.substr(0, n - 1), ' ', title, first);
    } else {
      vSplitAtLast(given, ' ', title, first);
    }
  };
  // Dot rules give "GIVEN.MR" first "GIVEN" and title "MR", and a trailing dot in "GIVEN." gives
  // first "GIVEN" only.
  auto dotRules = [&] {
    const size_t n = given.size();
    if (n >= 1 && given[n - 1] == '.') {
      first = given.substr(0, n - 1);
    } else {
      vSplitAtLast(given, '.', title, first);
    }
  };
  switch (layout) {
    case 2:
      dotRules();
      break;
    case 3:
      if (!given.empty() && given.back() == ' ')
        blankRules();
      else if (!given.empty() && given.back() == '.')
        first = given.substr(0, given.size() - 1);
      else
        dotRules();
      break;
    // Layout 4 cases: ".MR" gives title "MR" only, and "GIVEN MR" with no trailing blank stays
    // whole as first names. "GIVEN MR " is trimmed to "GIVEN MR", then split at the first blank
    // (p=5) into first "GIVEN" and title "MR".
    case 4: {
      if (!given.empty() && (given[0] == ' ' || given[0] == '.')) {
        title = given.substr(1);
        if (given[0] == ' ') vTrim(title, ' ');
        break;
      }
      size_t p = given.find_first_of(" .", 1);
      if (p == std::string::npos) {
        first = given;
      } else if (p == given.size() - 1) {
        first = given.substr(0, p);
      } else if (given[p] == '.') {
        first = given.substr(0, p);
        title = given.substr(p + 1);
      } else if (given.back() != ' ') {
        first = given;
      } else {
        std::string body = given;
        vTrim(body, ' ');
        first = body.substr(0, p);
        title = p + 1 < body.size() ? body.substr(p + 1) : std::string();
      }
      break;
    }
    default:
      blankRules();
  }
}

}  // namespace

int OGeneric::iGetCardInfo(int source, int parameter) {
  // Source 3000 takes the chip path and 1000 or 2000 the magnetic path; any other source returns
  // 1. On the chip path the language code is read again only when the chip call returns 0.
  if (source == 3000) {
    const int rc = OEMVProcFunc::oGetInstance()->iGetCardInfo(3000, parameter);
    if (rc == 0) {
      OInService& inService = OInService::GetInstance();
      if (inService.m_iChipPanJournal) {
        inService.m_iChipPanJournal = 0;
        vJournalMsg(3, "CHIP CARD PAN: %016s\n", m_szDispCardNo);
      }
      const int old = m_iLanguageCode;
      iGetLanguageCode();
      g_oTrace.vPrint("OGeneric::iGetCardInfo %d-> %d", old, m_iLanguageCode);
    }
    return rc;
  }
  if (source != 1000 && source != 2000) return 1;
  try {
    // Clearing these first means any early return leaves zero PIN lengths and no 'R' read marker.
    m_iMaxPinLen = m_iMinPinLen = m_iPinBlockFlag = 0;
    m_cCardReadMarker = 0;
    memset(m_szCardNo, 0, sizeof m_szCardNo);
    memset(m_szDispCardNo, 0, sizeof m_szDispCardNo);
    OBufferMgr& buffers = OBufferMgr::GetInstance();
    const std::string track2 = sTrack2();
    // The PAN is track 2 up to '=', or the whole track without one, cut to fit m_szCardNo.
    std::string pan = track2.substr(0, track2.find('='));
    if (pan.size() > sizeof m_szCardNo - 1) pan.resize(sizeof m_szCardNo - 1);
    memcpy(m_szCardNo, pan.c_str(), pan.size() + 1);
    buffers.vSetBufferStr(kBufPan, m_szCardNo);
    memcpy(m_szDispCardNo, m_szCardNo, sizeof m_szCardNo);
    const size_t n = pan.size();
    // With LogMask on and a PAN longer than 9 digits, everything except the first and last four
    // becomes '*'. A 16-digit PAN shows 4 digits, 8 stars and 4 digits; otherwise
    // TLog::vMaskCardNo does the masking.
    if (g_oConfiguration.LogMask && n > 9)
      for (size_t i = 4; i < n - 4; ++i) m_szDispCardNo[i] = '*';
    else
      TLog::vMaskCardNo(m_szDispCardNo);
    // The short-PAN check comes after kBufPan and the display number are already set, so those
    // keep the short PAN.
    if (n < 8) {
      g_oTrace.vPrintWarning("PANLEN BELOW 8, RETURN.\n");
      return 1;
    }
    const std::string track1 = sBuffer(kBufTrack1, 511);
    const std::string track3 = sBuffer(kBufTrack3, 511);
    int match = -1;
    // Records are scanned in index order and the first match wins. Records with an empty
    // institution id are skipped.
    for (int i = 0; i < 1000 && match < 0; ++i) {
      const tFitRecord& fit = g_oConfiguration.m_aFit[i];
      if (!fit.szInstitutionId[0]) continue;
      int offset = fit.iFirst;
      char ref = fit.sz3ByteField[0];
      // An iFirst of 128 or more is an offset plus 128 that also sets the low bit of the track
      // reference. For example, 130 with reference '0' becomes offset 2 with '1', which selects
      // track 3.
      if (offset >= 128) {
        offset -= 128;
        ref = static_cast<char>(ref | 1);
      }
      if (offset < 0) continue;
      const std::string* track = &track2;
      // References '1', '5' and '9' select track 3, and '2', '6' and 'A' select track 1. Any other
      // reference tests the stripped track 2.
      if (ref == '1' || ref == '5' || ref == '9')
        track = &track3;
      else if (ref == '2' || ref == '6' || ref == 'A')
        track = &track1;
      // The id is copied into a buffer one byte longer so that a field filling its whole array
      // still ends in a terminator; the PEKEY below is copied the same way.
      char id[sizeof fit.szInstitutionId + 1] = {};
      memcpy(id, fit.szInstitutionId, sizeof fit.szInstitutionId);
      if (bIdMatches(id, *track, static_cast<size_t>(offset))) match = i;
    }
    if (match < 0) {
      g_oTrace.vPrintWarning("NON-MATCHED FIT FOUND FOR THE CARD.\n");
      OVoice::GetInstance().vPlayPrompt(11);
      return 1;
    }
    g_oTrace.vPrint("FIT Table matches, index=%d.\n", match);
    const tFitRecord& fit = g_oConfiguration.m_aFit[match];
    m_sFitIndex = static_cast<int16_t>(match);
    buffers.vSetFormatStr(kBufFitNumber, "%03d", match);
    char pekey[sizeof fit.szPEKEY + 1] = {};
    memcpy(pekey, fit.szPEKEY, sizeof fit.szPEKEY);
    buffers.vSetBufferStr(kBufPekey, pekey);
    // With pbmode 1 in the ZEP configuration, the PIN block flag is 1 only when the top two bits
    // of this byte are clear.
    const int pmxpn = fit.aiByteFields[2];
    if (GetPrivateProfileIntA("encryption", "pbmode", 0, g_oConfiguration.m_szZEPConfigPath) == 1) {
      m_iPinBlockFlag = (pmxpn & 0xC0) == 0 ? 1 : 0;
      g_oTrace.vPrint("###PMXPN = %d, PINBLOCK=%d", pmxpn, m_iPinBlockFlag);
    }
    g_oTrace.vPrint("PMXPN = %02X, PINPD = %02X\n", pmxpn, fit.aiByteFields[4]);
    // The low six bits give the maximum PIN length, capped at 12, and the minimum is fixed at 4.
    // For example, 0x46 gives 6 and 0x0F gives 15, which is cut to 12.
    m_iMaxPinLen = pmxpn & 0x3F;
    if (m_iMaxPinLen > 12) m_iMaxPinLen = 12;
    m_iMinPinLen = 4;
    buffers.vSetFormatStr(kBufPinMax, "%d", m_iMaxPinLen);
    buffers.vSetFormatStr(kBufPinMin, "%d", m_iMinPinLen);
    m_iFitStateDigit = fit.aiByteFields[0] & 0xF;
    m_cCardReadMarker = 'R';
    iGetLanguageCode();
    return 0;
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE iGetCardInfo().\n");
    return 1;
  }
}

int OGeneric::iGetLanguageCode() {
  try {
    // An unset or out-of-range FIT index falls back to record 0.
    const int index = m_sFitIndex >= 0 && m_sFitIndex < 1000 ? m_sFitIndex : 0;
    const tFitRecord& fit = g_oConfiguration.m_aFit[index];
    const char sel = fit.sz3ByteField[4];
    const int lang = fit.aiTwoFields[0];
    int track = 2, point = 0;  // point: 0 start, 1 first separator, 2 end
    switch (sel) {
      case '1': track = 3; break;
      case '2': track = 1; break;
      case '4': point = 1; break;
      case '5': track = 3; point = 1; break;
      case '6': track = 1; point = 1; break;
      case '8': point = 2; break;
      case '9': track = 3; point = 2; break;
      case 'A': track = 1; point = 2; break;
      default: break;
    }
    const std::string text = track == 2 ? sTrack2() : sBuffer(track == 1 ? kBufTrack1 : kBufTrack3, 511);
    const char separator = track == 1 ? '^' : '=';
    // The digit is at lang from the track start, at lang past the first separator, or lang before
    // the last character. For example, selector '4', track 2 "1234=5678" and lang 2 find '=' at 4
    // and read position 6, giving code 6.
    long pos = lang;
    if (point == 1) {
      // The search starts at index 1, and a track with no separator counts from position 0.
      const size_t s = text.size() > 1 ? text.find(separator, 1) : std::string::npos;
      pos = (s == std::string::npos ? 0 : static_cast<long>(s)) + lang;
    } else if (point == 2) {
      pos = static_cast<long>(text.size()) - lang - 1;
    }
    // Outside the track there is no digit: the code stays as it is.
    if (pos < 0 || pos >= static_cast<long>(text.size())) return 0;
    // Subtracting '0' turns a digit into 0-9; any other character gives a value outside that
    // range.
    m_iLanguageCode = text[static_cast<size_t>(pos)] - '0';
    return 0;
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE iGetLanguageCode().\n");
    return 1;
  }
}

int OGeneric::iGetTrack1Name() {
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  try {
    memset(m_szTrack1Name, 0, sizeof m_szTrack1Name);
    buffers.vClearBuffer(kBufConsumerName);
    const std::string t1 = sBuffer(kBufTrack1, 108);
    size_t start;
    // Format 'A' has the name from position 1, and format 'B' has it after the first '^'. Any
    // other first character returns 1 with the name and buffer already cleared.
    if (!t1.empty() && t1[0] == 'A') {
      start = 1;
    } else if (!t1.empty() && t1[0] == 'B') {
      size_t c = t1.find('^');
      start = c == std::string::npos ? t1.size() : c + 1;
    } else {
      return 1;
    }
    // The surname runs to the first '/' or '^'. When '^' comes first there are no given names.
    const size_t end = t1.find_first_of("/^", start);
    const std::string surname = t1.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string name;
    if (end != std::string::npos && t1[end] == '^') {
      name = surname;
    } else {
      std::string given;
      if (end != std::string::npos) {
        const size_t g = end + 1;
        const size_t ge = t1.find('^', g);
        given = t1.substr(g, ge == std::string::npos ? std::string::npos : ge - g);
      }
      const int option = g_oConfiguration.m_aiHostOption[7];
      // Host option 7 picks layouts 1-4; any other value uses layout 1.
      const int layout = option >= 1 && option <= 4 ? option : 1;
      std::string title, first;
      if (!given.empty()) vSplitGiven(given, layout, title, first);
      // Parts are joined as title, first names, surname, with single blanks and empty parts
      // skipped. For example, "B1234^DOE/GIVEN MR^" with layout 1 gives "MR GIVEN DOE".
      for (const std::string* part : {static_cast<const std::string*>(&title), static_cast<const std::string*>(&first), &surname}) {
        if (part->empty()) continue;
        if (!name.empty()) name += ' ';
        name += *part;
      }
    }
    // A name of 33 characters or more is not stored, yet the method still returns 0 with the name
    // and buffer empty.
    if (name.size() < 33) {
      memcpy(m_szTrack1Name, name.c_str(), name.size() + 1);
      buffers.vSetBufferStr(kBufConsumerName, m_szTrack1Name);
    }
    return 0;
  } catch (...) {
    memset(m_szTrack1Name, 0, sizeof m_szTrack1Name);
    buffers.vClearBuffer(kBufConsumerName);
    g_oTrace.vPrintError("EXCEPTION WHILE iGetTrack1Name.\n");
    return 1;
  }
}

int OGeneric::bSetRetainCardRecord(int cause, const char* cardNo) {
  try {
    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessmar\\Distribution\\Mirovant\\RetainCard", 0,
                      KEY_ALL_ACCESS, &root) != ERROR_SUCCESS)
      return 1;
    SYSTEMTIME st;
    GetLocalTime(&st);
    char stamp[40] = {};
    // The subkey is the local time as yyyymmddhhmmss, so two records in the same second go to one
    // subkey and the later values replace the earlier.
    snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
             st.wSecond);
    HKEY sub = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(root, stamp, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, &disposition) != ERROR_SUCCESS) {
      RegCloseKey(root);
      return 0;
    }
    char causeText[16];
    snprintf(causeText, sizeof causeText, "%02d", cause);
    char number[214] = {};
    if (cardNo) strncpy(number, cardNo, sizeof number - 1);
    // Cause is stored as two digits plus its terminator: cause 7 becomes "07". CardNo stores all
    // 214 bytes of its zero-filled buffer.
    RegSetValueExA(sub, "Cause", 0, REG_SZ, reinterpret_cast<const BYTE*>(causeText), 3);
    RegSetValueExA(sub, "CauseCode", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    RegSetValueExA(sub, "CardNo", 0, REG_SZ, reinterpret_cast<const BYTE*>(number), sizeof number);
    RegSetValueExA(sub, "DateTime", 0, REG_SZ, reinterpret_cast<const BYTE*>(stamp), 20);
    RegCloseKey(sub);
    RegCloseKey(root);
    return 1;
  } catch (...) {
    g_oTrace.vPrintError("\t***** OGeneric::bSetRetainCardRecord Exception *****");
    return 0;
  }
}

namespace {
const char* pszCounterKey(int type) {
  // Only counter types 4 and 5 have keys in the COUNTER section.
  return type == 4 ? "CounterType_Cash_Deposited" : type == 5 ? "CounterType_Cash_Retract" : nullptr;
}
}  // namespace

int OGeneric::iIncreaseCounter(int type) {
  const char* key = pszCounterKey(type);
  if (!key) return 0;
  const char* ini = g_oConfiguration.m_szCommonConfigPath;
  char text[16];
  // A missing key reads as 0, so the first increment writes 1.
  snprintf(text, sizeof text, "%d", static_cast<int>(GetPrivateProfileIntA("COUNTER", key, 0, ini)) + 1);
  WritePrivateProfileStringA("COUNTER", key, text, ini);
  return 0;
}

int OGeneric::iResetCounter(int type) {
  // Type 1 resets the card reader's count when a reader is set up. Types 4 and 5 write "0", and
  // other types do nothing; every path returns 0.
  if (type == 1 && g_oConfiguration.m_iCardReaderType && g_pCardReader) {
    g_pCardReader->iResetCount(nullptr);
    return 0;
  }
  const char* key = pszCounterKey(type);
  if (key) WritePrivateProfileStringA("COUNTER", key, "0", g_oConfiguration.m_szCommonConfigPath);
  return 0;
}

void OGeneric::vStartResumeJournalThread() {
  if (!g_oConfiguration.m_iJournalPrinterType) return;
  // The handle is closed at once, so the thread runs on its own. Without a journal printer type no
  // thread starts.
  if (HANDLE worker = CreateThread(nullptr, 0, ResumeJournalThread, nullptr, 0, nullptr)) CloseHandle(worker);
}

int OGeneric::iGetCounter(int type) {
  // Type 1 gives the reader's retained count, or 0 without a reader. Type 3 is 0, types 4 and 5
  // read the stored counters, and any other type is -1.
  switch (type) {
    case 1: {
      if (!g_oConfiguration.m_iCardReaderType || !g_pCardReader) return 0;
      int count = 0;
      g_pCardReader->iGetRetainedCount(&count);
      return count;
    }
    case 3:
      return 0;
    case 4:
    case 5:
      return static_cast<int>(GetPrivateProfileIntA("COUNTER", pszCounterKey(type), 0, g_oConfiguration.m_szCommonConfigPath));
    default:
      return -1;
  }
}

int OGeneric::iCountMbcsChars(const char* text, int* twoByteChars) {
  int count = 0, wide = 0;
  if (text) {
    // A byte with the high bit set starts a two-byte character; other bytes count alone. For
    // example, "A", one two-byte character and "B" give 3 with twoByteChars 1.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++count) {
      if (*p & 0x80) {
        ++wide;
        // A lead byte right before the terminator steps by one, so the loop stops at the
        // terminator instead of passing it.
        p += p[1] ? 2 : 1;
      } else {
        ++p;
      }
    }
  }
  if (twoByteChars) *twoByteChars = wide;
  return count;
}
