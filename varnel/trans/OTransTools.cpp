/*
 * Builds the DDC device status texts and writes them under each device's section of the device
 * status file: unsolicited status bytes, MDS status codes from lookup tables, and the cash
 * handler's solicited status. vSetUnsolicitedStatus writes the unsolicited text and then calls
 * strGetMDSStatus. strGetMDSStatus writes nothing unless the enhanced parameter misc15 is
 * non-zero. The tables are searched linearly with composite integer keys. The cash handler's MDS
 * row comes from the host's cash-unit table, found through m_sCashUnitId.
 */
#include "trans/OTransTools.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "cash/OHostDevInfo.h"

// The single instance, reached elsewhere through the extern declared with the class.
OTransTools g_oTransTools;

namespace {

// Maps a device id to its section in the device status file and to the device code that prefixes
// its MDS text; an empty string means the device has none.
struct tDeviceRow {
  int id;
  const char* section;
  const char* code;
};
// Ids absent from this table, such as 0 or 15, make pDevice return null, which gives an empty
// section name and an empty code.
const tDeviceRow kDeviceInfo[] = {
    {1, "CARDREADER", "CR01"},     {2, "JOURNALPRINTER", "PR02"}, {3, "RECEIPTPRINTER", "PR01"},
    {4, "CASHHANDLER", "DI01"},    {5, "MLPDEPOSIT", "CI01"},     {6, "ENCRYPTOR", "EP01"},
    {7, "ENVELOPEDISPENSER", ""},  {8, "", ""},                   {9, "", ""},
    {10, "", ""},                  {11, "", "CN01"},              {12, "SUPPLYCOUNTERS", ""},
    {13, "CASHHANDLER", ""},       {14, "SUPPLYSWITCH", "000MNT"},
};

// (device group, state) -> MDS text.
struct tDevMdsRow {
  // Key is group * 1000000 + 2000 + state; for example group 1, state 2 gives 1002002, which maps
  // to ":3D:60:00".
  int key;
  const char* mds;
};
const tDevMdsRow kDevInfo2MDS[] = {
    {1 * 1000000 + 2 * 1000 + 1, ":2D:50:00"},
    {1 * 1000000 + 2 * 1000 + 2, ":3D:60:00"},
    {2 * 1000000 + 2 * 1000 + 3, ":3E:44:40"},
};

// One MDS text and one status code per cash-unit type and status.
struct tBoxRow {
  int key;  // type * 1000 + status
  const char* mds;
  // 999 means the code is taken from the hopper's cash-type row instead; see iCashUnitCode.
  int code;
};
// The "0m:0n" slots are filled in by sCashUnitMDS; for example type 3, status 3 gives key 3003.
const tBoxRow kMDS2BoxStatus[] = {
    {3003, ":2D:0m:0n", 0},    {3004, ":3D:0m:0n", 999},  {3005, ":3F:31:37", 999},  {3006, ":3D:33:35", 999},
    {3007, ":3F:0m:0n", 999},  {3008, ":3F:0m:0n", 999},  {3009, ":3F:0m:0n", 999},  {12003, ":2D:0m:0n", 0},
    {12004, ":3D:0m:0n", 999}, {12005, ":3F:31:37", 999}, {12006, ":3D:33:35", 999}, {12007, ":3F:31:37", 999},
    {12008, ":3F:31:37", 999}, {12009, ":3F:31:37", 999}, {2001, ":3D:37:38", 782},  {2002, ":3D:37:26", 0},
    {2005, ":3D:37:39", 672},  {2006, ":3D:37:39", 793},  {2007, ":3D:37:39", 672},  {2008, ":3D:37:39", 672},
    {2009, ":3D:37:39", 672},  {6001, ":3D:36:38", 782},  {6002, ":3D:36:26", 0},    {6005, ":3D:36:39", 672},
    {6006, ":3D:36:39", 793},  {6007, ":3D:36:39", 672},  {6008, ":3D:36:39", 672},  {6009, ":3D:36:39", 672},
};

// Key is a cassette letter or a hopper digit; replacement fills the "0m:0n" slot, and code is used
// when the box row's code is 999.
struct tCashTypeRow {
  char key;
  const char* replacement;
  int code;
};
const tCashTypeRow kCashType2MDS[] = {
    {'A', "01:00", 999}, {'B', "02:00", 999}, {'C', "04:00", 999}, {'D', "08:00", 999}, {'E', "00:01", 999},
    {'F', "00:02", 999}, {'G', "00:04", 999}, {'H', "00:08", 999}, {'I', "00:04", 999}, {'1', "31:37", 175},
    {'2', "31:38", 185}, {'3', "31:39", 195}, {'4', "32:30", 205},
};

// Linear search; the first matching row wins, and null is returned when there is none.
const tDeviceRow* pDevice(int id) {
  for (const auto& r : kDeviceInfo)
    if (r.id == id) return &r;
  return nullptr;
}

// The state is part of the key, so group 1 finds rows only for states 1 and 2, and group 4 finds
// none.
const char* pszDevMds(int group, int state) {
  for (const auto& r : kDevInfo2MDS)
    if (r.key == group * 1000000 + 2 * 1000 + state) return r.mds;
  return nullptr;
}

// Key is iType * 1000 + iStatus; for example type 12, status 5 gives 12005.
const tBoxRow* pBox(const tMdsCashUnit& u) {
  for (const auto& r : kMDS2BoxStatus)
    if (r.key == u.iType * 1000 + u.iStatus) return &r;
  return nullptr;
}

// Null for any key without a row, including the letter 0.
const tCashTypeRow* pCashType(char key) {
  for (const auto& r : kCashType2MDS)
    if (r.key == key) return &r;
  return nullptr;
}

// Writes key=value under the id's section of m_szDevicePath; an id without a row gets an empty
// section name.
void vWriteDevice(int id, const char* key, const std::string& value) {
  WritePrivateProfileStringA(OTransTools::GetSectionName(id).c_str(), key, value.c_str(),
                             g_oConfiguration.m_szDevicePath);
}

}  // namespace

// For example bit 23 goes to element 2, bit 3, so bytes[2] |= 0x08. Units digits 8 and 9, negative
// bits and elements past the vector are ignored.
void tStatusBits::vSet(int bit) {
  if (bit < 0) return;
  const size_t element = static_cast<size_t>(bit / 10);
  const int n = bit % 10;
  if (n > 7 || element >= bytes.size()) return;
  bytes[element] = static_cast<uint8_t>(bytes[element] | (1u << n));
}

// Two upper-case hex digits per element in order, so three elements give six characters.
std::string tStatusBits::sText() const {
  std::string out;
  char hex[3];
  for (uint8_t b : bytes) {
    snprintf(hex, sizeof(hex), "%02X", b);
    out += hex;
  }
  return out;
}

OTransTools::OTransTools() = default;

std::string OTransTools::GetSectionName(int id) {
  const tDeviceRow* r = pDevice(id);
  return r ? r->section : "";
}

std::string OTransTools::GetDeviceCode(int id) {
  const tDeviceRow* r = pDevice(id);
  return r ? r->code : "";
}

// Key is "misc" plus two zero-padded digits, so n 15 reads "misc15"; a missing key gives 0.
int OTransTools::iGetMiscParam(int n) {
  char key[16];
  snprintf(key, sizeof(key), "misc%02d", n);
  return static_cast<int>(GetPrivateProfileIntA("HLXENPARAM", key, 0, g_oConfiguration.m_szZEPConfigPath));
}

// A null status reads as no fault and supply state 0.
std::string OTransTools::sUnsolicitedText(int id, const uint16_t* status) const {
  const int fault = status ? status[0] : 0;
  const int supply = status ? status[2] : 0;
  // A fault outranks the supply state. For example, the receipt printer at supply 1 sets bits 7, 1
  // and 17, giving "828000".
  auto printer = [&](int faultBit, int emptyBit, int lowBit) {
    tStatusBits bits(3);
    if (fault != 0) {
      bits.vSet(faultBit);
    } else if (supply == 2) {
      bits.vSet(faultBit);
      bits.vSet(emptyBit);
    } else if (supply == 1) {
      bits.vSet(7);
      bits.vSet(faultBit);
      bits.vSet(lowBit);
    } else {
      bits.vSet(7);
    }
    return bits.sText();
  };
  switch (id) {
    // The card reader reports "80" for fault codes 0 and 6 and "82" for any other fault; the cash
    // handler (4) falls to the empty default.
    case 1:
      return fault == 0 || fault == 6 ? "80" : "82";
    case 2:
      return printer(0, 27, 25);
    case 3:
      return printer(1, 15, 17);
    case 6:
      return fault != 0 ? "02" : "00";
    case 14: {
      char hex[3];
      // The switch status byte as two hex digits; the default 0x60 gives "60".
      snprintf(hex, sizeof(hex), "%02X", m_ucSwitchStatus);
      return hex;
    }
    default:
      return "";
  }
}

// The cash handler's unsolicited text is empty, so it gets no unsolicitedstatus key, but its MDS
// status is still built and written.
void OTransTools::vSetUnsolicitedStatus(int id, const uint16_t* status) {
  if (id != 1 && id != 2 && id != 3 && id != 4 && id != 6 && id != 14) return;
  const std::string text = sUnsolicitedText(id, status);
  if (!text.empty()) vWriteDevice(id, "unsolicitedstatus", text);
  strGetMDSStatus(id, status);
}

// Fills the slot from the cassette letter, or from the hopper digit when the row contains "3F".
// Type 3, status 7, hopper '2' gives ":3F:31:38". A unit without a row gives ":00:00:00", and a
// key without a cash-type row leaves "0m:0n" in place.
std::string OTransTools::sCashUnitMDS(const tMdsCashUnit& unit) {
  std::string text;
  if (const tBoxRow* row = pBox(unit)) {
    text = row->mds;
    const size_t place = text.find("0m:0n");
    if (place != std::string::npos) {
      const char key = text.find("3F") == std::string::npos ? unit.cLetter : unit.cHopper;
      if (const tCashTypeRow* r = pCashType(key)) text.replace(place, 5, r->replacement);
    }
  }
  return text.empty() ? ":00:00:00" : text;
}

// Type 3, status 5 has code 999, so with hopper '3' the result is 195. A unit without a box row
// gives 0.
int OTransTools::iCashUnitCode(const tMdsCashUnit& unit) {
  const tBoxRow* row = pBox(unit);
  if (!row) return 0;
  if (row->code != 999) return row->code;
  const tCashTypeRow* r = pCashType(unit.cHopper);
  return r ? r->code : 999;
}

// Returns empty and writes nothing when misc15 is 0. Ids 14 and others outside 1, 2, 3, 4 and 6
// also return empty before any write.
std::string OTransTools::strGetMDSStatus(int id, const uint16_t* status) {
  if (iGetMiscParam(15) == 0) return "";
  std::string text = GetDeviceCode(id);
  if (status && status[0] != 0) {
    text += id == 2 || id == 3 ? ":39:40:01" : ":38:nn:nn";
  } else {
    const int supply = status ? status[2] : 0;
    const char* mds = nullptr;
    std::string unitText;
    switch (id) {
      case 1: mds = pszDevMds(2, supply); break;
      case 2:
      case 3: mds = pszDevMds(1, supply); break;
      case 6: mds = pszDevMds(4, supply); break;
      case 4:
        // The tools' own cash unit in the host's cash-unit table.
        if (const tHostCashUnit* found = g_oHostDevInfo.pFindCashUnit(m_sCashUnitId.c_str())) {
          // Value-initialised, so every field not set below starts at zero; the id is cut to six
          // characters.
          tMdsCashUnit unit{};
          unit.iType = found->usType;
          unit.iStatus = found->usState;
          std::snprintf(unit.szId, sizeof unit.szId, "%.6s", found->szId);
          unit.cHopper = g_oHostDevInfo.cGetCashUnitStatus(m_sCashUnitId.c_str());
          unitText = sCashUnitMDS(unit);
          // mds points into unitText, which stays alive until it is appended below.
          mds = unitText.c_str();
        }
        break;
      default:
        return "";
    }
    text += mds ? mds : ":00:00:00";
  }
  vWriteDevice(id, "MDSStatus", text);
  g_oTrace.vPrint("MDSStatus:%s", text.c_str());
  return text;
}

// The result is "0", a three-digit code, then for each hopper '1' to '4' the digit, a state
// character and seven zeros: 1 + 3 + 4 * 9 = 40 characters. The code comes from the unit whose id
// equals m_sCashUnitId, and the last such unit wins.
std::string OTransTools::sSolicitedText(const uint16_t* status, const std::vector<tMdsCashUnit>& units) const {
  char buffer[260] = {};
  std::string text = "0";
  const tMdsCashUnit* own = nullptr;
  for (const auto& u : units)
    if (m_sCashUnitId == u.szId) own = &u;
  char code[8];
  if (own)
    snprintf(code, sizeof(code), "%03d", iCashUnitCode(*own) % 1000);
  else
    snprintf(code, sizeof(code), "%s", status && status[0] != 0 ? "903" : "004");
  text += code;
  for (char c = '1'; c <= '4'; ++c) {
    // '@' when no bill or recycling unit uses this hopper, or when the first such unit has status
    // 5 or 6. Status 3 or 4 adds 32 to the letter, so 'A' becomes 'a'. A unit without a letter
    // that has any other status gives 'J'.
    char state = 0x40;
    for (const auto& u : units) {
      if ((u.iType != 3 && u.iType != 12) || u.cHopper != c) continue;
      if (u.iStatus == 5 || u.iStatus == 6) break;
      state = u.cLetter;
      if (u.iStatus == 3 || u.iStatus == 4) state = static_cast<char>(state + 32);
      if (state == 0) state = 'J';
      break;
    }
    text += c;
    text += state;
    text += "0000000";
  }
  // The text is always 40 characters, so it fits the 260-byte buffer.
  snprintf(buffer, sizeof(buffer), "%s", text.c_str());
  return buffer;
}

// Passes an empty unit list, so the code is "903" on a fault or "004" otherwise and every hopper
// gets '@'. Without a fault the text is "0004" followed by "1@0000000", "2@0000000", "3@0000000"
// and "4@0000000". The MDS status is written before the solicited status.
void OTransTools::vSetSolictedStatus(int id, const uint16_t* status) {
  if (id != 4) return;
  g_oTrace.vPrintError("OHostDevInfo::GetCashUnitList NOT AVAILABLE\n");
  const std::string text = sSolicitedText(status, {});
  strGetMDSStatus(id, status);
  vWriteDevice(id, "solicitedstatus", text);
  g_oTrace.vPrint("OTransTools::vSetSolictedStatus,Section:%s\n", GetSectionName(id).c_str());
}
