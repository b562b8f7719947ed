// Customisation data, EMV configuration and encashment dispatch; the state
// table and FIT downloads.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "CntrToTerm.h"
#include "Global.h"
#include "Helper.h"
#include "Log.h"
#include "Mac.h"

namespace {

// Function names used in the error records of the two loads.
const char kStateLoad[] = "CCntrToTerm::CCustomisation::UnpackStateLoad";
const char kFitLoad[] = "CCntrToTerm::CCustomisation::UnpackFITLoad";

// Read from network.ini on every call, 0 when the key is missing; a nonzero value makes
// MacTrailerStep cut a 9-byte trailer from each message.
int MsgRear() {
  return static_cast<int>(GetPrivateProfileIntA("Custom", "MSGRear", 0, "..\\zepnetwork\\network.ini"));
}

// The entry field that starts after the FS at fs, and the next FS (or null).
std::string EntryAfter(const char* fs, const char** nextFs) {
  // The field runs from one past the FS to the next 0x1C or the terminator; nextFs is set only
  // when the scan stopped on HLX_FS, so the last entry gives null and ends the caller's loop.
  const char* f = fs + 1;
  size_t n = strcspn(f, "\x1C");
  *nextFs = f[n] == HLX_FS ? f + n : nullptr;
  return std::string(f, n);
}

// A file name from host data: only digits and upper-case letters, exactly 3 of them.
bool IsSafeEntryName(const std::string& name) {
  // The three characters become part of a file path, so every character must pass
  // CHelper::IsDigitOrUpper.
  return name.size() == 3 && CHelper::IsDigitOrUpper(name.c_str(), 3);
}

}  // namespace

int CCntrToTerm::IdentifyOrReject(char* msg, const char* function) {
  // A negative code is logged with the masked message and rejected to the host here, so callers
  // only return.
  int code = GetCmdCode(msg);
  if (code < 0) {
    HLX_ERROR_RECORD(function, MaskHostMessage(msg).c_str(), "Get command code", CGlobal::GetErrorText(code));
    m_TermToCntr.SendReject(code);
  }
  return code;
}

int CCntrToTerm::CCustomisation::MacTrailerStep(char* msg, int selection, const char* function, bool infoEntries,
                                                const char* noMacText, const char* noMacEvent) {
  size_t len = strlen(msg);
  // The trailer is zeroed and dropped before any MAC step, so the MAC check and the entries see
  // the shortened message.
  if (MsgRear() != 0 && len >= 9) {
    memset(msg + len - 9, 0, 9);
    len -= 9;
  }
  // With MACing off, no further trailer is removed.
  if (CMac::Macing() == 0) return 0;
  // Selection 1 checks the MAC over the whole message; -1 from the check becomes -10, and other
  // results pass through, where a negative one aborts the load.
  if (selection == 1 && len > 9) {
    int r = CheckWholeMessageMac(msg, function, noMacText, noMacEvent, infoEntries);
    return r == -1 ? -10 : r;
  }
  // Selection 2 leaves the message as it is.
  if (selection == 2) return 0;
  char* last = strrchr(msg, HLX_FS);
  // Any other selection clears a last field of exactly 9 bytes (its FS and 8 characters), so it is
  // not read as an entry.
  if (last && strlen(last) == 9) memset(last, 0, 9);
  return 0;
}

int CCntrToTerm::CCustomisation::UnpackStateLoad(char* msg) {
  if (!msg) return -1;
  try {
    int r = MacTrailerStep(msg, CMac::OtherMsg("StateLoad"), kStateLoad, true, "Can't get mac value",
                           "UnpackStateLoad");
    if (r < 0) return r;
    // The masked copy is made after the trailer is gone and is used in every error record below.
    std::string shown = MaskHostMessage(msg);
    const char* fs = CHelper::FindFS(msg, 4);
    if (!fs) {
      HLX_ERROR_RECORD(kStateLoad, shown.c_str(), "", CGlobal::GetErrorText(-14));
      return -14;
    }
    while (fs) {
      const char* next = nullptr;
      std::string entry = EntryAfter(fs, &next);
      // An empty entry is skipped, and a length of 1, 2 or over 28 rejects the whole load; entries
      // saved before it stay written.
      if (entry.size() > 28 || entry.size() == 1 || entry.size() == 2) {
        HLX_ERROR_RECORD(kStateLoad, shown.c_str(), "Getting state number", CGlobal::GetErrorText(-13));
        return -13;
      }
      if (entry.empty()) {
        fs = next;
        continue;
      }
      // With security data configured, an 8-character last entry is taken as MAC data: it is
      // logged, and the load ends with 0 without saving it.
      if (!next && g_TermConfig.nSecurityData && entry.size() == 8) {
        HLX_ERROR_RECORD(kStateLoad, shown.c_str(), "MAC DATA PRESENT", CGlobal::GetErrorText(-70));
        return 0;
      }
      // Padding to 28 makes the 25 bytes after the number always readable; "012K" is saved to the
      // file for 012 as "K" and 24 '0'.
      entry.resize(28, '0');
      std::string number = entry.substr(0, 3);
      if (!IsSafeEntryName(number)) {
        HLX_ERROR_RECORD(kStateLoad, shown.c_str(), "Getting state number", CGlobal::GetErrorText(-23));
        return -23;
      }
      char path[600];
      StateFilePath(number.c_str(), path, sizeof(path));
      // A nonzero save result ends the load with that code.
      int w = CHelper::SaveFile(path, entry.data() + 3, 25, 1);
      if (w != 0) {
        HLX_ERROR_RECORD(kStateLoad, shown.c_str(), "Saving state data to file", CGlobal::GetErrorText(w));
        return w;
      }
      fs = next;
    }
    return 0;
  } catch (...) {
    HLX_ERROR_RECORD(kStateLoad, "", "Exception", CGlobal::GetErrorText(-1));
    return -1;
  }
}

int CCntrToTerm::CCustomisation::UnpackFITLoad(char* msg) {
  if (!msg) return -1;
  try {
    int r = MacTrailerStep(msg, CMac::OtherMsg("Fit"), kFitLoad, false, "Can't get MAC value", "UnpackFITLoad");
    if (r < 0) return r;
    std::string shown = MaskHostMessage(msg);
    const char* fs = CHelper::FindFS(msg, 4);
    if (!fs) {
      HLX_ERROR_RECORD(kFitLoad, shown.c_str(), "", CGlobal::GetErrorText(-14));
      return -14;
    }
    while (fs) {
      const char* next = nullptr;
      std::string entry = EntryAfter(fs, &next);
      // Longer entries are cut to 255 characters before any check.
      if (entry.size() > 255) entry.resize(255);
      if (entry.empty()) {
        fs = next;
        continue;
      }
      if (entry.size() < 3) {
        HLX_ERROR_RECORD(kFitLoad, shown.c_str(), "Getting fit number", CGlobal::GetErrorText(-13));
        return -13;
      }
      std::string number = entry.substr(0, 3);
      // A number that is not decimal is refused for a long entry; a short one is
      // stored by its first three characters, which name a file: 0-9 and A-Z only.
      bool decimal = CHelper::DecToInt(number.c_str(), 3) >= 0;
      if ((!decimal && entry.size() > 8) || !IsSafeEntryName(number)) {
        HLX_ERROR_RECORD(kFitLoad, shown.c_str(), "", CGlobal::GetErrorText(-26));
        return -26;
      }
      // The file always holds 123 bytes: the characters after the number, cut to 123, then '0'
      // fill; "0157" gives "7" and 122 '0', and a 3-character entry gives all '0'.
      std::string content(123, '0');
      size_t n = entry.size() - 3;
      content.replace(0, n < 123 ? n : 123, entry, 3, n < 123 ? n : 123);
      char path[600];
      FitFilePath(number.c_str(), path, sizeof(path));
      int w = CHelper::SaveFile(path, content.data(), 123, 0);
      if (w != 0) {
        HLX_ERROR_RECORD(kFitLoad, shown.c_str(), "Saving fit data to file", CGlobal::GetErrorText(w));
        return w;
      }
      fs = next;
    }
    return 0;
  } catch (...) {
    HLX_ERROR_RECORD(kFitLoad, "", "Exception", CGlobal::GetErrorText(-1));
    return -1;
  }
}

void CCntrToTerm::ProcCustDataCmd(char* msg) {
  if (!msg) return;
  int code = IdentifyOrReject(msg, "CCntrToTerm::ProcCustDataCmd");
  if (code < 0) return;
  CCustomisation& c = m_Customisation;
  int r = 0;
  switch (code) {
    case 11: r = c.UnpackStateLoad(msg); break;
    case 12: r = c.UnpackScreenLoad(msg); break;
    case 13: r = c.UnpackParamLoad(msg); break;
    case 14: r = c.UnpackInterTransResp(msg); break;
    case 15: r = c.UnpackFITLoad(msg); break;
    case 16: r = c.UnpackKeyLoad(msg); break;
    case 17: r = c.UnpackExKeyLoad(msg); break;
    case 18: r = c.UnpackConfigIDLoad(msg); break;
    case 19: r = c.UnpackEnParamLoad(msg); break;
    case 21: r = c.UnpackDateTimeLoad(msg); break;
    case 22: r = c.UnpackMACFieldLoad(msg); break;
    case 24: r = c.UnpackCassetteMapLoad(msg); break;
    case 27: r = c.UnpackXMLLoad(msg); break;
    case 86: r = m_EMVCmd.UnpackEMVAIDsWincor(msg); break;
    case 20:
    case 23: r = 0; break;
    default:
      HLX_ERROR_RECORD("CCntrToTerm::ProcCustDataCmd", MaskHostMessage(msg).c_str(), "No unpacker",
                       CGlobal::GetErrorText(-70));
      r = -70;
      break;
  }
  // Successful key loads become -73, so this function sends neither a reject nor a ready for them.
  if ((code == 16 || code == 17) && r == 0) r = -73;
  if (r < 0) {
    // -2 and -73 end the command without a reject.
    if (r != -2 && r != -73) m_TermToCntr.SendReject(r);
    return;
  }
  if (code == 22) {
    // Slots 1 to 4 are read with their length capped at 52, 37, 11 and 4; an empty slot keeps the
    // current selection.
    const char* setters[4] = {CCustomisation::MacSelectionSlot(1), CCustomisation::MacSelectionSlot(2),
                              CCustomisation::MacSelectionSlot(3), CCustomisation::MacSelectionSlot(4)};
    const size_t sizes[4] = {52, 37, 11, 4};
    std::string slot[4];
    for (int i = 0; i < 4; ++i) slot[i].assign(setters[i], strnlen(setters[i], sizes[i]));
    if (!slot[0].empty()) CMac::SetTransReqSelection(slot[0].c_str());
    if (!slot[1].empty()) CMac::SetTransRplSelection(slot[1].c_str());
    if (!slot[2].empty()) CMac::SetSolicitedSelection(slot[2].c_str());
    if (!slot[3].empty()) CMac::SetOtherMsgSelection(slot[3].c_str());
  }
  // Code 14 gets no ready here; every other successful code does.
  if (code != 14) m_TermToCntr.SendReady(0);
}

void CCntrToTerm::ProcEMVCfgCmd(char* msg) {
  if (!msg) return;
  int code = IdentifyOrReject(msg, "CCntrToTerm::ProcEMVCfgCmd");
  if (code < 0) return;
  int r = 0, failed = 255;
  switch (code) {
    case 81: r = m_EMVCmd.UnpackEMVCurrency(msg); break;
    case 82: r = m_EMVCmd.UnpackEMVTransType(msg); break;
    case 83: r = m_EMVCmd.UnpackEMVLanguage(msg); break;
    case 84: r = m_EMVCmd.UnpackEMVTerminal(msg); break;
    case 85: r = m_EMVCmd.UnpackEMVAIDs(msg, &failed); break;
    // Codes other than 81 to 85 are rejected with -18.
    default: r = -18; break;
  }
  if (r < 0) {
    if (code == 85) {
      char extra[8];
      // The AID reject carries the entry being read as two hex digits: 255 gives "FF", entry 3
      // gives "03".
      snprintf(extra, sizeof(extra), "%02X", failed & 0xFF);
      m_TermToCntr.SendReject(r, extra);
    } else {
      m_TermToCntr.SendReject(r);
    }
    return;
  }
  // A positive result sends neither a reject nor a ready.
  if (r == 0) m_TermToCntr.SendReady(0);
}

void CCntrToTerm::ProcEncashment(char* msg) {
  if (!msg) return;
  int code = IdentifyOrReject(msg, "CCntrToTerm::ProcEncashment");
  if (code < 0) return;
  // Only code 93 is answered; any other valid code is dropped silently.
  if (code == 93) m_TermToCntr.SendEncashment();
}
