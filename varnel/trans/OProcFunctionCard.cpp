// Kernel functions of the card, the deposit modules and the other devices.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "states/OInService.h"
#include "trans/OProcFunction.h"

namespace {

int iCommonInt(const char* section, const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, g_oConfiguration.m_szCommonConfigPath));
}

bool bCashHandler() { return g_oConfiguration.m_iCashIn != 0; }

// A step of a deposit module that is built with that module.
int iModuleNotAvailable(const char* name) {
  g_oTrace.vPrintError("%s NOT AVAILABLE\n", name);
  return NEXT_MSG;
}

}  // namespace

int OProcFunction::iProcFuncEjectCard() {
  int rc = 0;
  if (g_oConfiguration.m_iCardReaderType && g_pCardReader) {
    tDevReturn ret[kDevReturnEntries] = {};
    rc = g_oGeneric.iEjectCard(g_oConfiguration.iGetTimer(9), ret, 0, nullptr, 0, 0, 0);
  }
  if (rc == 0) {
    m_tReplyInfo.cCardRetain = '2';
    return NEXT_CMD;
  }
  if (rc == '1') g_oGeneric.vJournalMsg(10, "CARD NOT TAKEN, RETAINED\n");
  g_oGeneric.vSetPowerFailFlag(false);
  if (g_oConfiguration.bIsDDC()) {
    m_tReplyInfo.cCardRetain = '1';
    const char severity = rc == 'C' || rc == '1' || rc == 'B' ? static_cast<char>(rc) : '2';
    char text[8];
    snprintf(text, sizeof(text), "%s", rc == 'C' || rc == '1' ? "4088" : "4081");
    g_oGeneric.bUpdateDevFitnessToFile('5', severity, text, "", 0);
    g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, '>', severity);
    memset(m_acDispense, 0, sizeof(m_acDispense));
    return NEXT_MSG;
  }
  m_tReplyInfo.cCardRetain = rc == '1' ? '1' : '0';
  if (rc == '1') {
    g_oTrace.vPrint("Card Captured. send solicited message.\n");
    if (g_pCardReader) g_pCardReader->vSendDevStatusToHost('D', '1', 0);
  } else {
    g_oTrace.vPrint("Eject card failed. send solicited message.\n");
    const int mode = iCommonInt("CUSTOMIZE", "Cardb4CashCardMSG", 1);
    if (mode == 0) {
      g_oTrace.vPrint("No Cardb4CashCardMSG!");
      return NEXT_CMD;
    }
    if (mode == 2 || mode == 3) {
      char text[4] = {mode == 2 ? '2' : '4', '\0'};
      g_oGeneric.bUpdateDevFitnessToFile('E', text[0], text, "", 0);
      g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, 'E', '2');
      g_oGeneric.vJournalMsg(9, "TRANSACTION RES. RECEIVED\n");
    } else {
      if (g_pCardReader) g_pCardReader->vSendDevStatusToHost('D', '2', 0);
      OInService::GetInstance().m_iCardb4CashResult = 1;
    }
  }
  m_bSendReady = 0;
  g_oGeneric.iSetLastSendReady(2);
  memset(m_acDispense, 0, sizeof(m_acDispense));
  return NEXT_MSG;
}

int OProcFunction::iProcFuncDeposit() {
  if (g_oConfiguration.m_iEnvelope) return iModuleNotAvailable("CEnvelope::iDoEnvelopeDeposit");
  if (bCashHandler()) return ProcFuncType26();
  return iModuleNotAvailable("CEnvelope::iDoEnvelopeDeposit");
}

int OProcFunction::ProcFuncType23() {
  g_oTrace.vPrint("ProcFuncType23: '*'\n");
  if (!bCashHandler()) return NEXT_CMD;
  return iModuleNotAvailable("CashDepositImp::FuncRollback");
}

int OProcFunction::ProcFuncType26() {
  g_oTrace.vPrint("ProcFuncType26: '-'\n");
  g_oGeneric.vJournalMsg(16, "START CASH IN...\n");
  if (!bCashHandler()) return NEXT_CMD;
  return iModuleNotAvailable("CashDepositImp::FuncCashInEnd");
}

int OProcFunction::ProcFuncType30() {
  g_oTrace.vPrint("ProcFuncType30: ''\n");
  if (!bCashHandler()) return NEXT_CMD;
  return iModuleNotAvailable("CashDepositImp::FuncCashInEnd");
}

int OProcFunction::iProcFuncType31(const char* data) {
  g_oTrace.vPrint("iProcFuncType31:_';'%s\n", data ? data : "");
  if (!data || strlen(data) < 4) return NEXT_CMD;
  std::string rest = data[1] == ':' ? std::string(data + 3) : std::string(data);
  size_t pos = 0;
  while (pos < rest.size()) {
    size_t gs = rest.find('\x1D', pos);
    if (gs == std::string::npos) gs = rest.size();
    std::string sub = rest.substr(pos, gs - pos).substr(0, 127);
    if (bCashHandler() && sub.compare(0, 2, "CI") == 0) iModuleNotAvailable("CCurrencyAcceptor::DoFuncCurrencyAcceptorDDC");
    if (bCashHandler() && sub.compare(0, 2, "DP") == 0) iModuleNotAvailable("CBulkDocDeposit::DoBulkDocumentDeposit");
    pos = gs + 1;
  }
  return NEXT_CMD;
}

int OProcFunction::ProcFuncType31() {
  g_oTrace.vPrint("ProcFuncType31: '+'\n");
  if (!g_oConfiguration.m_iPalmVein) return NEXT_CMD;
  return iModuleNotAvailable("CPalmState::iProcReplyStep");
}

int OProcFunction::iProcFuncType32() { return iModuleNotAvailable("cheque deposit decision"); }

int OProcFunction::iProcFuncType33() {
  g_oTrace.vPrint("iProcFuncType33: '6'\n");
  m_bSendReady = 0;
  return iModuleNotAvailable("night-safe deposit");
}

int OProcFunction::iProcFuncType34() {
  g_oTrace.vPrint("iProcFuncType34: 'c'\n");
  if (g_oConfiguration.m_iChequeType != 2 && g_oConfiguration.m_iChequeType != 3) return NEXT_CMD;
  return iModuleNotAvailable("cheque module decision");
}

int OProcFunction::iProcFuncType35() {
  g_oTrace.vPrint("iProcFuncType35. \n");
  if (!g_pCDM) return NEXT_MSG;
  tCashUnitInfo units[64] = {};
  tDevReturn ret[kDevReturnEntries] = {};
  return g_pCDM->pGetDev()->GetCashUnitInfo(units, 64, ret) >= 0 ? NEXT_CMD : NEXT_MSG;
}

int OProcFunction::iProcFuncType38() {
  g_oTrace.vPrint("iProcFuncType38: 'Q'-Perform Presenter Dump\n");
  return NEXT_CMD;
}

int OProcFunction::iProcFuncType65(int screen) {
  (void)screen;
  if (!bCashHandler()) return NEXT_CMD;
  return iModuleNotAvailable("CashDepositImp cash-in driver function");
}

int OProcFunction::iGetEnvelopePrnData(char* out, int outSize, int selector) {
  if (!out || outSize <= 0) return 1;
  const char want = selector == 0 ? '4' : '6';
  for (const tPRINTDATA* b = m_tReplyInfo.pPrintData; b; b = b->pNext) {
    if (b->cPrinter != want || b->lines.empty()) continue;
    snprintf(out, static_cast<size_t>(outSize), "%s", b->lines[0].sText.c_str());
    return 0;
  }
  return 1;
}
