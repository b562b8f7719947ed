/*
 * Drives the contactless reader through g_pEmvclessCardReader, with its settings taken from the
 * common and XFS configuration. iStartReadInIdle starts an asynchronous read or transaction in the
 * idle state. The library's events arrive at HandleDevEventFunc, which stores the completed record
 * and signals m_hReadDone. bStartContactlessTransaction then consumes that record, takes track 2
 * and the PAN from it and moves the state machine on, while iGetTagValue answers tag queries from
 * the card data and the configuration lists. m_iReadState ties the steps together: 0 nothing
 * pending, 1 started, 2 completed.
 */
#include "Hardware/CRFReader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Hardware/CCardReader.h"
#include "Hardware/CEmvclessCardReader.h"
#include "IIDC.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "emv/OEMVHandler.h"
#include "generic/OGeneric.h"
#include "ipc/CIPCService.h"
#include "states/CZeroState.h"
#include "states/OInService.h"
#include "trans/TransBuffers.h"

// RF status words written by the event handler; g_bRFStatusChanged is 0 while an update is under
// way and 1 once it has finished.
volatile int32_t g_iDevRFStatus = 0;
volatile int32_t g_iPreDevRFStatus = 0;
volatile int32_t g_bRFStatusChanged = 0;

namespace {

constexpr int kStatusWaitMs = 180000;
constexpr int kBufHaveCardless = 8948;
constexpr int kChipSource = 8;  // WFS_IDC_CHIP
constexpr uint16_t kDevOnline = 0;
constexpr int kCmdPerformTransaction = 222;
constexpr int kEvtHardwareError = 202;
constexpr int kEvtDeviceState = 204;
constexpr int kEvtReadComplete = 218;
constexpr int kEvtTransactionComplete = 222;
// The byte buffers below are sized from these records and cast to them, so the records' sizes are
// fixed.
static_assert(sizeof(tIdcCardDataList) == 65864);
static_assert(sizeof(_idc_emvcless_data) == 4252);
static_assert(sizeof(_idc_emvcless_tx_output) == 52616);
// The command 222 request: the TLV data, then the amount and the other amount.
constexpr size_t kTlvRoom = 4096;
constexpr size_t kAmountAt = 4 + kTlvRoom;

// Blanks are space, tab, CR and LF; an empty or all-blank string gives "", and "  A0 \r" gives
// "A0".
std::string strTrim(const std::string& s) {
  const char* blanks = " \t\r\n";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// First four and last four characters kept.
std::string strMaskedPan(const std::string& pan) {
  // Eight characters or fewer come back unmasked; a 16-character number keeps its first 4 and last
  // 4 and gets 8 stars between them.
  if (pan.size() <= 8) return pan;
  return pan.substr(0, 4) + std::string(pan.size() - 8, '*') + pan.substr(pan.size() - 4);
}

// Reads the key from the [RFReader] section of the common configuration; the buffer holds size
// characters plus the NUL, so longer values are cut.
std::string strCommon(const char* key, const char* def, size_t size) {
  std::vector<char> text(size + 1, '\0');
  GetPrivateProfileStringA("RFReader", key, def, text.data(), static_cast<DWORD>(text.size()),
                           g_oConfiguration.m_szCommonConfigPath);
  return text.data();
}

int iCommon(const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA("RFReader", key, def, g_oConfiguration.m_szCommonConfigPath));
}

}  // namespace

CRFReader& CRFReader::GetInstance() {
  static CRFReader* instance = new CRFReader();
  return *instance;
}

// The read-done event is manual-reset and starts unsignalled; iStartReadInIdle and
// bStartContactlessTransaction reset it, and the completion handler sets it.
CRFReader::CRFReader()
    : m_abCardDataList(sizeof(tIdcCardDataList)),
      m_abDevReturn(sizeof(tDevReturn) * DEV_RETURN_COUNT),
      m_abTransRequest(sizeof(_idc_emvcless_data)),
      m_abTransResult(sizeof(_idc_emvcless_tx_output)),
      m_hReadDone(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

// Needs both the contactless setting and the reader object; iStartReadInIdle,
// bStartContactlessTransaction and vCancelRead do nothing without them.
bool CRFReader::bConfigured() const { return g_oConfiguration.m_iContactless != 0 && g_pEmvclessCardReader; }

void CRFReader::vLoadConfig() {
  m_iReadInZero = iCommon("ReadInZero", 0);
  m_iReadRawData = iCommon("ReadRawData", 8);
  m_iAmountExponent = iCommon("VivopayAmountExponent", 0);
  snprintf(m_szInsertScreen, sizeof m_szInsertScreen, "%s", strCommon("ScreenNumberForInsertRFCard", "", 63).c_str());
  m_iInsertTimeoutMs = iCommon("TimeOutForInsertRFCard", 10000);
  m_iClearConfig = iCommon("ClearConfForEMVClessAPPID", 0);
  snprintf(m_szDefaultData, sizeof m_szDefaultData, "%s", strCommon("PerformTransDefaultData", "9C 01 00", 2047).c_str());
  // With ReadInZero on, the cardless buffer is set at load as well as at each idle start.
  if (m_iReadInZero) OBufferMgr::GetInstance().vSetBufferStr(kBufHaveCardless, "1");
  // The tag map file lives under the run folder's DDCConfig or HLXConfig tree, chosen by the host
  // dialect.
  snprintf(m_szMapFile, sizeof m_szMapFile, "%s\\%s\\EMVContactless\\EMVClessMapTag.txt",
           g_oConfiguration.strRunFolder().c_str(), g_oConfiguration.bIsDDC() ? "DDCConfig" : "HLXConfig");
  m_vecSpecialAIDs.clear();
  // Comma-separated list, each piece trimmed and empty pieces dropped: "A00000065810,
  // ,A00000065820," gives two entries. The loop stops after the last piece, where find returns
  // npos.
  const std::string aids = strCommon("MIRAID", "A00000065810,A00000065820", 1023);
  for (size_t at = 0; !aids.empty() && at <= aids.size();) {
    const size_t comma = aids.find(',', at);
    const std::string aid = strTrim(aids.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (!aid.empty()) m_vecSpecialAIDs.push_back(aid);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  // The terminal TLV list is cleared on each load, then refilled from the hex text with its spaces
  // removed; an empty setting leaves it empty.
  OTLVParser& terminal = OEMVHandler::GetInstance().pGetConvertIntf()->m_oTerminalTLV;
  terminal.vClear();
  std::string hex;
  for (char c : strCommon("TerminalConfTLVData", "", 4095))
    if (c != ' ') hex += c;
  if (!hex.empty()) terminal.iParseHex(hex.c_str(), static_cast<int>(hex.size()));
}

int CRFReader::iOpenDev(tDevReturn* out) {
  if (!g_pEmvclessCardReader) return -1;
  // A fresh open starts outside any contactless transaction.
  OBufferMgr::GetInstance().vSetRFCardTrans(false);
  const char* xfs = g_oConfiguration.m_szXFSConfigPath;
  char service[256] = "";
  GetPrivateProfileStringA("RFIDC", "ServiceName", "RFCardReader", service, sizeof service, xfs);
  // Masking is on unless IsMaskTrackInfo is set to something other than 1, with 6 front and 4 back
  // characters by default.
  if (GetPrivateProfileIntA("RFIDC", "IsMaskTrackInfo", 1, xfs) == 1)
    g_pEmvclessCardReader->SetMaskInfo(1, static_cast<int>(GetPrivateProfileIntA("RFIDC", "FontLen", 6, xfs)),
                                       static_cast<int>(GetPrivateProfileIntA("RFIDC", "BackLen", 4, xfs)));
  tDevReturn ret[DEV_RETURN_COUNT] = {};
  // Synchronous open with events registered; ret is copied to out whatever the result.
  const int rc = g_pEmvclessCardReader->OpenDevice(ret, service, kStatusWaitMs, 0, 1, nullptr);
  if (out) memcpy(out, ret, sizeof ret);
  return rc;
}

int CRFReader::iReadStatus(tDevReturn* ret) {
  if (!g_pEmvclessCardReader) return 1;
  _idc_status status;
  const int rc = g_pEmvclessCardReader->GetStatus(ret, &status, kStatusWaitMs, 1);
  // 0 only when the call succeeds and the device is online. A library failure code is returned as
  // it is, and an offline device or a missing reader gives 1.
  return rc != 0 ? rc : (status.fwDevice == kDevOnline ? 0 : 1);
}

void CRFReader::vJournalFailure(const char* what, const tDevReturn* ret) {
  char line[512];
  // The second return entry's description is added only when it is non-empty; a positive physical
  // code makes the line an error, otherwise a warning.
  if (ret[1].acDevDesc[0])
    snprintf(line, sizeof line, "RF READER | %s(%d/%d/%s)\n", what, ret[0].iLogicCode, ret[0].iPhyCode,
             ret[1].acDevDesc);
  else
    snprintf(line, sizeof line, "RF READER | %s(%d/%d)\n", what, ret[0].iLogicCode, ret[0].iPhyCode);
  if (ret[0].iPhyCode > 0)
    g_oGeneric.vJournalError(1, "%s", line);
  else
    g_oGeneric.vJournalWarning(1, "%s", line);
}

// Needs g_pEmvclessCardReader; its caller here checks it through bConfigured first. A failed or
// offline status is journaled as GET STATUS.
bool CRFReader::bStatusOnline(tDevReturn* ret) {
  _idc_status status;
  const int rc = g_pEmvclessCardReader->GetStatus(ret, &status, kStatusWaitMs, 1);
  if (rc == 0 && status.fwDevice == kDevOnline) return true;
  vJournalFailure("GET STATUS", ret);
  g_oTrace.vPrint("RFCard Status Error! ");
  return false;
}

// Returns 0 when a read or transaction was started, 1 otherwise.
int CRFReader::iStartReadInIdle() {
  if (!bConfigured()) return 1;
  // A contactless session of the last card is over once the idle state runs again.
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  buffers.vSetRFCardTrans(false);
  // Goes on only when ReadInZero is set or the idle state asks for contactless reading.
  if (!m_iReadInZero && !CZeroState::GetInstance().bContactlessReadInIdle()) return 1;
  buffers.vSetBufferStr(kBufHaveCardless, "1");
  m_iReadState = 0;
  // The event and all three record buffers are cleared, so nothing of the previous card remains
  // when the completion arrives.
  ResetEvent(m_hReadDone);
  std::fill(m_abCardDataList.begin(), m_abCardDataList.end(), 0);
  std::fill(m_abDevReturn.begin(), m_abDevReturn.end(), 0);
  std::fill(m_abTransResult.begin(), m_abTransResult.end(), 0);
  auto* ret = reinterpret_cast<tDevReturn*>(m_abDevReturn.data());
  if (!bStatusOnline(ret)) return 1;
  m_oClessData.vClear();
  // Started before the call: the completion may come before the call returns.
  m_iReadState = 1;
  int rc = 0;
  // Setting 2 sends the perform-transaction command with the default TLV data converted from hex,
  // at most kTlvRoom bytes. Other values read raw data from the ReadRawData sources (default 8,
  // the chip). Both calls are asynchronous.
  if (g_oConfiguration.m_iContactless == 2) {
    std::fill(m_abTransRequest.begin(), m_abTransRequest.end(), 0);
    auto* request = reinterpret_cast<_idc_emvcless_data*>(m_abTransRequest.data());
    request->ulLength = static_cast<uint32_t>(
        CEmvclessConfiguration::iHexToBytes(m_szDefaultData, request->abData, static_cast<int>(kTlvRoom)));
    rc = g_pEmvclessCardReader->ExecuteCMD(kCmdPerformTransaction, request, 0, m_abTransResult.data(),
                                           reinterpret_cast<void**>(ret), 1);
  } else {
    WORD sources = static_cast<WORD>(m_iReadRawData);
    rc = g_pEmvclessCardReader->ReadRawData(ret, &sources, nullptr, nullptr, 0, 1, nullptr);
  }
  if (rc == 0) {
    g_oGeneric.vJournalMsg(33, "START UP RFCARD READER IN WELCOME STATE\n");
    return 0;
  }
  // The read did not start, so the state goes back to 0 and bStartContactlessTransaction will
  // ignore it.
  m_iReadState = 0;
  vJournalFailure("READ DATA", ret);
  g_oTrace.vPrint("RFCard ReadRawData Error! %d", rc);
  return 1;
}

// Returns 0 when no completed read is waiting, and 1 once a completed read has been consumed,
// whether it succeeded or failed; the read state goes back to 0 in both cases.
int CRFReader::bStartContactlessTransaction() {
  if (!bConfigured() || m_iReadState != 2) return 0;
  m_iReadState = 0;
  ResetEvent(m_hReadDone);
  CZeroState& zero = CZeroState::GetInstance();
  int32_t result = 0;
  // The result code is the transaction output's hResult in mode 2, otherwise the first four bytes
  // of the card data list.
  if (g_oConfiguration.m_iContactless == 2)
    result = reinterpret_cast<const _idc_emvcless_tx_output*>(m_abTransResult.data())->hResult;
  else
    memcpy(&result, m_abCardDataList.data(), sizeof result);
  // A failed read shows the card screen, sets idle result 18 and clears the card read flags.
  if (result != 0) {
    zero.iShowCardScreen(1, 0);
    g_iIdleResultCode = 18;
    g_oTrace.vPrint("RFCardResult iRet=%d, \n", result);
    g_iCardReadResult = 0;
    g_bCardReadDone = 0;
    return 1;
  }
  g_oGeneric.vJournalMsg(18, "----> TRANSACTION START WITH CONTACTLESS\n");
  // Track 2 and the PAN come only from a mode 2 transaction output, so mode 1 journals the
  // insertion without a card number.
  GetTrack2Data();
  // The journal never shows the whole card number, whatever the masking switch says.
  if (g_oConfiguration.m_iContactless == 1)
    g_oGeneric.vJournalMsg(3, "RFCARD INSERTED.\n");
  else
    g_oGeneric.vJournalMsg(3, "RFCARD INSERTED. PAN: %016s\n\n", strMaskedPan(m_szPAN).c_str());
  // With ReadInZero set, the idle state's no-fit next state is used, otherwise its contactless
  // one.
  OInService::GetInstance().vSetNextState(m_iReadInZero == 1 ? zero.iGetNoFitNextState()
                                                             : zero.iGetContactlessNextState());
  g_bCardReadDone = 0;
  g_iIdleResultCode = 16;
  OBufferMgr::GetInstance().vSetRFCardTrans(true);
  return 1;
}

// Returns 0 with track 2 and the PAN set, 1 otherwise. All three outputs are emptied first, so a
// failure leaves none of the previous card's values.
int CRFReader::GetTrack2Data() {
  m_szTrack2[0] = m_szPAN[0] = g_szCardNumber[0] = '\0';
  if (g_oConfiguration.m_iContactless != 2) return 1;
  const auto* result = reinterpret_cast<const _idc_emvcless_tx_output*>(m_abTransResult.data());
  // At most six issuer outputs are examined; the first with the chip source fills m_oClessData,
  // with its length clamped to the data array.
  const uint32_t count = result->ulCount < 6 ? result->ulCount : 6;
  for (uint32_t i = 0; i < count; ++i) {
    const _idc_emvcless_issuer_output& out = result->aOutput[i];
    if (out.wDataSource != kChipSource) continue;
    const uint32_t n = out.DataRead.ulLength < sizeof out.DataRead.abData ? out.DataRead.ulLength
                                                                          : sizeof out.DataRead.abData;
    m_oClessData.vClear();
    m_oClessData.iParseTLV(out.DataRead.abData, static_cast<int>(n));
    break;
  }
  char value[512] = "";
  int length = 0;
  // Track 2 is tag 57 as hex text: 'D' becomes '=' and the trailing F padding is dropped, so
  // "1234567890123456D2512101F" becomes "1234567890123456=2512101".
  if (m_oClessData.iGetTagValue("57", value, &length, sizeof value) != 0) return 1;
  std::string track2 = value;
  for (char& c : track2)
    if (c == 'D' || c == 'd') c = '=';
  while (!track2.empty() && (track2.back() == 'F' || track2.back() == 'f')) track2.pop_back();
  if (track2.empty() || track2.size() >= sizeof m_szTrack2) return 1;
  snprintf(m_szTrack2, sizeof m_szTrack2, "%s", track2.c_str());
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  // kBufTrack2 is written only when [ATM] EMVTrack2 is nonzero (default 1); the EMV track 2 buffer
  // is always written.
  if (GetPrivateProfileIntA("ATM", "EMVTrack2", 1, g_oConfiguration.m_szCommonConfigPath) != 0)
    buffers.vSetBufferStr(kBufTrack2, m_szTrack2);
  buffers.vSetBufferStr(kBufEmvTrack2, m_szTrack2);
  char pan[256] = "";
  OGeneric::iGetKeyOfPair(m_szTrack2, pan);
  snprintf(m_szPAN, sizeof m_szPAN, "%s", pan);
  buffers.vSetBufferStr(kBufPAN, m_szPAN);
  // g_szCardNumber holds at most its size minus one characters; with LogMask on and more than nine
  // characters, all but the first four and last four become '*'.
  const size_t n = std::min(strlen(m_szPAN), sizeof g_szCardNumber - 1);
  memcpy(g_szCardNumber, m_szPAN, n);
  g_szCardNumber[n] = '\0';
  if (g_oConfiguration.LogMask && n > 9)
    for (size_t i = 4; i < n - 4; ++i) g_szCardNumber[i] = '*';
  return 0;
}

// Looks the tag up directly, then under its mapped name from the map file's EMVClessMapTag
// section. With panFallback, a missing 5A is answered from m_szPAN padded with F to whole bytes: a
// 15-digit PAN gives 16 characters and length 8. value needs room for up to 8192 characters plus
// the NUL; returns 0 when found, 1 when not.
int CRFReader::iFindIn(const OTLVParser& list, const char* tag, char* value, int* length, bool panFallback) {
  char found[2 * 4096 + 1] = "";
  int n = 0;
  std::string look = tag;
  if (list.iGetTagValue(look.c_str(), found, &n, sizeof found) != 0 && m_szMapFile[0]) {
    char mapped[64] = "";
    GetPrivateProfileStringA("EMVClessMapTag", tag, "", mapped, sizeof mapped, m_szMapFile);
    look = strTrim(mapped);
    if (look.empty() || list.iGetTagValue(look.c_str(), found, &n, sizeof found) != 0) look.clear();
  }
  if (look.empty()) {
    if (!panFallback || strcasecmp(tag, "5A") != 0 || !m_szPAN[0]) return 1;
    std::string pan = m_szPAN;
    if (pan.size() % 2) pan += 'F';
    snprintf(found, sizeof found, "%s", pan.c_str());
    n = static_cast<int>(pan.size() / 2);
  }
  if (value) strcpy(value, found);
  if (length) *length = n;
  return 0;
}

// Searches the card data, then the transaction data, then the local data; only the two
// configuration lists use the PAN fallback. A null tag gives 1.
int CRFReader::iGetTagValue(const char* tag, char* value, int* length) {
  if (!tag) return 1;
  if (iFindIn(m_oClessData, tag, value, length, false) == 0) return 0;
  if (iFindIn(m_oConfig.oTransData(), tag, value, length, true) == 0) return 0;
  return iFindIn(m_oConfig.oLocalData(), tag, value, length, true);
}

int CRFReader::iGetAID(char* value) {
  int length = 0;
  // Tag 9F06 first, then 84 when 9F06 is missing.
  return iGetTagValue("9F06", value, &length) == 0 ? 0 : iGetTagValue("84", value, &length);
}

// Empties the transaction request, the transaction TLV list and one buffer string.
void CRFReader::vClearTransData() {
  std::fill(m_abTransRequest.begin(), m_abTransRequest.end(), 0);
  m_oConfig.vClearTransTLV();
  OBufferMgr::GetInstance().vSetBufferStr(8953, "");
}

void CRFReader::vCancelRead(int timeoutMs) {
  // Cancels with a null request id; does nothing unless bConfigured holds.
  if (bConfigured()) g_pEmvclessCardReader->CancelRequest(nullptr, timeoutMs);
}

// Does nothing for the DDC dialect. ErrSeverity is 4 when the status read fails or the device is
// not online, and 0 otherwise or when there is no reader; the other three keys get fixed values.
// An exception is traced, not passed on.
void CRFReader::vWriteStatusToIni(char, const char*, const char*) {
  try {
    if (g_oConfiguration.bIsDDC()) return;
    const char* file = g_oConfiguration.m_szDevicePath;
    bool fault = false;
    if (g_pEmvclessCardReader) {
      tDevReturn ret[DEV_RETURN_COUNT] = {};
      _idc_status status;
      fault = g_pEmvclessCardReader->GetStatus(ret, &status, kStatusWaitMs, 0) != 0 || status.fwDevice != kDevOnline;
    }
    WritePrivateProfileStringA("RFREADER", "transstatus", "0", file);
    WritePrivateProfileStringA("RFREADER", "ErrSeverity", fault ? "4" : "0", file);
    WritePrivateProfileStringA("RFREADER", "DiagStatus", "000", file);
    WritePrivateProfileStringA("RFREADER", "supplystatus", "1", file);
    g_oTrace.vPrint("CRFReader::vWriteStatusToIni ErrSeverity=%s\n", fault ? "4" : "0");
  } catch (...) {
    g_oTrace.vPrintError("CRFReader::vWriteStatusToIni EXCEPTION\n");
  }
}

// Static entry point for the library. Each event goes to the single instance, and an exception is
// journaled so that it does not propagate back into the library.
void CRFReader::HandleDevEventFunc(int event, uintptr_t data, int length) {
  try {
    GetInstance().vHandleEvent(event, reinterpret_cast<const void*>(data), length);
  } catch (...) {
    g_oGeneric.vJournalMsg(1, "CRFReader::HandleDevEventFunc EXCEPTION\n");
  }
}

void CRFReader::vHandleEvent(int event, const void* data, int length) {
  const bool withData = event == kEvtReadComplete || event == kEvtTransactionComplete;
  // Each listed event goes to every listener pipe; only 218 and 222 carry their data, and only
  // when the data is non-null.
  static const int kForwarded[] = {202, 204, 210, 211, 213, 215, 216, 218, 222};
  for (int e : kForwarded) {
    if (e != event) continue;
    for (const std::string& pipe : g_oIPCRFReader.m_vecListeners)
      g_oGeneric.iSendCommonIPCBuffer(pipe.c_str(), event, withData ? data : nullptr, withData && data ? length : 0);
  }
  // A completed read: its record kept, the idle thread woken.
  auto completed = [&](std::vector<uint8_t>* into) {
    g_bRFStatusChanged = 0;
    std::fill(into->begin(), into->end(), 0);
    // At most the buffer's size is copied and the rest stays zero. The state becomes 2 before the
    // event is set, so a thread woken by the event sees the completion.
    if (data && length > 0) memcpy(into->data(), data, std::min(into->size(), static_cast<size_t>(length)));
    m_iReadState = 2;
    SetEvent(m_hReadDone);
  };
  switch (event) {
    case kEvtTransactionComplete:
      completed(&m_abTransResult);
      break;
    case kEvtReadComplete:
      completed(&m_abCardDataList);
      break;
    case kEvtHardwareError:
    case kEvtDeviceState: {
      // The changed flag is cleared first and set again only after the new status and any journal
      // line are done.
      g_bRFStatusChanged = 0;
      const int before = g_iDevRFStatus;
      if (event == kEvtDeviceState) g_iPreDevRFStatus = before;
      // A hardware error means status 4. A device state event carries the new status as text, and
      // null data gives 0. Only device state events record the previous status.
      g_iDevRFStatus = event == kEvtHardwareError ? 4 : (data ? atoi(static_cast<const char*>(data)) : 0);
      // A change triggers a status read, and its return is journaled as EVENT REPORT.
      if (g_iDevRFStatus != before && g_pEmvclessCardReader) {
        tDevReturn ret[DEV_RETURN_COUNT] = {};
        _idc_status status;
        g_pEmvclessCardReader->GetStatus(ret, &status, kStatusWaitMs, 1);
        vJournalFailure("EVENT REPORT", ret);
      }
      g_bRFStatusChanged = 1;
      break;
    }
    default:
      break;
  }
}
