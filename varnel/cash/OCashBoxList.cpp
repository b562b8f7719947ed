// The terminal-wide cash-unit list and its printout.
#include "base/NotAvailable.h"
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "cash/OCashBox.h"
#include "generic/OGeneric.h"
#include "Hardware/OCDM.h"

void OCashBox::strGetCashUnitTypeText(int type, char* text) {
  if (!text) return;
  const char* name = "UNKN";
  switch (type) {
    case 0: name = "RCYC"; break;
    case 2: name = "RETR"; break;
    case 3: name = "RCNT"; break;
    case 6: name = "REJ"; break;
    case 240: name = "BILL"; break;
    case 255: name = "CIN"; break;
    default: break;
  }
  std::strcpy(text, name);
}

void OCashBox::strGetCashBoxStatusText(char status, char* text, int* level) {
  const char* name = "UNKN";
  int l = 4;
  switch (status) {
    case '0': name = "OK"; l = 0; break;
    case '1': name = "LOW"; l = 1; break;
    case '2': name = "EMPTY"; l = 2; break;
    case '3': name = "ERR"; l = 4; break;
    case '4': name = "MISS"; l = 4; break;
    case '5': name = "LOW"; l = 1; break;
    case '6': name = "ERR"; l = 4; break;
    case '7': name = "FULL"; l = 3; break;
    case '8': name = "HIGH"; l = 0; break;
    default: break;
  }
  if (text) std::strcpy(text, name);
  if (level) *level = l;
}

int OCashBox::vMergeCashBox(tCashBox* out, const tCashBox* a, const tCashBox* b) {
  if (!out || !a || !b) return 1;
  const tCashBox first = *a;
  const tCashBox second = *b;
  out->iCount = first.iCount + second.iCount;
  out->iLoaded = first.iLoaded + second.iLoaded;
  out->iDispensed = first.iDispensed + second.iDispensed;
  out->iRejected = first.iRejected + second.iRejected;
  out->iRetracted = first.iRetracted + second.iRetracted;
  out->iCashInCount = first.iCashInCount + second.iCashInCount;
  if (first.cStatus != second.cStatus) {
    int la = 0;
    int lb = 0;
    strGetCashBoxStatusText(first.cStatus, nullptr, &la);
    strGetCashBoxStatusText(second.cStatus, nullptr, &lb);
    out->cStatus = lb > la ? second.cStatus : first.cStatus;
  }
  return 1;
}

int OCashBox::vSortCashBoxByHopper(tCashBox* units, int count) {
  auto key = [](char c) {
    const int code = static_cast<unsigned char>(c);
    return code < 60 ? code : '0' + (code - 60) / 8;
  };
  // Stable exchange sort.
  for (int i = 0; units && i < count; ++i) {
    for (int j = 0; j + 1 < count - i; ++j) {
      if (key(units[j].cNumber) > key(units[j + 1].cNumber)) {
        const tCashBox t = units[j];
        units[j] = units[j + 1];
        units[j + 1] = t;
      }
    }
  }
  return 0;
}

bool OCashBox::bGetCDMBoxInfo(tCashBox* out, int* count, int moneyBoxOnly) const {
  if (!out || !count) return false;
  if (!g_oConfiguration.m_iCashDispenser || !g_pCDM) {
    *count = 0;
    return false;
  }
  tCashBox units[kMaxCashBoxes] = {};
  unsigned n = kMaxCashBoxes;
  g_pCDM->iGetCassette(units, &n);
  if (n == 0) {
    *count = 0;
    return false;
  }
  int k = 0;
  if (moneyBoxOnly) {
    for (int s = 0; s < m_iMoneyBoxSlots; ++s) {
      for (unsigned i = 0; i < n && k < kMaxCashBoxes; ++i) {
        if (m_aMoneyBox[s].szUnitId[0] && std::strncmp(m_aMoneyBox[s].szUnitId, units[i].szId, 6) == 0)
          out[k++] = units[i];
      }
    }
  } else {
    for (unsigned i = 0; i < n; ++i) out[k++] = units[i];
  }
  *count = k;
  return true;
}

bool OCashBox::bGetCDMAndCIMBoxInfo(int* count, tCashBox* units, int moneyBoxOnly, int skipDispenser) const {
  if (!count || !units) return false;
  const int capacity = *count > kMaxCashBoxes ? kMaxCashBoxes : (*count < 0 ? 0 : *count);
  int n = 0;
  if (g_oConfiguration.m_iCashDispenser && g_pCDM && skipDispenser != 1) {
    tCashBox bins[32] = {};
    const int b = g_pCDM->iGetRejectBox(bins);
    for (int i = 0; i < b && i < 32 && n < capacity; ++i) {
      tCashBox unit = bins[i];
      unit.iCashInCount = 0;
      const int limit = unit.ucType == 2 ? g_pCDM->m_iMaxRetractNum : g_pCDM->m_iMaxRejectNum;
      unit.iCapacity = limit == -1 ? 0 : limit;
      units[n++] = unit;
    }
    tCashBox cassettes[kMaxCashBoxes] = {};
    int c = 0;
    bGetCDMBoxInfo(cassettes, &c, moneyBoxOnly);
    for (int i = 0; i < c && n < capacity; ++i) {
      cassettes[i].iCashInCount = 0;
      units[n++] = cassettes[i];
    }
  }
  vSortCashBoxByHopper(units, n);
  if (g_oConfiguration.m_iCashIn) vNotAvailable("OCashBox::bGetCIMBoxInfo");
  *count = n;
  return n > 0;
}

int OCashBox::GetAllMoneyBoxInfo(int* count, tCashBox* units, void*, int moneyBoxOnly, int skipDispenser) const {
  try {
    if (g_oConfiguration.m_iCashIn == 0 || g_oConfiguration.m_iCashIn == 1)
      return bGetCDMAndCIMBoxInfo(count, units, moneyBoxOnly, skipDispenser) ? 1 : 0;
    g_oTrace.vPrint("OCashBox::GetAllMoneyBoxInfo compound device NOT AVAILABLE\n");
    if (count) *count = 0;
    return 0;
  } catch (...) {
    g_oGeneric.vJournalMsg(2, "\t***GetAllMoneyBoxInfo Failed, Exception!***\n");
    return 0;
  }
}

bool OCashBox::bGetAllMoneyBoxInfoWithType(int* count, tCashBox* units, int skipDispenser) const {
  if (!GetAllMoneyBoxInfo(count, units, nullptr, 1, skipDispenser)) return false;
  for (int i = 0; i < *count; ++i) {
    tCashBox& unit = units[i];
    if (unit.ucType == 6 || unit.ucType == 2) continue;
    for (const tCashBoxInfo& box : m_aCashBox) {
      if (box.szId[0] && bSameId(box.szId, unit.szId)) {
        unit.szTypeText[0] = static_cast<char>(0x40 + box.iNoteType);
        unit.szTypeText[1] = 0;
      }
    }
    if ((unit.ucType == 240 || unit.ucType == 0) && !unit.szTypeText[0]) std::strcpy(unit.szTypeText, "0");
  }
  return true;
}

void OCashBox::vPrintCashBoxStatus(int category) const {
  tCashBox units[kMaxCashBoxes] = {};
  int count = kMaxCashBoxes;
  if (!bGetAllMoneyBoxInfoWithType(&count, units, 0)) {
    g_oGeneric.vJournalError(1, "GET CASHBOX INFO FAILED\n");
    return;
  }
  std::string text = "CASSETTE STATUS:\r\n";
  for (int i = 0; i < count; ++i) {
    const tCashBox& u = units[i];
    if (!u.szId[0]) continue;
    char status[16];
    char type[8];
    strGetCashBoxStatusText(u.cStatus, status, nullptr);
    strGetCashUnitTypeText(u.ucType, type);
    char id[7] = {};
    std::memcpy(id, u.szId, 6);
    char currency[5] = {};
    std::memcpy(currency, u.acCurrency, 4);
    char typeText[21] = {};
    std::memcpy(typeText, u.szTypeText, 20);
    char line[160];
    std::snprintf(line, sizeof line, " CAS(%s):%04d/%04d/%3d/%-3s/%s/%-4s/TYPE(%s)\r\n", id, u.iCount, u.iRejected,
                  u.iValue, currency, status, type, typeText);
    text += line;
  }
  g_oGeneric.vJournalMsg(category, "%s", text.c_str());
}
