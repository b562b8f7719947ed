// Device status records of device.ini and the device status messages.
#include <windows.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include "Global.h"
#include "HLXDefs.h"
#include "Helper.h"
#include "Log.h"
#include "Mac.h"
#include "TermToCntr.h"

namespace {

// Maps a device letter to the device.ini section that holds its status. Letters with no section
// return nullptr, which ReadDeviceStatus treats as failure. Some letters share a section: 'T' and
// 'f' both read BARCODE, 'c' and 'e' read ICCAPP, and 'r' and 'w' read MLPDEPOSIT.
const char* SectionOf(char letter) {
  switch (letter) {
    case 'D': return "cardreader";
    case 'E': return "cashhandler";
    case 'F': return "DEPOSITORY";
    case 'G': return "receiptprinter";
    case 'H': return "journalprinter";
    case 'K': return "NIGHTSAFE";
    case 'L': return "encryptor";
    case 'M': return "CAMERA";
    case 'T': case 'f': return "BARCODE";
    case 'V': return "statementprinter";
    case 'Y': return "COINDISPENSER";
    case '\\': return "ENVELOPEDISPENSER";
    case 'c': case 'e': return "ICCAPP";
    case 'p': return "PALMVEIN";
    case 'q': return "CHEQUE";
    case 'r': case 'w': return "MLPDEPOSIT";
    case 'x': return "Fingerprint";
    case 'y': return "RFREADER";
    default: return nullptr;
  }
}

// Reads one key from device.ini into a buffer of size bytes and returns def when the key is
// missing. size counts the terminator, so at most size-1 characters come back.
std::string DeviceValue(const char* section, const char* key, const char* def, int size) {
  char ini[400];
  CGlobal::DeviceIniPath(ini, sizeof(ini));
  std::string value(static_cast<size_t>(size), '\0');
  GetPrivateProfileStringA(section, key, def, value.data(), static_cast<DWORD>(size), ini);
  // The buffer is NUL-filled past the text read, so cutting at strlen makes the string's length
  // match the text.
  value.resize(strlen(value.c_str()));
  return value;
}

// One-character strings for the field and group separators, so message fields can be joined with
// +.
const std::string kFS(1, HLX_FS);
const std::string kGS(1, HLX_GS);

// The identifier as the message carries it: 'w' becomes the configured cash acceptor letter.
char MessageId(char id) {
  if (id != 'w') return id;
  char out[4];
  CTermToCntr::GetCashInIdentifier(out);
  // An empty configured descriptor leaves the identifier as 'w'.
  return out[0] ? out[0] : 'w';
}

// F2, F3 and F4 build the shared status layout: identifier and transaction status, then the
// FS-separated error severity, diagnostic status and supply status, each adding one field to the
// one before. trans is passed separately so callers can send an altered transaction status.
// Example: id 'D', trans "0" and severity "00000" give "D0<FS>00000".
std::string F2(char id, const tDevStatusRecord& r, const std::string& trans) {
  return std::string(1, id) + trans + kFS + r.errseverity;
}
std::string F3(char id, const tDevStatusRecord& r, const std::string& trans) {
  return F2(id, r, trans) + kFS + r.diagstatus;
}
std::string F4(char id, const tDevStatusRecord& r, const std::string& trans) {
  return F3(id, r, trans) + kFS + r.supplystatus;
}
// Appends the PALMVEIN track 2 data and last transaction serial after the four standard fields,
// using the defaults when the keys are absent.
std::string FP(char id, const tDevStatusRecord& r) {
  return F4(id, r, r.transstatus) + kFS + DeviceValue("PALMVEIN", "Track2Data", "1234567890", 41) + kFS +
         DeviceValue("PALMVEIN", "LastTransSerial", "0000", 5);
}
// Pads the transaction status to at least two characters with spaces, so "0" is sent as "0 ".
std::string FQ(char id, const tDevStatusRecord& r) {
  std::string trans = r.transstatus;
  if (trans.size() < 2) trans.resize(2, ' ');
  return F4(id, r, trans);
}

// Reads a TRANSACTION key from the ZEP configuration file with an empty default, trimmed the same
// way as DeviceValue.
std::string ZepText(const char* key, int size) {
  char zep[400];
  CGlobal::ZepConfigPath(zep, sizeof(zep));
  std::string value(static_cast<size_t>(size), '\0');
  GetPrivateProfileStringA("TRANSACTION", key, "", value.data(), static_cast<DWORD>(size), zep);
  value.resize(strlen(value.c_str()));
  return value;
}

// True when g_bChipDataSent is set, or when g_bReplyArcRecv is set while CGlobal reports a reply
// in process.
bool ChipCompletionCondition() { return g_bChipDataSent || (g_bReplyArcRecv && CGlobal::IsReplyInProcess()); }

}  // namespace

// Zeroes the record and sets the same defaults ReadDeviceStatus uses for missing keys. A record
// whose read fails still carries well-formed texts; diagstatus stays empty.
void InitDevStatus(tDevStatusRecord* rec) {
  memset(rec, 0, sizeof(*rec));
  strcpy(rec->deviceid, "00");
  strcpy(rec->transstatus, "0");
  strcpy(rec->errseverity, "00000");
  strcpy(rec->supplystatus, "00000");
}

// Returns 0 only for a letter with no section or a null rec, and 1 otherwise, even when keys are
// missing and defaults are used. present comes from the DEVICES key named after the section, which
// defaults to 1.
int CTermToCntr::ReadDeviceStatus(char letter, tDevStatusRecord* rec) {
  const char* section = SectionOf(letter);
  if (!section || !rec) return 0;
  // The lock object lives until return, covering every device.ini read below.
  CDeviceIniLock lock;
  rec->present = atoi(DeviceValue("DEVICES", section, "1", 16).c_str()) > 0 ? 1 : 0;
  auto read = [&](const char* key, const char* def, char* out, size_t size) {
    // snprintf truncates each value to its record field and always terminates it.
    snprintf(out, size, "%s", DeviceValue(section, key, def, static_cast<int>(size)).c_str());
  };
  read("deviceid", "00", rec->deviceid, sizeof(rec->deviceid));
  read("transstatus", "0", rec->transstatus, sizeof(rec->transstatus));
  read("errseverity", "00000", rec->errseverity, sizeof(rec->errseverity));
  read("diagstatus", "", rec->diagstatus, sizeof(rec->diagstatus));
  read("supplystatus", "00000", rec->supplystatus, sizeof(rec->supplystatus));
  // For the cash-in letter, leading and trailing single quotes are stripped from the transaction
  // status, so "'12'" becomes "12". A status made only of quotes becomes empty.
  if (letter == 'w') {
    std::string t = rec->transstatus;
    size_t from = t.find_first_not_of('\''), to = t.find_last_not_of('\'');
    t = from == std::string::npos ? std::string() : t.substr(from, to - from + 1);
    snprintf(rec->transstatus, sizeof(rec->transstatus), "%s", t.c_str());
  }
  // 'r' also reads MCN into extra, defaulting to "0".
  if (letter == 'r') read("MCN", "0", rec->extra, sizeof(rec->extra));
  return 1;
}

// Copies at most three characters of the MLPDEPOSIT devicedescriptor (default "w") into out and
// always returns 1.
int CTermToCntr::GetCashInIdentifier(char out[4]) {
  std::string id = DeviceValue("MLPDEPOSIT", "devicedescriptor", "w", 4);
  snprintf(out, 4, "%s", id.c_str());
  return 1;
}

// Returns 0 when the encryptor's error severity starts with '4' or its transaction status starts
// with '3', and 1 otherwise. The severity's first character is returned as a one-character string,
// so severity needs two bytes.
int CTermToCntr::IsEncryptorReady(char* severity) {
  tDevStatusRecord r;
  InitDevStatus(&r);
  ReadDeviceStatus('L', &r);
  if (severity) {
    severity[0] = r.errseverity[0];
    severity[1] = 0;
  }
  return r.errseverity[0] == '4' || r.transstatus[0] == '3' ? 0 : 1;
}

// Builds two parallel copies of a solicited device fault: msg for sending and masked for the log,
// in which chip and EMV data are masked. Returns 0 for a letter with no section, leaving both
// copies holding only the header and FS. Letters that match no branch below get the header alone.
int CTermToCntr::CreateSolicitedDevFault(char id, std::string& msg, std::string& masked) {
  std::string macData;
  // macData is handed to the header builder and is extended later with the selected fields before
  // InsertSolicitedMac.
  msg = SolicitedHeader('8', &macData) + kFS;
  masked = msg;
  tDevStatusRecord r;
  InitDevStatus(&r);
  if (!ReadDeviceStatus(id, &r)) return 0;
  const char mid = MessageId(id);
  // Appends to both copies at once, so they differ only where the chip data is masked.
  auto add = [&](const std::string& text, const std::string& shown) {
    msg += text;
    masked += shown;
  };
  if (strchr("DEFGHKVY\\fwy", id)) {
    std::string chip, chipMasked;
    // Completion data is attached in EMV mode 0 only after a chip reply has been received, as a GS
    // "CAM" group. In mode 1 it goes as an FS "e" field. Both chip flags are cleared whenever the
    // condition held, even when nothing was attached.
    if (ChipCompletionCondition()) {
      std::string data, dataMasked;
      GetCompletionData(data, dataMasked);
      if (!data.empty() && g_nEMVMode == 0 && g_bReplyChipDataRecv) {
        chip = kGS + "CAM" + data;
        chipMasked = kGS + "CAM" + dataMasked;
      } else if (!data.empty() && g_nEMVMode == 1) {
        chip = kFS + "e" + data;
        chipMasked = kFS + "e" + dataMasked;
      }
      g_bChipDataSent = 0;
      g_bReplyChipDataRecv = 0;
    }
    // In mode 1 the chip data follows all four fields. Otherwise it sits between the diagnostic
    // status and the supply status.
    if (g_nEMVMode == 1) {
      std::string f = F4(mid, r, r.transstatus);
      add(f + chip, f + chipMasked);
    } else {
      std::string f = F3(mid, r, r.transstatus);
      add(f + chip + kFS + r.supplystatus, f + chipMasked + kFS + r.supplystatus);
    }
  } else if (id == 'L') {
    add(F3(mid, r, r.transstatus), F3(mid, r, r.transstatus));
  } else if (id == 'c') {
    if (ChipCompletionCondition()) {
      std::string data, dataMasked;
      GetCompletionData(data, dataMasked);
      // In mode 1 the four fields go out under identifier 'e' with no completion data attached.
      if (g_nEMVMode == 1) {
        std::string f = F4('e', r, r.transstatus);
        add(f, f);
      } else {
        std::string f = F3(mid, r, r.transstatus);
        add(f + data, f + dataMasked);
      }
    } else {
      add(F3(mid, r, r.transstatus), F3(mid, r, r.transstatus));
    }
  } else if (id == 'e') {
    // The solicited EMV data is stored as LASTEMVDATA before it is sent, and the script result
    // follows it. When the completion condition does not hold, the same prefix is sent with an
    // empty data field.
    if (ChipCompletionCondition()) {
      std::string solicited = ZepText("SOLICITMSGDATA", 2048);
      char zep[400];
      CGlobal::ZepConfigPath(zep, sizeof(zep));
      WritePrivateProfileStringA("TRANSACTION", "LASTEMVDATA", solicited.c_str(), zep);
      std::string script = ZepText("LASTSCRIPTRESULT", 256);
      std::string shown = solicited;
      MaskEMVTagData(shown.data(), static_cast<int>(shown.size()));
      add("e1" + kFS + "2" + kFS + "1" + solicited + kFS + script, "e1" + kFS + "2" + kFS + "1" + shown + kFS + script);
    } else {
      add("e1" + kFS + "2" + kFS + "1" + kFS, "e1" + kFS + "2" + kFS + "1" + kFS);
    }
  } else if (id == 'p') {
    add(FP(mid, r), FP(mid, r));
  } else if (id == 'q') {
    add(FQ(mid, r), FQ(mid, r));
  }
  // The chip-sent flag is cleared on every path that built a message.
  g_bChipDataSent = 0;
  // With FullMacing set to 2, the fields switched on by g1 to g4 are added to the MAC data in that
  // fixed order. The log copy gets FS and eight asterisks in place of the MAC, and only if that
  // still fits in 4096 bytes.
  if (CMac::Macing()) {
    if (CMac::Solicited("FullMacing") == 2) {
      if (CMac::Solicited("g1") == 1) macData += mid;
      if (CMac::Solicited("g2") == 1) macData += r.transstatus;
      if (CMac::Solicited("g3") == 1) macData += r.errseverity;
      if (CMac::Solicited("g4") == 1) macData += r.diagstatus;
    }
    InsertSolicitedMac(msg, macData, 4096);
    if (masked.size() + 9 <= 4096) masked += kFS + "********";
  }
  return 1;
}

// Returns 0 for a letter with no section and 1 otherwise. Letters with no branch below, such as
// 'r', get only the header.
int CTermToCntr::CreateUnsolicitedDevFault(char id, std::string& msg) {
  tDevStatusRecord r;
  InitDevStatus(&r);
  if (!ReadDeviceStatus(id, &r)) return 0;
  const char mid = MessageId(id);
  msg = UnsolicitedHeader();
  if (strchr("DEFGHKVY\\wy", id)) {
    std::string trans = r.transstatus;
    // With g_nUMsgLastDispCntAsZero set, the cash handler's transaction status keeps its first
    // character and the rest become zeros, so "21234" is sent as "20000".
    if (mid == 'E' && g_nUMsgLastDispCntAsZero)
      for (size_t i = 1; i < trans.size(); ++i) trans[i] = '0';
    msg += F4(mid, r, trans);
  } else if (id == 'L' || id == 'c') {
    msg += F3(mid, r, r.transstatus);
  } else if (id == 'M') {
    msg += F4(mid, r, r.transstatus);
  } else if (id == 'T' || id == 'f' || id == 'x') {
    msg += F2(mid, r, r.transstatus);
  } else if (id == 'p') {
    msg += FP(mid, r);
  } else if (id == 'q') {
    msg += FQ(mid, r);
  } else if (id == 'e') {
    // The EMV fault carries a fixed prefix followed by EMVERRORDATA from the ZEP configuration
    // file.
    msg += "e1" + kFS + "2" + kFS + ZepText("EMVERRORDATA", 2048);
  }
  return 1;
}

// Always sends four fields under id exactly as given. ReadDeviceStatus always finds a section for
// id or for 'w', so this always returns 1.
int CTermToCntr::CreateUnsolicitedDevStatus(char id, std::string& msg) {
  msg = UnsolicitedHeader();
  tDevStatusRecord r;
  InitDevStatus(&r);
  // The cash-in module reports under its configured letter from the MLPDEPOSIT section.
  char record = SectionOf(id) ? id : 'w';
  if (!ReadDeviceStatus(record, &r)) return 0;
  msg += F4(id, r, r.transstatus);
  g_bChipDataSent = 0;
  return 1;
}

void CTermToCntr::SendDevFault(char letter, char mode) {
  // Solicited by default only while a transaction request is pending and a reply is in process.
  int solicited = CGlobal::IsTransReqPending() && CGlobal::IsReplyInProcess() ? 1 : 0;
  tDevStatusRecord r;
  InitDevStatus(&r);
  ReadDeviceStatus(letter, &r);
  // A cash handler status starting with '5', or a cash-in status starting with '8', forces an
  // unsolicited message. The mode checks come after it, so mode '1' or '2' overrides everything
  // before.
  if ((letter == 'E' && r.transstatus[0] == '5') || ((letter == 'w' || letter == 'r') && r.transstatus[0] == '8'))
    solicited = 0;
  if (mode == '1') solicited = 0;
  if (mode == '2') solicited = 1;
  std::string msg, masked;
  int built = solicited ? CreateSolicitedDevFault(letter, msg, masked) : CreateUnsolicitedDevFault(letter, msg);
  if (!built) {
    HLX_ERROR_RECORD("CTermToCntr::SendDevFault", "", "CreateMsg_DevFault return fail", "");
    return;
  }
  g_bChipDataSent = 0;
  // The message is cut to 4095 characters. The log shows the masked copy for solicited messages
  // and the cut message otherwise.
  char buf[4096];
  snprintf(buf, sizeof(buf), "%s", msg.c_str());
  std::string shown = solicited ? masked.substr(0, sizeof(buf) - 1) : std::string(buf);
  if (letter == 'p') {
    // Palm-vein data after the seventh FS, within the first 256 characters.
    shown = buf;
    size_t at = 0;
    int seen = 0;
    while (seen < 7 && at < shown.size() && at < 256) {
      if (shown[at] == HLX_FS) ++seen;
      ++at;
    }
    // The palm-vein field keeps its first four characters and masks up to 31 after them, stopping
    // at the next FS or position 256. "1234567890" is logged as "1234******". For 'p' this
    // replaces the masked solicited copy with one taken from the buffer.
    if (seen == 7) {
      size_t end = shown.find(HLX_FS, at);
      if (end == std::string::npos) end = shown.size();
      for (size_t i = at + 4; i < at + 35 && i < end && i < 256; ++i) shown[i] = '*';
    }
  }
  SendAndLog(buf, sizeof(buf), shown.c_str());
}

// Builds GS-separated sensor groups for the present devices in a fixed order. present reads
// DEVICES with default 1, so a missing key counts as present. bins gives "00" when RetractBins is
// 0 or missing and "011" otherwise.
std::string CTermToCntr::SensorDetails() {
  auto present = [](const char* name) { return atoi(DeviceValue("DEVICES", name, "1", 16).c_str()) > 0; };
  auto severity = [](char letter) {
    tDevStatusRecord r;
    InitDevStatus(&r);
    ReadDeviceStatus(letter, &r);
    return r.errseverity[0];
  };
  auto bins = [](const char* section) {
    return atoi(DeviceValue(section, "RetractBins", "0", 16).c_str()) == 0 ? "00" : "011";
  };
  std::string d;
  // The card reader group is the only one with no leading GS, so without a card reader the string
  // starts with GS.
  if (present("cardreader")) d += atoi(DeviceValue("CARDREADER", "IDCType", "1", 16).c_str()) == 52 ? "D0" : "D1";
  if (present("depository")) d += kGS + "F001" + severity('F');
  if (present("receiptprinter")) d += kGS + "G" + bins("RECEIPTPRINTER");
  if (present("nightsafe")) d += kGS + "K001" + severity('K');
  std::string sensors = DeviceValue("TiSensors", "TiSensorsStatus", std::string(19, '0').c_str(), 40);
  // The sensors text is padded with '0' to at least six characters, because the P group reads
  // characters 2 to 5.
  sensors.resize(std::max<size_t>(sensors.size(), 6), '0');
  d += kGS + "P";
  // Sensor n gives "00n00" followed by character n+1. With sensors "012345" the group is
  // "P001002002003003004004005".
  for (int n = 1; n <= 4; ++n) d += "00" + std::to_string(n) + "00" + sensors[static_cast<size_t>(n) + 1];
  if (present("statementprinter")) d += kGS + "V" + bins("STATEMENTPRINTER");
  if (present("coindispenser"))
    d += kGS + "Y" + DeviceValue("TiSensors", "COINTiSensorsStatus", "010010041111", 32);
  if (present("cashhandler")) d += kGS + "d" + DeviceValue("TiSensors", "CDMTiSensorsStatus", "010010041111", 32);
  if (present("mlpdeposit")) d += kGS + "w" + DeviceValue("TiSensors", "CIMTiSensorsStatus", "0110511111", 32);
  if (present("cheque")) d += kGS + "q";
  if (present("RFREADER")) d += kGS + "y0";
  return d;
}

// Pads the sensors text to 18 characters. It sends characters 1 to 5 after "KA" and characters 6
// to 17 after "B", followed by "0". When o24 is 2, FS "C" is added, and the details follow only if
// the whole stays below room.
std::string CTermToCntr::SensorStatus(size_t room) {
  std::string sensors = DeviceValue("TiSensors", "TiSensorsStatus", std::string(39, '0').c_str(), 40);
  sensors.resize(std::max<size_t>(sensors.size(), 18), '0');
  std::string text = "KA" + sensors.substr(1, 5) + kFS + "B" + sensors.substr(6, 12) + "0";
  char zep[400];
  CGlobal::ZepConfigPath(zep, sizeof(zep));
  if (GetPrivateProfileIntA("HLXENPARAM", "o24", 0, zep) == 2) {
    std::string details = SensorDetails();
    text += kFS + "C";
    if (text.size() + details.size() < room) text += details;
  }
  return text;
}

void CTermToCntr::SendSafeDoorChange(const char* statusText) {
  if (!statusText) return;
  // The status text follows "P" directly. Details are added only when it starts with '6'.
  std::string msg = UnsolicitedHeader() + "P" + statusText;
  if (statusText[0] == '6') {
    // The details only when they fit in what is left of the 1024 bytes.
    std::string details = SensorDetails();
    if (details.size() < 1024 && msg.size() + details.size() < 1024) msg += details;
  }
  char buf[1024];
  // Anything past 1023 characters is cut before sending.
  snprintf(buf, sizeof(buf), "%s", msg.c_str());
  SendAndLog(buf, sizeof(buf));
}

// Sends the cash-in status under the configured letter, or 'w' when none is set. Nothing is sent
// when the message contains FS followed by "r1". The 512-byte buffer cuts the message to 511
// characters.
void CTermToCntr::SendWincorCIMStatus() {
  char id[4];
  GetCashInIdentifier(id);
  std::string msg;
  if (!CreateUnsolicitedDevStatus(id[0] ? id[0] : 'w', msg)) return;
  if (msg.find(kFS + "r1") != std::string::npos) return;
  char buf[512];
  snprintf(buf, sizeof(buf), "%s", msg.c_str());
  SendAndLog(buf, sizeof(buf));
}
