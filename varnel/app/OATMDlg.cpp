/*
 * Runs Varnel's hidden main dialog, which starts the terminal and takes in every WM_COPYDATA
 * record. OnInitDialog loads the configuration tables and stops at the first failure. It then
 * reloads the host configuration, registers the maintenance hot key, journals the power-up and
 * starts the mode thread. OnCopyData routes each record by its sender and size. Records from the
 * host link window are checked, copied into shared buffers and queued under g_HostMsgLock. Records
 * of exactly the screen record's size go to vOnScreenMessage, and all others go to
 * vOnOtherMessage. Code 999 runs vExitSequence, which must stop the mode thread before it frees
 * the cash-in devices.
 */
#include "app/OATMDlg.h"


#include <cstdio>
#include <cstring>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "app/OModeThread.h"
#include "Dscreen/IDScreen.h"
#include "Hardware/CSiuLight.h"
#include "aux/OPicPoints.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "cash/OCashBox.h"
#include "generic/OGeneric.h"
#include "screen/OScreen.h"
#include "states/CEnhanceTransReply.h"
#include "states/OInService.h"

namespace {

constexpr UINT kTemplateId = 140;
constexpr int kHotKeyId = 708538;
// Equals sizeof(tScreenAppMsg). Any record of exactly this length from a sender that is not the
// host link window is treated as a screen message.
constexpr int kScreenMsgSize = 5144;
constexpr int kEnhancedReplySize = 40979;
// The layout vAppendKeyNode reads is a 4-byte length at 0 and a modifier byte at 4, with the first
// data block from 5. A second length sits at 2053, the second block starts at 2057 and a third
// length sits at 4105, so a full record ends at 4109.
constexpr int kKeyMsgFullSize = 4109;
// The bytes up to the second length field. Code 21 records need only this much, because only the
// first block is read from them.
constexpr int kKeyMsgFirstBlock = 2053;
constexpr int kCheckoutTextSize = 32;
constexpr int kHubAnswerSize = 1024;
constexpr int VK_ESCAPE_ = 0x1B;

// Refuses a record of the wrong size; true when it may be copied.
bool bSizeOk(const COPYDATASTRUCT* data, DWORD minimum, DWORD maximum) {
  // The size must lie within [minimum, maximum], and a non-zero size also needs a data pointer.
  // For example, a 3000-byte code 21 record passes 2053–4109, while a 4108-byte code 5 record is
  // refused.
  if (data->cbData >= minimum && data->cbData <= maximum && (data->cbData == 0 || data->lpData)) return true;
  g_oTrace.vPrintWarning("WM_COPYDATA %d REFUSED: SIZE %u NOT IN %u-%u\n", static_cast<int>(data->dwData),
                         static_cast<unsigned>(data->cbData), static_cast<unsigned>(minimum),
                         static_cast<unsigned>(maximum));
  return false;
}

void vCopyInto(void* dst, size_t dstSize, const COPYDATASTRUCT* data) {
  // Zeroing first means a shorter record leaves zeros behind it rather than the previous record's
  // bytes. Callers check cbData against dstSize with bSizeOk before calling.
  memset(dst, 0, dstSize);
  // An empty record may come without data.
  if (data->cbData) memcpy(dst, data->lpData, data->cbData);
}

// Builds one key node from a checked record and links it after g_pKeyMsgTail. Callers hold
// g_HostMsgLock. With full false, only the length, the modifier and the first data block are read,
// so a record of 2053 bytes is enough.
void vAppendKeyNode(const COPYDATASTRUCT* data, bool full) {
  auto* node = new tCntrKeyMsgNode();
  node->msg.vClear();
  node->pNext = nullptr;
  const auto* src = static_cast<const unsigned char*>(data->lpData);
  node->msg.cModifier = static_cast<char>(src[4]);
  memcpy(node->msg.acData, src + 5, sizeof(node->msg.acData));
  memcpy(&node->msg.iLength, src, 4);
  if (full) {
    memcpy(&node->msg.iLength3, src + 4105, 4);
    memcpy(node->msg.acData2, src + 2057, sizeof(node->msg.acData2));
    memcpy(&node->msg.iLength2, src + 2053, 4);
  }
  // Only the tail pointer is moved here, and the new node becomes the end of the list the old tail
  // belonged to.
  if (g_pKeyMsgTail) g_pKeyMsgTail->pNext = node;
  g_pKeyMsgTail = node;
}

}  // namespace

HANDLE g_hModeThreadStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);

OATMDlg::OATMDlg() : CDialog(kTemplateId), m_hProtocolWnd(nullptr) {}

BOOL OATMDlg::OnInitDialog() {
  // The host window is looked up once, before anything else. If it does not exist yet,
  // m_hProtocolWnd stays null and OnCopyData treats no sender as the host.
  m_hProtocolWnd = FindWindowA(nullptr, HOST_LINK_WINDOW);
  CDialog::OnInitDialog();
  SetWindowText("ovarnel");
  ShowWindow(SW_HIDE);
  g_hMainWnd = m_hWnd;

  struct Load {
    int (*fn)();
    const char* failure;
  };
  // The loads run in this order. The first non-zero result shows its text, posts a quit with -1
  // and returns. The money-box entry always yields 0, so its null text is never shown.
  const Load loads[] = {
      {[] { return g_oConfiguration.iLoadKernelFuncFlags(); }, "FUNCTION TABLE CONFIG FAILURE!"},
      // The money-box table's result is not checked.
      {[] { return (OCashBox::GetInstance().bLoadMoneyBoxTable(), 0); }, nullptr},
      {[] { return g_oConfiguration.iLoadDenominations(); }, "DENOMINATION CONFIG FAILURE!"},
      {[] { return g_oConfiguration.iLoadEncryptionModes(); }, "ENCRYPTION CONFIG FAILURE!"},
      {[] {
         // The record is read into a local buffer and then dropped; only the return code decides
         // success.
         char record[64] = {};
         return g_oGeneric.iGetLastDispenseRecord(record);
       },
       "LAST TRANSACTION RECORD CONFIG FAILURE!"},
  };
  for (const Load& load : loads) {
    if (load.fn() != 0) {
      MessageBoxA(nullptr, load.failure, "Varnel", MB_OK);
      PostQuitMessage(-1);
      return FALSE;
    }
  }
  // The journal printer is initialised only when its type is configured non-zero and its object
  // exists, and the init result is not checked.
  if (g_oConfiguration.m_iJournalPrinterType && g_pJournalDev) {
    tDevReturn ret[kDevReturnEntries] = {};
    g_pJournalDev->iInit(ret);
  }
  // In download mode the reload result is ignored. Otherwise a failed reload switches to download
  // mode 1. Either way the config id becomes "0000".
  if (g_oConfiguration.iGetDownloadMode() != 0) {
    g_oConfiguration.iReloadHostConfig();
    strcpy(g_oConfiguration.m_szConfigId, "0000");
  } else if (g_oConfiguration.iReloadHostConfig() != 0) {
    g_oConfiguration.iSetDownloadMode(1);
    strcpy(g_oConfiguration.m_szConfigId, "0000");
  }
  char openFile[260];
  // The path is read from the XFS configuration with C:\kibopen as the default. The file, if
  // present at start-up, is deleted.
  GetPrivateProfileStringA("DovraAgent", "OpenFilePath", "C:\\kibopen", openFile, sizeof(openFile),
                           g_oConfiguration.m_szXFSConfigPath);
  if (GetFileAttributesA(openFile) != INVALID_FILE_ATTRIBUTES) DeleteFileA(openFile);
  // Registering only when a virtual key is configured keeps a zero key from being bound. A failure
  // is traced and nothing else happens.
  if (g_oConfiguration.MaintenHotKeyVirtualKey) {
    if (RegisterHotKey(m_hWnd, kHotKeyId, static_cast<UINT>(g_oConfiguration.MaintenHotKeyModifierKey),
                       static_cast<UINT>(g_oConfiguration.MaintenHotKeyVirtualKey)))
      g_oTrace.vPrint("RegisterHotKey Success");
    else
      g_oTrace.vPrint("RegisterHotKey Fail");
  }
  OPicPoints::GetInstance().iStartCameraAgent(g_szInstallRoot, g_oConfiguration.m_szZEPConfigPath);
  g_oGeneric.vJournalMsg(0, "****************\n");
  g_oGeneric.vJournalMsg(11, "ATM POWER UP\n");
  g_oGeneric.vJournalMsg(2, "ZEP-XFS VERSION=%s\n", g_oConfiguration.m_szXFSVersionName);
  OScreen::GetInstance().vSendScreenControl11();
  // The exit sequence may have run meanwhile (a message taken while this
  // thread waited on the display): the modes are not started then.
  if (g_oGeneric.m_iExitMark) return FALSE;
  // The stop event is reset just before the thread starts, so a stop signalled earlier does not
  // end the new thread at once.
  ResetEvent(g_hModeThreadStop);
  vStartModeThread();
  CSiuLight::GetInstance().Start(0, 0, nullptr);
  return FALSE;
}

BOOL OATMDlg::PreTranslateMessage(MSG* msg) {
  // TRUE keeps the hot key from being dispatched any further once the supervisor flag is set.
  if (msg->message == WM_HOTKEY && msg->wParam == static_cast<WPARAM>(kHotKeyId)) {
    g_oGeneric.vSetSupervisorHotKey();
    return TRUE;
  }
  // Returning FALSE here skips CDialog::PreTranslateMessage, so Escape never reaches the dialog's
  // own key handling.
  if (msg->message == 0x0100 /* WM_KEYDOWN */ && msg->wParam == VK_ESCAPE_) {
    // Left Shift with Escape; no keyboard reaches this window here.
    return FALSE;
  }
  return CDialog::PreTranslateMessage(msg);
}

BOOL OATMDlg::OnCopyData(CWnd* sender, COPYDATASTRUCT* data) {
  if (!data) return FALSE;
  HWND from = sender ? sender->GetSafeHwnd() : nullptr;
  // A host message needs both a known host window and a sender equal to it. An unknown sender
  // cannot enter the host path.
  if (m_hProtocolWnd && from && from == m_hProtocolWnd) {
    vOnHostMessage(data);
  } else if (data->cbData == kScreenMsgSize && data->lpData) {
    tScreenAppMsg msg;
    // The whole fixed-size record is copied, then both text fields are terminated so later %s
    // output stops inside them.
    memcpy(&msg, data->lpData, sizeof(msg));
    msg.acText[sizeof(msg.acText) - 1] = 0;
    msg.acLogText[sizeof(msg.acLogText) - 1] = 0;
    vOnScreenMessage(from, msg);
  } else {
    vOnOtherMessage(data);
  }
  // TRUE is returned for every record, including refused and unknown ones.
  return TRUE;
}

void OATMDlg::vOnHostMessage(const COPYDATASTRUCT* data) {
  // The lock spans the whole switch. Buffer copies, key-list appends and queueing therefore happen
  // as one step relative to any other holder of g_HostMsgLock.
  EnterCriticalSection(&g_HostMsgLock);
  const int code = static_cast<int>(data->dwData);
  auto debug = [](const char* text) { OutputDebugStringA(text); };
  switch (code) {
    case 1: debug("Received: CNTR_GOINSERVICE\n"); vQueueHostMsg(1); break;
    case 2: debug("Received: CNTR_GOOUTOFSERVICE\n"); vQueueHostMsg(2); break;
    case 3: debug("Received: CNTR_LINEUP\n"); vQueueHostMsg(3); break;
    case 4:
      debug("Received: CNTR_LINEDOWN\n");
      // The line-down flag is set before the message is queued, so it is already visible when code
      // 4 is taken from the queue.
      g_iLineDown = 1;
      vQueueHostMsg(4);
      break;
    case 5:
    case 22:
      debug(code == 5 ? "Received: CNTR_LOADKEY\n" : "Received: CNTR_RKL_KEYEX_WN\n");
      // Codes 5 and 22 need exactly 4109 bytes. A refused record is dropped without being queued.
      if (bSizeOk(data, kKeyMsgFullSize, kKeyMsgFullSize)) {
        vAppendKeyNode(data, true);
        vQueueHostMsg(code);
      }
      break;
    case 21:
      debug("Received: CNTR_RKL_CMD_WN\n");
      // A code 21 record may run from 2053 to 4109 bytes. Anything past the first block is
      // ignored.
      if (bSizeOk(data, kKeyMsgFirstBlock, kKeyMsgFullSize)) {
        vAppendKeyNode(data, false);
        vQueueHostMsg(code);
      }
      break;
    case 6:
      debug("Received: CNTR_TRANSREPLY\n");
      // A zero-length reply is accepted and queued with an all-zero buffer.
      if (bSizeOk(data, 0, kTransReplySize)) {
        vCopyInto(g_pTransReplyBuffer, kTransReplySize, data);
        vQueueHostMsg(6);
      }
      break;
    case 7:
      debug("Received: CNTR_INTERTRANS\n");
      if (bSizeOk(data, kInterTransSize, kInterTransSize)) {
        vCopyInto(g_InterTransBuffer, sizeof(g_InterTransBuffer), data);
        vQueueHostMsg(7);
      }
      break;
    case 8: debug("Received: CNTR_CLEARSUPPLYCOUNTS FOR DDC\n"); vQueueHostMsg(8); break;
    case 9:
      debug("Received: CNTR_CLEARENHANCEDSUPPLYCOUNTS FOR DDC\n");
      if (bSizeOk(data, 0, kSupplyCountSize)) {
        vCopyInto(g_SupplyCountBuffer, sizeof(g_SupplyCountBuffer), data);
        // Only the first four bytes are read as the count, and that count is used for the trace
        // alone.
        int32_t count = 0;
        memcpy(&count, g_SupplyCountBuffer, sizeof(count));
        g_oTrace.vPrint("CNTR_CLEARENHANCEDSUPPLYCOUNTS Count(%d)", count);
        vQueueHostMsg(9);
      }
      break;
    case 11:
      debug("Received: CNTR_ENHANCETRANSREPLY\n");
      if (bSizeOk(data, 0, kEnhancedReplySize)) {
        // The enhanced reply is not copied into a buffer here; CEnhanceTransReply receives the
        // sender's data and its length.
        CEnhanceTransReply::GetInstance().vSetReplyData(data->lpData, static_cast<int>(data->cbData));
        vQueueHostMsg(11);
      }
      break;
    case 12:
    case 14:
      debug(code == 12 ? "Received: NOTES ID\n" : "Received: CNTR_KIB_NOTEIDCONFIG\n");
      if (bSizeOk(data, 0, kNotesIdSize)) {
        vCopyInto(g_NotesIdBuffer, sizeof(g_NotesIdBuffer), data);
        vQueueHostMsg(code);
      }
      break;
    case 13: debug("Received: CNTR_KIB_RECYCLERSTATUS\n"); vQueueHostMsg(13); break;
    case 15: debug("Received: CNTR_KIB_NOTECONFIGCHECK\n"); vQueueHostMsg(15); break;
    case 16:
      debug("Received: CNTR_KIB_CASTYPECONFIG\n");
      if (bSizeOk(data, 0, kCasTypeConfigSize)) {
        // The copy stops at the first NUL, at cbData, or at kCasTypeConfigSize-1 bytes, whichever
        // comes first, so the string stays terminated. For example, a 10-byte payload "AB\0…"
        // copies 2 bytes.
        memset(g_szCasTypeConfig, 0, sizeof(g_szCasTypeConfig));
        if (data->cbData)
          memcpy(g_szCasTypeConfig, data->lpData, strnlen(static_cast<const char*>(data->lpData),
                                                            std::min<size_t>(data->cbData, kCasTypeConfigSize - 1)));
        vQueueHostMsg(16);
      }
      break;
    case 17: debug("Received: CNTR_KIB_CASHINSUPPLY\n"); vQueueHostMsg(17); break;
    // Code 18 is only traced; it is never queued.
    case 18: debug("Received: CNTR_LOADBILLTYPES FOR DDC\n"); break;
    case 23: debug("Received: CNTR_WINCOR_CASHINSTATUS\n"); vQueueHostMsg(23); break;
    case 53: debug("Received: CNTRSIM_SELFTEST FROM DDC\n"); vQueueHostMsg(53); break;
    case 55:
      debug("Received: CNTR_UPDATECUSTOMIZATION FROM XDC\n");
      // Code 55 reloads the host configuration on this window's thread instead of queueing it.
      g_oConfiguration.iReloadHostConfig();
      break;
    case 1999:
      // Code 1999 only signals the fourth host-message event, and only if that event exists.
      if (g_hHostMsgEvents[3]) SetEvent(g_hHostMsgEvents[3]);
      break;
    default:
      break;
  }
  LeaveCriticalSection(&g_HostMsgLock);
}

void OATMDlg::vOnScreenMessage(HWND sender, const tScreenAppMsg& msg) {
  switch (msg.iCode) {
    case 2: {
      // Screen keys are ignored without a PIN pad object. The key and the arrival flag are stored
      // before g_KeyEvent is signalled, so a waiter woken by it finds them set.
      if (!g_pEPPKey) break;
      g_cScreenKey = msg.acText[0];
      g_bScreenKeyArrived = 1;
      SetEvent(g_KeyEvent);
      char title[256] = {};
      // The sender's title is fetched only for the trace line.
      if (sender) ::GetWindowTextA(sender, title, sizeof(title));
      g_oTrace.vPrint("Received: KEYDOWN [%c]. WndText=%s\n", g_cScreenKey, title);
      break;
    }
    case 15:
      ShowWindow(SW_HIDE);
      break;
    case 64:
    case 88: {
      // Code 64 passes iParam2 and code 88 passes 0. The reply comes after the write, so the
      // sender waits until the template is written.
      OBufferMgr::GetInstance().bWriteBufferTemplate(msg.acText, msg.iCode == 64 ? msg.iParam2 : 0);
      ReplyMessage(1);
      break;
    }
    case 89:
      // The sender is released before the log text is traced.
      ReplyMessage(1);
      g_oTrace.vPrint("%s\n", msg.acLogText);
      break;
    default:
      break;
  }
}

void OATMDlg::vOnOtherMessage(const COPYDATASTRUCT* data) {
  switch (static_cast<int>(data->dwData)) {
    case 110: {
      // The text is at most 32 bytes plus a terminator. "Clear" only clears the cassettes, "Print"
      // only prints, and any other text, including an empty one, does both.
      if (!bSizeOk(data, 0, kCheckoutTextSize)) break;
      char text[kCheckoutTextSize + 1] = {};
      if (data->cbData) memcpy(text, data->lpData, data->cbData);
      g_oTrace.vPrint("Get from checkout %s", text);
      const bool print = std::strcmp(text, "Clear") != 0;
      const bool clear = std::strcmp(text, "Print") != 0;
      if (print) g_oGeneric.vPrintCheckOutFile();
      if (clear) ODScreen::oGetInstance()->vClearCassettes();
      g_oGeneric.vHideCheckOutForm();
      break;
    }
    case 111: {
      // Camera reports must be exactly kCameraReportSize bytes. The first four bytes are the logic
      // code, and any positive code sets the fault flag.
      if (!bSizeOk(data, kCameraReportSize, kCameraReportSize)) break;
      memcpy(g_CameraReport, data->lpData, kCameraReportSize);
      int32_t logic = 0;
      memcpy(&logic, g_CameraReport, sizeof(logic));
      g_bCameraFault = logic > 0 ? 1 : 0;
      // The message text starts at offset 10. One byte more than the copy keeps the last byte
      // zero.
      char text[kCameraReportSize - 9] = {};
      memcpy(text, g_CameraReport + 10, sizeof(text) - 1);
      g_oGeneric.vJournalMsg(0, "CAMERA:LogicCode%d ,MSG%s", logic, text);
      OInService::GetInstance().iUpdateCameraStatus();
      break;
    }
    case 200:
      if (!bSizeOk(data, 0, kHubAnswerSize)) break;
      vCopyInto(g_oGeneric.m_acRecognizeAnswer, sizeof(g_oGeneric.m_acRecognizeAnswer), data);
      // The flag is cleared only after the answer is fully copied.
      g_oGeneric.m_iRecognizeAnswerFlag = 0;
      break;
    case 201:
      if (!bSizeOk(data, 0, kHubAnswerSize)) break;
      vCopyInto(g_oGeneric.m_acUploadAnswer, sizeof(g_oGeneric.m_acUploadAnswer), data);
      g_oGeneric.m_iUploadAnswerFlag = 0;
      break;
    case 999:
      vExitSequence();
      break;
    case 1000:
      ReplyMessage(1);
      break;
    case 1001: {
      // A receipt printer event: answered at once, the status is read here.
      ReplyMessage(1);
      // The sender is released before the status check, so it never waits on the printer. A
      // missing printer or a record of the wrong size ends the case after the reply.
      if (!g_pReceiptPrinter || !bSizeOk(data, sizeof(tPrinterEventRecord), sizeof(tPrinterEventRecord))) break;
      tPrinterEventRecord record;
      memcpy(&record, data->lpData, sizeof(record));
      g_pReceiptPrinter->vCheckStatusAfterEvent(record);
      break;
    }
    case 4096:
      // The dial-up companion: the line is no longer connected.
      g_iDialUpConnected = 0;
      break;
    case 6000: {
      // The control window's handle: 64 bits when the sender sends 8 bytes, else the 32-bit field.
      uint64_t handle = 0;
      // Eight or more bytes are read as a 64-bit handle, and four to seven as a 32-bit one. Fewer
      // bytes, or no data, leave 0. The value is only traced.
      if (data->lpData && data->cbData >= 8) memcpy(&handle, data->lpData, 8);
      else if (data->lpData && data->cbData >= 4) {
        uint32_t h32 = 0;
        memcpy(&h32, data->lpData, 4);
        handle = h32;
      }
      g_oTrace.vPrint("receive m_activeXChequeInfo hwnd=%llu\n", static_cast<unsigned long long>(handle));
      break;
    }
    case 141225:
      g_oTrace.vPrint("Receive restart Vistel message.\n");
      g_bRestartVistel = 1;
      break;
    default:
      break;
  }
}

void OATMDlg::vExitSequence() {
  g_oTrace.vPrint("EXIT SEQUENCE.\n");
  // The exit mark is set first, so an OnInitDialog still waiting on the display returns without
  // starting the modes.
  g_oGeneric.m_iExitMark = 1;
  // Each of these eight lights is set to 0 in this order, and each is skipped if there is no light
  // object.
  for (int light : {1, 6, 7, 10, 3, 4, 2, 8}) {
    if (g_pSiuLight) g_pSiuLight->iSetLight(light, 0);
  }
  if (g_pSiuAuxiliary) g_pSiuAuxiliary->SetSiuAuxiliaryState(2, 0, 0, 1);
  // The card is returned only when CUSTOMIZE/ReturnCardAtExit is exactly 1, and before the card
  // reader is closed further down.
  if (g_pCardReader && GetPrivateProfileIntA("CUSTOMIZE", "ReturnCardAtExit", 0, g_oConfiguration.m_szCommonConfigPath) == 1)
    g_pCardReader->iReturn();
  if (g_pSiuLight) {
    // Only the light unit is closed before UnInit. The other signal units are only uninitialised.
    g_pSiuLight->iCloseDev(30000);
    g_pSiuLight->UnInit();
  }
  // Null units are skipped, so any subset of the four may be absent.
  for (KIB_SIU_Base* siu : std::initializer_list<KIB_SIU_Base*>{g_pSiuAuxiliary, g_pSiuDoor, g_pSiuIndicator, g_pSiuSensor}) {
    if (siu) siu->UnInit();
  }
  if (g_pDVR && GetPrivateProfileIntA("AssistantDev", "DVR", 0, g_oConfiguration.m_szZEPConfigPath)) g_pDVR->vSetAction(6);
  if (g_oConfiguration.m_iCardReaderType && g_pCardReader) g_pCardReader->iClose();
  if (g_oConfiguration.m_iCashDispenser && g_pCDM) g_pCDM->bClose();
  if (g_oConfiguration.m_iReceiptPrinterType && g_pReceiptPrinter) g_pReceiptPrinter->iClose();
  if (g_oConfiguration.m_iRearScreenMode == 2 && g_oConfiguration.m_iTextTerminal == 1 && g_pTextTerminal)
    g_pTextTerminal->UnInit();
  if (g_oConfiguration.m_iKeyboardType == 2 && g_pEPPKey) g_pEPPKey->vDestroyKeyStore();
  // The mode thread (a power-up still under way) may use the devices below.
  vStopModeThread();
  // If the mode thread has not ended, the cash-in and coin devices are closed but not deleted, and
  // their pointers are kept so the thread never touches freed objects.
  const bool modeEnded = bModeThreadEnded();
  if (!modeEnded) g_oTrace.vPrintError("EXIT SEQUENCE: MODE THREAD STILL RUNS, DEVICES KEPT.\n");
  // Each of these devices is closed and uninitialised with 180000 passed as the wait.
  if (g_pCIM) {
    g_pCIM->CloseDevice(180000);
    g_pCIM->UninitXFS(180000);
    if (modeEnded) {
      delete g_pCIM;
      g_pCIM = nullptr;
    }
  }
  if (g_pCoinCDM) {
    g_pCoinCDM->CloseDevice(180000);
    g_pCoinCDM->UninitXFS(180000);
    if (modeEnded) {
      delete g_pCoinCDM;
      g_pCoinCDM = nullptr;
    }
  }
  // The base OnCancel is called directly because OATMDlg::OnCancel is empty.
  CDialog::OnCancel();
  // Code 999 with no data is sent on to the named window, the same code that starts this sequence
  // here.
  COPYDATASTRUCT cds{999, 0, nullptr};
  g_oGeneric.iSendIPCMsg("KIB Vigilor", &cds);
  OPicPoints::GetInstance().iStopCameraAgent();
  PostQuitMessage(0);
}
