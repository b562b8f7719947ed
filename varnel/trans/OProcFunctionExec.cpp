// The function-command interpreter: each host function through the
// function table to its kernel functions, then Ready and the next state.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "cash/CLogicalCassetteMgr.h"
#include "cash/ODDCMsgDI01.h"
#include "cheque/CChequeImp.h"
#include "deposit/CashDepositImp.h"
#include "generic/OGeneric.h"
#include "screen/OScreen.h"
#include "states/CStateManager.h"
#include "states/OInService.h"
#include "trans/OProcFunction.h"
#include "trans/TransBuffers.h"
#include "trans/TransUtil.h"

namespace {

// The host link program answers it with a specific command reject.
constexpr ULONG_PTR kTermSendStatus = 42;

// Read integer keys from the common ini or the ZEP ini, returning `def` when the key is absent.
int iCommonInt(const char* section, const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, g_oConfiguration.m_szCommonConfigPath));
}

int iZepInt(const char* section, const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, g_oConfiguration.m_szZEPConfigPath));
}

// The characters 1, 7, *, : and - are deposit commands. The `c &&` test is needed because `strchr`
// would otherwise find the string's own terminator for NUL.
bool bIsDepositCommand(char c) { return c && strchr("17*:-", c); }

}  // namespace

// Scans the table until an identifier of 0. On a match it copies the whole row into `out`, which
// must hold a `tKernelFuncFlag`, and returns 0. Returns 1 when not found or on an exception.
int OProcFunction::iGetKernelFuncType(char id, unsigned char* out) {
  try {
    for (const tKernelFuncFlag& row : g_oConfiguration.m_aKernelFuncFlag) {
      if (row.cIdentifier == 0) break;
      if (row.cIdentifier != id) continue;
      if (out) memcpy(out, &row, sizeof(row));
      return 0;
    }
    g_oTrace.vPrintWarning("FUNCTION ('%c') NOT FOUND.\n", id);
    return 1;
  } catch (...) {
    g_oTrace.vPrintError("EXCEPTION WHILE iGetKernelFuncType('%c').\n", id);
    return 1;
  }
}

// Nothing is shown when StatelessConfig Enable is 1, or outside DDC for function types '4' and
// '5'. `m_iCurrentScreen` changes only when the show returns 0, and `iParseFuncCmdMsg` compares
// against it to avoid redisplay.
void OProcFunction::vShowFuncCmdScreen(int screen) {
  char stateless[400];
  snprintf(stateless, sizeof(stateless), "%s", g_szStatelessIni);
  if (GetPrivateProfileIntA("StatelessConfig", "Enable", 0, stateless) == 1) return;
  if (!g_oConfiguration.bIsDDC() && m_pCurFuncCmd && (m_pCurFuncCmd->cFuncType == '4' || m_pCurFuncCmd->cFuncType == '5'))
    return;
  if (OScreen::GetInstance().iShowScreen(screen, -1, 0) == 0) m_iCurrentScreen = screen;
}

// Acts only when IsSupportTransChain is nonzero and the command is not a deposit. If the next
// state's name is in the keep list, escrowed items stay. Otherwise notes and cheques still held
// are returned.
void OProcFunction::vTransactionChain(char id, int nextState) {
  if (iCommonInt("CUSTOMIZE", "IsSupportTransChain", 0) == 0 || bIsDepositCommand(id)) return;
  char keep[1024] = "";
  GetPrivateProfileStringA("CUSTOMIZE", "TransChainKeepItemState", "", keep, sizeof(keep),
                           g_oConfiguration.m_szCommonConfigPath);
  const std::string name = CStateManager::GetInstance().sStateNumToName(nextState);
  std::string list = keep;
  size_t pos = 0;
  // Splits the comma list and trims each item; for example, " A , B" gives "A" and "B". Testing
  // `pos <= size` lets the final item after the last comma be checked, and `pos = size + 1` ends
  // the loop.
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string::npos) comma = list.size();
    std::string item = list.substr(pos, comma - pos);
    const size_t a = item.find_first_not_of(" \t\r\n");
    const size_t b = item.find_last_not_of(" \t\r\n");
    item = a == std::string::npos ? std::string() : item.substr(a, b - a + 1);
    if (!item.empty() && item == name) {
      g_oTrace.vPrint("Next State is %s, Need Transaction Chain", name.c_str());
      return;
    }
    pos = comma + 1;
  }
  // The items of the last transaction still in escrow go back.
  CChequeImp& cheques = CChequeImp::GetInstance();
  const int type = g_oConfiguration.m_iChequeType;
  // Cheque type 2 rolls back a pending cash deposit and returns bunch cheques with decision "00";
  // type 3 returns IPM bunch cheques the same way.
  if (type == 2 && g_pChequeCIM) {
    CashDepositImp* facade = CashDepositImp::GetInstance();
    if (facade && facade->HasPendingDeposit()) {
      g_oTrace.vPrint("vTransactionChain return the Notes!");
      facade->FuncRollback(m_pCurFuncCmd ? m_pCurFuncCmd->iScreen : -1, m_bSendReady);
    }
    if (!cheques.m_oBunchCheque.m_vecSummaryInfo.empty()) {
      cheques.m_oBunchCheque.SetBunchDecision("00");
      g_oTrace.vPrint("vTransactionChain return the Checks!");
      cheques.m_oBunchCheque.ProcessReplyData();
    }
  } else if (type == 3 && g_pIPM && !cheques.m_oIpmBunchCheque.m_vecSummaryInfo.empty()) {
    cheques.m_oIpmBunchCheque.SetBunchDecision("00");
    g_oTrace.vPrint("vTransactionChain return the Checks!");
    cheques.m_oIpmBunchCheque.ProcessReplyData();
  }
}

// A cleared `m_bSendReady` suppresses exactly one Ready, because the flag is set back to 1 on
// every call.
void OProcFunction::vSendReadyToHost() {
  if (m_bSendReady) {
    CLogicalCassetteMgr::GetInstance().vSendReady();
    g_oGeneric.iSetLastSendReady(1);
  }
  m_bSendReady = 1;
}

// Runs one kernel character. NEXT_CMD lets `iParseFuncCmdMsg` go on to the next character; any
// other value ends the reply. The apostrophe case always ends it.
int OProcFunction::iRunKernelFunc(char kernel, char next, bool& dispensed, bool& presented) {
  const int screen = m_pCurFuncCmd ? m_pCurFuncCmd->iScreen : -1;
  switch (kernel) {
    case '\'':
      ProcFuncType30();
      return NEXT_MSG;
    case '*':
      return ProcFuncType23();
    case '+':
      return ProcFuncType31();
    case '-':
      return ProcFuncType26();
    case '1':
      return iProcFuncDeposit();
    // The OCR line is appended before printing. With ThreadPrint set to 1 the receipt prints in
    // the background and the reply goes on. Otherwise printer type 2 uses the extended print, type
    // 1 with HLXPrint set to 2 uses the form print, and anything else uses the plain print.
    case '4': {
      vAppendOcrLine();
      const int thread = iCommonInt("RPTR", "ThreadPrint", 0);
      if (thread == 1) {
        vStartPrintThread();
        return NEXT_CMD;
      }
      if (g_oConfiguration.m_iReceiptPrinterType == 2) return iProcFuncType01_Ex();
      if (g_oConfiguration.m_iReceiptPrinterType == 1 && iCommonInt("RPTR", "HLXPrint", 0) == 2)
        return iProcFuncType01_Form();
      return iProcFuncType01();
    }
    case '6':
      return iProcFuncType33();
    case ':':
      return iProcFuncType32();
    case ';':
      return iProcFuncType31(m_tReplyInfo.acDDCFunction);
    // The supply counter flag is set whatever `iProcFuncType65` returns.
    case 'A': {
      const int rc = iProcFuncType65(screen);
      ODDCMsgDI01::GetInstance()->vSetSupplyCounterFlag(1);
      return rc;
    }
    // `dispensed` and `presented` live for the whole reply, so a second B or C in any later
    // command is skipped with NEXT_CMD.
    case 'B': {
      if (dispensed) {
        g_oTrace.vPrint("iParseFuncCmdMsg DispenseNote Again. Ignore!!!");
        return NEXT_CMD;
      }
      dispensed = true;
      const int rc = iProcFuncType08(next);
      g_oTrace.vPrint("iProcFuncType08 Next return value(%d)\n", rc);
      return rc;
    }
    case 'C': {
      if (presented) {
        g_oTrace.vPrint("iParseFuncCmdMsg PresentNote Again. Ignore!!!");
        return NEXT_CMD;
      }
      presented = true;
      // For card-before-cash commands outside DDC, the cash screen is shown just before the
      // present.
      if (m_iCardBeforeCash && !g_oConfiguration.bIsDDC() && m_iCashScreen > 0) vShowFuncCmdScreen(m_iCashScreen);
      return ProcFuncType09();
    }
    case 'E':
      if (m_iCardBeforeCash && !g_oConfiguration.bIsDDC() && m_iCardScreen > 0 && g_pCardReader)
        vShowFuncCmdScreen(m_iCardScreen);
      return iProcFuncEjectCard();
    case 'P':
    // Q on DDC goes to `iProcFuncType38`. With a statement printer, Q returns the print result,
    // while P sends Ready and ends the reply. Without one, a V/'2' fault is sent, the next Ready
    // is suppressed and the reply goes on.
    case 'Q': {
      if (kernel == 'Q' && g_oConfiguration.bIsDDC()) return iProcFuncType38();
      if (g_oConfiguration.m_iStatementPrinter) {
        const int rc = iProcFuncType01_Ex();
        if (kernel == 'Q') return rc;
        vSendReadyToHost();
        return NEXT_MSG;
      }
      char t1[4] = "2";
      g_oGeneric.bUpdateDevFitnessToFile('V', '2', t1, "", 0);
      g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, 'V', '2');
      m_bSendReady = 0;
      return NEXT_CMD;
    }
    case 'c':
      return iProcFuncType34();
    case 'f':
      return iProcFuncPrintJournal();
    case 'q':
      return iProcFuncType35();
    // Characters with no case are skipped and the reply goes on.
    default:
      return NEXT_CMD;
  }
}

// Guarded by `m_iExecuted`, so a reply runs only once; a second call returns NEXT_MSG without
// running anything.
int OProcFunction::iParseFuncCmdMsg() {
  if (m_iExecuted) {
    g_oTrace.vPrintWarning("iParseFuncCmdMsg: THE REPLY HAS RUN ALREADY.\n");
    return NEXT_MSG;
  }
  m_iExecuted = 1;
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  const bool ddc = g_oConfiguration.bIsDDC();
  m_pCurFuncCmd = m_tReplyInfo.pFuncCmd;
  g_oTrace.vPrint("PreLastTransactionSN:%d, current LastTransaction:%d\n", m_iPrevSerial, m_tReplyInfo.iSerial);
  // A shutter or a new serial number clears the last-Ready flag, the last dispense record and
  // LastRecyAccepted. The same serial without a shutter keeps them and only sets `m_iSameSerial`
  // to 0.
  if ((g_pCDM && g_pCDM->bHasShutter()) || m_iPrevSerial != m_tReplyInfo.iSerial) {
    g_oGeneric.iSetLastSendReady(0);
    g_oGeneric.vClearLastDispenseRecord();
    WritePrivateProfileStringA("TRANSACTION", "LastRecyAccepted", "00", g_oConfiguration.m_szZEPConfigPath);
  } else {
    m_iSameSerial = 0;
  }
  m_iPrevSerial = m_tReplyInfo.iSerial;
  // Ready is sent after the list by default, unless a kernel function clears this flag.
  m_bSendReady = 1;
  m_iFuncCmdCounter = 0;
  buffers.vSetBufferStr(kBufReplyNextState, "");
  bool dispensed = false, presented = false;

  // Outside DDC, the conversions change the first command in place (`id` is a reference), and the
  // chain check then sees the converted identifier.
  if (m_pCurFuncCmd && !ddc) {
    char& id = m_pCurFuncCmd->cFuncType;
    if (iCommonInt("CDM", "ConvertDispenseCommandtoA", 0) == 1 && id && strchr("28BC", id)) {
      g_oTrace.vPrint("ConvertDispenseCommand from %c to A", id);
      id = 'A';
    }
    if (iCommonInt("CIM", "ConvertDepositCommandto1", 0) == 1 && bIsDepositCommand(id)) {
      g_oTrace.vPrint("ConvertDepositCommand from %c to 1", id);
      id = '1';
    }
    vTransactionChain(id, m_tReplyInfo.iNextState);
  }

  // Walks the reply's command list. Each command is unlinked and deleted after its last kernel
  // character, so `m_tReplyInfo.pFuncCmd` always points at the first command not yet finished.
  while (m_pCurFuncCmd) {
    ++m_iFuncCmdCounter;
    const char id = m_pCurFuncCmd->cFuncType;
    // A or F outside DDC marks card-before-cash, which changes the screen choice below and in the
    // C and E kernel functions.
    m_iCardBeforeCash = !ddc && (id == 'A' || id == 'F') ? 1 : 0;
    tKernelFuncFlag row{};
    // An unknown function sends a specific command reject through IPC and ends the reply without
    // Ready or a next state; the remaining commands stay in the list.
    if (iGetKernelFuncType(id, reinterpret_cast<unsigned char*>(&row)) != 0) {
      g_oGeneric.vJournalError(0, "FUNCTION '%c' NOT FOUND!\n", id);
      g_oTrace.vPrintWarning("FUNC CMD '%c' NOT FOUND.\n", id);
      g_oTrace.vPrint("Send Specific Command Reject due to FUNC CMD '%c' NOT FOUND", id);
      COPYDATASTRUCT cds{kTermSendStatus, 0, nullptr};
      g_oGeneric.iSendIPCMsg(HOST_LINK_WINDOW, &cds);
      return NEXT_MSG;
    }
    // Overwritten by each command, so the last command run decides the next-state handling after
    // the loop.
    m_iExistNextState = row.cExistNextState;
    const int screen = m_pCurFuncCmd->iScreen;
    // Screen choice: card-before-cash always shows; commands 2, B and C show only on DDC; other
    // commands show on DDC or when the screen differs from the one already shown.
    if (screen > 0) {
      if (m_iCardBeforeCash) {
        vShowFuncCmdScreen(screen);
      } else if (id == '2' || id == 'B' || id == 'C') {
        if (ddc) vShowFuncCmdScreen(screen);
      } else if (ddc || screen != m_iCurrentScreen) {
        vShowFuncCmdScreen(screen);
      }
    }
    buffers.vSetBufferStr(kBufExitProcessFlag, "0");
    // The dispense-info buffers are cleared before every command, so they only hold what this
    // command's kernel functions write.
    for (int b : {kBufHostCashDispenseInfo, kBufHostCoinDispenseInfo, kBufCashDispenseInfo, kBufCoinDispenseInfo})
      buffers.vSetBufferStr(b, "");
    // Forces a terminator so the string copy stops inside the fixed field.
    row.szKernelFunc[sizeof(row.szKernelFunc) - 1] = '\0';
    const std::string kernel = row.szKernelFunc;
    g_oTrace.vPrint("iParseFuncCmdMsg acKernelFunctype=[%s]\n", kernel.c_str());
    // A function with no kernel characters just drops its command and moves to the next.
    if (kernel.empty()) {
      tFUNCCMD* done = m_pCurFuncCmd;
      m_pCurFuncCmd = m_tReplyInfo.pFuncCmd = done->pNext;
      delete done;
      continue;
    }
    // `next` gives the following kernel character to the B case; the `m_pCurFuncCmd` test stops
    // the loop once the command has been freed.
    for (size_t p = 0; p < kernel.size() && m_pCurFuncCmd; ++p) {
      g_oTrace.vPrint("Exec FuncCmdMsg %d=[%c]\n", m_iFuncCmdCounter, kernel[p]);
      const char next = p + 1 < kernel.size() ? kernel[p + 1] : '\0';
      g_oGeneric.iNotifyAppKernelChar(kernel[p]);
      const int rc = iRunKernelFunc(kernel[p], next, dispensed, presented);
      g_oGeneric.iNotifyAppKernelResult(kernel[p], rc);
      // Any result other than NEXT_CMD ends the reply at once: the current command stays in the
      // list, and no Ready or next state is set.
      if (rc != NEXT_CMD) return NEXT_MSG;
      // The command is released only after its last character has run successfully.
      if (p + 1 == kernel.size()) {
        tFUNCCMD* done = m_pCurFuncCmd;
        m_pCurFuncCmd = m_tReplyInfo.pFuncCmd = done->pNext;
        delete done;
      }
    }
  }

  // Ready goes out before the next-state decision, unless a kernel function cleared
  // `m_bSendReady`.
  vSendReadyToHost();
  OInService& svc = OInService::GetInstance();
  int nextState = m_tReplyInfo.iNextState;
  // Without a next-state flag, a nonzero ResetFuncCMD forces state 255. Otherwise the PIN buffer
  // copy is wiped and the reply ends without a state change.
  if (m_iExistNextState != 1) {
    if (iZepInt("atm", "ResetFuncCMD", 0) != 0) {
      g_oTrace.vPrint("Not next state & ResetFuncCMD, return NEXT_FUNC_CMD\n");
      nextState = 255;
    } else {
      vWipeMemory(svc.m_szPinBufferCopy, sizeof(svc.m_szPinBufferCopy));
      return NEXT_MSG;
    }
  }
  // -1 and 0 mean no state change.
  if (nextState == -1 || nextState == 0) return NEXT_MSG;
  svc.vSetNextState(nextState);
  // An ADA text state of 3 is set back to 1 when an ADA transaction moves to its next state.
  if (g_oGeneric.bIsADATransaction() && m_iAdaTextState == 3) m_iAdaTextState = 1;
  // The state name is stored in the reply-next-state buffer, which was cleared at the start of the
  // parse.
  buffers.vSetBufferStr(kBufReplyNextState, CStateManager::GetInstance().sStateNumToName(nextState).c_str());
  return NEXT_CMD;
}
