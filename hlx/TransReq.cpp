// The transaction request message and its send.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Global.h"
#include "HLXDefs.h"
#include "Helper.h"
#include "Log.h"
#include "Mac.h"
#include "TermToCntr.h"

// Builds the host transaction request from a fixed-layout record, sends it and writes a log copy.
// ReadValues cuts the record into fields, BuildTransReqMsg joins them with field separators into
// numbered fields and appends a MAC field chosen by the MAC settings, and a second masked build or
// MaskTermMessage produces the log copy with card, PIN and chip data hidden. RequestInputs caches
// each setting and the time variant, so a masked rebuild matches the sent message. Only unmasked
// builds write the last-transaction globals such as g_szLastAmount, top of receipt, MCN and the
// chip-data flags.
char g_szLastAmount[13] = "";

namespace {

const char kFunction[] = "CTermToCntr::CTransReq::CreateTransReqMsg";
const char kMasked[] = "\x1C********";
const size_t kMacField = 9;     // FS and 8 hexadecimal characters
const size_t kTemplateArea = 8000;  // a finger-vein template behind its two digits
const long kTemplateReadAbove = 6000;

// Copies at most width bytes and stops at the first NUL, so a field that fills its whole width
// needs no terminator and an all-NUL field reads as empty.
std::string Field(const unsigned char* rec, int offset, int width) {
  const char* p = reinterpret_cast<const char*>(rec) + offset;
  return std::string(p, strnlen(p, static_cast<size_t>(width)));
}

// Stars every character except the first two and the last four, for example "1234567890" becomes
// "12****7890". Strings of six characters or fewer come back unchanged.
std::string KeepTwoFour(std::string s) {
  if (s.size() > 6)
    for (size_t i = 2; i < s.size() - 4; ++i) s[i] = '*';
  return s;
}

std::string AllStar(std::string s) { return std::string(s.size(), '*'); }

// A track of six characters or fewer is dropped rather than shown, because KeepTwoFour would leave
// it whole.
std::string MaskTrack(const std::string& s) { return s.size() <= 6 ? std::string() : KeepTwoFour(s); }

// The string arrives by value, so MaskEMVTagData rewrites only this copy and never the caller's
// data.
std::string MaskIcc(std::string s) {
  MaskEMVTagData(s.data(), static_cast<int>(s.size()));
  return s;
}

// A missing key yields an empty string, and a value longer than 1023 characters is cut by the
// buffer.
std::string ZepString(const char* section, const char* key) {
  char zep[400], value[1024] = "";
  CGlobal::ZepConfigPath(zep, sizeof(zep));
  GetPrivateProfileStringA(section, key, "", value, sizeof(value), zep);
  return value;
}

// A parameter of [HLXENPARAM_L], else of [HLXENPARAM].
int EnhancedParam(const char* key) {
  char zep[400];
  CGlobal::ZepConfigPath(zep, sizeof(zep));
  // -999 separates a key missing from the local section from one set to zero. Only a missing key
  // falls back to [HLXENPARAM], where a missing key reads as 0.
  int v = static_cast<int>(GetPrivateProfileIntA("HLXENPARAM_L", key, -999, zep));
  if (v == -999) v = static_cast<int>(GetPrivateProfileIntA("HLXENPARAM", key, 0, zep));
  return v;
}

// The values of the record, as sent or as the log copy shows them.
struct Values {
  std::string tvn, tor, mcn, track2, track3, opcode, amount, pin, bufB, bufC, track1, serial, status, notes,
      coins, deposited, detail, bufU, bufV, camFlags, icc1, icc2, cashIn, barcode, cheque, gdata, voice, bio, ecbC,
      ecbD;
};

// Byte 3552, which lies between the coins and barcode fields, is not a field here.
// BuildTransReqMsg reads it directly as the chip-data-not-required flag.
Values ReadValues(const unsigned char* r) {
  Values v;
  v.tvn = Field(r, 10, 9);
  v.tor = Field(r, 19, 1);
  v.mcn = Field(r, 20, 1);
  v.track2 = Field(r, 21, 40);
  v.track3 = Field(r, 61, 107);
  v.opcode = Field(r, 168, 10);
  v.amount = Field(r, 178, 13);
  v.pin = Field(r, 191, 33);
  v.bufB = Field(r, 224, 256);
  v.bufC = Field(r, 480, 256);
  v.track1 = Field(r, 736, 79);
  v.serial = Field(r, 815, 5);
  v.status = Field(r, 820, 1);
  v.notes = Field(r, 821, 40);
  v.bufU = Field(r, 861, 256);
  v.bufV = Field(r, 1117, 256);
  v.camFlags = Field(r, 1373, 5);
  v.icc1 = Field(r, 1378, 1024);
  v.icc2 = Field(r, 2402, 512);
  v.deposited = Field(r, 3171, 64);
  v.cashIn = Field(r, 3235, 256);
  v.coins = Field(r, 3491, 46);
  v.barcode = Field(r, 3554, 2048);
  v.cheque = Field(r, 5602, 259);
  v.detail = Field(r, 5861, 60);
  v.gdata = Field(r, 5921, 4400);
  v.voice = Field(r, 10321, 5);
  v.bio = Field(r, 10326, 4097);
  v.ecbC = Field(r, 14423, 256);
  v.ecbD = Field(r, 14679, 256);
  return v;
}

// The values as the log copy shows them.
Values Masked(const Values& raw) {
  // Only track, PIN, buffer and chip fields change. Tvn, operation code, amount and status fields
  // pass through as they are.
  Values v = raw;
  v.track1 = MaskTrack(v.track1);
  v.track2 = MaskTrack(v.track2);
  v.track3 = MaskTrack(v.track3);
  v.bufU = KeepTwoFour(v.bufU);
  v.bufV = KeepTwoFour(v.bufV);
  v.pin = AllStar(v.pin);
  v.bufB = AllStar(v.bufB);
  v.bufC = AllStar(v.bufC);
  v.icc1 = MaskIcc(v.icc1);
  v.icc2 = MaskIcc(v.icc2);
  return v;
}

// A finger-vein template file longer than 6000 bytes in place of its path (at most the template area).
std::string ReadTemplate(const std::string& digitsAndPath) {
  // The first two characters are digits kept in front of the path. Input that is too short, or a
  // file that cannot be opened, comes back unchanged, path included.
  if (digitsAndPath.size() < 2) return digitsAndPath;
  std::string path = digitsAndPath.substr(2);
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return digitsAndPath;
  std::string out = digitsAndPath;
  if (fseek(f, 0, SEEK_END) == 0) {
    long length = ftell(f);
    // A file of 6000 bytes or fewer keeps its path. A larger one is read up to 8000 bytes and cut
    // at its first NUL. A failed ftell gives -1, which also keeps the path.
    if (length > kTemplateReadAbove && fseek(f, 0, SEEK_SET) == 0) {
      std::string content(kTemplateArea, '\0');
      size_t got = fread(content.data(), 1, content.size(), f);
      content.resize(strnlen(content.data(), got));
      out = digitsAndPath.substr(0, 2) + content;
    }
  }
  fclose(f);
  return out;
}

// Field 23 after its 'i'.
std::string Biometric(const std::string& text, int mask) {
  // A prefix counts as a type only when '|' sits at index 3 to 9. "FVEIN|05x" gives type FVEIN and
  // content "05x", while "AB|x" has no type and all of it is content. The type prefix never
  // reaches the output.
  size_t bar = text.find('|');
  bool typed = bar != std::string::npos && bar >= 3 && bar <= 9;
  std::string type = typed ? text.substr(0, bar) : std::string();
  std::string content = typed ? text.substr(bar + 1) : text;
  if (type == "FVEIN") {
    if (mask) return content.size() >= 2 ? "**" + content.substr(2) : content;
    return ReadTemplate(content);
  }
  // Masked fingerprint or untyped content keeps its first two and last four characters. Other
  // typed content is shown as it is.
  if (mask && (type == "FPTR" || !typed)) return KeepTwoFour(content);
  return content;
}

std::string LastTransactionStatus(const Values& v, const std::string& coins) {
  return v.serial + v.status + v.notes + coins;
}

std::string CoinsOfField13(const std::string& coins) {
  // A coins value of 26 or more characters becomes 25 zeros in field 13. The full value can still
  // go out in field 'f'.
  if (coins.size() >= 26) return std::string(25, '0');
  return coins;
}

std::string HexBytes(const unsigned char* mac) {
  char text[64];
  // Only the first four MAC bytes are logged.
  snprintf(text, sizeof(text), "[%02x %02x %02x %02x]\n", mac[0], mac[1], mac[2], mac[3]);
  return text;
}

// FS plus the eight characters from MacToHex, which is the nine bytes reserved as kMacField. hex
// has one extra byte for the terminator.
std::string MacField(const unsigned char* mac) {
  char hex[9];
  MacToHex(mac, hex);
  return std::string(1, HLX_FS) + hex;
}

// The whole-message MAC field (the log copy's stands masked): 0 when none was given.
int WholeMessageMac(std::string& m, int mask) {
  // The masked copy gets FS and eight stars, so it has the same length as the sent trailer without
  // needing a MAC.
  if (mask) {
    m += kMasked;
    return 1;
  }
  unsigned char mac[4096];
  // A result under four bytes counts as a failure. The caller's message then goes out without a
  // MAC field and the result is 0.
  if (CMac::GetMac(mac, sizeof(mac), m.data(), static_cast<int>(m.size())) < 4) {
    HLX_ERROR_RECORD(kFunction, "Can't get mac value", "CreateTransReqMsg", CGlobal::GetErrorText(-10));
    return 0;
  }
  HLX_ERROR_RECORD(kFunction, ("EPP RETURN MAC VALUE:" + HexBytes(mac)).c_str(), "Recv MAC from EPP", "");
  m += MacField(mac);
  return 1;
}

int MsgRear() {
  // The path is relative, so it resolves against the process's current directory.
  return GetPrivateProfileIntA("Custom", "MSGRear", 0, "..\\zepnetwork\\network.ini") != 0;
}

// The MAC of track 2, operation code, amount and PIN buffer; nothing appended when none was given.
void RearMac(std::string& m, const Values& raw, int mask) {
  if (mask) {
    m += kMasked;
    return;
  }
  // The MAC input holds card and PIN data: the log shows it masked.
  std::string data = raw.track2 + raw.opcode + raw.amount + raw.pin;
  const Values shown = Masked(raw);
  std::string shownData = shown.track2 + shown.opcode + shown.amount + shown.pin;
  HLX_ERROR_RECORD(kFunction, shownData.c_str(), "MAC: Data to EPP", "");
  unsigned char mac[4096];
  if (CMac::GetMac(mac, sizeof(mac), data.data(), static_cast<int>(data.size())) >= 4) {
    HLX_ERROR_RECORD(kFunction, HexBytes(mac).c_str(), "MAC: Data from EPP", "");
    m += MacField(mac);
  }
}

// The selective MAC data of [TRANS_REQ] over the given values.
std::string SelectiveMacData(const Values& v, const std::string& tvn, const std::string& camText) {
  // Each key set to 1 adds its part, always in this fixed order and whatever order the settings
  // list them in. Key o adds '1' only when track 1 is present. Key q_r uses the full coins rather
  // than CoinsOfField13. Key bd adds the CAM text only once chip data was sent and mode 0 produced
  // camText.
  auto on = [](const char* key) { return CMac::TransReq(key) == 1; };
  std::string d;
  if (on("b_c")) d += "11";
  if (on("d")) d.append(g_TermConfig.szLuno, strnlen(g_TermConfig.szLuno, 3));
  if (on("e")) d += tvn;
  if (on("f")) d += v.tor;
  if (on("g")) d += v.mcn;
  if (on("h")) d += v.track2;
  if (on("i")) d += v.track3;
  if (on("j")) d += v.opcode;
  if (on("k")) d += v.amount;
  if (on("l")) d += v.pin;
  if (on("m")) d += v.bufB;
  if (on("n")) d += v.bufC;
  if (on("o") && !v.track1.empty()) d += '1';
  if (on("p")) d += v.track1;
  if (on("q_r")) d += '2' + LastTransactionStatus(v, v.coins) + v.deposited;
  if (on("bd") && g_bChipDataSent && !camText.empty()) d += camText;
  if (on("ce")) d += v.barcode;
  return d;
}

// The settings and times a request is built from, each looked up when first
// asked for and then kept: the log copy built after the send shows what was sent.
class RequestInputs {
 public:
  int Macing() { return Once(macing_, [] { return CMac::Macing(); }); }
  int MacMode() { return Once(macMode_, [] { return CMac::TransReq("FullMacing"); }); }
  int IgnoreSelectiveMac() { return Once(ignoreSelective_, [] { return CMac::IgnoreSelectiveMacMsg(); }); }
  int MacAtRear() { return Once(msgRear_, [] { return MsgRear(); }); }
  const std::string& TimeVariant() {
    return Once(tvn_, [] {
      char fresh[9];
      CMac::GetTimeVariant(fresh);
      return std::string(fresh);
    });
  }
  int O45() { return Once(o45_, [] { return EnhancedParam("o45"); }); }
  int O79() { return Once(o79_, [] { return EnhancedParam("o79"); }); }
  // The EMV mode as the last transaction status field is built.
  int StatusEmvMode() { return Once(statusEmvMode_, [] { return g_nEMVMode; }); }
  int EmvMode() { return Once(emvMode_, [] { return CGlobal::GetEMVMode(); }); }
  const std::string& LastEmvData() { return Once(emv_, [] { return ZepString("TRANSACTION", "LASTEMVDATA"); }); }
  const std::string& LastScript() { return Once(script_, [] { return ZepString("TRANSACTION", "LASTSCRIPTRESULT"); }); }
  const std::string& DepositDescriptor() {
    return Once(deposit_, [] {
      char device[400], id[8] = "";
      CGlobal::DeviceIniPath(device, sizeof(device));
      GetPrivateProfileStringA("MLPDEPOSIT", "devicedescriptor", "w", id, sizeof(id), device);
      // Only the first character of the descriptor is kept. An empty setting gives an empty
      // prefix, and a missing one gives "w".
      return std::string(id, id[0] ? 1 : 0);
    });
  }
  bool Ecb() {
    return Once(ecb_, [] {
      char common[400];
      CGlobal::CommonConfigPath(common, sizeof(common));
      // ECB fields go out only when isSendECB (on by default) and isEnable (off by default) are
      // both nonzero.
      return GetPrivateProfileIntA("ECB", "isSendECB", 1, common) != 0 &&
             GetPrivateProfileIntA("ECB", "isEnable", 0, common) != 0;
    });
  }

 private:
  // The first call runs read and keeps its result, and every later call returns that result even
  // if the configuration has changed. The returned reference lives as long as this object.
  template <class T, class Read>
  static const T& Once(std::optional<T>& kept, Read read) {
    if (!kept) kept = read();
    return *kept;
  }

  // An empty optional means the value has not been asked for yet.
  std::optional<int> macing_, macMode_, ignoreSelective_, msgRear_, o45_, o79_, statusEmvMode_, emvMode_;
  std::optional<std::string> tvn_, emv_, script_, deposit_;
  std::optional<bool> ecb_;
};

int BuildTransReqMsg(const unsigned char* record, char* out, int size, int mask, RequestInputs& in) {
  // A null pointer or a size of zero or less returns 0 and writes nothing.
  if (!record || !out || size <= 0) return 0;
  memset(out, 0, static_cast<size_t>(size));
  const Values raw = ReadValues(record);
  // Text comes from v, but every presence test below uses raw. A field that masking empties, such
  // as a short track, therefore keeps the same separators as the sent message.
  const Values v = mask ? Masked(raw) : raw;
  const int macing = in.Macing();
  const int macMode = in.MacMode();
  const std::string fs(1, HLX_FS);

  // With MAC on and a nonzero mode, a fresh time variant replaces the record's. Because it is
  // cached, the masked rebuild shows the same one.
  std::string tvn = macing && macMode != 0 ? in.TimeVariant() : raw.tvn;
  std::string m = "11" + fs + CTermToCntr::LunoField() + fs + fs + tvn + fs + v.tor + v.mcn;
  m += fs + v.track2 + fs + v.track3 + fs + v.opcode + fs + v.amount + fs + v.pin + fs + v.bufB + fs + v.bufC;
  if (!mask) {
    g_cLastTopOfReceipt = raw.tor.empty() ? 0 : raw.tor[0];
    g_cLastMCN = raw.mcn.empty() ? 0 : raw.mcn[0];
    snprintf(g_szLastAmount, sizeof(g_szLastAmount), "%s", raw.amount.c_str());
  }

  // When any later field or the MAC trailer will follow, empty separators are still written for
  // fields 12 and 13 so the later fields keep their numbers.
  const bool moreFollows = !raw.bufU.empty() || !raw.bufV.empty() || !raw.camFlags.empty() || !raw.cashIn.empty() ||
                           !raw.barcode.empty() || !raw.cheque.empty() || !raw.gdata.empty() ||
                           (!raw.voice.empty() && raw.voice[0] == '<') || macing != 0;
  // Fields 12 and 13: track 1 and the last transaction status.
  if (!raw.track1.empty())
    m += fs + "1" + v.track1;
  else if (!raw.serial.empty() || moreFollows)
    m += fs;
  // Field 13 is '2' followed by serial, status, notes, coins and deposited amount, then the detail
  // when bit 0x40 of o45 is set.
  if (!raw.serial.empty()) {
    m += fs + "2" + LastTransactionStatus(v, CoinsOfField13(raw.coins)) + raw.deposited;
    if (!raw.detail.empty() && (in.O45() & 0x40)) m += raw.detail;
    if (in.StatusEmvMode() == 1) {
      const std::string& emv = in.LastEmvData();
      const std::string& script = in.LastScript();
      if (!emv.empty()) {
        // The EMV data follows GS and 'e', and the script result follows RS only when there is EMV
        // data.
        m += std::string(1, HLX_GS) + "e" + (mask ? MaskIcc(emv) : emv);
        if (!script.empty()) m += "\x1E" + script;
      }
    }
  } else if (moreFollows) {
    m += fs;
  }
  if (!raw.bufU.empty()) m += fs + v.bufU;
  if (!raw.bufV.empty()) m += fs + v.bufV;
  if (!raw.cashIn.empty()) m += fs + in.DepositDescriptor() + v.cashIn;
  // Field 17: the CAM field by EMV mode.
  std::string camText;
  // Cleared on every unmasked build before field 17 is decided.
  if (!mask) g_bReplyChipDataRecv = 0;
  if (!raw.camFlags.empty()) {
    int mode = in.EmvMode();
    if (!mask) g_nEMVMode = mode;
    // Mode 0 prefixes "5CAM" and mode 1 sends the flags and chip data bare. Any other mode leaves
    // out field 17 and leaves g_bChipDataSent as it was. camText holds the unmasked mode-0 text
    // for the selective MAC.
    if (mode == 0 || mode == 1) {
      std::string cam = v.camFlags + v.icc1 + v.icc2;
      if (mode == 0) {
        camText = "5CAM" + raw.camFlags + raw.icc1 + raw.icc2;
        cam = "5CAM" + cam;
      }
      m += fs + cam;
      if (!mask) g_bChipDataSent = 1;
    }
  }
  if (!mask) g_bChipDataNotRequired = record[3552] == '1' ? 1 : 0;
  if (!raw.barcode.empty()) m += fs + "e" + v.barcode;
  // Field 'f' goes out only when o79 is 1 and coins has more than 20 characters, not all of them
  // '0'. The first five characters are dropped.
  if (in.O79() == 1 && raw.coins.size() > 20 && raw.coins.find_first_not_of('0') != std::string::npos)
    m += fs + "f" + raw.coins.substr(5);
  if (!raw.cheque.empty()) m += fs + v.cheque;
  if (!raw.gdata.empty()) m += fs + "g" + v.gdata;
  if (!raw.voice.empty() && raw.voice[0] == '<') m += fs + v.voice;
  // The biometric field is read from raw so FVEIN templates can be loaded, and Biometric does its
  // own masking.
  if (raw.bio.size() > 2) m += fs + "i" + Biometric(raw.bio, mask);
  const bool ecb = in.Ecb();
  if (ecb && raw.ecbC.size() > 2) m += fs + "c" + v.ecbC;
  if (ecb && raw.ecbD.size() > 2) m += fs + "d" + v.ecbD;

  // The message and its MAC field stay inside the caller's buffer.
  const size_t room = static_cast<size_t>(size) - 1;
  // For example, size 100 leaves room 99, so the message is cut to 90 characters and the 9-byte
  // trailer still fits before the terminator.
  if (m.size() + kMacField > room) m.resize(room > kMacField ? room - kMacField : 0);
  int result = 1;
  if (macing) {
    unsigned char mac[4096];
    // Whole-message MAC takes priority, then the rear MAC, then the selective MAC for mode 2. Any
    // other mode appends nothing.
    if (macMode == 1 || in.IgnoreSelectiveMac() == 1) {
      result = WholeMessageMac(m, mask);
    } else if (in.MacAtRear()) {
      RearMac(m, raw, mask);
    } else if (macMode == 2) {
      if (mask) {
        m += kMasked;
      } else {
        std::string data = SelectiveMacData(raw, tvn, camText);
        // The logged MAC input is rebuilt from masked values, while GetMac receives the raw data.
        HLX_ERROR_RECORD(kFunction, SelectiveMacData(Masked(raw), tvn, MaskIcc(camText)).c_str(), "Data for MAC", "");
        if (CMac::GetMac(mac, sizeof(mac), data.data(), static_cast<int>(data.size())) < 4) {
          HLX_ERROR_RECORD(kFunction, "Can't get Selective mac value", "CreateTransReqMsg", CGlobal::GetErrorText(-10));
          result = 0;
        } else {
          HLX_ERROR_RECORD(kFunction, ("EPP RETURN MAC VALUE FOR SELECTIVE:" + HexBytes(mac)).c_str(),
                           "Recv Selective MAC from EPP", "");
          m += MacField(mac);
        }
      }
    }
  }
  memcpy(out, m.data(), m.size());
  out[m.size()] = 0;
  return result;
}

}  // namespace

// Each call starts with an empty RequestInputs, so every setting is read anew.
int CTermToCntr::CTransReq::CreateTransReqMsg(const unsigned char* record, char* out, int size, int mask) {
  RequestInputs inputs;
  return BuildTransReqMsg(record, out, size, mask, inputs);
}

// The cassette form leaves the time variant and track 3 fields empty and never writes track 1 or
// anything past field 13. Its last status has no coins or deposited amount. mask affects only the
// MAC trailer and whether the globals are written, and field text is never masked here.
int CTermToCntr::CTransReq::CreateTransReqMsg(CassetteOperation, const unsigned char* record, char* out, int size,
                                               int mask) {
  if (!record || !out || size <= 0) return 0;
  memset(out, 0, static_cast<size_t>(size));
  const Values raw = ReadValues(record);
  const std::string fs(1, HLX_FS);
  std::string m = "11" + fs + CTermToCntr::LunoField() + fs + fs + fs + raw.tor + raw.mcn + fs + raw.track2 + fs + fs +
                  raw.opcode + fs + raw.amount + fs + raw.pin + fs + raw.bufB + fs + raw.bufC;
  if (!raw.track1.empty() || !raw.serial.empty()) m += fs;
  m += fs;
  if (!raw.serial.empty()) m += '2' + LastTransactionStatus(raw, std::string());
  if (!mask) {
    g_cLastTopOfReceipt = raw.tor.empty() ? 0 : raw.tor[0];
    g_cLastMCN = raw.mcn.empty() ? 0 : raw.mcn[0];
  }
  const size_t room = static_cast<size_t>(size) - 1;
  if (m.size() + kMacField > room) m.resize(room > kMacField ? room - kMacField : 0);
  int result = 1;
  // The settings are read directly on each call, in the same priority as BuildTransReqMsg, but
  // with no selective MAC.
  if (CMac::Macing()) {
    if (CMac::TransReq("FullMacing") == 1 || CMac::IgnoreSelectiveMacMsg() == 1)
      result = WholeMessageMac(m, mask);
    else if (MsgRear())
      RearMac(m, raw, mask);
  }
  memcpy(out, m.data(), m.size());
  out[m.size()] = 0;
  return result;
}

void CTermToCntr::SendOperationRequest(const void* record, int length) {
  std::string rec(TRANS_REQUEST_RECORD_SIZE, '\0');
  if (record && length > 0)
    memcpy(rec.data(), record, static_cast<size_t>(length < TRANS_REQUEST_RECORD_SIZE ? length : TRANS_REQUEST_RECORD_SIZE));
  std::vector<char> buf(16384, 0);
  CTransReq::CreateTransReqMsg(CTransReq::CassetteOperation{}, reinterpret_cast<const unsigned char*>(rec.data()),
                               buf.data(), static_cast<int>(buf.size()), 0);
  // Logged before it is sent, masked as every request.
  HlxLog().WriteComLog(g_ConnConfig.nLogMask ? MaskTermMessage(buf.data()).c_str() : buf.data(), 0);
  iSendData(0, 0, 0, buf.data(), static_cast<int>(strlen(buf.data())), 2000, static_cast<int>(buf.size()));
}

int CTermToCntr::SendTransactionRequest(const void* record, int length) {
  // Varnel's record is copied into one of full size, so a short one reads as empty fields.
  std::string rec(TRANS_REQUEST_RECORD_SIZE, '\0');
  if (record && length > 0)
    memcpy(rec.data(), record, static_cast<size_t>(length < TRANS_REQUEST_RECORD_SIZE ? length : TRANS_REQUEST_RECORD_SIZE));
  const unsigned char* r = reinterpret_cast<const unsigned char*>(rec.data());
  // Room for every field of the record with its separators and MAC: the optional
  // fields together pass the usual 10,240 bytes.
  std::vector<char> buffer(2 * TRANS_REQUEST_RECORD_SIZE, 0);
  char* buf = buffer.data();
  const int size = static_cast<int>(buffer.size());
  RequestInputs inputs;
  BuildTransReqMsg(r, buf, size, 0, inputs);
  // This copy is taken before the send so the buffer can be compared afterwards.
  const std::string built = buf;
  int sent = iSendData(0, 0, 0, buf, static_cast<int>(strlen(buf)), 2000, size);
  if (g_ConnConfig.nLogMask && built != buf) {
    // Rewritten by the control application: the masked copy of what was sent.
    HlxLog().WriteComLog(MaskTermMessage(buf).c_str(), 0);
  } else if (g_ConnConfig.nLogMask) {
    std::vector<char> copy(buffer.size(), 0);
    // The same inputs are reused, so the masked rebuild has the sent time variant and settings and
    // differs only in the masked fields.
    BuildTransReqMsg(r, copy.data(), size, 1, inputs);
    HlxLog().WriteComLog(copy.data(), 0);
  } else {
    HlxLog().WriteComLog(buf, 0);
  }
  char zep[400];
  CGlobal::ZepConfigPath(zep, sizeof(zep));
  // These keys are cleared after every send, so stored EMV data and script results go into at most
  // one request.
  for (const char* key : {"LASTEMVDATA", "SOLICITMSGDATA", "LASTSCRIPTRESULT"})
    WritePrivateProfileStringA("TRANSACTION", key, "", zep);
  return sent;
}

std::string MaskTermMessage(const char* msg) {
  std::string s = msg ? msg : "";
  std::vector<size_t> fs;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == HLX_FS) fs.push_back(i);
  // Field k is the text after the k-th FS. Field 5 is track 2, 6 is track 3, 9 to 11 are the PIN
  // and buffers, 12 is track 1 and 13 is the last status.
  auto begin = [&](size_t k) { return fs[k - 1] + 1; };
  auto end = [&](size_t k) { return k < fs.size() ? fs[k] : s.size(); };
  auto replace = [&](size_t from, size_t to, const std::string& text) { s.replace(from, to - from, text); };
  // The MAC trailer first, while the field positions hold.
  if (fs.size() > 1 && s.size() - fs.back() == kMacField && CMac::Macing())
    replace(fs.back() + 1, s.size(), "********");
  // A message that does not start with "11", or has fewer than five separators, gets only its
  // trailer masked.
  if (s.compare(0, 2, "11") != 0 || fs.size() < 5) return s;
  // Fields from the last one back, so that earlier positions stay valid.
  size_t last = fs.size() - ((s.size() - fs.back() == kMacField && CMac::Macing()) ? 1 : 0);
  for (size_t k = last; k >= 5; --k) {
    size_t from = begin(k), to = end(k);
    std::string f = s.substr(from, to - from);
    if (k == 5 || k == 6) {
      replace(from, to, KeepTwoFour(f));
    } else if (k >= 9 && k <= 11) {
      replace(from, to, AllStar(f));
    } else if (k == 12) {
      // Track 1 is masked only when it carries its '1' tag, and the tag stays visible.
      if (!f.empty() && f[0] == '1') replace(from, to, '1' + KeepTwoFour(f.substr(1)));
    } else if (k == 13) {
      // Only the EMV data between GS 'e' and the next RS, or the field's end, is masked. The
      // status text before it is left as it is.
      size_t chip = f.find(std::string(1, HLX_GS) + "e");
      if (chip != std::string::npos) {
        size_t rs = f.find('\x1E', chip);
        std::string emv = f.substr(chip + 2, rs == std::string::npos ? std::string::npos : rs - chip - 2);
        f.replace(chip + 2, emv.size(), MaskIcc(emv));
        replace(from, to, f);
      }
    } else if (k > 13 && !f.empty()) {
      if (f[0] == 'U' || f[0] == 'V') {
        replace(from, to, KeepTwoFour(f));
      } else if (f[0] == 'i') {
        replace(from, to, 'i' + KeepTwoFour(f.substr(1)));
      } else if (f.compare(0, 4, "5CAM") == 0 || strchr("efag<cd", f[0]) == nullptr) {
        // Chip data (the CAM field) and fields without a known identifier.
        if (f.size() > 8) replace(from, to, f.substr(0, 8) + std::string(f.size() - 8, '*'));
      }
    }
    if (k == 5) break;
  }
  return s;
}
