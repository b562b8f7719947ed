// The host-downloaded configuration: parameters, options and timers, the
// configuration id, the FIT files, the encryption modes and the
// note-definition answer.
#include <dirent.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/ConfigIni.h"
#include "base/ConfigTrace.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "cash/OCashBox.h"
#include "deposit/CashDepositImp.h"
#include "generic/OGeneric.h"
#include "states/CStateManager.h"
#include "trans/CParaDefinition.h"
#include "trans/OProcFunction.h"
#include "platform/path.h"

namespace {

constexpr int kTermWincorCashInStatus = 43;
constexpr int kFitEntryLength = 123;

}  // namespace

int OConfiguration::iReloadHostConfig() {
  // 1. The audio-guidance XML on its own thread.
  if (EnableADA == 1) std::thread([] { OConfiguration::LoadAdaXML(nullptr); }).detach();
  // 2. The last direct cash deposit to the cash-in facade.
  int last = cfgini::iGetInt(m_szDevicePath, "SupplyCounters", "LastCashDepositDirect", 0);
  if (CashDepositImp* cashIn = CashDepositImp::GetInstance()) cashIn->SetLastCashDepositDirect(last);
  // 3-4. The host parameters (twice in the HLX dialect).
  int r1 = bIsHLX() ? iLoadHostParams() : 0;
  int r2 = iLoadHostParams();
  if (r1 != 0 && r2 != 0) return -2;
  // 5. The configuration id.
  if (iLoadConfigId() != 0) return -3;
  // 6. FIT files: the later load wins.
  int fit;
  // ReadLoaclFitFirst 0 decodes Localfit and then fit, so fit entries overwrite local ones. A
  // value of 1 reverses this. Any other value loads only fit. Only the last load's result decides
  // -5.
  if (ReadLoaclFitFirst == 0) iLoadFitFiles(1);
  fit = iLoadFitFiles(0);
  if (ReadLoaclFitFirst == 1) fit = iLoadFitFiles(1);
  if (fit != 0) return -5;
  // 7. State tables.
  CStateManager::GetInstance().iReloadStateTables(ReadLoaclStateFirst == 1 ? 1 : 0, *this);
  // 8. Nothing more in the DDC dialect.
  if (bIsDDC()) return 0;
  // 9. Denomination counts from the host options.
  int notes = m_aiHostOption[76] == 1 ? 7 : 4;
  int coins = m_aiHostOption[79] == 1 ? 8 : 4;
  if (notes != m_iNoteTypeCount) {
    m_iNoteTypeCount = notes;
    OProcFunction::GetInstance().m_iNoteTypeCount = notes;
    m_vecMoneyBox.clear();
    int ret = iLoadDenominations();
    CFG_TRACE("ReConfigDenomination (Ret: %d), (Denonum: %d)", ret, notes);
  }
  if (coins != m_iCoinDenoCount) {
    m_iCoinDenoCount = coins;
    m_vecMoneyBox.clear();
    int ret = iLoadDenominations();
    CFG_TRACE("ReConfigDenomination (Ret: %d), (CoinDenonum: %d)", ret, coins);
  }
  return 0;
}

int OConfiguration::iLoadHostParams() {
  try {
    const char* zep = m_szZEPConfigPath;
    OBufferMgr& buffers = OBufferMgr::GetInstance();
    // 1. LUNO.
    cfgini::vGetText(zep, "HLXENPARAM", "luno", "000", m_szLUNO, sizeof m_szLUNO);
    buffers.vSetBufferStr(8910, m_szLUNO);
    // 2. Options: [HLXENPARAM_L] wins over [HLXENPARAM].
    // Each section read once: some 760 keys are asked for.
    const cfgini::Section local(zep, "HLXENPARAM_L"), param(zep, "HLXENPARAM");
    char key[8];
    for (int n = 0; n < 180; ++n) {
      std::snprintf(key, sizeof key, "o%02d", n);
      // -999 marks a key missing from [HLXENPARAM_L], so a local value wins when present. For
      // example, local o05=2 with param o05=1 gives 2. A key missing from both sections gives 0.
      int v = local.iGetInt(key, -999);
      m_aiHostOption[n] = v != -999 ? v : param.iGetInt(key, 0);
    }
    // 3-4. The cash-in option and the amount digits.
    m_iCashInOptionFlag = (m_aiHostOption[1] & 1) ? 1 : 0;
    int digits = 12;
    if (bIsDDC()) {
      digits = param.iGetInt("misc03", 0) != 0 ? 12 : 8;
      m_iCashInOptionFlag = param.iGetInt("misc00", 0) != 0 ? 1 : 0;
    }
    // 5. Amount entry length and template.
    if ((m_aiHostOption[1] & 8) || (bIsDDC() && m_iDDC91XTCSFlag != 0)) {
      m_iAmountBufferLength = digits;
      buffers.vSetBufferStr(8901, dollartmp12);
    } else {
      m_iAmountBufferLength = 8;
      buffers.vSetBufferStr(8901, dollartmp8);
    }
    buffers.vSetBufferInt(8902, m_iAmountBufferLength);
    // 6-8. Track-1 name format, EMV reader flag, request and MCN range flags.
    if (m_aiHostOption[7] >= 1 && m_aiHostOption[7] <= 4) m_iTrack1NameFormat = m_aiHostOption[7];
    m_iEmvReaderFlag = (m_iCardReaderType == 1 && m_aiHostOption[39] == 1) ? 1 : 0;
    m_iTransReqFlag = m_aiHostOption[15] != 0 ? 1 : 0;
    m_iMCNRangeFlag = m_aiHostOption[34] != 0 ? 1 : 0;
    // 9-11. The message co-ordination number.
    char mcn[3] = {};
    cfgini::vGetText(zep, "ATM", "MCN", "", mcn, sizeof mcn);
    // An empty MCN falls back to '0'. With the range flag set, 0x31 to 0x7E is accepted; without
    // it, only 0x31 to 0x3F. For example, 'A' (0x41) is kept only with the flag, and anything
    // outside the accepted range is reset to '0'.
    buffers.vSetMCON(mcn[0] ? mcn[0] : '0');
    signed char c = static_cast<signed char>(buffers.cGetMCON());
    if (m_iMCNRangeFlag) {
      if (c < 0x31 || c > 0x7E) {
        CFG_TRACE("MCN Exceed Range: 0x31-0x7E, Reset MCN.\n");
        buffers.vSetMCON('0');
      }
    } else if (c < 0x31 || c > 0x3F) {
      CFG_TRACE("MCN Exceed Range: 0x31-0x3F, Reset MCN.\n");
      buffers.vSetMCON('0');
    }
    CFG_TRACE("MCN START FROM: '%c'.\n", buffers.cGetMCON());
    // 12. Timers within their bounds.
    const cfgini::Section low(zep, "HLXENPARAM_MIN"), high(zep, "HLXENPARAM_MAX");
    for (int n = 0; n < 100; ++n) {
      std::snprintf(key, sizeof key, "t%02d", n);
      // Timers default to 30 and are clamped to their MIN/MAX keys. For example, t10=5 with a
      // minimum of 10 becomes 10.
      int v = local.iGetInt(key, -999);
      if (v == -999) v = param.iGetInt(key, 30);
      int lo = low.iGetInt(key, 0);
      int hi = high.iGetInt(key, 2147483647);
      if (v < lo) v = lo;
      if (v > hi) v = hi;
      m_aiHostTimer[n] = v;
    }
    // 13. The hardware configuration status of the host parameters.
    cfgini::bWrite(m_szCommonConfigPath, "CUSTOMIZE", "DbHwCfgStatus", "0");
    CParaDefinition& parameters = CParaDefinition::GetInstance();
    if (parameters.bIsOptionSet(10)) cfgini::bWrite(m_szCommonConfigPath, "CUSTOMIZE", "DbHwCfgStatus", "1");
    if (parameters.bIsOptionSet(17)) cfgini::bWrite(m_szCommonConfigPath, "CUSTOMIZE", "DbHwCfgStatus", "2");
    return 0;
  } catch (...) {
    return 1;
  }
}

int OConfiguration::iLoadConfigId() {
  try {
    cfgini::vGetText(m_szZEPConfigPath, "CONFIGID", "configid", "0000", m_szConfigId, 255);
    return 0;
  } catch (...) {
    return 1;
  }
}

namespace {

// The FIT files of a folder by number ("000.txt" to "999.txt", the extension
// without regard to case; the exact spelling wins), from one listing.
std::vector<std::string> FitFileNames(const std::string& folder) {
  // Holds one slot per three-digit number. For example, "007.txt" lands in slot 7. When both
  // "007.TXT" and "007.txt" exist, the exact lowercase spelling wins, whatever order the listing
  // gives. A missing folder leaves every slot empty.
  std::vector<std::string> names(1000);
  DIR* d = opendir(folder.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (std::strlen(n) != 7 || !isdigit(static_cast<unsigned char>(n[0])) ||
        !isdigit(static_cast<unsigned char>(n[1])) || !isdigit(static_cast<unsigned char>(n[2])) ||
        platform::CompareNoCase(n + 3, ".txt") != 0)
      continue;
    std::string& slot = names[static_cast<size_t>(std::atoi(std::string(n, 3).c_str()))];
    if (slot.empty() || std::strcmp(n + 3, ".txt") == 0) slot = n;
  }
  closedir(d);
  return names;
}

}  // namespace

int OConfiguration::iLoadFitFiles(int local) {
  FILE* f = nullptr;
  try {
    const char* folder = bIsDDC() ? "ddcconfig" : "hlxconfig";
    char path[600];
    // local selects the Localfit folder instead of fit. The Windows-style path is mapped to a
    // native one before listing.
    std::snprintf(path, sizeof path, local ? "%s\\%s\\Localfit" : "%s\\%s\\fit", m_strRunFolder.c_str(), folder);
    const std::string native = platform::MapPath(path);
    const std::vector<std::string> names = FitFileNames(native);
    for (int i = 0; i < 1000; ++i) {
      if (names[static_cast<size_t>(i)].empty()) continue;
      const std::string file = native + "/" + names[static_cast<size_t>(i)];
      f = std::fopen(file.c_str(), "rb");
      if (!f) {
        // A file that vanished between listing and opening is skipped silently; other open errors
        // are traced and also skipped.
        if (errno != ENOENT) CFG_TRACE("OCONFIGURATION:open fit file error.code %d", errno);
        continue;
      }
      // A FIT entry is 41 fields of three digits: 123 characters, all read
      // (a 122-character read would cut the last field).
      char content[kFitEntryLength + 1] = {};
      size_t n = std::fread(content, 1, kFitEntryLength, f);
      // A read error throws, so the catch closes the open file and returns 1. Files already
      // decoded keep their entries.
      if (std::ferror(f)) throw 1;
      std::fclose(f);
      f = nullptr;
      content[n] = 0;
      // The slot number is passed as the FIT entry index. An empty file is skipped.
      if (content[0]) vDecodeFitEntry(content, i);
    }
    return 0;
  } catch (...) {
    if (f) std::fclose(f);
    return 1;
  }
}

int OConfiguration::iLoadEncryptionModes() {
  try {
    m_iPinBlockMode = cfgini::iGetInt(m_szZEPConfigPath, "encryption", "pinblock", 0);
    m_iMacMode = cfgini::iGetInt(m_szZEPConfigPath, "encryption", "macing", 0);
    m_iPinBlockFormatMode = cfgini::iGetInt(m_szZEPConfigPath, "encryption", "pbmode", 0);
    // The third value is always 0. On an exception, the PIN block and MAC modes are also reset,
    // while the format mode keeps whatever was read.
    m_iEncryptionValue3 = 0;
    return 0;
  } catch (...) {
    m_iPinBlockMode = 0;
    m_iMacMode = 0;
    m_iEncryptionValue3 = 0;
    return 1;
  }
}

int OConfiguration::iSendNoteIDConfig() {
  const std::string notes = m_strRunFolder + "\\hlxconfig\\NoteDefinitions.ini";
  const char* file = notes.c_str();
  // 1. Cash boxes.
  int count = 0;
  std::string noteIds, numbers, statuses;
  OCashBox& boxes = OCashBox::GetInstance();
  tCashBox dispenser[OCashBox::kMaxCashBoxes] = {};
  int dispenserCount = 0;
  if (!boxes.bGetCDMBoxInfo(dispenser, &dispenserCount, 0)) dispenserCount = 0;
  std::vector<tNoteIdCashUnit> units;
  for (int i = 0; i < dispenserCount && i < OCashBox::kMaxCashBoxes; ++i)
    units.push_back({static_cast<int32_t>(dispenser[i].cNumber - '0'), dispenser[i].cStatus});
  for (const tNoteIdCashUnit& unit : units) {
    for (size_t box = 0; box < m_vecMoneyBox.size(); ++box) {
      const tMoneyBoxEntry& entry = m_vecMoneyBox[box];
      // A dispenser unit matches each used money box with the same identifier. Each match adds
      // that box's NoteID, its index in decimal and its supply status, so the three strings stay
      // in step.
      if (entry.iIdentifier != unit.iCashUnitId || !entry.cUsed) continue;
      ++count;
      char section[16];
      std::snprintf(section, sizeof section, "CashBox%02d", static_cast<int>(box));
      noteIds += cfgini::strGetText(file, section, "NoteID", "00", 64);
      numbers += std::to_string(box);
      statuses += OGeneric::cDrumSupplyStatus(unit.cStatus);
    }
  }
  char head[16];
  // Counts are written as two digits, and only the last two digits are kept. For example, 3 gives
  // "03".
  std::snprintf(head, sizeof head, "%02d", count % 100);
  std::string cashBoxPart = head + noteIds;
  // 2. Notes: each id and use once.
  std::vector<std::string> entries;
  for (int n = 1; n <= 50; ++n) {
    char section[16];
    std::snprintf(section, sizeof section, "Note_%03d", n);
    std::string id = cfgini::strGetText(file, section, "NoteID", "NULL", 64);
    if (id == "NULL") continue;
    std::string use = cfgini::strGetText(file, section, "UseFor", "R", 2);
    char item[16];
    // Each note becomes its id modulo 100 as two digits plus the first letter of UseFor. For
    // example, NoteID 5 with UseFor D gives "05D". Repeated items are sent once.
    std::snprintf(item, sizeof item, "%02d%c", std::atoi(id.c_str()) % 100, use.empty() ? 'R' : use[0]);
    bool known = false;
    for (const std::string& e : entries) known = known || e == item;
    if (!known) entries.push_back(item);
  }
  std::snprintf(head, sizeof head, "%02d", static_cast<int>(entries.size()));
  std::string notePart = head;
  for (const std::string& e : entries) notePart += e;
  // 3-4. Retract unit and cash-in units.
  std::string retractPart = "0";
  std::vector<char> cashIn;
  if (m_iCashIn) {
    tCashBox retract = {};
    int found = -1;
    boxes.bGetCIMRetractBoxInfo(&retract, &found);
    // The retract part stays "0" unless cash-in is fitted and a retract box is found.
    if (found >= 0) retractPart = std::string(1, OGeneric::cRetractSupplyStatus(retract.cStatus));
    tCashBox units[OCashBox::kMaxCashBoxes] = {};
    int count = 0;
    if (boxes.bGetCIMBoxInfo(units, &count))
      for (int i = 0; i < count && i < OCashBox::kMaxCashBoxes; ++i) cashIn.push_back(units[i].cStatus);
  }
  std::snprintf(head, sizeof head, "%02d", static_cast<int>(cashIn.size()) % 100);
  std::string cashInPart = head;
  for (char s : cashIn) cashInPart += OGeneric::cRetractSupplyStatus(s);
  // 5. The whole text.
  const char FS = 0x1C, GS = 0x1D;
  // The parts are separated by 0x1C, with 0x1D before the cash-in part. A coin dispenser appends
  // two more fixed fields.
  std::string text = cashBoxPart + FS + notePart + FS + numbers + FS + statuses + FS + retractPart + GS + cashInPart;
  if (m_iCoinDispenser) text += std::string(1, FS) + "0" + FS + "00";
  char record[2048] = {};
  // Text past 2047 characters is cut. The whole 2048-byte zero-filled record is always sent under
  // message id 43.
  std::memcpy(record, text.data(), text.size() < 2047 ? text.size() : 2047);
  COPYDATASTRUCT cds{kTermWincorCashInStatus, sizeof record, record};
  g_oGeneric.iSendIPCMsg(HOST_LINK_WINDOW, &cds);
  return 0;
}

int OConfiguration::iMapNoteID(uint16_t* hostId, uint32_t* deviceId) {
  if (!hostId || !deviceId) return 0;
  // The direction is chosen by *deviceId. When it is 0, the host note is mapped to a device id;
  // otherwise the device note is mapped to a host id. The mapped id is stored back and returned,
  // and 0 is returned when there is no cash-in object or no mapping.
  if (*deviceId == 0) {
    uint32_t found = 0;
    CashDepositImp* cashIn = CashDepositImp::GetInstance();
    if (cashIn && cashIn->bMapHostNoteToDevice(*hostId, &found)) {
      *deviceId = found;
      return static_cast<int>(found);
    }
    return 0;
  }
  uint16_t found = 0;
  CashDepositImp* cashIn = CashDepositImp::GetInstance();
  if (cashIn && cashIn->bMapDeviceNoteToHost(*deviceId, &found)) {
    *hostId = found;
    return found;
  }
  return 0;
}
