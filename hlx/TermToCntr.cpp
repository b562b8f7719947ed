// The terminal-to-host sender.
#include "TermToCntr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Global.h"
#include "HLXDefs.h"
#include "HLXDlg.h"
#include "Helper.h"
#include "Log.h"
#include "Mac.h"

// Builds the terminal's outgoing host messages as strings: solicited ("22") and unsolicited ("12")
// headers from the configured LUNO, then ready, status, state report, encashment and power-up
// messages, with a selective or whole-message MAC appended when MACing is on. Every message ends
// in iSendData. It first lets the control application review a copy with card data masked, then
// puts back the masked fields the review left alone, and then hands the text to the network
// object. The chip flags defined here are set while a reply is unpacked; the ready senders consume
// and clear them, and also read and empty the completion data in the ZEP configuration.
int g_bChipDataSent = 0;
int g_bReplyChipDataRecv = 0;
int g_bReplyArcRecv = 0;
int g_bChipDataNotRequired = 0;
// Compared with '1' by the reply unpacking: when it matches, the receipt header goes before the
// first receipt print group of a reply.
char g_cLastTopOfReceipt = 0;
// The co-ordination number a reply may carry: the unpacking accepts '0' or this character, unless
// [TRANS_RPL] IgnoreVerifyMCON is set.
char g_cLastMCN = 0;

namespace {

// The review lock shared with the network thread's review of host messages.
CMutex& ReviewLock() {
  // A function-local static is built on the first call, so every caller, here and through
  // HlxReviewLock, gets the same mutex whatever order the files are initialised in.
  static CMutex m;
  return m;
}

// The configuration ID in four characters, zero-padded on the left.
std::string ConfigId4() {
  // strnlen stops at four characters, so an unterminated ID is read no further; "12" becomes
  // "0012", and a four-character ID is left as it is.
  std::string id(g_TermConfig.szConfigId, strnlen(g_TermConfig.szConfigId, 4));
  return std::string(4 - id.size(), '0') + id;
}

void CopyOut(const std::string& s, char* buf, int size) {
  // The whole buffer is zeroed first; snprintf then writes at most size - 1 characters, so a
  // longer text is cut and ends in NUL. size must be positive.
  memset(buf, 0, static_cast<size_t>(size));
  snprintf(buf, static_cast<size_t>(size), "%s", s.c_str());
}

std::vector<std::string> SplitFields(const std::string& s) {
  // Starts with one empty field, so an empty string gives one empty field and n separators give n
  // + 1 fields: "a", FS, FS, "b" gives "a", "" and "b".
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == HLX_FS)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// A replacement from the review of a masked copy: each field it left as it
// saw it (masked) gets its original text back.
std::string RestoreMaskedFields(const std::string& replacement, const std::string& masked,
                                const std::string& original) {
  std::vector<std::string> r = SplitFields(replacement), m = SplitFields(masked), o = SplitFields(original);
  // Without the same field count the fields cannot be paired, and the replacement is sent exactly
  // as the reviewer returned it.
  if (m.size() != o.size()) return replacement;
  std::string out;
  for (size_t k = 0; k < r.size(); ++k) {
    if (k) out += HLX_FS;
    // A field is restored only if the reviewer returned it exactly as masked and the masking had
    // changed it. An edited field, and any field past the masked count, keeps the reviewer's text.
    // Example: if field 2 was masked and comes back still masked, it is sent with its original
    // text.
    out += k < m.size() && r[k] == m[k] && m[k] != o[k] ? o[k] : r[k];
  }
  return out;
}

}  // namespace

// Hands other threads the same mutex that iSendData holds while the control application reviews a
// message.
CMutex& HlxReviewLock() { return ReviewLock(); }

std::string MaskRefusedMessage(const char* msg) {
  // Its class is unknown: besides the request fields, every long digit run
  // (a card number) keeps only its first six and last four digits.
  std::string s = MaskTermMessage(msg);
  // Scans for runs of digits. A run of 16 keeps positions 0-5 and 12-15 and gets six '*', a run of
  // 12 gets two, and shorter runs are left alone.
  for (size_t i = 0; i < s.size();) {
    size_t j = i;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    if (j - i >= 12)
      for (size_t k = i + 6; k < j - 4; ++k) s[k] = '*';
    // A non-digit advances one character; a run jumps straight past its end, so each character is
    // visited once.
    i = j == i ? i + 1 : j;
  }
  return s;
}

// The solicited header; with the selective MAC of [SOLICITED] its fields go into macData.
std::string SolicitedHeader(char descriptor, std::string* macData) {
  const int macing = CMac::Macing();
  // mode is [SOLICITED] FullMacing. 1 MACs the whole message and 2 collects the selected fields
  // into macData. 0 leaves out the time variant field.
  const int mode = CMac::Solicited("FullMacing");
  std::string s = "22";
  s += HLX_FS;
  s += CTermToCntr::LunoField();
  s += HLX_FS;
  s += HLX_FS;
  std::string tvn;
  // With MACing on and a non-zero mode, a fresh time variant is fetched. It fills the field after
  // the empty one for every descriptor but '9' and 'B', which leave it empty. The FS closing it is
  // added in every case.
  if (macing && mode != 0) {
    char fresh[9];
    CMac::GetTimeVariant(fresh);
    tvn = fresh;
    if (descriptor != '9' && descriptor != 'B') s += tvn;
    s += HLX_FS;
  }
  s += descriptor;
  // Only the selective mode fills macData, each piece behind its own flag: "22", the LUNO without
  // the machine number, the fetched time variant and the descriptor. These are joined with no
  // separators.
  if (macData && macing && mode == 2) {
    if (CMac::Solicited("b_c") == 1) *macData += "22";
    if (CMac::Solicited("d") == 1) macData->append(g_TermConfig.szLuno, strnlen(g_TermConfig.szLuno, 3));
    if (CMac::Solicited("e") == 1) *macData += tvn;
    if (CMac::Solicited("f") == 1) *macData += descriptor;
  }
  return s;
}

// Appends the MAC field of a solicited message: 1 appended, 0 not.
int InsertSolicitedMac(std::string& msg, const std::string& macData, int bufSize) {
  // With MACing off, 0 is returned and msg is left as it was.
  if (!CMac::Macing()) return 0;
  unsigned char mac[4096];
  // Whole-message mode, or the override that ignores the selective setting: the MAC covers every
  // character built so far, FS separators included. A MAC shorter than 4 bytes is recorded as an
  // error and nothing is appended.
  if (CMac::Solicited("FullMacing") == 1 || CMac::IgnoreSelectiveMacMsg() == 1) {
    if (CMac::GetMac(mac, sizeof(mac), msg.data(), static_cast<int>(msg.size())) < 4) {
      HLX_ERROR_RECORD("CTermToCntr::CSolicited::InsertMacToBuf", "Can't get mac value", "InsertMacToBuf",
                       CGlobal::GetErrorText(-10));
      return 0;
    }
  } else {
    // Selective mode appends 9 characters, an FS and the hex MAC. A message that would pass
    // bufSize, e.g. 95 characters against 100, goes out without a MAC, as does any mode other than
    // 2.
    if (static_cast<int>(msg.size()) + 9 > bufSize || CMac::Solicited("FullMacing") != 2) return 0;
    if (CMac::GetMac(mac, sizeof(mac), macData.data(), static_cast<int>(macData.size())) < 4) return 0;
  }
  char hex[9];
  MacToHex(mac, hex);
  msg += HLX_FS;
  msg += hex;
  return 1;
}

std::string UnsolicitedHeader() {
  std::string s = "12";
  s += HLX_FS;
  s += CTermToCntr::LunoField();
  s += HLX_FS;
  s += HLX_FS;
  return s;
}



std::string CTermToCntr::LunoField() {
  // At most 3 LUNO characters. With [atm] securitydata set, up to 6 machine-number characters
  // follow with no separator: "001" and "123456" give "001123456".
  std::string f(g_TermConfig.szLuno, strnlen(g_TermConfig.szLuno, 3));
  if (g_TermConfig.nSecurityData) f.append(g_TermConfig.szMachineNum, strnlen(g_TermConfig.szMachineNum, 6));
  return f;
}

int CTermToCntr::iSendData(int r1, int r2, int r3, char* msg, int len, int timeoutMs, int bufSize) {
  // A class code must come first. A null or non-digit start is refused with 1 before any review or
  // network call, and only the masked text reaches the error record.
  if (!msg || msg[0] < '0' || msg[0] > '9') {
    HLX_ERROR_RECORD("CTermToCntr::iSendData", msg ? MaskRefusedMessage(msg).c_str() : "",
                     "The first data is not digital, return fail",
                     "E_UNKNOWN");
    return 1;
  }
  if (len > 0) {
    // The control application reviews a copy without track data, PIN block and MAC.
    const std::string original(msg, strnlen(msg, static_cast<size_t>(len)));
    const std::string masked = MaskTermMessage(original.c_str());
    // The review buffer is at least bufSize bytes, so the control application can write a
    // replacement of up to bufSize - 1 characters. It is also at least one byte longer than the
    // masked text, so that text ends in NUL.
    std::vector<char> reviewed(std::max(static_cast<size_t>(std::max(bufSize, 0)), masked.size() + 1), 0);
    memcpy(reviewed.data(), masked.data(), masked.size());
    // The lock covers the review and the restore and is released at the end of this block, before
    // the network send.
    CSingleLock lock(&ReviewLock(), TRUE);
    int r = CGlobal::SendToControlApp(3302, reviewed.data(), static_cast<int>(masked.size()), bufSize);
    // A result of 1 from the control application discards the message: nothing is sent and 0 is
    // returned.
    if (r == 1) return 0;
    // 2 means the buffer holds a replacement; any other result sends msg unchanged. The restored
    // text is cut to bufSize - 1 and written over msg, so msg must have room for bufSize bytes.
    if (r == 2 && bufSize > 0) {
      std::string sent = RestoreMaskedFields(reviewed.data(), masked, original);
      if (sent.size() > static_cast<size_t>(bufSize - 1)) sent.resize(static_cast<size_t>(bufSize - 1));
      memcpy(msg, sent.data(), sent.size());
      msg[sent.size()] = 0;
      len = static_cast<int>(sent.size());
    }
  }
  // A nonstandard connection sends nothing and reports 0, after the review has run.
  if (g_nNonstandardConnection == 1) return 0;
  ONetworkItf* net = CHLXDlg::m_poNetwork;
  // -1 when no network object exists.
  if (!net) return -1;
  return net->SendData(r1, r2, r3, msg, len, timeoutMs);
}

void CTermToCntr::SendAndLog(char* buf, int size, const char* logCopy) {
  // Kept from before the send: the review may rewrite buf, and logCopy may be logged only for an
  // unchanged text.
  const std::string built = buf;
  iSendData(0, 0, 0, buf, static_cast<int>(strlen(buf)), 2000, size);
  // [Options] LogMask 0 logs exactly what was sent. Otherwise the caller's masked copy is used
  // when the text is unchanged, and buf is masked here when no copy was given.
  if (!g_ConnConfig.nLogMask) {
    HlxLog().WriteComLog(buf, 0);
  } else if (logCopy && built == buf) {
    HlxLog().WriteComLog(logCopy, 0);
  } else {
    // A text the control application put in place may carry card data.
    HlxLog().WriteComLog(MaskTermMessage(buf).c_str(), 0);
  }
}

namespace {

std::string ZepText(const char* key) {
  char zep[400], value[2048] = "";
  CGlobal::ZepConfigPath(zep, sizeof(zep));
  // A missing key reads as an empty string; values are cut to 2047 characters.
  GetPrivateProfileStringA("TRANSACTION", key, "", value, sizeof(value), zep);
  return value;
}

void WriteZep(const char* section, const char* key, const char* value) {
  char zep[400];
  CGlobal::ZepConfigPath(zep, sizeof(zep));
  WritePrivateProfileStringA(section, key, value, zep);
}

std::string Masked(std::string s) {
  // s is a by-value copy, so the caller's text stays unmasked while the log copy is masked.
  MaskEMVTagData(s.data(), static_cast<int>(s.size()));
  return s;
}

// '9', or 'B' for a pending request whose reply is in process when bit 0 of o01 is set.
char ReadyDescriptor() {
  return g_TermConfig.nO01Bit0 && CGlobal::IsTransReqPending() && CGlobal::IsReplyInProcess() ? 'B' : '9';
}

// A message and the copy the log shows.
struct Ready {
  std::string msg, log;
  // One text for both: the log shows what is sent.
  void Add(const std::string& text) {
    msg += text;
    log += text;
  }
  void Add(const std::string& text, const std::string& masked) {
    msg += text;
    log += masked;
  }
};

void AddAmount(Ready& r) {
  // The amount is cleared after use, so a later ready adds "MAmount=" with no digits unless a new
  // request sets it.
  r.Add(std::string(1, HLX_FS) + "MAmount=" + g_szLastAmount);
  g_szLastAmount[0] = 0;
}

}  // namespace

int CTermToCntr::GetCompletionData(std::string& data, std::string& masked) {
  data.clear();
  masked.clear();
  const std::string gs(1, HLX_GS);
  // Mode 0 puts a GS before each piece, completion first: completion X and script Y give GS X GS
  // Y. With both empty, nothing is returned, and the masked copy follows the same layout.
  if (g_nEMVMode == 0) {
    std::string script = ZepText("LASTSCRIPTRESULT"), completion = ZepText("LASTCOMPLETIONDATA");
    if (!script.empty() || !completion.empty()) {
      data = gs + completion;
      masked = gs + Masked(completion);
      if (!script.empty()) {
        data += gs + script;
        masked += gs + Masked(script);
      }
    }
  } else if (g_nEMVMode == 1) {
    std::string script = ZepText("LASTSCRIPTRESULT"), solicited = ZepText("SOLICITMSGDATA");
    if (!script.empty() || !solicited.empty()) {
      // Mode 1 puts the solicited data first with no leading GS, then GS and the script results.
      data = solicited;
      masked = Masked(solicited);
      if (!script.empty()) {
        data += gs + script;
        masked += gs + Masked(script);
      }
    }
    // In mode 1, SOLICITMSGDATA is copied into LASTEMVDATA on each call, whether it is empty or
    // not.
    WriteZep("TRANSACTION", "LASTEMVDATA", solicited.c_str());
  }
  // Each call empties LASTCOMPLETIONDATA in every EMV mode; a mode other than 0 and 1 returns
  // empty strings.
  WriteZep("TRANSACTION", "LASTCOMPLETIONDATA", "");
  return 1;
}

void CTermToCntr::SendReadyMsg(const std::string& msg, const std::string& log, int bufSize) {
  // The buffer grows with the chip data the message carries.
  const size_t size = std::max(static_cast<size_t>(bufSize), msg.size() + 1);
  std::vector<char> buf(size, 0);
  memcpy(buf.data(), msg.data(), msg.size());
  SendAndLog(buf.data(), static_cast<int>(size), log.c_str());
  // Every ready resets [customize] Is9F18lengthZore to "0".
  WriteZep("customize", "Is9F18lengthZore", "0");
}

void CTermToCntr::SendReady(int variant) {
  Ready r;
  // Variant 0 always uses '9'.
  r.Add(SolicitedHeader(variant ? ReadyDescriptor() : '9'));
  // Completion data is read when the request carried chip data, or when the reply's ARC arrived
  // while the reply is still in process. Reading it empties LASTCOMPLETIONDATA even when nothing
  // is added.
  if (g_bChipDataSent || (g_bReplyArcRecv && CGlobal::IsReplyInProcess())) {
    std::string data, masked;
    GetCompletionData(data, masked);
    char common[400];
    CGlobal::CommonConfigPath(common, sizeof(common));
    // Mode 0 adds GS, "CAM" and the data only if the reply carried chip data.
    if (g_nEMVMode == 0 && !data.empty() && g_bReplyChipDataRecv) {
      r.Add(std::string(1, HLX_GS) + "CAM" + data, std::string(1, HLX_GS) + "CAM" + masked);
    } else if (g_nEMVMode == 1 && !data.empty()) {
      // Mode 1 adds FS, "e" and the data when [CUSTOMIZE] EMVcompletion is 1 (the default); any
      // other value sends the FS alone.
      if (GetPrivateProfileIntA("CUSTOMIZE", "EMVcompletion", 1, common) == 1)
        r.Add(std::string(1, HLX_FS) + "e" + data, std::string(1, HLX_FS) + "e" + masked);
      else
        r.Add(std::string(1, HLX_FS));
    }
    if (g_nSendreadyAmount) AddAmount(r);
    // The chip flags are cleared only on this branch; g_bReplyArcRecv is cleared for every ready
    // below.
    g_bChipDataSent = 0;
    g_bReplyChipDataRecv = 0;
  }
  // nReadyDelayTime is in seconds: 3 waits 3000 ms before the send.
  if (g_TermConfig.nReadyDelayTime > 0) Sleep(static_cast<DWORD>(g_TermConfig.nReadyDelayTime) * 1000);
  g_bReplyArcRecv = 0;
  SendReadyMsg(r.msg, r.log, 4096);
}

// The ready of Varnel's Wincor-style report (extra after an FS, the amount and
// the script results) and of the recycler's (extra directly after the header).
void CTermToCntr::SendReadyWithExtra(const char* extra, bool wincor) {
  Ready r;
  r.Add(SolicitedHeader(ReadyDescriptor()));
  const std::string fs(1, HLX_FS), gs(1, HLX_GS);
  // Wincor puts an FS before the extra text and the recycler puts nothing; a null extra adds
  // nothing.
  const std::string extraText = extra ? (wincor ? fs : std::string()) + extra : std::string();
  // The amount goes only into the Wincor ready.
  auto amount = [&] {
    if (wincor && g_nSendreadyAmount) AddAmount(r);
  };
  std::string data, masked;
  // Mode 0 order: completion data, then the amount, then the extra text.
  if (g_nEMVMode == 0) {
    if (g_bChipDataSent) {
      GetCompletionData(data, masked);
      if (!data.empty() && g_bReplyChipDataRecv) r.Add(gs + "CAM" + data, gs + "CAM" + masked);
      amount();
      g_bChipDataSent = g_bReplyChipDataRecv = 0;
    }
    r.Add(extraText);
  } else if (g_nEMVMode == 1) {
    // Mode 1 puts the extra text first, then the amount and the "e" field. Wincor also appends GS
    // and up to 255 characters of the script results.
    r.Add(extraText);
    if (g_bChipDataSent) {
      amount();
      std::string script = wincor ? ZepText("LASTSCRIPTRESULT").substr(0, 255) : std::string();
      GetCompletionData(data, masked);
      if (!data.empty()) {
        if (wincor)
          r.Add(fs + "e" + data + gs + script, fs + "e" + masked + gs + Masked(script));
        else
          r.Add(fs + "e" + data, fs + "e" + masked);
      }
      g_bChipDataSent = g_bReplyChipDataRecv = 0;
    }
  } else {
    // Any other mode has no completion data: only the amount, then the extra text.
    if (g_bChipDataSent) {
      amount();
      g_bChipDataSent = g_bReplyChipDataRecv = 0;
    }
    r.Add(extraText);
  }
  // The size is 2048, against 4096 in SendReady; SendReadyMsg still grows the buffer for a longer
  // message.
  SendReadyMsg(r.msg, r.log, 2048);
}

void CTermToCntr::SendReadyWincor(const char* extra) { SendReadyWithExtra(extra, true); }

void CTermToCntr::SendReadyRecycle(const char* extra) { SendReadyWithExtra(extra, false); }

void CTermToCntr::SendReadyOnly(int variant) {
  char buf[4096];
  // Unlike ReadyDescriptor, 'B' needs only the variant and bit 0 of o01, not a pending request. No
  // chip data is added and no chip flag is touched.
  CopyOut(SolicitedHeader(variant && g_TermConfig.nO01Bit0 ? 'B' : '9'), buf, sizeof(buf));
  // The header as built is the log copy, used when the review leaves the text unchanged.
  const std::string copy = buf;
  if (g_TermConfig.nReadyDelayTime > 0) Sleep(static_cast<DWORD>(g_TermConfig.nReadyDelayTime) * 1000);
  SendAndLog(buf, sizeof(buf), copy.c_str());
}

int CTermToCntr::GetRejectQualifier(int code, char* qualifier, int* value) {
  static const struct {
    int code;
    char q;
    int v;
  } kTable[] = {{-72, 'E', 5},  {-71, 'E', 2},  {-70, 'E', 1},  {-61, 'D', 6},  {-60, 'D', 1},  {-44, 'C', 15},
                {-43, 'C', 10}, {-42, 'C', 4},  {-41, 'C', 3},  {-40, 'C', 1},  {-38, 'W', 0},  {-37, 'B', 98},
                {-36, 'B', 97}, {-35, 'B', 95}, {-34, 'B', 94}, {-33, 'B', 93}, {-32, 'B', 92}, {-31, 'B', 91},
                {-28, 'B', 22}, {-27, 'B', 11}, {-26, 'B', 10}, {-25, 'B', 9},  {-24, 'B', 8},  {-23, 'B', 7},
                {-22, 'B', 6},  {-21, 'B', 5},  {-20, 'B', 4},  {-19, 'B', 3},  {-18, 'B', 2},  {-17, 'B', 1},
                {-16, 'A', 4},  {-15, 'A', 3},  {-14, 'A', 2},  {-13, 'A', 1},  {-12, '3', 0},  {-11, '2', 0},
                {-10, '1', 0}};
  // A linear search of the fixed table: -21 gives 'B' and 5. A code not in the table returns 0 and
  // sets both outputs to 0.
  for (const auto& e : kTable) {
    if (e.code == code) {
      *qualifier = e.q;
      *value = e.v;
      return 1;
    }
  }
  *qualifier = 0;
  *value = 0;
  return 0;
}

void CTermToCntr::SendSolicitedStatus(int code, const char* text) {
  std::string msg, macData;
  // -10 always gets the specific reject; other rejection codes get it only with o12 set. Every
  // other code sends the plain 'A' status.
  if (code == -10 || (CGlobal::IsRejectCode(code) && g_TermConfig.nO12)) {
    msg = SolicitedHeader('C', &macData) + HLX_FS;
    const bool selective = CMac::Macing() && CMac::Solicited("FullMacing") == 2;
    if (text) {
      msg += text;
      if (selective && CMac::Solicited("g1") == 1) macData += text;
    } else {
      char q = 0;
      int v = 0;
      GetRejectQualifier(code, &q, &v);
      // A code outside the table has no qualifier: the message ends at the FS.
      if (q) {
        msg += q;
        if (selective && CMac::Solicited("g1") == 1) macData += q;
        // -10, -11 and -12 send the qualifier alone. The rest add two digits: -21 gives "B05" and
        // -44 gives "C15".
        if (code != -10 && code != -11 && code != -12) {
          char two[8];
          snprintf(two, sizeof(two), "%02d", v % 100);
          msg += two;
          if (selective && CMac::Solicited("g2") == 1) macData += two;
        }
      }
    }
  } else {
    msg = SolicitedHeader('A', &macData);
  }
  // 100 is the size limit the selective MAC checks against.
  InsertSolicitedMac(msg, macData, 100);
  SendText(msg);
}

void CTermToCntr::SendExecuteResult(char, char result, const char* text) {
  // The device table is re-read first; the first parameter is not used.
  LoadDeviceTable();
  std::string msg = SolicitedHeader('R') + HLX_FS + result + (text ? text : "");
  SendText(msg);
}

void CTermToCntr::SendWincorCashInStatus(const char* text) {
  std::string id = ConfigId4();
  const std::string fs(1, HLX_FS);
  // Built without SolicitedHeader, so there is no time variant field and no MAC; the config ID is
  // padded to four digits.
  std::string msg = "22" + fs + LunoField() + fs + fs + "F" + fs + "r" + fs + "7" + fs + id + fs + (text ? text : "");
  SendText(msg);
}

void CTermToCntr::SendEEKCLoaded(const char* statusText) {
  if (!statusText || !statusText[0]) return;
  if (statusText[0] == '0') {
    SendSolicitedStatus(-60, nullptr);
    return;
  }
  const std::string fs(1, HLX_FS);
  std::string msg = "23" + fs + LunoField() + fs + fs + statusText[0] + fs;
  // Status '5' ends at the FS; any other status carries the rest of the status text.
  if (statusText[0] != '5') msg += statusText + 1;
  SendText(msg);
}

void CTermToCntr::CreateMsg_Encashment(char* buf, int size) {
  // A buffer below 32 bytes is left untouched.
  if (!buf || size < 32) return;
  char device[400], common[400];
  CGlobal::DeviceIniPath(device, sizeof(device));
  CGlobal::CommonConfigPath(common, sizeof(common));
  char dateTime[32] = "", denomination[64] = "", currency[8] = "", cash[128] = "";
  // A missing DateTime reads as 16 zeros and the others default to empty. The currency comes from
  // the common config, the rest from device.ini.
  GetPrivateProfileStringA("Encashment", "DateTime", "0000000000000000", dateTime, sizeof(dateTime), device);
  GetPrivateProfileStringA("Encashment", "Denomination", "", denomination, sizeof(denomination), device);
  GetPrivateProfileStringA("Encashment", "CurrencyIndex", "", currency, sizeof(currency), common);
  GetPrivateProfileStringA("Encashment", "CashInfo", "", cash, sizeof(cash), device);
  const std::string fs(1, HLX_FS);
  std::string msg = "51" + fs + LunoField() + fs + dateTime + "N" + "0000" + "N:" + denomination + currency + "C:" +
                    cash + "V:000000000000";
  // The message is cut to size - 1 characters.
  CopyOut(msg, buf, size);
}

void CTermToCntr::SendPowerUp() {
  // With a download mode set, the config ID is reset to "0000" in the shared configuration, which
  // later messages also read.
  if (g_TermConfig.nDownloadMode != 0) strcpy(g_TermConfig.szConfigId, "0000");
  std::string msg = UnsolicitedHeader() + 'B';
  // The config ID follows 'B' only when nPowerFailureType is set.
  if (g_TermConfig.nPowerFailureType) msg.append(g_TermConfig.szConfigId, strnlen(g_TermConfig.szConfigId, 4));
  SendText(msg);
}

// A terminal state report of Varnel's: 'F', FS, the kind, FS and the text, with its MAC.
void CTermToCntr::SendStateReport(char kind, const char* text) {
  if (!text) return;
  std::string macData;
  std::string msg = SolicitedHeader('F', &macData) + HLX_FS + kind + HLX_FS + text;
  // Selective MAC adds the kind (g1) and the text (g2) after the header fields.
  if (CMac::Macing() && CMac::Solicited("FullMacing") == 2) {
    if (CMac::Solicited("g1") == 1) macData += kind;
    if (CMac::Solicited("g2") == 1) macData += text;
  }
  // 1024 is the size the selective MAC checks against.
  InsertSolicitedMac(msg, macData, 1024);
  SendText(msg);
}

void CTermToCntr::SendNotesDefinition(const char* text) { SendStateReport('t', text); }

void CTermToCntr::SendRecyclerStatus(const char* text) { SendStateReport('r', text); }

void CTermToCntr::SendRecyclerSupplyCounter(const void* record, int length) {
  if (!record) return;
  // Varnel's 1012-byte record; a shorter one reads as empty fields.
  std::string rec(1012, '\0');
  // A negative length copies nothing, and a longer record is read only up to byte 1012.
  memcpy(rec.data(), record, static_cast<size_t>(length < 1012 ? (length > 0 ? length : 0) : 1012));
  auto number = [&](size_t at) {
    int32_t v = 0;
    // Copying into a local reads each 32-bit count whatever the record's alignment.
    memcpy(&v, rec.data() + at, sizeof(v));
    return v;
  };
  auto text = [&](size_t at, size_t width) { return std::string(rec.data() + at, strnlen(rec.data() + at, width)); };
  char head[64];
  const std::string fs(1, HLX_FS);
  std::string msg = SolicitedHeader('F') + fs + "s";
  // Two counts from bytes 0 and 4, each at least 5 digits and zero-padded: 42 gives "00042".
  snprintf(head, sizeof(head), "%c%05d%c%05d", HLX_FS, number(0), HLX_FS, number(4));
  msg += head;
  // Five 60-byte texts from bytes 8 to 307, each after an FS and cut at its first NUL.
  for (size_t at = 8; at < 308; at += 60) msg += fs + text(at, 60);
  // The count at byte 308 in at least 2 digits, then the 700-byte text from byte 312 with no FS
  // before it.
  snprintf(head, sizeof(head), "%c%02d", HLX_FS, number(308));
  msg += head + text(312, 700);
  SendText(msg);
}

void CTermToCntr::SendSafeCameraChange(const char* text) {
  std::string msg = UnsolicitedHeader();
  // A null text sends the header alone, without 'M'.
  if (text) msg += std::string("M") + text;
  SendText(msg);
}

void CTermToCntr::SendSupervisorModeChange(int entered) {
  std::string msg = UnsolicitedHeader() + "P2";
  msg += entered ? '1' : '0';
  SendText(msg);
  // The chip flag is cleared after the send, so the next ready adds no completion data through it.
  g_bChipDataSent = 0;
}

void CTermToCntr::SendNotesId(const char* text) {
  if (!text) return;
  // The text goes to Varnel's window with its NUL; a non-zero result is answered with a plain
  // ready.
  int r = CHLXDlg::IPCSendMsg(g_hVarnelWnd, CNTR_NOTESID, const_cast<char*>(text), static_cast<int>(strlen(text)) + 1);
  if (r != 0) SendReady(0);
}

void CTermToCntr::SendEncashment() {
  char buf[1024];
  CreateMsg_Encashment(buf, sizeof(buf));
  // No log copy is given, so with LogMask set the message is masked before it is logged.
  SendAndLog(buf, sizeof(buf));
}

// Only -60 keeps its code; any other code becomes 0.
void CTermToCntr::SendDataLoadStatus(int code) { SendSolicitedStatus(code == -60 ? -60 : 0, nullptr); }

