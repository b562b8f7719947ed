/*
 * Keeps the state of the current cardholder transaction: bank and terminal numbers from the user
 * data file, the card record copied from the generic card hub, a parked device-check record and a
 * zeroed data area. vClearVar wipes, at the end of a transaction, the session buffers and the card
 * and PIN copies held by other singletons. The MCN is saved to, and restored from, the ATM section
 * of the configuration file. CParaDefinition reads enhanced option bits from the HLXENPARAM
 * section.
 */
#include "trans/OTransaction.h"

#include "deposit/CashDepositImp.h"
#include "trans/TransBuffers.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Markup.h"
#include "app/AppGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "states/OInService.h"
#include "states/OPIN.h"
#include "trans/TransUtil.h"

OTransaction g_oTransaction;

namespace {

}  // namespace

// The trailing () value-initialises the data area to zeros.
OTransaction::OTransaction() : m_pDataArea(new unsigned char[kDataAreaSize]()) {}

// Returns 0 on success and 1 on failure. The bankno of CurrentBank's first child selects the first
// AtmInfo child with the same bankno. Only non-empty attributes overwrite a field, so a missing
// attribute keeps the older value. A missing file, an empty bank or no matching entry returns 1.
int OTransaction::vLoadBankInfo() {
  char path[400];
  snprintf(path, sizeof(path), "%s\\data\\userdata", g_szRunFolder);
  CMarkup xml;
  if (!xml.Load(path) || !xml.FindElem() || !xml.IntoElem()) return 1;
  if (!xml.FindElem("CurrentBank")) return 1;
  xml.IntoElem();
  const std::string bank = xml.FindElem() ? xml.GetAttrib("bankno") : std::string();
  xml.OutOfElem();
  if (bank.empty()) return 1;
  // Rewinds to the start of the current level so AtmInfo is searched from the beginning.
  xml.ResetMainPos();
  if (!xml.FindElem("AtmInfo")) return 1;
  xml.IntoElem();
  while (xml.FindElem()) {
    if (xml.GetAttrib("bankno") != bank) continue;
    auto take = [&](const char* name, char* out) {
      const std::string v = xml.GetAttrib(name);
      // 256 is the width of each of the three target fields.
      if (!v.empty()) snprintf(out, 256, "%s", v.c_str());
    };
    take("atmnum", m_szAtmNo);
    take("banknum", m_szBankNo);
    take("branchnum", m_szBranchNo);
    return 0;
  }
  return 1;
}

// The record is zeroed first, so nothing from an earlier card is left behind. The PIN lengths and
// PAN are copied whatever the result, but the source is kept only when rc is 0.
int OTransaction::iGetCardInfo(int source, int selector) {
  memset(&m_tCard, 0, sizeof(m_tCard));
  const int rc = g_oGeneric.iGetCardInfo(source, selector);
  m_tCard.iMinPinLen = g_oGeneric.m_iMinPinLen;
  m_tCard.iMaxPinLen = g_oGeneric.m_iMaxPinLen;
  snprintf(m_tCard.szPAN, sizeof(m_tCard.szPAN), "%s", g_oGeneric.m_szCardNo);
  if (rc == 0) m_iCardSource = source;
  return rc;
}

void OTransaction::iGetPAN(char* out) const {
  // Copies at most 42 characters plus the NUL, so out must hold 43 bytes.
  if (out) memcpy(out, m_tCard.szPAN, strnlen(m_tCard.szPAN, sizeof(m_tCard.szPAN) - 1) + 1);
}

// Always copies exactly kDevCheckSize bytes; a null record is ignored.
void OTransaction::vSetDevCheckRecord(const unsigned char* record) {
  if (record) memcpy(m_acDevCheck, record, kDevCheckSize);
}

void OTransaction::vGetDevCheckRecord(unsigned char* out) const {
  if (out) memcpy(out, m_acDevCheck, kDevCheckSize);
}

void OTransaction::vClearVar() {
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  for (int id : {kBufAmount, kBufB, kBufC, kBufPin, kBufTrack2}) buffers.vClearBuffer(id);
  // The card number and PIN block copies do not outlive the transaction.
  for (int id : {kBufTrack1, kBufTrack3, kBufEmvTrack2, kBufPAN, kBufFirstPinBlock, kBufSecondPinBlock}) buffers.vClearBuffer(id);
  OInService& svc = OInService::GetInstance();
  vWipeMemory(svc.m_szPinBlock, sizeof(svc.m_szPinBlock));
  vWipeMemory(svc.m_szPinBlock2, sizeof(svc.m_szPinBlock2));
  vWipeMemory(svc.m_szBufferU, sizeof(svc.m_szBufferU));
  vWipeMemory(svc.m_szBufferV, sizeof(svc.m_szBufferV));
  vWipeMemory(svc.m_szPinBufferCopy, sizeof(svc.m_szPinBufferCopy));
  OPIN::GetInstance().vClearPinText();
  // The operation buffer is reset to eight spaces, not emptied.
  buffers.vSetBufferStr(kBufOperation, "        ");
  memset(m_pDataArea.get(), 0, kDataAreaSize);
  vWipeMemory(svc.m_acChipData, sizeof(svc.m_acChipData));
  svc.m_iChipDataLen = 0;
  // Re-arms both first-pass flags for the next chip transaction.
  svc.m_bFirstPassAppSelect = 1;
  svc.m_bFirstPassAppStart = 1;
  vWipeMemory(svc.m_acDDCInterData, sizeof(svc.m_acDDCInterData));
  vWipeMemory(m_tCard.szPAN, sizeof(m_tCard.szPAN));
  vWipeMemory(g_oGeneric.m_szCardNo, sizeof(g_oGeneric.m_szCardNo));
  vWipeMemory(g_oGeneric.m_szDispCardNo, sizeof(g_oGeneric.m_szDispCardNo));
  vWipeMemory(m_szAmountText, sizeof(m_szAmountText));
  // The notes' serial numbers belong to this transaction's receipt only.
  CashDepositImp::BuildOcrText(nullptr, 0);
}

// Stores the MCN as a one-character value; returns 1 when the write succeeds.
int OTransaction::vRecordCurrentMCN() {
  try {
    const char text[2] = {OBufferMgr::GetInstance().cGetMCON(), '\0'};
    return WritePrivateProfileStringA("ATM", "MCN", text, g_oConfiguration.m_szZEPConfigPath) ? 1 : 0;
  } catch (...) {
    g_oTrace.vPrintError("OTransaction::vRecordCurrentMCN Exception...\n");
    return 0;
  }
}

// A missing or empty key sets the MCN to '0'; the return value is 1 either way.
int OTransaction::vReadMCNFromFile() {
  try {
    char value[3] = "";
    GetPrivateProfileStringA("ATM", "MCN", "", value, sizeof(value), g_oConfiguration.m_szZEPConfigPath);
    OBufferMgr::GetInstance().vSetBufferChar(kBufMCON, value[0] ? value[0] : '0');
    return 1;
  } catch (...) {
    g_oTrace.vPrintError("OTransaction::vReadMCNFromFile Exception...\n");
    return 0;
  }
}

// Created on first use and never freed.
CParaDefinition& CParaDefinition::GetInstance() {
  static CParaDefinition* instance = new CParaDefinition();
  return *instance;
}

void CParaDefinition::vSetFileName(const char* path) { snprintf(m_szFileName, sizeof(m_szFileName), "%s", path ? path : ""); }

// Key is "m" plus two zero-padded digits, so parameter 3 reads "m03" from the file named by
// vSetFileName; a missing key gives 0.
int CParaDefinition::iReadParam(int parameter) {
  char key[16];
  snprintf(key, sizeof(key), "m%02d", parameter);
  return static_cast<int>(GetPrivateProfileIntA("HLXENPARAM", key, 0, m_szFileName));
}

// Returns the masked value, such as 8 for bit 3, not 0 or 1.
int CParaDefinition::iTestBit(int parameter, int bit) { return iReadParam(parameter) & (1 << bit); }

// Maps option indexes to (parameter, bit): option 0 is m01 bit 7 and option 17 is m03 bit 0.
// Indexes outside 0 to 22 test m00 bit 0.
int CParaDefinition::bIsOptionSet(int option) {
  static const struct {
    int8_t param, bit;
  } kOptions[23] = {{1, 7}, {1, 6}, {1, 5}, {1, 4}, {1, 3}, {1, 1}, {1, 0}, {2, 6}, {2, 5}, {2, 4}, {2, 2}, {3, 7},
                    {3, 6}, {3, 4}, {3, 3}, {3, 2}, {3, 1}, {3, 0}, {4, 5}, {4, 4}, {4, 2}, {4, 1}, {4, 0}};
  int param = 0, bit = 0;
  if (option >= 0 && option < 23) {
    param = kOptions[option].param;
    bit = kOptions[option].bit;
  }
  return iTestBit(param, bit) > 0 ? 1 : 0;
}
