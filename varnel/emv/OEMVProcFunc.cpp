// The EMV process object: the chip card's information, the card reader
// re-initialisation, the file names and the online half of a chip
// transaction.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "OCardDev.h"
#include "app/AppGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "emv/OEMVHandler.h"
#include "emv/ORKTHelper.h"
#include "generic/OGeneric.h"
#include "Hardware/CCardReader.h"
#include "states/OInService.h"
#include "trans/OProcFunction.h"
#include "trans/TransBuffers.h"
#include "trans/TransRecords.h"

// The reader driver that iResetCardReader re-initialises; when it is null that method returns -1
// without touching any device.
extern CCardReader* g_pCardReader;

namespace {

// The only card source iGetCardInfo handles; any other source returns 1 before any buffer is read.
constexpr int kCardSourceChip = 3000;
// The account number must be shorter than this: a 30-digit number before '=' is refused, while 29
// digits pass.
constexpr size_t kPanField = 30;
// With kBufPinMin, written with the defaults 12 and 4 whenever the FIT match fails, so later PIN
// entry uses those limits.
constexpr int kBufPinMax = 8904;  // Pin_Max_Length
constexpr int kBufPinMin = 8905;  // Pin_Min_Length

// Gives the trace and journal text for a cryptogram type; any value other than TC, ARQC or AAR
// prints as AAC.
const char* AcName(int ac) {
  switch (ac) {
    case AC_TC: return "ENUM_AC_TC";
    case AC_ARQC: return "ENUM_AC_ARQC";
    case AC_AAR: return "ENUM_AC_AAR";
    default: return "ENUM_AC_AAC";
  }
}

// The reply of the transaction pays out notes or coins.
bool bReplyPaysOut() {
  // The raw reply buffer is read as a tTransReplyRecord; no buffer means nothing to pay out.
  const auto* reply = reinterpret_cast<const tTransReplyRecord*>(g_pTransReplyBuffer);
  if (!reply) return false;
  // All eight note counters and all eight coin counters are checked; a single positive count is
  // enough.
  for (int i = 0; i < 8; ++i)
    if (reply->aiNotes[i] > 0 || reply->aiCoins[i] > 0) return true;
  return false;
}

// The ICC application status for the host's next status message.
void vRecordIccStatus() { g_oGeneric.bUpdateDevFitnessToFile('c', 22, nullptr, nullptr, 0); }

// Records the ICC application fault for the host and tells it.
void vReportToHost(char deviceId) {
  // The fitness record is written first, code 22 for the given device, and then the host is told
  // through the host link window.
  g_oGeneric.bUpdateDevFitnessToFile(deviceId, 22, nullptr, nullptr, 0);
  g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, deviceId, 22);
}

// The transaction types the registry list accepts for a host approval with a card decline.
bool bInquiryRequestAAC(const std::string& type) {
  // A missing key, a failed read or an empty value all mean the type is not accepted, so the
  // host's approval is then treated as invalid.
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tessmar\\EMV&PBOC", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char list[261] = "";
  // One byte is kept back from the zeroed 261-byte buffer so the value stays null-terminated even
  // when the registry string fills it.
  DWORD size = sizeof list - 1, kind = 0;
  const LONG rc = RegQueryValueExA(key, "InquiryRequestAAC", nullptr, &kind, reinterpret_cast<LPBYTE>(list), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || !list[0]) return false;
  // Commas wrap both list and type so only whole entries match: the list "31,30" becomes ",31,30,"
  // and finds ",31," but not ",3,".
  const std::string all = std::string(",") + list + ",";
  return !type.empty() && all.find("," + type + ",") != std::string::npos;
}

// 1 when the host's EMV answer is unusable or approves what only an inquiry may.
int iHostDataInvalid() {
  // Judged from the host reply that OProcFunction holds: no response code and no issuer
  // authentication data means the host sent no usable EMV answer.
  const OProcFunction& proc = OProcFunction::GetInstance();
  if (proc.m_acARC[0] == 0 && proc.m_iIADLength == 0) return 1;
  // An approval code "00" is accepted only for the transaction types (tag 9C) the registry list
  // names; any other response code passes as valid.
  if (proc.m_acARC[0] == '0' && proc.m_acARC[1] == '0') {
    char type[16] = "";
    int length = 0;
    OEMVHandler::GetInstance().iGetTagValue("9C", type, &length);
    return bInquiryRequestAAC(type) ? 0 : 1;
  }
  return 0;
}

}  // namespace

OEMVProcFunc* OEMVProcFunc::oGetInstance() {
  // Created on first use and never deleted, so the one object lasts for the whole process.
  static OEMVProcFunc* instance = new OEMVProcFunc();
  return instance;
}

int OEMVProcFunc::bIsEmvTransaction() {
  // Any one of three signs is enough: the handler's card flag, a chip flag of exactly 1, or a
  // contactless transaction in the kernel.
  return OEMVHandler::GetInstance().iGetEmvCardFlag() != 0 || m_iChipFlag == 1 ||
         OEMVHandler::GetInstance().pGetConvertIntf()->bIsContactlessTrans();
}

int OEMVProcFunc::iGetCardInfo(int source, int parameter) {
  if (source != kCardSourceChip || !bIsEmvTransaction()) return 1;
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  // Parameter 1 first copies the chip's track 2 equivalent into the buffers; other parameters go
  // straight to the check on whatever track 2 is already stored.
  if (parameter == 1) {
    char track2[600] = "";
    if (OEMVHandler::GetInstance().iGetTrack2Equivalent(track2, sizeof track2) == 0) {
      // The track 2 buffer is overwritten only when ATM/EMVTrack2 in the configuration file is
      // non-zero (default 1); the EMV track 2 buffer always gets the chip data.
      if (GetPrivateProfileIntA("ATM", "EMVTrack2", 1, g_oConfiguration.m_szZEPConfigPath) != 0)
        buffers.vSetBufferStr(kBufTrack2, track2);
      buffers.vSetBufferStr(kBufEmvTrack2, track2);
      // The card data is wiped from the stack as soon as it is stored.
      memset(track2, 0, sizeof track2);
    }
  }
  char track2[600] = "";
  buffers.vGetBufferStr(kBufTrack2, track2);
  // A leading ';' sentinel is skipped and the number runs to the first '=':
  // ";4000123412341234=2512..." gives a length of 16.
  const char* pan = track2[0] == ';' ? track2 + 1 : track2;
  const size_t panLength = strcspn(pan, "=");
  // The copy is wiped before the length check, so neither the refusal nor the match leaves card
  // data on the stack.
  memset(track2, 0, sizeof track2);
  if (panLength >= kPanField) {
    g_oTrace.vPrintWarning("CARD NUMBER LONGER THAN ITS FIELD, REFUSED.\n");
    return 1;
  }
  // The FIT match is the magnetic card's, over the track 2 text just written.
  const int rc = g_oGeneric.iGetCardInfo(1000, parameter);
  // A failed match restores the default PIN limits both in OGeneric and in the buffers, so a limit
  // from an earlier card does not remain.
  if (rc != 0) {
    g_oGeneric.m_iMaxPinLen = 12;
    g_oGeneric.m_iMinPinLen = 4;
    buffers.vSetBufferStr(kBufPinMax, "12");
    buffers.vSetBufferStr(kBufPinMin, "4");
    return 1;
  }
  return 0;
}

int OEMVProcFunc::iResetCardReader() {
  if (!g_pCardReader) return -1;
  // Receives the driver's per-device return details; they are zeroed first and discarded
  // afterwards, and only the init result is returned.
  tDevReturn ret[DEV_RETURN_COUNT];
  memset(ret, 0, sizeof ret);
  return g_pCardReader->iInit(ret, 0, 0);
}

void OEMVProcFunc::vTraceEmvMode() {
  const int mode = g_oConfiguration.iGetEMVMode();
  g_oTrace.vPrint("EMV MODE CONFIG VALUE: %d\n", mode);
  static const char* const kNames[] = {"NONE-EMV or EMV MODE: EMV_NCR_HLX\n", "EMV MODE: EMV_WINCORE_HLX\n",
                                       "EMV MODE: EMV_WINCORE_DDC\n", "EMV MODE: EMV_DIEBORD_DDC\n"};
  // Modes 1 to 3 print their own name; 0 and any value outside that range print the first entry.
  g_oTrace.vPrint("%s", kNames[mode >= 1 && mode <= 3 ? mode : 0]);
}

std::string OEMVProcFunc::strGetAppIdFile() {
  const int mode = OEMVHandler::GetInstance().iGetEmvMode();
  // Mode 2 gives "\ddcconfig\emvcfg\AppId_W.ini", mode 3 the D file in ddcconfig, mode 1 the W
  // file in hlxconfig, and anything else the N file in hlxconfig. Unlike the other two names, this
  // one begins with a backslash.
  const char* folder = mode == 2 || mode == 3 ? "ddcconfig" : "hlxconfig";
  const char* file = mode == 3 ? "AppId_D.ini" : mode == 1 || mode == 2 ? "AppId_W.ini" : "AppId_N.ini";
  char text[128];
  snprintf(text, sizeof text, "\\%s\\emvcfg\\%s", folder, file);
  return text;
}

std::string OEMVProcFunc::strGetLangFile() {
  // Here the folder follows the configuration's DDC flag, not the EMV mode as in strGetAppIdFile.
  return std::string(g_oConfiguration.bIsDDC() ? "DDCConfig" : "HLXConfig") + "\\EmvCfg\\Lang.ini";
}

std::string OEMVProcFunc::strGetAppVersionFile() {
  return std::string(g_oConfiguration.bIsDDC() ? "DDCConfig" : "HLXConfig") + "\\EmvCfg\\AppID_Version.ini";
}

int OEMVProcFunc::iEmvCompletion(int* nextMode) {
  // Every path returns 10 except the one with no host reply, which returns m_iOnlineResult;
  // nextMode is set to 10 here and changed only on that path.
  int mode = 10;
  if (nextMode) *nextMode = mode;
  OInService& states = OInService::GetInstance();
  int screen = 0, timeoutNext = 0, failNext = 0, timer = 0, online = 0;
  // The current transaction-request state gives the screen, the next states for time-out and
  // failure, and whether the transaction may go online.
  states.vGetTransReqStateParams(&screen, &timeoutNext, &failNext, &timer, nullptr, nullptr, &online);
  OEMVHandler& emv = OEMVHandler::GetInstance();
  OEMVConvertIntf* kernel = emv.pGetConvertIntf();
  OProcFunction& proc = OProcFunction::GetInstance();
  int ac = AC_AAC;

  // The first half when the earlier states left it unfinished.
  if (emv.iGetEmvMode() == 0 || emv.m_iEMVStatus == 1) {
    g_oTrace.vPrint("iEmvXDataAuthentification ret=%d\n", kernel->iEmvXDataAuthentification());
    g_oTrace.vPrint("iEmvXProcessingRestrictions ret=%d\n", kernel->iEmvXProcessingRestrictions());
    g_oTrace.vPrint("iEmvXCardHolderVerification ret=%d\n", kernel->iEmvXCardHolderVerification());
    g_oTrace.vPrint("iEmvXTerminalRiskManagement ret=%d\n", kernel->iEmvXTerminalRiskManagement());
    const int rc = kernel->iEmvXTerminalActionAnalysis(&ac);
    // The status is set before the outcome is checked, so the first half never runs twice for one
    // card.
    emv.m_iEMVStatus = 2;
    g_oTrace.vPrint("iEmvXTerminalActionAnalysis ret=%d, %s\n", rc, AcName(ac));
    // A card decline, or a TC when the state does not allow going online, ends the transaction
    // here. Only the AAC is completed with the kernel, and both go to the failure state.
    if (ac == AC_AAC || (ac == AC_TC && !online)) {
      if (ac == AC_AAC) kernel->iEmvXCompleted(&ac, 0);
      g_oGeneric.vJournalMsg(15, "EMV OFFLINE %s\n", AcName(ac));
      proc.vFreeFuncCmdMsg();
      states.vSetNextState(failNext);
      return 10;
    }
  }

  if (screen >= 0) g_oTrace.vPrint("EMV ONLINE AUTHORISATION, SCREEN %d.\n", screen);
  const int rc = kernel->iEmvXOnlineAuthorisation(&ac);
  g_oTrace.vPrint("iEmvXOnlineAuthorisation ret=%d, %s\n", rc, AcName(ac));
  // Gone online: a later re-initialisation in parallel mode 2 starts again.
  states.m_iOnlineDone = 1;
  // The value 6 in m_iOnlineNotSent marks a missing host answer; the card then completes on its
  // own action codes and the reply is never run.
  if (emv.m_iOnlineNotSent == 6) {
    // No host answer: the card completes by the default action codes; never a payout.
    kernel->iEmvXCompleted(&ac, 0);
    g_oGeneric.iSaveEmvCompletionData();
    g_oGeneric.vJournalMsg(15, "EMV NO HOST REPLY, CARD %s\n", AcName(ac));
    proc.vFreeFuncCmdMsg();
    states.vSetNextState(failNext);
    mode = emv.m_iOnlineResult;
    if (nextMode) *nextMode = mode;
    return mode;
  }
  // A failed online step selects the time-out state but still completes the card; the failure
  // branches below replace that with failNext, while the TC path and the accepted decline keep it.
  if (rc != 0) states.vSetNextState(timeoutNext);
  // The second GENERATE AC: ac becomes TC or stays a decline, and the completion data is saved
  // whichever it is.
  const int done = kernel->iEmvXCompleted(&ac, 0);
  g_oTrace.vPrint("iEmvXCompleted ret=%d, %s\n", done, AcName(ac));
  g_oGeneric.iSaveEmvCompletionData();

  char tvr[64] = "";
  int length = 0;
  emv.iGetTagValue("95", tvr, &length);
  // Takes the high hex digit of TVR byte 5, which is tvr[8] of the 10-character text. For
  // "0000000030" it is 3, so both script-failure bits (0x1 after, 0x2 before the final GENERATE
  // AC) are set; 0x4 is issuer authentication failed. Shorter text gives 0.
  const int tvr5 = strlen(tvr) >= 9 ? ORKTHelper::iHexCharValue(tvr[8]) : 0;
  char cryptogram[32] = "";
  emv.iGetTagValue("9F26", cryptogram, &length);
  vRecordIccStatus();
  // Faults are reported for device 'e' in mode 1 and device 'c' in every other mode.
  const int deviceId = emv.iGetEmvMode() == 1 ? 'e' : 'c';
  if (ac == AC_TC) {
    g_oGeneric.vJournalMsg(15, "EMV Completion with TC:<%s>.\n", cryptogram);
    g_oTrace.vPrint("EMV Completion with TC:<%s>.\n", cryptogram);
    // On a TC, a failed issuer script still fails the transaction unless
    // IgnoreEMVScriptProcessFail is exactly 1 in the common configuration.
    if (tvr5 & 0x3) {
      g_oGeneric.vJournalMsg(15, "ISSUER SCRIPT PROCESSING FAIL!!\n");
      g_oTrace.vPrint("ISSUER SCRIPT PROCESSING FAIL;%d:%d;\n", tvr5 & 0x1, (tvr5 & 0x2) >> 1);
      if (GetPrivateProfileIntA("CUSTOMIZE", "IgnoreEMVScriptProcessFail", 0, g_oConfiguration.m_szCommonConfigPath) != 1) {
        vReportToHost(static_cast<char>(deviceId));
        proc.vFreeFuncCmdMsg();
        states.vSetNextState(failNext);
        return 10;
      }
      g_oGeneric.vJournalMsg(15, "CONFIG IGNORE ISSUER SCRIPT PROCESSING FAIL!!\n");
      g_oTrace.vPrint("Ignore eEMV Script Process Fail, iParseFuncCmdMsg\n");
    }
    // An approved card runs the host reply.
    proc.iParseFuncCmdMsg();
    return 10;
  }
  // Declined by the card.
  g_oTrace.vPrint("iEmvXCompleted AAC with eAC:%d\n", ac);
  g_oGeneric.vJournalMsg(15, "EMV Completion with AAC:<%s>.\n", cryptogram);
  g_oTrace.vPrint("EMV Completion with AAC:<%s>.\n", cryptogram);
  int issuerAuthFailed = (tvr5 & 0x4) ? 1 : 0;
  const int scriptBefore = (tvr5 & 0x2) ? 1 : 0;
  const int invalid = iHostDataInvalid();
  // The issuer authentication bit is set aside only when IsEnableHlx95Flag is explicitly 0; the
  // default 1 keeps it.
  if (issuerAuthFailed &&
      GetPrivateProfileIntA("CUSTOMIZE", "IsEnableHlx95Flag", 1, g_oConfiguration.m_szCommonConfigPath) == 0) {
    g_oTrace.vPrint("IsEnableHlx95Flag = 0, set flag 1 -> 0");
    issuerAuthFailed = 0;
  }
  // Any one of the three fails the declined transaction and is reported to the host: a failed
  // issuer authentication, an unusable host answer, or a script that failed before the final
  // GENERATE AC.
  if (issuerAuthFailed || invalid || scriptBefore) {
    g_oGeneric.vJournalMsg(15, "HOST EMV DATA INVALIDE: LENGTH=0\n");
    g_oTrace.vPrint("HOST EMV DATA INVALIDE: LENGTH=0;%d, %d, %d;\n", issuerAuthFailed, invalid, scriptBefore);
    vReportToHost(static_cast<char>(deviceId));
    proc.vFreeFuncCmdMsg();
    states.vSetNextState(failNext);
    return 10;
  }
  // A declined transaction never pays out, whatever its reply says.
  if (bReplyPaysOut()) {
    g_oGeneric.vJournalMsg(15, "EMV DECLINED: REPLY WITH NOTES OR COINS NOT RUN\n");
    vReportToHost(static_cast<char>(deviceId));
    proc.vFreeFuncCmdMsg();
    states.vSetNextState(failNext);
    return 10;
  }
  // A decline with valid host data and no payout still runs the reply.
  proc.iParseFuncCmdMsg();
  return 10;
}
