// Kernel functions of the card, the deposit modules and the other devices.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "cash/ODDCMsgDI01.h"
#include "cheque/CChequeImp.h"
#include "deposit/CEnvelope.h"
#include "deposit/CNightSafeDeposit.h"
#include "deposit/CashDepositImp.h"
#include "deposit/CoinDeposit.h"
#include "generic/OGeneric.h"
#include "states/CPalmState.h"
#include "states/enhanced/CEnhanceNeighbours.h"
#include "states/OInService.h"
#include "trans/OProcFunction.h"

namespace {

// An integer key of the common configuration file, or def when the key is absent.
int iCommonInt(const char* section, const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, g_oConfiguration.m_szCommonConfigPath));
}

// Cash-in steps run only when the configuration enables cash-in; otherwise they continue with the
// next command.
bool bCashHandler() { return g_oConfiguration.m_iCashIn != 0; }

}  // namespace

int OProcFunction::iProcFuncEjectCard() {
  int rc = 0;
  // Without a configured reader type or a reader object, rc stays 0 and the card counts as
  // handled.
  if (g_oConfiguration.m_iCardReaderType && g_pCardReader) {
    tDevReturn ret[kDevReturnEntries] = {};
    rc = g_oGeneric.iEjectCard(g_oConfiguration.iGetTimer(9), ret, 0, nullptr, 0, 0, 0);
  }
  // '2' marks the card as already dealt with, and the reply goes on to the next command.
  if (rc == 0) {
    m_tReplyInfo.cCardRetain = '2';
    return NEXT_CMD;
  }
  // rc is compared with characters: '1' means the card was not taken and was retained.
  if (rc == '1') g_oGeneric.vJournalMsg(10, "CARD NOT TAKEN, RETAINED\n");
  g_oGeneric.vSetPowerFailFlag(false);
  // DDC: severity is rc itself for 'C', '1' or 'B', otherwise '2'; text is "4088" for 'C' or '1',
  // else "4081". Example: rc 'B' gives severity 'B' and text "4081".
  if (g_oConfiguration.bIsDDC()) {
    m_tReplyInfo.cCardRetain = '1';
    // The card is captured when the transaction request state ends.
    ODDCMsgDI01::GetInstance()->vSetForgottenCardFlag(1);
    const char severity = rc == 'C' || rc == '1' || rc == 'B' ? static_cast<char>(rc) : '2';
    char text[8];
    snprintf(text, sizeof(text), "%s", rc == 'C' || rc == '1' ? "4088" : "4081");
    g_oGeneric.bUpdateDevFitnessToFile('5', severity, text, "", 0);
    g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, '>', severity);
    memset(m_acDispense, 0, sizeof(m_acDispense));
    return NEXT_MSG;
  }
  // Outside DDC only '1' counts as retained; any other failure marks the card as returned.
  m_tReplyInfo.cCardRetain = rc == '1' ? '1' : '0';
  if (rc == '1') {
    g_oTrace.vPrint("Card Captured. send solicited message.\n");
    if (g_pCardReader) g_pCardReader->vSendDevStatusToHost('D', '1', 0);
  } else {
    g_oTrace.vPrint("Eject card failed. send solicited message.\n");
    // Cardb4CashCardMSG picks the report: 0 none (next command), 2 or 3 a fitness fault 'E' with
    // '2' or '4', any other value (default 1) a 'D' '2' status and the Cardb4Cash result.
    const int mode = iCommonInt("CUSTOMIZE", "Cardb4CashCardMSG", 1);
    if (mode == 0) {
      g_oTrace.vPrint("No Cardb4CashCardMSG!");
      return NEXT_CMD;
    }
    if (mode == 2 || mode == 3) {
      // The one character serves as both the fitness severity and its text.
      char text[4] = {mode == 2 ? '2' : '4', '\0'};
      g_oGeneric.bUpdateDevFitnessToFile('E', text[0], text, "", 0);
      g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, 'E', '2');
      g_oGeneric.vJournalMsg(9, "TRANSACTION RES. RECEIVED\n");
    } else {
      if (g_pCardReader) g_pCardReader->vSendDevStatusToHost('D', '2', 0);
      OInService::GetInstance().m_iCardb4CashResult = 1;
    }
  }
  // Every failure path that reaches here ends the reply without a ready, with last-send-ready 2.
  m_bSendReady = 0;
  g_oGeneric.iSetLastSendReady(2);
  memset(m_acDispense, 0, sizeof(m_acDispense));
  return NEXT_MSG;
}

// An envelope device wins; without one, a cash handler gets the cash-in end, and otherwise the
// envelope deposit is still tried.
int OProcFunction::iProcFuncDeposit() {
  if (g_oConfiguration.m_iEnvelope && g_pDEP) {
    CEnvelope::GetInstance().m_iRetryDone = 0;
    return CEnvelope::GetInstance().iDoEnvelopeDeposit();
  }
  if (bCashHandler()) return ProcFuncType26();
  return CEnvelope::GetInstance().iDoEnvelopeDeposit();
}

// A module's NEXT_MSG mark wins and is reset to 0 so it does not end a later reply.
// SendReadyWhenError (default 1) then decides: a refund gives NEXT_CMD when it is 1, else
// NEXT_MSG; a cash-in end gives NEXT_MSG only when it is 0 and result is -1316 or -1326. Example:
// 0 and -1316 gives NEXT_MSG; 0 and -1 gives NEXT_CMD.
int OProcFunction::iCashInResult(int result, bool refund) {
  // A step that answered the host itself ends the reply; the mark is cleared.
  int mark = 0;
  if (g_oConfiguration.m_iCoinDeposit) {
    mark = CoinDeposit::GetInstance().GetFuncResult();
    if (mark == NEXT_MSG) CoinDeposit::GetInstance().SetFuncResult(0);
  } else if (CashDepositImp* facade = CashDepositImp::GetInstance()) {
    mark = facade->GetFuncResult();
    if (mark == NEXT_MSG) facade->SetFuncResult(0);
  }
  if (mark == NEXT_MSG) return NEXT_MSG;
  const bool readyWhenError = iCommonInt("CIM", "SendReadyWhenError", 1) == 1;
  if (refund) return readyWhenError ? NEXT_CMD : NEXT_MSG;
  return !readyWhenError && (result == -1316 || result == -1326) ? NEXT_MSG : NEXT_CMD;
}

// The coin module is used when coin deposit is configured; -1 when neither module exists.
int OProcFunction::iCashInEnd(int screen) {
  if (g_oConfiguration.m_iCoinDeposit) return CoinDeposit::GetInstance().FuncCashInEnd(screen, 0);
  CashDepositImp* facade = CashDepositImp::GetInstance();
  if (!facade) {
    g_oTrace.vPrintError("NO CASH-IN MODULE, CASH-IN END FAILED.\n");
    return -1;
  }
  return facade->FuncCashInEnd(screen);
}

int OProcFunction::ProcFuncType23() {
  g_oTrace.vPrint("ProcFuncType23: '*'\n");
  if (!bCashHandler()) return NEXT_CMD;
  // -1 stands for no screen when there is no current command.
  const int screen = m_pCurFuncCmd ? m_pCurFuncCmd->iScreen : -1;
  if (g_oConfiguration.m_iCoinDeposit) {
    // The coin module's NEXT_CMD is final; other results go through the refund mapping.
    const int rc = CoinDeposit::GetInstance().FuncRollback(screen);
    if (rc == NEXT_CMD) return NEXT_CMD;
  } else if (CashDepositImp* facade = CashDepositImp::GetInstance()) {
    // The facade's rollback result is not read; only its mark decides.
    facade->FuncRollback(screen, m_bSendReady);
  } else {
    g_oTrace.vPrintError("NO CASH-IN MODULE, REFUND FAILED.\n");
    return NEXT_MSG;
  }
  return iCashInResult(0, true);
}

int OProcFunction::ProcFuncType26() {
  g_oTrace.vPrint("ProcFuncType26: '-'\n");
  g_oGeneric.vJournalMsg(16, "START CASH IN...\n");
  if (!bCashHandler()) return NEXT_CMD;
  const int rc = iCashInEnd(m_pCurFuncCmd ? m_pCurFuncCmd->iScreen : -1);
  return iCashInResult(rc, false);
}

int OProcFunction::ProcFuncType30() {
  g_oTrace.vPrint("ProcFuncType30: ''\n");
  if (!bCashHandler()) return NEXT_CMD;
  const int rc = iCashInEnd(m_pCurFuncCmd ? m_pCurFuncCmd->iScreen : -1);
  return iCashInResult(rc, false);
}

// Parts separated by GS are handed on by their first two characters: "CI" to the currency
// acceptor, "DP" to the bulk document deposit, others ignored. With ':' as second character the
// first three characters are dropped, so "1: CI01", GS, "DP02" gives "CI01" and "DP02".
int OProcFunction::iProcFuncType31(const char* data) {
  g_oTrace.vPrint("iProcFuncType31:_';'%s\n", data ? data : "");
  if (!data || strlen(data) < 4) return NEXT_CMD;
  std::string rest = data[1] == ':' ? std::string(data + 3) : std::string(data);
  size_t pos = 0;
  while (pos < rest.size()) {
    size_t gs = rest.find('\x1D', pos);
    if (gs == std::string::npos) gs = rest.size();
    // Each part is cut to 127 characters; an empty part between two GS fails both prefixes.
    const std::string sub = rest.substr(pos, gs - pos).substr(0, 127);
    if (bCashHandler() && sub.compare(0, 2, "CI") == 0)
      CCurrencyAcceptor::GetInstance().DoFuncCurrencyAcceptorDDC(sub.c_str());
    else if (bCashHandler() && sub.compare(0, 2, "DP") == 0)
      CBulkDocDeposit::GetInstance().DoFuncBulkDocumentDeposit(sub.c_str());
    pos = gs + 1;
  }
  return NEXT_CMD;
}

int OProcFunction::ProcFuncType31() {
  g_oTrace.vPrint("ProcFuncType31: '+'\n");
  if (!g_oConfiguration.m_iPalmVein) return NEXT_CMD;
  // The extra data block read as 16-bit words.
  uint16_t words[sizeof m_acExtra / 2];
  memcpy(words, m_acExtra, sizeof words);
  return CPalmState::GetInstance().iProcReplyStep(words, static_cast<int>(sizeof words / sizeof words[0]));
}

int OProcFunction::iProcFuncType32() {
  CChequeImp& cheques = CChequeImp::GetInstance();
  const int type = g_oConfiguration.m_iChequeType;
  // Type 2, or type 3 without accepted IPM cheques, settles the bunch at once: "00" gives it back
  // when the command is 'E', "01" stores it.
  if (type == 2 || (type == 3 && !cheques.IPMHasAcceptedCheques())) {
    // One decision for the whole bunch: store it, or return it when the
    // host's function is 'E'.
    const bool giveBack = m_pCurFuncCmd && m_pCurFuncCmd->cFuncType == 'E';
    CBunchChequeBase& bunch = type == 2 ? static_cast<CBunchChequeBase&>(cheques.m_oBunchCheque)
                                        : cheques.m_oIpmBunchCheque;
    bunch.SetBunchDecision(giveBack ? "00" : "01");
    return iProcFuncType34();
  }
  if (type != 1 && type != 3) return NEXT_CMD;
  // A nonzero store result continues; zero ends the reply without a ready.
  if (cheques.iStore("iProcFuncType32", nullptr) != 0) return NEXT_CMD;
  m_bSendReady = 0;
  return NEXT_MSG;
}

int OProcFunction::iProcFuncType33() {
  g_oTrace.vPrint("iProcFuncType33: '6'\n");
  const int rc = CNightSafeDeposit::GetInstance().iDoDeposit();
  g_oTrace.vPrint("iDoDeposit iRet = %d", rc);
  if (rc == 0) return NEXT_CMD;
  m_bSendReady = 0;
  return NEXT_MSG;
}

// Nonzero processing of the reply data ends the reply without a ready; type 3 needs the IPM
// device.
int OProcFunction::iProcFuncType34() {
  g_oTrace.vPrint("iProcFuncType34: 'c'\n");
  CChequeImp& cheques = CChequeImp::GetInstance();
  int processed = 0;
  if (g_oConfiguration.m_iChequeType == 2)
    processed = cheques.m_oBunchCheque.ProcessReplyData();
  else if (g_oConfiguration.m_iChequeType == 3 && g_pIPM)
    processed = cheques.m_oIpmBunchCheque.ProcessReplyData();
  if (processed == 0) return NEXT_CMD;
  m_bSendReady = 0;
  return NEXT_MSG;
}

int OProcFunction::iProcFuncType35() {
  g_oTrace.vPrint("iProcFuncType35. \n");
  if (!g_pCDM) return NEXT_MSG;
  tCashUnitInfo units[64] = {};
  tDevReturn ret[kDevReturnEntries] = {};
  // A nonnegative cash-unit read continues; no dispenser or a failed read ends the reply.
  return g_pCDM->pGetDev()->GetCashUnitInfo(units, 64, ret) >= 0 ? NEXT_CMD : NEXT_MSG;
}

int OProcFunction::iProcFuncType38() {
  g_oTrace.vPrint("iProcFuncType38: 'Q'-Perform Presenter Dump\n");
  return NEXT_CMD;
}

// The acceptor's step becomes 3 and the escrow counts as settled before the check, so a refused
// store still leaves step 3.
int OProcFunction::iProcFuncType65(int screen) {
  if (!bCashHandler()) return NEXT_CMD;
  g_oTrace.vPrint("iProcFuncType65: 'A'\n");
  g_oGeneric.vJournalMsg(16, "START CASH IN...\n");
  CCurrencyAcceptor& acceptor = CCurrencyAcceptor::GetInstance();
  acceptor.iPreStep = acceptor.iStep;
  acceptor.iStep = 3;
  acceptor.m_tCIState.bEscrowSettled = 1;
  // Storing follows a verify of either road, unless the protocol has none.
  if (acceptor.iPreStep != 2 && acceptor.iPreStep != 102 && iCommonInt("CIM", "Protocol", 0) != 3) {
    acceptor.iSendErrorToHost(47, 1, nullptr, 0);
    return -14;
  }
  const int rc = iCashInEnd(screen);
  acceptor.iSetAmountBufferID("iProcFuncTypeA");
  acceptor.iSetCurrencyCodeBufferID("iProcFuncTypeA");
  acceptor.vSetStoredResultBuffers();
  return iCashInResult(rc, false);
}

// Selector 0 looks for printer '4', any other for '6'; the first line of the first non-empty match
// is copied, cut to outSize - 1. 0 when found, 1 otherwise.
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
