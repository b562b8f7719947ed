/*
 * Routes the card reader's XFS results to the application. OnExecuteComplete switches on the
 * command code, and the event, service and user dispatchers switch on the event ID; each calls one
 * handler and ignores any other code. Each handler fills a zeroed record, traces it and passes it
 * to m_pIdc->EventCallBack with an IDC_EVT_ number, and does nothing until SetCardReader has given
 * a reader. Every dispatcher except OnExecuteComplete first calls the XFSEvent base version.
 * Contactless outputs are kept in members so they outlast the callback, and every method returns
 * 0.
 */
#include "XFS_IDCEvent.h"

#include <xfs/idc.h>

#include <cstring>

#include "IDCInfo.h"
#include "XFS_IDC.h"

// Zeroing here means EmvClessTxOutput and EmvClessIssuerOutput return all-zero records if they are
// read before the first completion of their command.
XFS_IDCEvent::XFS_IDCEvent() {
  std::memset(static_cast<void*>(&m_EmvClessTxOutput), 0, sizeof(m_EmvClessTxOutput));
  std::memset(static_cast<void*>(&m_EmvClessIssuerOutput), 0, sizeof(m_EmvClessIssuerOutput));
}

// No base call is made here, unlike the other dispatchers. A null result is ignored before the
// union is read.
int XFS_IDCEvent::OnExecuteComplete(LPWFSRESULT r) {
  if (r == nullptr) return 0;
  switch (r->u.dwCommandCode) {
    case WFS_CMD_IDC_READ_RAW_DATA: OnReadRawDataComplete(r); break;
    case WFS_CMD_IDC_EMVCLESS_PERFORM_TRANSACTION: OnEmvClessPerformTransactionComplete(r); break;
    case WFS_CMD_IDC_EMVCLESS_ISSUERUPDATE: OnEmvClessIssuerUpdateComplete(r); break;
    default: break;
  }
  return 0;
}

// The base handler runs before the null check, so it is called even when r is null.
int XFS_IDCEvent::OnExecuteEvent(LPWFSRESULT r) {
  XFSEvent::OnExecuteEvent(r);
  if (r == nullptr) return 0;
  switch (r->u.dwEventID) {
    case WFS_EXEE_IDC_INVALIDTRACKDATA: OnExeeInvalidTrackData(r); break;
    case WFS_EXEE_IDC_MEDIAINSERTED: OnExeeMediaInserted(r); break;
    case WFS_EXEE_IDC_INVALIDMEDIA: OnExeeInvalidMedia(r); break;
    case WFS_EXEE_IDC_MEDIARETAINED: OnExeeMediaRetained(r); break;
    default: break;
  }
  return 0;
}

int XFS_IDCEvent::OnServiceEvent(LPWFSRESULT r) {
  XFSEvent::OnServiceEvent(r);
  if (r == nullptr) return 0;
  switch (r->u.dwEventID) {
    case WFS_SRVE_IDC_MEDIAREMOVED: OnSrveMediaRemoved(r); break;
    case WFS_SRVE_IDC_CARDACTION: OnSrveCardAcion(r); break;
    case WFS_SRVE_IDC_MEDIADETECTED: OnSrveMediaDetected(r); break;
    default: break;
  }
  return 0;
}

int XFS_IDCEvent::OnUserEvent(LPWFSRESULT r) {
  XFSEvent::OnUserEvent(r);
  // WFS_USRE_IDC_RETAINBINTHRESHOLD is the only user event handled; any other ID reaches only the
  // base handler.
  if (r != nullptr && r->u.dwEventID == WFS_USRE_IDC_RETAINBINTHRESHOLD) OnUsreRetainBinThreshold(r);
  return 0;
}

// The data is not read. The application gets an all-zero error record and only the event number
// tells it something.
int XFS_IDCEvent::OnSysAppDisConnect(LPVOID data, LPWFSRESULT r) {
  XFSEvent::OnSysAppDisConnect(data, r);
  if (m_pIdc == nullptr) return 0;
  _idc_error_data record;
  std::memset(&record, 0, sizeof(record));
  m_pIdc->EventCallBack(IDC_EVT_APP_DISCONNECT, &record, sizeof(record));
  return 0;
}

int XFS_IDCEvent::OnSysDeviceStatus(LPVOID data, LPWFSRESULT r) {
  XFSEvent::OnSysDeviceStatus(data, r);
  if (m_pIdc == nullptr || data == nullptr) return 0;
  stringx state;
  // The state is sent as decimal text, and its length is state.size() without the terminator. A
  // dwState of 3, for example, goes out as "3" with length 1.
  state.Format("%d", static_cast<int>(static_cast<LPWFSDEVSTATUS>(data)->dwState));
  m_pIdc->EventCallBack(IDC_EVT_DEVICE_STATUS, const_cast<char*>(state.c_str()), static_cast<unsigned>(state.size()));
  return 0;
}

// Shared by the hardware, software and user error handlers. It treats data as a WFSHWERROR for all
// three, and a null reader, data or result sends nothing.
int XFS_IDCEvent::PassError(int event, LPVOID data, LPWFSRESULT r) {
  if (m_pIdc == nullptr || data == nullptr || r == nullptr) return 0;
  _idc_error_data record;
  FillErrorInfo(&record, static_cast<LPWFSHWERROR>(data), r);
  m_pIdc->EventCallBack(event, &record, sizeof(record));
  return 0;
}

int XFS_IDCEvent::OnSysHardwareError(LPVOID data, LPWFSRESULT r) {
  XFSEvent::OnSysHardwareError(data, r);
  // This checks r->lpBuffer, not data, for WFS_ERR_ACT_NOACTION. When it matches, the error is
  // only traced and no callback is made.
  if (r != nullptr && r->lpBuffer != nullptr && static_cast<LPWFSHWERROR>(r->lpBuffer)->dwAction == WFS_ERR_ACT_NOACTION) {
    TraceFmt(0x4000001, "Ignore Event: No action required, Error was autorecovered.");
    return 0;
  }
  return PassError(IDC_EVT_HARDWARE_ERROR, data, r);
}

int XFS_IDCEvent::OnSysSoftwareError(LPVOID data, LPWFSRESULT r) {
  XFSEvent::OnSysSoftwareError(data, r);
  return PassError(IDC_EVT_SOFTWARE_ERROR, data, r);
}

int XFS_IDCEvent::OnSysUserError(LPVOID data, LPWFSRESULT r) {
  XFSEvent::OnSysUserError(data, r);
  return PassError(IDC_EVT_USER_ERROR, data, r);
}

// Used by the four media events. Each sends an all-zero record that differs only in its event
// number, and needsData is false for every caller, so a null lpBuffer still produces the callback.
int XFS_IDCEvent::PassEventRecord(int event, const char* trace, LPWFSRESULT r, bool needsData) {
  if (m_pIdc == nullptr || r == nullptr || (needsData && r->lpBuffer == nullptr)) return 0;
  _idc_event_data record;
  std::memset(&record, 0, sizeof(record));
  Trace(0x100003, trace);
  m_pIdc->EventCallBack(event, &record, sizeof(record));
  return 0;
}

int XFS_IDCEvent::OnExeeMediaInserted(LPWFSRESULT r) {
  return PassEventRecord(IDC_EVT_MEDIA_INSERTED, "  XFS_IDCEvent::OnExeeMediaInserted\r\n", r, false);
}
int XFS_IDCEvent::OnSrveMediaRemoved(LPWFSRESULT r) {
  return PassEventRecord(IDC_EVT_MEDIA_REMOVED, "  XFS_IDCEvent::OnSrveMediaRemoved\r\n", r, false);
}
int XFS_IDCEvent::OnExeeInvalidMedia(LPWFSRESULT r) {
  return PassEventRecord(IDC_EVT_INVALID_MEDIA, "  XFS_IDCEvent::OnExeeInvalidMedia\r\n", r, false);
}
int XFS_IDCEvent::OnExeeMediaRetained(LPWFSRESULT r) {
  return PassEventRecord(IDC_EVT_MEDIA_RETAINED, "  XFS_IDCEvent::OnExeeMediaRetained\r\n", r, false);
}

int XFS_IDCEvent::OnExeeInvalidTrackData(LPWFSRESULT r) {
  if (m_pIdc == nullptr || r == nullptr || r->lpBuffer == nullptr) return 0;
  auto* e = static_cast<LPWFSIDCTRACKEVENT>(r->lpBuffer);
  _idc_event_data record;
  std::memset(&record, 0, sizeof(record));
  record.fwStatus = e->fwStatus;
  // strnlen caps each copy at the field size, so a longer string is cut at that size. The rest of
  // the field keeps the zeros from the memset.
  if (e->lpstrTrack != nullptr) std::memcpy(record.szTrack, e->lpstrTrack, strnlen(e->lpstrTrack, sizeof(record.szTrack)));
  if (e->lpstrData != nullptr) std::memcpy(record.szData, e->lpstrData, strnlen(e->lpstrData, sizeof(record.szData)));
  // Only the traced copy is masked, using the reader's mask settings; record.szData keeps the data
  // as the service gave it.
  stringx data(e->lpstrData);
  if (m_pIdc->MaskOn()) data.Mask('*', m_pIdc->FontLen(), m_pIdc->BackLen());
  TraceFmt(0x100003,
           "  XFS_IDCEvent::OnExeeInvalidTrackData\r\n    lpTrackEvent=\r\n          fwStatus   =%s\r\n          "
           "lpstrTrack =%s\r\n          lpstrData  =%s\r\n",
           GetValueName(214, e->fwStatus).c_str(), e->lpstrTrack ? e->lpstrTrack : "", data.c_str());
  m_pIdc->EventCallBack(IDC_EVT_INVALID_TRACK_DATA, &record, sizeof(record));
  return 0;
}

int XFS_IDCEvent::OnSrveCardAcion(LPWFSRESULT r) {
  if (m_pIdc == nullptr || r == nullptr || r->lpBuffer == nullptr) return 0;
  auto* a = static_cast<LPWFSIDCCARDACT>(r->lpBuffer);
  _idc_event_data record;
  std::memset(&record, 0, sizeof(record));
  // Only the action and the position are copied. The trace shows both by name through
  // GetValueName.
  record.wAction = a->wAction;
  record.wPosition = a->wPosition;
  TraceFmt(0x100003,
           "  XFS_IDCEvent::OnSrveCardAcion\r\n    lpCardAct=\r\n          wAction   =%s\r\n          wPosition =%s\r\n",
           GetValueName(215, a->wAction).c_str(), GetValueName(201, a->wPosition).c_str());
  m_pIdc->EventCallBack(IDC_EVT_CARD_ACTION, &record, sizeof(record));
  return 0;
}

int XFS_IDCEvent::OnUsreRetainBinThreshold(LPWFSRESULT r) {
  if (m_pIdc == nullptr || r == nullptr || r->lpBuffer == nullptr) return 0;
  _idc_event_data record;
  std::memset(&record, 0, sizeof(record));
  // The buffer is read as a single WORD, the retain bin value, and that WORD is the whole record
  // content besides zeros.
  record.fwRetainBin = *static_cast<LPWORD>(r->lpBuffer);
  TraceFmt(0x100003, "  XFS_IDCEvent::OnUsreRetainBinThreshold\r\n    lpfwRetainBin=%d\r\n", record.fwRetainBin);
  m_pIdc->EventCallBack(IDC_EVT_RETAIN_BIN_THRESHOLD, &record, sizeof(record));
  return 0;
}

int XFS_IDCEvent::OnSrveMediaDetected(LPWFSRESULT r) {
  if (m_pIdc == nullptr || r == nullptr || r->lpBuffer == nullptr) return 0;
  _idc_event_data record;
  std::memset(&record, 0, sizeof(record));
  record.wResetOut = *static_cast<LPWORD>(r->lpBuffer);
  TraceFmt(0x100003, "  XFS_IDCEvent::OnSrveMediaDetected\r\n    lpwResetOut=%d\r\n", record.wResetOut);
  m_pIdc->EventCallBack(IDC_EVT_MEDIA_DETECTED, &record, sizeof(record));
  return 0;
}

int XFS_IDCEvent::OnReadRawDataComplete(LPWFSRESULT r) {
  if (m_pIdc == nullptr || r == nullptr) return 0;
  // Order matters: the cards are converted, stored in the reader by SetCardData, copied into the
  // list, and only then is the list passed to the callbacks.
  auto* list = new tIdcCardDataList;  // 65864 bytes: kept off the window thread's stack
  list->hResult = r->hResult;
  IDCInfo info(m_pIdc);
  info.SetMaskInfo(m_pIdc->MaskOn(), m_pIdc->FontLen(), m_pIdc->BackLen());
  std::vector<_idc_card_data> cards;
  // lpBuffer is taken as an array of card data pointers. It is not checked for null here and is
  // passed on to ConvertCardData as it is.
  auto** data = static_cast<LPWFSIDCCARDDATA*>(r->lpBuffer);
  info.ConvertCardData(cards, &data, 0, 0, 1);
  m_pIdc->SetCardData(cards);
  // The trace level depends only on whether hResult is 0.
  TraceFmt(r->hResult == 0 ? 0x80007 : 0x40007, "  XFS_IDCEvent::OnReadRawDataComplete.\r\n%s", info.Desc().c_str());
  int n = 0;
  // At most IDC_CARD_DATA_MAX entries are sent. If ConvertCardData yields more, iCount equals
  // IDC_CARD_DATA_MAX and the extra cards reach only SetCardData.
  for (; n < static_cast<int>(cards.size()) && n < IDC_CARD_DATA_MAX; ++n) list->aCardData[n] = cards[n];
  list->iCount = n;
  // The local card copies are wiped so the card data does not remain in memory the vector frees.
  for (auto& c : cards) std::memset(static_cast<void*>(&c), 0, sizeof(c));
  // Both event numbers get the same list. It is wiped and deleted right after, so the pointer is
  // valid only during each callback.
  m_pIdc->EventCallBack(IDC_EVT_READ_RAW_DATA, list, sizeof(*list));
  m_pIdc->EventCallBack(IDC_EVT_READ_RAW_DATA_2, list, sizeof(*list));
  std::memset(static_cast<void*>(list), 0, sizeof(*list));
  delete list;
  return 0;
}

int XFS_IDCEvent::OnEmvClessPerformTransactionComplete(LPWFSRESULT r) {
  if (m_pIdc == nullptr || r == nullptr) return 0;
  // The member is reset on each completion, so nothing from an earlier transaction remains. It
  // stays readable through EmvClessTxOutput until the next completion.
  std::memset(static_cast<void*>(&m_EmvClessTxOutput), 0, sizeof(m_EmvClessTxOutput));
  m_EmvClessTxOutput.hResult = r->hResult;
  IDCInfo info(m_pIdc);
  info.SetMaskInfo(m_pIdc->MaskOn(), m_pIdc->FontLen(), m_pIdc->BackLen());
  // Here lpBuffer is an array of output pointers.
  info.CopyEmvClessTxOutputs(static_cast<LPWFSIDCEMVCLESSTXOUTPUT*>(r->lpBuffer), &m_EmvClessTxOutput, r->hResult, 0);
  TraceFmt(r->hResult == 0 ? 0x80007 : 0x40007, "  XFS_IDCEvent::OnEmvClessPerformTransactionComplete.\r\n%s",
           info.Desc().c_str());
  m_pIdc->EventCallBack(IDC_EVT_EMVCLESS_TRANSACTION, &m_EmvClessTxOutput, sizeof(m_EmvClessTxOutput));
  return 0;
}

int XFS_IDCEvent::OnEmvClessIssuerUpdateComplete(LPWFSRESULT r) {
  if (m_pIdc == nullptr || r == nullptr) return 0;
  std::memset(static_cast<void*>(&m_EmvClessIssuerOutput), 0, sizeof(m_EmvClessIssuerOutput));
  m_EmvClessIssuerOutput.hResult = r->hResult;
  IDCInfo info(m_pIdc);
  info.SetMaskInfo(m_pIdc->MaskOn(), m_pIdc->FontLen(), m_pIdc->BackLen());
  // Here lpBuffer is one output pointer, not an array as in the transaction completion.
  info.CopyEmvClessTxOutput(static_cast<LPWFSIDCEMVCLESSTXOUTPUT>(r->lpBuffer), &m_EmvClessIssuerOutput, 0, 0);
  TraceFmt(r->hResult == 0 ? 0x80007 : 0x40007, "  XFS_IDCEvent::OnEmvClessIssuerUpdateComplete.\r\n%s",
           info.Desc().c_str());
  m_pIdc->EventCallBack(IDC_EVT_EMVCLESS_ISSUER_UPDATE, &m_EmvClessIssuerOutput, sizeof(m_EmvClessIssuerOutput));
  return 0;
}
