/*
 * Holds the per-control event tables and the dispatcher that turns an incoming event into the
 * page's event record. Each sink class is a CDeviceEventSink built over one constant table; Invoke
 * looks up the row for the dispatch id, checks that enough arguments arrived, clears the record,
 * and copies the RetValue and the messages as the row's letters say before handing the record to
 * the page. The application sink is the only one built to call the page script and wait; every
 * other sink posts a web message. The tables live for the whole program, so sinks hold plain
 * pointers to them.
 */
#include "view/CDeviceEventSinks.h"

#include <cstring>
#include <iterator>

#include "app/VistelLog.h"

namespace {

// Row n answers dispatch id n+1, so the order here is the control's numbering and inserting or
// removing a row shifts every later event. E.g. {"OnTimer", "d"} is row 21, so dispid 22 with the
// integer argument 5 writes the text "5" into EventMsg1.
constexpr tSinkEvent kApp[] = {
    {"OnCreateTransRequestMsg", ""}, {"OnEnterPowerupMode", ""}, {"OnLeavePowerupMode", ""},
    {"OnEnterOffLineMode", ""}, {"OnLeaveOffLineMode", ""}, {"OnEnterOutOfServiceMode", ""},
    {"OnLeaveOutOfServiceMode", ""}, {"OnEnterMaintenanceMode", ""}, {"OnLeaveMaintenanceMode", ""},
    {"OnEnterInServiceMode", ""}, {"OnLeaveInServiceMode", ""}, {"OnRecvData", "t"},
    {"OnSendData", "t"}, {"OnBeginProcessState", "ttt"}, {"OnEndProcessState", "ttt"},
    {"OnPreEnterZeroState", ""}, {"OnPreSetScreenNumber", "t"}, {"OnPreProcessFunction", "t"},
    {"OnExeProcessComplete", "Rt"}, {"OnEnterHtmlModeComplete", ""}, {"OnDoATMStateComplete", "ttt"},
    {"OnTimer", "d"}, {"OnBeginProcessFlashCmd", "ttttttt"}, {"OnEndProcessFlashCmd", "ttttttt"},
    {"OnBeginConfigureNoteTypes", "t"}, {"OnEndConfigureNoteTypes", "R"}, {"OnBeginCreateReceiptImage", ""},
    {"OnBeginPrintForm", ""}, {"OnGenerateOCRInfo", "u"}, {"OnATMInit", ""},
    {"OnPreCreateNewBuffer", "td"}, {"OnEndProcessFunction", "t"}, {"OnBeginProcessTransReply", ""},
    {"OnEndProcessTransReply", ""}, {"OnBeginProcessReplyBunchCheques", "t"}, {"OnEndProcessReplyBunchCheques", "t"},
    {"OnBeginCountCheck", ""}, {"OnEndCountCheck", "R"}, {"OnEndCreateReceiptImage", ""},
    {"OnEndPrintForm", ""}, {"OnTransReply", "u"}, {"OnTransDetailInfo", "u"},
    {"OnEMVCompletedForTransReply", ""}, {"OnSensorStatusChange", ""}, {"OnLeaveZeroState", "t"},
    {"OnPreCutReceipt", ""}, {"OnGetICCCardInfoComplete", "R"}, {"OnBeginLogEJ", "ddttt"},
    {"OnBeginShowTextAtScreen", "t"}, {"OnEMVKernelGetPin", ""}, {"OnBeginGetAmountTemplate", "t"},
    {"OnBeginCashIn", "u"}, {"OnBeginEmvOnlineAuthorisation", ""}, {"OnEndEmvOnlineAuthorisation", "Rd"},
    {"OnCashDepositProcessInfo", "tdt"}, {"OnCardReaderChipPower", "tR"}, {"OnProcessTransReplyMsgComplete", "tttt"},
    {"OnBeginRecognizeImage", "td"}, {"OnEndRecognizeImage", "Rtdtttd"}, {"OnEMVDisplay", "u"},
    {"OnBeginRetractCash", "u"}, {"OnEndRetractCash", "u"}, {"OnBeginCaptureCard", "u"},
    {"OnEndCaptureCard", "u"}, {"OnBeginProcessConfirmForDeposit", "tt"}, {"OnConnect", "d"},
    {"OnClose", "d"}, {"OnBeginEppGetData", "t"}, {"OnHttpPostComplete", "Rt"},
    {"OnBeginCameraTakePicture", "u"},
};
// A row added or dropped changes the count and stops the build, since every later dispid would
// otherwise land on a different event.
static_assert(std::size(kApp) == 70);

// Invoke returns at a null name before it reads the letters, so such a dispid is acknowledged and
// sends nothing, whatever its letters say.
constexpr tSinkEvent kBcr[] = {
    {"OnReadComplete", "Rtt"}, {"OnSysDeviceStatus", "t"}, {"OnSysHardwareError", "t"}, {nullptr, "uuu"}};

// Repeated names at different positions are separate dispatch ids: OnSysDeviceStatus at dispid 1
// carries one text, at dispid 10 a RetValue and a text.
constexpr tSinkEvent kCam[] = {
    {"OnSysDeviceStatus", "t"},  {"OnSysHardwareError", "t"},    {"OnUsreMediaThreshold", "t"},
    {"OnExeeInvalidData", ""},   {nullptr, "uuu"},               {"OnTakePictureExComplete", "R"},
    {"OnDisconnectCall", ""},    {"OnVideoCallOpenDevice", ""},  {"OnVideoCallCloseDevice", ""},
    {"OnSysDeviceStatus", "Rt"}, {"OnDisconnectCallComplete", "Rt"}, {"OnMakeCall", "td"},
    {"OnVideoCallSysStatus", "ddu"}, {"OnVideoCallSysDisconnect", "dt"}};

// OnPresentComplete sits at dispids 8, 15, 16 and 17 with different letters; the page sees the
// same EventName and can tell them apart only by RetValue and messages.
constexpr tSinkEvent kCdm[] = {
    {"OnItemsTaken", ""},          {"OnItemsPresented", ""},          {"OnDispenseComplete", "R"},
    {"OnRejectComplete", "R"},     {"OnRetractComplete", "R"},        {"OnResetComplete", "R"},
    {"OnCountComplete", "R"},      {"OnPresentComplete", "R"},        {"OnSysHardwareError", "t"},
    {"OnSysDeviceStatus", "t"},    {"OnSrveExchangingNotesPresent", "u"}, {"OnEndExchangeComplete", "R"},
    {"OnStartExchangeComplete", "R"}, {"OnSetCashUnitInfoComplete", "R"}, {"OnPresentComplete", ""},
    {"OnPresentComplete", "t"},    {"OnPresentComplete", "t"},        {"OnSrveCashUnitInfoChanged", "u"},
    {"OnUsreCashUnitThreshold", "u"}, {"OnExeeCashUnitError", "u"},   {"OnExeeNoteError", "t"},
    {"OnCancelRequestComplete", "R"}, {nullptr, "uuu"},               {"OnSrveSafeDoorOpen", ""},
    {"OnSrveSafeDoorClose", ""},   {"OnTcrCollectComplete", "Ru"},    {"OnPartialDispense", "du"},
    {"OnSubDispenseOK", ""},       {"OnIncompletedDispense", ""}};
// The assert pins the row count at 29, so the last row, OnIncompletedDispense, keeps dispid 29.
static_assert(std::size(kCdm) == 29);

// These rows use plain names without the On prefix; dispid 1 puts its integer in RetValue and its
// text in EventMsg1.
constexpr tSinkEvent kCheque[] = {{"ReturnChequeKeyPress", "Rt"},  {"InputAmountError", "R"},
                                  {"ReturnChequeKeyPress2", "tt"}, {"InputAmount", "Rtt"},
                                  {"InputAmountEx", "Rtttdd"},     {"keyInputForUnAcceptStatu", "R"}};

constexpr tSinkEvent kChk[] = {{"OnSrveChkMediaInserted", ""}, {"OnExeeChkMediaInserted", ""},
                               {"OnSysHardwareError", "t"},    {"OnSysDeviceStatus", "t"},
                               {"OnProcessCheckComplete", "Rt"}, {"OnSrvePtrMediaTaken", ""},
                               {"OnSrveChkMediaInserted", "Rt"}};

constexpr tSinkEvent kCim[] = {
    {"OnItemsTaken", ""},           {"OnItemsPresented", ""},          {"OnItemsInserted", ""},
    {"OnCashInRollbackComplete", "R"}, {"OnCashInEndComplete", "R"},   {"OnRetractComplete", "R"},
    {"OnResetComplete", "R"},       {"OnCashInComplete", "R"},         {"OnOpenShutterComplete", "R"},
    {"OnCloseShutterComplete", "R"}, {"OnSysHardwareError", "t"},      {"OnSysDeviceStatus", "t"},
    {"OnExeeCashUnitError", "u"},   {"OnSrveCashUnitInfoChanged", "u"}, {"OnUsreCashUnitThreshold", "u"},
    {"OnExeeNoteError", "t"},       {"OnEndExchangeComplete", "R"},    {"OnStartExchangeComplete", "R"},
    {"OnSetCashUnitInfoComplete", "R"}, {"OnSrveExchangingNotesPresent", "u"}, {"OnSrveExchangingWaitInput", ""},
    {"OnSrveExchangingPosHadHotes", "t"}, {"OnSrveExchangingAction", "t"}, {"OnCancelRequestComplete", "R"},
    {nullptr, "uuu"},               {"OnExeeInputRefuse", "t"},        {"OnSortNoteComplete", "R"},
    {"OnReplenishComplete", "R"}};
static_assert(std::size(kCim) == 28);

constexpr tSinkEvent kDep[] = {{"OnSysHardwareError", "t"}, {"OnSysDeviceStatus", "t"}, {"OnDispenseComplete", "R"},
                               {"OnRetractComplete", "R"},  {"OnEntryComplete", "R"},   {"OnEntryComplete", "R"}};

// Dispid 7, OnExeeInvalidTrackData, is the event whose three texts iPostEventMessage leaves out of
// the log.
constexpr tSinkEvent kIdc[] = {
    {"OnSysHardwareError", "t"},     {"OnSysDeviceStatus", "t"},   {"OnEjectCardComplete", "R"},
    {"OnSysDeviceStatus", "R"},      {"OnReadRawDataComplete", "Ru"}, {"OnSysDeviceStatus", "tuu"},
    {"OnExeeInvalidTrackData", "ttt"}, {"OnExeeMediaInserted", ""}, {"OnSrveMediaRemoved", ""},
    {"OnUsreRetainBinThreshold", "t"}, {"OnExeeInvalidMedia", ""},  {"OnExeeMediaRetained", ""},
    {"OnSrveMediaDetected", "t"},    {"OnSrveCardAction", "tt"}};

constexpr tSinkEvent kIpm[] = {
    {"OnSysHardwareError", "t"},       {"OnSysDeviceStatus", "t"},        {"OnDispenseComplete", "R"},
    {"OnSetMediaBinInfoComplete", "R"}, {"OnMediaInEndComplete", "R"},    {"OnMediaInComplete", "R"},
    {"OnMediaInRollbackComplete", "R"}, {"OnPresentMediaComplete", "R"},  {"OnPrintTextComplete", "R"},
    {"OnMediaInComplete", ""},         {"OnSrveIpmMediaBinInfoChanged", "u"}, {"OnSrveIpmMediaTaken", "u"},
    {"OnUsreIpmMediaBinThreshold", "u"}, {"OnExeeIpmMediaRefused", "t"}};

constexpr tSinkEvent kNetwork[] = {{"OnRecvData", "t"}, {"OnConnect", ""}, {"OnClose", ""},
                                   {"OnSendDataComplete", "Rt"}, {"OnRecvHexData", "t"}};

// OnPinKey at dispid 1 sends a text in EventMsg1, while at dispid 2 it sends only a RetValue and
// leaves every EventMsg empty.
constexpr tSinkEvent kPin[] = {{"OnPinKey", "t"},           {"OnPinKey", "R"},           {"OnGetDataComplete", "R"},
                               {"OnSysHardwareError", "t"}, {"OnSysDeviceStatus", "t"},  {nullptr, "uuu"},
                               {"OnSecureEnterComplete", "R"}, {"OnSecureEnterComplete", "R"}};

// OnSysDeviceStatus here is 'u': the argument must arrive but is not read, so the event reaches
// the page with no message.
constexpr tSinkEvent kPtr[] = {{"OnPrintFormComplete", "R"}, {"OnRawDataComplete", "R"}, {"OnControlMediaComplete", "R"},
                               {"OnSysHardwareError", "t"},  {"OnSysDeviceStatus", "u"}, {"OnMediaTaken", ""},
                               {"OnMediaInserted", ""},      {nullptr, "uuu"},           {"OnReadImageComplete", "Ru"}};

constexpr tSinkEvent kSiu[] = {{"OnSysHardwareError", "t"}, {"OnSysDeviceStatus", "t"}, {nullptr, "uuu"},
                               {"OnSrveSiuPortStatus", "tttu"}};

}  // namespace

// The table pointer and count are stored, not copied, so the table must outlive the sink, as the
// file-scope constexpr arrays do. Type and name go into the base record so every event of this
// sink carries them into the JSON.
CDeviceEventSink::CDeviceEventSink(const char16_t* type, const std::u16string& name, const tSinkEvent* table,
                                   size_t count, bool callScript)
    : m_pTable(table), m_nCount(count), m_bCallScript(callScript) {
  m_strDeviceType = type;
  m_strDeviceName = name;
}

const tSinkEvent* CDeviceEventSink::pFind(int dispid) const {
  // Dispatch ids are 1-based: 0, negatives and any id above the row count give null. E.g. with
  // kDep's 6 rows, dispid 6 maps to m_pTable[5] and dispid 7 to null.
  if (dispid < 1 || static_cast<size_t>(dispid) > m_nCount) return nullptr;
  return &m_pTable[dispid - 1];
}

HRESULT CDeviceEventSink::Invoke(int dispid, const std::vector<tEventArg>& args) {
  const tSinkEvent* row = pFind(dispid);
  // Unknown ids and null-name rows still return S_OK, so the control sees success though nothing
  // reaches the page.
  if (!row || !row->pszName) return S_OK;
  // Fewer arguments than letters would index past args in the loop below; extra arguments are
  // allowed and ignored. E.g. an "Rtt" row that gets two arguments is logged and dropped.
  if (args.size() < strlen(row->pszArgs)) {
    vLogMessage("%s event %d with %zu of %zu arguments dropped.", sWideToUtf8(m_strDeviceType).c_str(), dispid,
                args.size(), strlen(row->pszArgs));
    return S_OK;
  }
  // Clearing first keeps messages of an earlier event out of this one when this row fills fewer
  // slots.
  vClearEventData();
  m_strEventName = sUtf8ToWide(row->pszName);
  int message = 0;
  // Only 't' and 'd' advance the message index, and no row has more than seven of them, which
  // keeps it inside the seven EventMsg slots. In "Rtdtttd" the integer goes to RetValue, the first
  // text to EventMsg1 and the first decimal to EventMsg2.
  for (size_t i = 0; row->pszArgs[i]; ++i) {
    const tEventArg& a = args[i];
    switch (row->pszArgs[i]) {
      case 'R': m_nRetValue = a.iValue; break;
      // Text is cut at its first embedded null, so the page sees only what precedes it; when find
      // returns npos the whole string is kept.
      case 't': m_strEventMsg[message++] = a.strText.substr(0, a.strText.find(u'\0')); break;
      case 'd': m_strEventMsg[message++] = sUtf8ToWide(std::to_string(a.iValue)); break;
      default: break;
    }
  }
  // The result of the hand-off is dropped; Invoke returns S_OK whatever the page did.
  if (m_bCallScript)
    iCallEventScript();
  else
    iPostEventMessage();
  return S_OK;
}

// The application sink ignores its name argument and uses KibApp for both type and name; it is the
// only sink built with callScript true, so its events run ProcessAllDeviceEvent and wait.
CDeviceEventAPP::CDeviceEventAPP(const std::u16string&)
    : CDeviceEventSink(u"KibApp", u"KibApp", kApp, std::size(kApp), true) {}

// Each device sink keeps the configured service name as DeviceName and a fixed family text as
// DeviceType.
#define VISTEL_SINK_BODY(Class, type, table) \
  Class::Class(const std::u16string& name) : CDeviceEventSink(type, name, table, std::size(table), false) {}
VISTEL_SINK_BODY(CDeviceEventBCR, u"BCR", kBcr)
VISTEL_SINK_BODY(CDeviceEventCAM, u"CAM", kCam)
VISTEL_SINK_BODY(CDeviceEventCDM, u"CDM", kCdm)
VISTEL_SINK_BODY(CDeviceEventCHK, u"CHK", kChk)
VISTEL_SINK_BODY(CDeviceEventCIM, u"CIM", kCim)
VISTEL_SINK_BODY(CDeviceEventDEP, u"DEP", kDep)
VISTEL_SINK_BODY(CDeviceEventIDC, u"IDC", kIdc)
VISTEL_SINK_BODY(CDeviceEventIPM, u"IPM", kIpm)
VISTEL_SINK_BODY(CDeviceEventNetwork, u"NETWORK", kNetwork)
VISTEL_SINK_BODY(CDeviceEventPIN, u"PIN", kPin)
VISTEL_SINK_BODY(CDeviceEventPTR, u"PTR", kPtr)
VISTEL_SINK_BODY(CDeviceEventSIU, u"SIU", kSiu)
#undef VISTEL_SINK_BODY

CDeviceEventCheque::CDeviceEventCheque(const std::u16string&)
    : CDeviceEventSink(u"CHEQUE", u"KibCheque", kCheque, std::size(kCheque), false) {}
