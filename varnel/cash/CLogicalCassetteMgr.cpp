#include "cash/CLogicalCassetteMgr.h"

#include <windows.h>

#include <cstdio>
#include <string>

int deviceStatusCode = 0;
int dispenserResetAttempts = 0;
int g_iDispenserBlocked = 0;

CLogicalCassetteMgr& CLogicalCassetteMgr::GetInstance() {
  static CLogicalCassetteMgr instance;
  return instance;
}

void CLogicalCassetteMgr::vUpdate(const tCashBoxInfo* boxes, int count) {
  m_iCount = 0;
  m_cReturnUnitStatus = '0';
  for (int i = 0; boxes && i < count; ++i) {
    if (boxes[i].cType == '2') m_cReturnUnitStatus = boxes[i].cStatus;
    if (boxes[i].cType != '1' || m_iCount >= kMaxCassettes) continue;
    m_aCassette[m_iCount++] = boxes[i];
  }
}

int CLogicalCassetteMgr::iGetLogicalCassette(const char* name) const {
  if (!name || !*name) return 0;
  for (int i = 0; i < m_iCount; ++i) {
    if (strcmp(m_aCassette[i].szName, name) == 0) return i + 1;
  }
  return 0;
}

bool CLogicalCassetteMgr::bGetLogicalCassette(int number, tCashBoxInfo* out) const {
  if (!bIsValidLogicalCassette(number) || !out) return false;
  *out = m_aCassette[number - 1];
  return true;
}

void CLogicalCassetteMgr::vBuildNotesMsg(const tCashBox* list, int length, std::map<int, int>& out) const {
  out.clear();
  for (int i = 0; list && i < length; ++i) {
    const char type = list[i].cTypeDigit();
    const int count = list[i].iValueAt(4);
    if (type < '1' || type > '9' || count <= 0) continue;
    out[type - '0'] += count;
  }
}

void CLogicalCassetteMgr::vUpdateTransStatus(const char* file, char status) const {
  const char text[2] = {status == '6' ? '2' : status, 0};
  WritePrivateProfileStringA("CashHandler", "TransStatus", status ? text : "", file);
}

char CLogicalCassetteMgr::vUpdateErrSeverity(const char* file, int dispenserFault) const {
  bool payable = false;
  bool short_ = false;
  for (int i = 0; i < m_iCount; ++i) {
    const char s = m_aCassette[i].cStatus;
    if (s == '0' || s == '1') payable = true;
    if (s == '1' || s == '2') short_ = true;
  }
  const char severity = dispenserFault || !payable ? '4' : short_ ? '2' : '0';
  const char text[2] = {severity, 0};
  WritePrivateProfileStringA("CashHandler", "ErrSeverity", text, file);
  return severity;
}

void CLogicalCassetteMgr::vUpdateDiagStatus(const char* file, char severity) const {
  const char text[4] = {severity == '0' ? '0' : severity, '0', '0', 0};
  WritePrivateProfileStringA("CashHandler", "DiagStatus", text, file);
}

void CLogicalCassetteMgr::vUpdateSupplyStatus(const char* file) const {
  std::string text;
  for (int i = 0; i < m_iCount; ++i) text += cDrumSupplyStatus(m_aCassette[i].cStatus);
  WritePrivateProfileStringA("CashHandler", "SupplyStatus", text.c_str(), file);
}

ONotesAllotAlgorithm* ONotesAllotAlgorithm::oGetInstance() {
  static ONotesAllotAlgorithm instance;
  return &instance;
}

int ONotesAllotAlgorithm::iGetNoteValueByID(int logicalCassette) const {
  tCashBoxInfo box{};
  if (!CLogicalCassetteMgr::GetInstance().bGetLogicalCassette(logicalCassette, &box) || box.iValue <= 0) return 999999;
  return box.iValue;
}

char cDrumSupplyStatus(char unitStatus) {
  switch (unitStatus) {
    case '0': case '5': return '1';
    case '1': return '2';
    case '2': return '3';
    case '7': return '4';
    default: return '0';
  }
}
