// The status body of the rear screen's D0001 page and of the device
// information answer: the terminal and its device rows, the cash units,
// the coin units and the card reader's capture count.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Dscreen/ODScreenLink.h"
#include "Hardware/CCardReader.h"
#include "app/DeviceGlobals.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "cash/OCashBox.h"

namespace {

// Buffer manager ids that vGetInfoSection reads for the ATMNo and AtmSeries attributes.
constexpr int kBufMachineNum = 8913;
constexpr int kBufAtmName = 8923;
// 180000 ms, three minutes, for each coin device's unit read.
constexpr int kCoinTimeoutMs = 180000;

// Output is cut at 1023 characters, so a longer row is truncated.
std::string strPrintf(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

// A text for an attribute value: quotes and markup characters escaped.
std::string strAttr(const char* text, size_t max) {
  std::string out;
  for (size_t i = 0; i < max && text[i]; ++i) {
    switch (text[i]) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += text[i];
    }
  }
  return out;
}
// Arrays use their full size as the limit.
template <size_t N>
std::string strAttr(const char (&field)[N]) {
  return strAttr(field, N);
}

// Rows 3 and 4 carry the JNL-Printer and REC-Printer default names of OHardwareInfo.
bool bPrinterRow(int row) { return row == 3 || row == 4; }

// The loaded, dispensed and deposited counts a unit's display row shows.
struct tUnitCounts {
  int loaded = 0, dispensed = 0, deposited = 0;
};
// Type 0 counts all three; types 240 and 5 have no deposits; type 255 has only deposits; any other
// type adds zeros to its total.
tUnitCounts tRowCounts(const tCashBox& u) {
  switch (u.ucType) {
    case 0: return {u.iLoaded, u.iDispensed, u.iCashInCount};
    case 240:
    case 5: return {u.iLoaded, u.iDispensed, 0};
    case 255: return {0, 0, u.iCashInCount};
    default: return {};
  }
}

}  // namespace

// Read from the file on every call; 0 when the key is absent.
int ODScreenLink::iGetCashBoxInfoMode() {
  return static_cast<int>(
      GetPrivateProfileIntA("CashBoxInfo", "CashBoxInfoMode", 0, g_oConfiguration.m_szCommonConfigPath));
}

// The cash section is built first because the Info element's CashBoxNum needs its row count. The
// output order is Info, CashBox, CoinBox, then DevDetail.
std::string ODScreenLink::pszBuildStatusBody() {
  const int mode = iGetCashBoxInfoMode();
  std::string cash, info, coin, detail;
  int rows = 0;
  if (mode != 0)
    vGetCashBoxTypeSection(&cash, &rows);
  else
    vGetCashBoxSection(&cash, &rows);
  // CashBoxNum is rows+1: four cash rows give CashBoxNum="5".
  vGetInfoSection(rows, &info, mode);
  vGetCoinBoxSection(&coin);
  vGetDevDetailSection(&detail);
  return info + cash + coin + detail;
}

void ODScreenLink::vGetInfoSection(int cashRows, std::string* out, int mode) {
  const OConfiguration& cfg = g_oConfiguration;
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  // Each read reuses the manager's text: copied at once.
  const std::string machine = buffers.pszGetBuffer(kBufMachineNum);
  const std::string model = buffers.pszGetBuffer(kBufAtmName);
  const bool coin = cfg.m_iCoinDispenser > 0 || cfg.m_iCoinDeposit > 0;
  *out = strPrintf(
      "<Info ATMNo=\"%s\" BankNo=\"\" BranchNo=\"\" NetState=\"%d\" CashBoxNum=\"%d\"  AtmSeries= \"%s\" "
      "isCoin=\"%d\" CashBoxInfoMode=\"%d\">",
      strAttr(machine.c_str(), 64).c_str(), iGetNetState(0), cashRows + 1, strAttr(model.c_str(), 256).c_str(),
      coin ? 1 : 0, mode);
  // Only fitted rows are written, with id row+1, so row 0 appears as id 1.
  for (int row = 0; row < OHardwareInfo::kRows; ++row) {
    tDevRow dev;
    if (!m_oHardInfo.bGetRow(row, &dev) || !dev.bEnabled) continue;
    // The printers report their paper in the physical code of the record.
    const int sub = dev.aRet[0].iPhyCode;
    // Printer row 4 with code 0 and sub 1 gives phy "(0|1)", state "Low" and type 1. With sub 2 it
    // gives phy "0" and state "Empty". A non-printer row with code -14 gives "(-14|sub)" and state
    // text 1.
    const int paper = bPrinterRow(row) ? sub : 0;
    const std::string phy = dev.iCode != 0 || paper == 1 ? strPrintf("(%d|%d)", dev.iCode, sub)
                                                         : strPrintf("%d", dev.iCode);
    const char* state = paper == 1   ? "Low"
                        : paper == 2 ? "Empty"
                                     : m_oHardInfo.pszStateText(dev.iCode == 0 ? 0 : 1);
    *out += strPrintf("<Dev id=\"%d\" Descrption=\"%s\" phyERRCode=\"%s\" stateCode=\"%s\" type=\"%d\"></Dev>",
                      row + 1, strAttr(dev.szName).c_str(), phy.c_str(), strAttr(state, 50).c_str(),
                      paper == 1 ? 1 : 0);
  }
  *out += "</Info>";
}

// The count is clamped to 0..kMaxCashBoxes before it is used as the row count. No unit rows are
// written when the read returns 0.
void ODScreenLink::vGetCashBoxSection(std::string* out, int* rows) {
  tCashBox units[OCashBox::kMaxCashBoxes] = {};
  int count = OCashBox::kMaxCashBoxes;
  const bool read = OCashBox::GetInstance().GetAllMoneyBoxInfo(&count, units, nullptr, 1, 0) != 0;
  if (count < 0) count = 0;
  if (count > OCashBox::kMaxCashBoxes) count = OCashBox::kMaxCashBoxes;
  *out = "<CashBox>";
  for (int i = 0; read && i < count; ++i) {
    const tCashBox& u = units[i];
    char type[16] = {}, status[16] = {};
    OCashBox::strGetCashUnitTypeText(u.ucType, type);
    OCashBox::strGetCashBoxStatusText(u.cStatus, status, nullptr);
    // Type 2 units report DOM 0 and an empty MType. PercentNum uses integer division: 750 of 2000
    // gives 37, and a capacity of 0 gives 0.
    const bool retract = u.ucType == 2;
    *out += strPrintf(
        "<CashBoxinfo id=\"%s\" PercentNum=\"%d\" DOM=\"%d\" Count=\"%d\"  Type=\"%s\" Status=\"%s\" "
        "MType=\"%s\"></CashBoxinfo>",
        strAttr(u.szId).c_str(), u.iCapacity > 0 ? u.iCount * 100 / u.iCapacity : 0, retract ? 0 : u.iValue, u.iCount,
        type, status, retract ? "" : strAttr(u.acCurrency).c_str());
  }
  *out += "</CashBox>";
  *rows = count;
}

// out must hold at least 7 bytes for "TYPE A" and its terminator. Index 0 of the table is "TYPE
// H", so any out-of-range number lands there.
void ODScreenLink::vGetCashBoxTypeName(int type, char* out) {
  static const char* const kNames[] = {"TYPE H", "TYPE A", "TYPE B", "TYPE C", "TYPE D",
                                       "TYPE E", "TYPE F", "TYPE G"};
  std::strcpy(out, kNames[type >= 1 && type <= 7 ? type : 0]);
}

// Sums the live units per type name, skipping RETR, REJ and CIN units. A unit whose id matches no
// configured slot gets number 0, which is "TYPE H". Remain is init+deposit-dispense: 1000, 200 and
// 300 give 900.
void ODScreenLink::vGetCashBoxTypeSection(std::string* out, int* rows) {
  *out = "<CashBox>";
  *rows = 0;
  // Type number to cash-unit id, the first row of a type winning.
  OCashBox& boxes = OCashBox::GetInstance();
  std::map<int, std::string> ids;
  // Only slots 1 to 15 are looked at, and never more than the box count.
  for (int slot = 1; slot <= 15 && slot <= boxes.iGetMoneyBoxCount(); ++slot) {
    const tMoneyBoxInfo* row = boxes.pGetMoneyBox(slot - 1);
    if (!row) continue;
    const int type = row->iNoteType;
    ids.emplace(type, std::string(row->szUnitId, strnlen(row->szUnitId, sizeof row->szUnitId)));
  }
  // With no configured types the section is empty and rows stays 0.
  if (ids.empty()) {
    *out += "</CashBox>";
    return;
  }
  tCashBox units[OCashBox::kMaxCashBoxes] = {};
  int count = OCashBox::kMaxCashBoxes;
  // A failed read counts as no units, which leaves the empty CashBox element.
  if (!boxes.GetAllMoneyBoxInfo(&count, units, nullptr, 0, 0)) count = 0;
  if (count > OCashBox::kMaxCashBoxes) count = OCashBox::kMaxCashBoxes;
  struct Total {
    std::string name;
    int init = 0, deposit = 0, dispense = 0;
  };
  std::vector<Total> totals;
  for (int i = 0; i < count; ++i) {
    const tCashBox& u = units[i];
    char type[16] = {};
    OCashBox::strGetCashUnitTypeText(u.ucType, type);
    if (!std::strcmp(type, "RETR") || !std::strcmp(type, "REJ") || !std::strcmp(type, "CIN")) continue;
    const std::string id(u.szId, strnlen(u.szId, sizeof u.szId));
    int number = 0;
    // The map is walked in ascending type, so an id listed under two types takes the lower type
    // number.
    for (const auto& entry : ids)
      if (entry.second == id) {
        number = entry.first;
        break;
      }
    char name[16];
    vGetCashBoxTypeName(number, name);
    Total* total = nullptr;
    // Totals keep the order in which their names first appear.
    for (Total& t : totals)
      if (t.name == name) total = &t;
    if (!total) {
      totals.push_back(Total{name});
      total = &totals.back();
    }
    const tUnitCounts counts = tRowCounts(u);
    total->init += counts.loaded;
    total->dispense += counts.dispensed;
    total->deposit += counts.deposited;
  }
  for (const Total& t : totals)
    *out += strPrintf(
        "<CashBoxinfo CashBoxType=\"%s\" Init=\"%d\" Deposit=\"%d\" Dispense=\"%d\"  Remain=\"%d\" ></CashBoxinfo>",
        t.name.c_str(), t.init, t.deposit, t.dispense, t.init + t.deposit - t.dispense);
  *out += "</CashBox>";
  *rows = static_cast<int>(totals.size());
}

// Each row is a unit's value, loaded and count. At most 8 rows come from each device, and when
// nothing is added the element is left out entirely.
void ODScreenLink::vGetCoinBoxSection(std::string* out) {
  const OConfiguration& cfg = g_oConfiguration;
  std::string rows;
  auto add = [&rows](const tCashBox& u) {
    rows += strPrintf("<CoinBoxinfo value1 = \"%d\" value2 = \"%d\" value3 = \"%d\" ></CoinBoxinfo>", u.iValue,
                      u.iLoaded, u.iCount);
  };
  // Both device reads share this result record.
  tDevReturn ret[kDevReturnEntries] = {};
  if (cfg.m_iCoinDispenser > 0 && g_pCoinCDM) {
    tCashBox units[32] = {};
    const int n = g_pCoinCDM->GetCashUnitInfo(units, 32, ret, kCoinTimeoutMs);
    for (int i = 0; i < n && i < 8; ++i) add(units[i]);
  }
  if (cfg.m_iCoinDeposit > 0 && g_pCoinCIM) {
    // Once the dispenser has given rows, only deposit units of type 255 are added.
    const bool dispenserRows = !rows.empty();
    tCashBox units[8] = {};
    int n = 8;
    if (g_pCoinCIM->GetCashUnitInfo(units, &n, ret, kCoinTimeoutMs) == 0)
      for (int i = 0; i < n && i < 8; ++i)
        if (!dispenserRows || units[i].ucType == 255) add(units[i]);
  }
  *out = rows.empty() ? std::string() : "<CoinBox>" + rows + "</CoinBox>";
}

void ODScreenLink::vGetDevDetailSection(std::string* out) {
  // Without a card reader the element reports 0 captured cards and retainBin 3.
  int retained = 0, retainBin = 3;
  if (g_pCardReader) {
    tCardReaderState state{};
    g_pCardReader->iReadStatus(nullptr, &state);
    retained = state.iCards;
    retainBin = state.iRetainBin;
  }
  *out = strPrintf(
      "<DevDetail><Dev id=\"%d\" Descrption=\"%s\" stateInfo=\"%d\" retainBin = \"%d\" type=\"%d\"></Dev></DevDetail>",
      1, "Capture Card Count", retained, retainBin, 0);
}
