/*
 * Reads the contactless reader's configuration from INI-style text files into one zeroed configure
 * record, and keeps the transaction's TLV data in step with a shared text buffer. iLoadConfig
 * zeroes the record, then loads terminal and local data from the common file. Unless commonOnly is
 * set, it also loads applications, CA keys and groups from the other three files. Each data
 * element line passes through bBuildElement, which splits it, converts tag and value with
 * uiHexNumber and iHexToBytes and encodes it; vAppend then packs the encoded bytes into a fixed
 * array. m_tItem is the scratch element all loaders share.
 */
#include "emv/CEmvclessConfiguration.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "emv_kernel/emv_tlv.h"

namespace {

// The OBufferMgr buffer id of the transaction data, which is held there as hexadecimal text and is
// read and rewritten by vSetICCTransTLV.
constexpr int kBufTransData = 8953;  // ZEP_EMVCLESS_Trans_Data
// The size of each read buffer; the profile API cuts longer values to fit.
constexpr DWORD kWorkArea = 10240;

std::string sRead(const std::string& file, const char* section, const char* key, const char* def = "") {
  std::vector<char> text(kWorkArea, '\0');
  GetPrivateProfileStringA(section, key, def, text.data(), kWorkArea, file.c_str());
  // The text up to its first NUL; a missing key yields def.
  return text.data();
}

// The section's NumOfEntry, within 0..limit (the size of its table).
int iEntryCount(const std::string& file, const char* section, int limit) {
  const int count = GetPrivateProfileIntA(section, "NumOfEntry", 0, file.c_str());
  // Clamped so that a loader never indexes past its table: NumOfEntry=200 with limit 128 gives
  // 128, and -3 gives 0.
  return count < 0 ? 0 : count > limit ? limit : count;
}

// The values of a section's keys in file order (key=value entries).
std::vector<std::pair<std::string, std::string>> vSection(const std::string& file, const char* section) {
  std::vector<char> text(kWorkArea, '\0');
  // The section comes back as NUL-separated key=value strings. n counts the characters copied, so
  // the walk stops at n or at an empty string.
  const DWORD n = GetPrivateProfileSectionA(section, text.data(), kWorkArea, file.c_str());
  std::vector<std::pair<std::string, std::string>> out;
  for (DWORD at = 0; at < n && text[at];) {
    const std::string entry(text.data() + at);
    at += static_cast<DWORD>(entry.size()) + 1;
    const size_t eq = entry.find('=');
    // Entries without '=' are skipped. The split is at the first '=', so "E1=HEX|9F33|E0F8C8"
    // gives key E1, and a value may itself hold '='.
    if (eq == std::string::npos) continue;
    out.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return out;
}

// Appends an encoded element when it fits.
void vAppend(const tTLVItem& item, uint8_t* data, int32_t* length, int32_t capacity) {
  // An element that would overflow is dropped without notice; a later, shorter element may still
  // fit.
  if (*length + static_cast<int32_t>(item.uiTLVLength) > capacity) return;
  memcpy(data + *length, item.ucTLV, item.uiTLVLength);
  *length += static_cast<int32_t>(item.uiTLVLength);
}

}  // namespace

// The record is 390876 bytes, so it lives on the heap. It is zeroed so that every count and length
// starts at 0.
CEmvclessConfiguration::CEmvclessConfiguration() : m_pConfigure(std::make_unique<tEmvclessConfigureData>()) {
  memset(m_pConfigure.get(), 0, sizeof(tEmvclessConfigureData));
}

uint32_t CEmvclessConfiguration::uiHexNumber(const std::string& text) {
  uint32_t v = 0;
  for (char c : text) {
    const char u = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const char* digits = "0123456789ABCDEF";
    // The NUL guard keeps strchr from matching the terminator. "9f02" gives 0x9F02, "0x10" fails
    // on X, and more than eight digits wrap modulo 2^32.
    const char* at = u ? strchr(digits, u) : nullptr;
    if (!at) return 0xFFFFFFFFu;
    v = v * 16 + static_cast<uint32_t>(at - digits);
  }
  return v;
}

int CEmvclessConfiguration::iHexToBytes(const std::string& text, uint8_t* out, int max) {
  std::string t;
  // CR, LF and spaces are dropped anywhere and tabs only at the ends; letters are upper-cased.
  for (char c : text)
    if (c != '\r' && c != '\n' && c != ' ') t += static_cast<char>(toupper(static_cast<unsigned char>(c)));
  while (!t.empty() && (t.back() == '\t')) t.pop_back();
  size_t start = t.find_first_not_of('\t');
  if (start == std::string::npos) return 0;
  t = t.substr(start);
  int n = 0;
  // Characters are read in pairs, so an odd count leaves a single digit at the end: "ABC" gives
  // 0xAB, 0x0C. A pair strtoul cannot read gives 0, and output stops at max bytes.
  for (size_t i = 0; i < t.size() && n < max; i += 2) {
    const std::string pair = t.substr(i, 2);
    out[n++] = static_cast<uint8_t>(strtoul(pair.c_str(), nullptr, 16));
  }
  return n;
}

bool CEmvclessConfiguration::bBuildElement(const std::string& line, tTLVItem* item) {
  memset(item, 0, sizeof(tTLVItem));
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    const size_t bar = line.find('|', at);
    fields.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  if (fields.size() < 2) return false;
  std::string type = fields[0];
  for (auto& c : type) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // A bad tag becomes 0xFFFFFFFF through uiHexNumber. A line with no value field leaves a
  // zero-length value.
  item->uiTag = uiHexNumber(fields[1]);
  if (fields.size() > 2) {
    const std::string& value = fields[2];
    // "HEX|9F1A|0840" gives tag 0x9F1A with bytes 08 40. Any other type stores the text itself,
    // capped at kMaxValue bytes.
    if (type == "HEX") {
      item->uiLength = static_cast<uint32_t>(iHexToBytes(value, item->ucValue, OTLVParser::kMaxValue));
    } else {
      item->uiLength = static_cast<uint32_t>(value.size() < OTLVParser::kMaxValue ? value.size() : OTLVParser::kMaxValue);
      memcpy(item->ucValue, value.data(), item->uiLength);
    }
  }
  // Fills the item's ucTLV and uiTLVLength, which vAppend copies.
  OTLVParser::vEncode(*item);
  return true;
}

void CEmvclessConfiguration::vLoadCommon(const std::string& file) {
  // vSetICCTransTLV uses the amount and transaction-type defaults in place of the caller's text
  // for tags 9F02 and 9C when their flag is 1. Each default text is cut to 511 characters.
  m_iAmountDefaultFlag = GetPrivateProfileIntA("SetICCTransData", "AmountAuthorisedFlag", 0, file.c_str());
  m_strAmountDefault = sRead(file, "SetICCTransData", "AmountAuthorisedDefault").substr(0, 511);
  m_iAmountOtherFlag = GetPrivateProfileIntA("SetICCTransData", "AmountOtherFlag", 0, file.c_str());
  m_strAmountOtherDefault = sRead(file, "SetICCTransData", "AmountOtherDefault").substr(0, 511);
  m_iTransTypeDefaultFlag = GetPrivateProfileIntA("SetICCTransData", "TransactionTypeFlag", 0, file.c_str());
  m_strTransTypeDefault = sRead(file, "SetICCTransData", "TransactionTypeDefault").substr(0, 511);
  tEmvclessConfigureData& c = *m_pConfigure;
  // Terminal data is appended to what the record already holds, so it depends on iLoadConfig
  // having zeroed the record.
  for (const auto& [key, line] : vSection(file, "TerminalData"))
    if (bBuildElement(line, &m_tItem))
      vAppend(m_tItem, c.abTerminalData, &c.iTerminalDataLength, sizeof c.abTerminalData);
  m_iLocalDataLength = 0;
  memset(m_abLocalData, 0, sizeof m_abLocalData);
  for (const auto& [key, line] : vSection(file, "LocalData"))
    if (bBuildElement(line, &m_tItem)) vAppend(m_tItem, m_abLocalData, &m_iLocalDataLength, sizeof m_abLocalData);
  m_oLocalList.vClear();
  m_oLocalList.iParseTLV(m_abLocalData, m_iLocalDataLength);
}

void CEmvclessConfiguration::vLoadApplications(const std::string& file) {
  tEmvclessConfigureData& c = *m_pConfigure;
  // Sections Application_0001 up to the clamped count fill table slots 0 onward.
  const int n = iEntryCount(file, "Application", 128);
  for (int i = 1; i <= n; ++i) {
    char section[32];
    snprintf(section, sizeof section, "Application_%04d", i);
    tEmvclessApplication& a = c.atApplications[i - 1];
    a.iAidLength = iHexToBytes(sRead(file, section, "AppId"), a.abAid, sizeof a.abAid);
    a.iASI = GetPrivateProfileIntA(section, "ASI", 0, file.c_str());
    a.iTransactionType = GetPrivateProfileIntA(section, "TransactionType", 0, file.c_str());
    a.iKernelIdLength = iHexToBytes(sRead(file, section, "KernelID"), a.abKernelId, sizeof a.abKernelId);
    const int data = GetPrivateProfileIntA(section, "ConfigDataCount", 0, file.c_str());
    // Keys ConfigData_1 through ConfigDataCount are read, at most 512 of them; elements stop
    // fitting once the 512 bytes of abConfigData are used.
    for (int d = 1; d <= data && d <= 512; ++d) {
      char key[32];
      snprintf(key, sizeof key, "ConfigData_%d", d);
      if (bBuildElement(sRead(file, section, key), &m_tItem))
        vAppend(m_tItem, a.abConfigData, &a.iConfigDataLength, sizeof a.abConfigData);
    }
  }
  c.iApplicationCount = n;
}

void CEmvclessConfiguration::vLoadCAKeys(const std::string& file) {
  tEmvclessConfigureData& c = *m_pConfigure;
  const int n = iEntryCount(file, "CAKEY", 128);
  for (int i = 1; i <= n; ++i) {
    char section[32];
    snprintf(section, sizeof section, "CAKEY_%04d", i);
    tEmvclessCAKey& k = c.atCAKeys[i - 1];
    k.iRidLength = iHexToBytes(sRead(file, section, "RID"), k.abRid, sizeof k.abRid);
    // The index and algorithm indicator keep only the low 16 bits, so a bad hex value becomes
    // 0xFFFF.
    k.usIndex = static_cast<uint16_t>(uiHexNumber(sRead(file, section, "Index")));
    k.iExponentLength = iHexToBytes(sRead(file, section, "Exponent"), k.abExponent, sizeof k.abExponent);
    k.iModulusLength = iHexToBytes(sRead(file, section, "Modulus"), k.abModulus, sizeof k.abModulus);
    k.iHashLength = iHexToBytes(sRead(file, section, "HashValue"), k.abHash, sizeof k.abHash);
    k.usAlgorithm = static_cast<uint16_t>(uiHexNumber(sRead(file, section, "AlgorithmIndicator")));
    k.uiHashAlgorithm = uiHexNumber(sRead(file, section, "AlgorithmHash"));
  }
  c.iCAKeyCount = n;
}

void CEmvclessConfiguration::vLoadGroups(const std::string& file) {
  tEmvclessConfigureData& c = *m_pConfigure;
  // Group sections are numbered from 00, unlike applications and keys.
  const int n = iEntryCount(file, "ConfigGroup", 50);
  for (int i = 0; i < n; ++i) {
    char section[32];
    snprintf(section, sizeof section, "ConfigGroup_%02d", i);
    tEmvclessConfigGroup& g = c.atGroups[i];
    for (const auto& [key, line] : vSection(file, section)) {
      // RawConfigGroupData replaces the group's bytes so far, and element lines after it append to
      // the raw data.
      if (strcasecmp(key.c_str(), "RawConfigGroupData") == 0) {
        memset(g.abData, 0, sizeof g.abData);
        g.iDataLength = iHexToBytes(line, g.abData, sizeof g.abData);
      } else if (bBuildElement(line, &m_tItem)) {
        vAppend(m_tItem, g.abData, &g.iDataLength, sizeof g.abData);
      }
    }
  }
  c.iGroupCount = n;
}

int CEmvclessConfiguration::iLoadConfig(const char* folder, int commonOnly, int* loadFlag) {
  const std::string base = folder ? folder : "";
  const std::string common = base + "\\EMVClessCommon.txt";
  // Every call zeroes the record, so a reload with commonOnly leaves applications, keys and groups
  // empty. IsLoad is only reported, and the result is always 0.
  memset(m_pConfigure.get(), 0, sizeof(tEmvclessConfigureData));
  const int flag = GetPrivateProfileIntA("EmvclessConfigure", "IsLoad", 0, common.c_str());
  if (loadFlag) *loadFlag = flag;
  vLoadCommon(common);
  if (commonOnly) return 0;
  vLoadApplications(base + "\\EMVClessApplication.txt");
  vLoadCAKeys(base + "\\EMVClessCAKey.txt");
  vLoadGroups(base + "\\EMVClessConfigGroup.txt");
  return 0;
}

void CEmvclessConfiguration::vClearTransTLV() {
  // Clears only the local copy and its parsed list. The shared buffer keeps its text until the
  // next vSetICCTransTLV.
  m_iTransDataLength = 0;
  memset(m_abTransData, 0, sizeof m_abTransData);
  m_oTransList.vClear();
}

void CEmvclessConfiguration::vSetICCTransTLV(const char* tlvText, int length, int tag) {
  std::string text = tlvText ? std::string(tlvText, strnlen(tlvText, length < 0 ? 0 : static_cast<size_t>(length))) : "";
  // When the flag is 1, the configured default replaces the caller's whole text.
  if (tag == 0x9F02 && m_iAmountDefaultFlag == 1) text = m_strAmountDefault;
  if (tag == 0x9C && m_iTransTypeDefaultFlag == 1) text = m_strTransTypeDefault;
  OTLVParser given;
  given.bParse(text.c_str(), static_cast<int>(text.size()), 1);
  g_oTrace.vPrint("TLVString=%s\r\n", text.c_str());
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  char current[4200] = "";
  // The local data is reloaded from the shared buffer on each call, so entries other code put
  // there are kept.
  buffers.vGetBufferStr(kBufTransData, current);
  m_iTransDataLength = iHexToBytes(current, m_abTransData, sizeof m_abTransData);
  OTLVParser list;
  list.iParseTLV(m_abTransData, m_iTransDataLength);
  // Tag 0 appends every element of the text after the existing data, without replacing elements
  // that have the same tag. An element that would reach the array's end is skipped.
  if (tag == 0) {
    tTLVItem item;
    for (int i = 0; i < given.iGetItemCount(); ++i) {
      if (!given.bGetItem(i, &item)) continue;
      OTLVParser::vEncode(item);
      if (m_iTransDataLength + static_cast<int32_t>(item.uiTLVLength) >= static_cast<int32_t>(sizeof m_abTransData))
        continue;
      memcpy(m_abTransData + m_iTransDataLength, item.ucTLV, item.uiTLVLength);
      m_iTransDataLength += static_cast<int32_t>(item.uiTLVLength);
    }
  } else {
    tTLVItem item;
    int index = 0;
    // For any other tag, only that element is set in the parsed list. The data is then rebuilt
    // from the list, stopping at the first element that does not fit. If the text lacks the tag,
    // the data stays as read.
    if (given.bFindTagByID(static_cast<uint32_t>(tag), &item, &index)) {
      list.bSetItem(item);
      m_iTransDataLength = 0;
      tTLVItem each;
      for (int i = 0; i < list.iGetItemCount(); ++i) {
        if (!list.bGetItem(i, &each)) continue;
        OTLVParser::vEncode(each);
        if (m_iTransDataLength + static_cast<int32_t>(each.uiTLVLength) > static_cast<int32_t>(sizeof m_abTransData))
          break;
        memcpy(m_abTransData + m_iTransDataLength, each.ucTLV, each.uiTLVLength);
        m_iTransDataLength += static_cast<int32_t>(each.uiTLVLength);
      }
    }
  }
  // The buffer receives at most 1023 bytes as hex, while the local data and list keep the full
  // length.
  buffers.vSetBufferStr(kBufTransData, emvk::ToHex(m_abTransData, static_cast<size_t>(m_iTransDataLength < 1023 ? m_iTransDataLength : 1023)).c_str());
  m_oTransList.vClear();
  m_oTransList.iParseTLV(m_abTransData, m_iTransDataLength);
}
