/*
 * Implements the card reader commands and queries on top of XFSBase. Each command builds its input
 * in XFS support memory, sends it through Command (XFSExecute) or XFSGetInfo, and reads the output
 * only for a synchronous call. IDCInfo converts that output and masks card data in the trace. The
 * method then frees the result and the input and traces the leave. The card data of the last raw
 * read is held under m_csCardData; reads, eject, retain and reset clear it. Buffers that held key
 * or card bytes are zeroed before they are released.
 */
#include "XFS_IDC.h"

#include <cstring>

#include "IDCConf.h"
#include "IDCInfo.h"

// Event handlers get this object as owner and card reader. IDCConf fills m_mapResultNames and
// m_mapNameTables, which back the name lookups used in the traces.
XFS_IDC::XFS_IDC(int iCreateArg, const stringx& className) : XFSBase(iCreateArg, className) {
  SetEventObject(&m_Event);
  m_Event.SetOwner(this);
  m_Event.SetCardReader(this);
  IDCConf conf(&m_mapResultNames, &m_mapNameTables);
  conf.InitDeviceTables();
}

XFS_IDC::~XFS_IDC() {
  // The helper window is ended before the members its handlers use go.
  m_xfsWnd.DestroyHelperWindow();
  // Zeroes the stored card records before the vector goes.
  ClearCardData();
}

// The delegate takes precedence over the plain procedure. The delegate gets the length as a
// pointer-sized value in its third argument, plus m_hEventWnd.
void XFS_IDC::EventCallBack(int iEvent, void* pData, unsigned int uLength) {
  if (m_pfnDelegate != nullptr) {
    m_pfnDelegate(iEvent, pData, reinterpret_cast<void*>(static_cast<uintptr_t>(uLength)), m_hEventWnd, nullptr);
  } else if (m_pfnProc != nullptr) {
    m_pfnProc(iEvent, reinterpret_cast<uintptr_t>(pData), static_cast<int>(uLength));
  }
}

// Returns a copy, so callers never hold m_csCardData while they use the data.
std::vector<_idc_card_data> XFS_IDC::CardData() {
  CSafeLock lock(m_csCardData);
  return m_vecCardData;
}

void XFS_IDC::SetCardData(const std::vector<_idc_card_data>& cards) {
  CSafeLock lock(m_csCardData);
  // The old records are wiped before assignment, so their bytes do not linger in the reused
  // storage.
  for (auto& c : m_vecCardData) std::memset(static_cast<void*>(&c), 0, sizeof(c));
  m_vecCardData = cards;
}

void XFS_IDC::ClearCardData() {
  CSafeLock lock(m_csCardData);
  for (auto& c : m_vecCardData) std::memset(static_cast<void*>(&c), 0, sizeof(c));
  m_vecCardData.clear();
}

int XFS_IDC::Command(DWORD command, LPVOID input, int iTimeOut, int bAsync, LPWFSRESULT* result) {
  *result = nullptr;
  // In async mode no result pointer is passed and *result stays null; the outcome then arrives
  // later through the helper window.
  return XFSExecute(m_hService, command, input, static_cast<DWORD>(iTimeOut), bAsync ? nullptr : result, bAsync,
                    nullptr, nullptr);
}

void XFS_IDC::Leave(const char* method, int hr) {
  TraceFmt(0x04000001, "Leave XFS_IDC::%s. hrRet=%s", method, GetResultName(hr).c_str());
}

int XFS_IDC::AllocFail(const char* method, bool head) {
  // head selects the message for a failed first allocation or a failed chained one.
  TraceFmt(1, head ? "%s: Leave %s. WFMAllocateBuffer Fail!" : "%s: Leave %s. WFMAllocateMore Fail!",
           m_sClassName.c_str(), method);
  return 0;
}

namespace {

// One word of input in XFS support memory.
int WordInput(const unsigned short* value, LPVOID* out) {
  *out = nullptr;
  // No value means no input buffer: 0 is returned with *out null, and the command goes out without
  // input.
  if (value == nullptr) return 0;
  int hr = XFSAbsImp::AllocateBuffer(sizeof(WORD), WFS_MEM_ZEROINIT, out);
  if (hr == 0) *static_cast<LPWORD>(*out) = *value;
  return hr;
}

int TextInput(const char* text, LPVOID* out) {
  *out = nullptr;
  // An empty text is treated like a null one, giving no input buffer.
  if (text == nullptr || *text == 0) return 0;
  size_t n = std::strlen(text);
  // Two zero-filled bytes beyond the text keep it terminated. For example, "FORM1" gets 7 bytes, 5
  // of them copied, ending in two zeros.
  int hr = XFSAbsImp::AllocateBuffer(static_cast<ULONG>(n + 2), WFS_MEM_ZEROINIT, out);
  if (hr == 0) std::memcpy(*out, text, n);
  return hr;
}

}  // namespace

int XFS_IDC::ReadTrack(stringx& trackData, const char* lpstrFormName, int iTimeOut, int bAsync) {
  LPVOID input = nullptr;
  int hr = TextInput(lpstrFormName, &input);
  if (hr != 0) {
    AllocFail("XFS_IDC::ReadTrack", true);
    return hr;
  }
  stringx in;
  in.Format("  ReadTrack Input Parameter.\r\n             lpstrFormName=%s", lpstrFormName ? lpstrFormName : "");
  Trace(0x01000003, in);
  LPWFSRESULT result = nullptr;
  hr = Command(WFS_CMD_IDC_READ_TRACK, input, iTimeOut, bAsync, &result);
  // Output is read only for a successful synchronous call; lpBuffer then holds the zero-terminated
  // track text.
  if (hr == 0 && !bAsync && result != nullptr) {
    const char* text = static_cast<const char*>(result->lpBuffer);
    // The caller gets the unmasked text; only the traced copy is masked with m_iFontLen and
    // m_iBackLen.
    trackData = text;
    stringx shown(text ? text : "");
    if (m_bIsMaskTrackInfo) shown.Mask('*', m_iFontLen, m_iBackLen);
    stringx out;
    out.Format("lpstrTrackData=%s", text ? shown.c_str() : "NULL");
    TraceFmt(0x01000003, "  ReadTrack Output Parameter. %s", out.c_str());
  }
  FreeResult(result);
  FreeBuffer(input);
  Leave("ReadTrack", hr);
  return hr;
}

int XFS_IDC::WriteTrack(const char* lpstrFormName, const char* lpstrTrackData, unsigned short fwWriteMethod,
                        int iTimeOut, int bAsync) {
  IDCInfo info(this);
  LPWFSIDCWRITETRACK input = nullptr;
  // IDCInfo builds the WFSIDCWRITETRACK block in support memory, and FreeBuffer below releases it.
  info.BuildWriteTrack(&input, lpstrFormName, lpstrTrackData, fwWriteMethod, 1);
  LPWFSRESULT result = nullptr;
  int hr = Command(WFS_CMD_IDC_WRITE_TRACK, input, iTimeOut, bAsync, &result);
  FreeResult(result);
  FreeBuffer(input);
  Leave("WriteTrack", hr);
  return hr;
}

int XFS_IDC::EjectCard(int iTimeOut, int bAsync) {
  // The stored card data is cleared before the command is sent, whatever its outcome.
  ClearCardData();
  LPWFSRESULT result = nullptr;
  int hr = Command(WFS_CMD_IDC_EJECT_CARD, nullptr, iTimeOut, bAsync, &result);
  FreeResult(result);
  Leave("EjectCard", hr);
  return hr;
}

int XFS_IDC::RetainCard(_idc_retain_card* pRetainCard, int iTimeOut, int bAsync) {
  ClearCardData();
  LPWFSRESULT result = nullptr;
  int hr = Command(WFS_CMD_IDC_RETAIN_CARD, nullptr, iTimeOut, bAsync, &result);
  if (hr == 0 && !bAsync && result != nullptr) {
    auto* rc = static_cast<LPWFSIDCRETAINCARD>(result->lpBuffer);
    stringx out;
    if (rc != nullptr) {
      // The caller's record is optional; the trace is written either way.
      if (pRetainCard != nullptr) {
        pRetainCard->fwPosition = rc->fwPosition;
        pRetainCard->usCount = rc->usCount;
      }
      out.Format("    lpRetainCard= \r\n           usCount    = %d\r\n           fwPosition = %s", rc->usCount,
                 GetValueName(201, rc->fwPosition).c_str());
    } else {
      out.Format("    lpRetainCard=%s", "NULL");
    }
    TraceFmt(0x01000003, "  RetainCard Output Parameter. %s", out.c_str());
  }
  FreeResult(result);
  Leave("RetainCard", hr);
  return hr;
}

int XFS_IDC::ResetCount(int iTimeOut, int bAsync) {
  LPWFSRESULT result = nullptr;
  int hr = Command(WFS_CMD_IDC_RESET_COUNT, nullptr, iTimeOut, bAsync, &result);
  FreeResult(result);
  Leave("ResetCount", hr);
  return hr;
}

int XFS_IDC::SetKey(unsigned short usKeyLen, const unsigned char* lpbKeyValue, int iTimeOut, int bAsync) {
  LPVOID head = nullptr;
  // The zero-filled head leaves usKeyLen 0 and lpbKeyValue null when no key bytes are given.
  int hr = AllocateBuffer(sizeof(WFSIDCSETKEY), WFS_MEM_ZEROINIT, &head);
  if (hr != 0) {
    AllocFail("XFS_IDC::SetKey", true);
    return hr;
  }
  auto* key = static_cast<LPWFSIDCSETKEY>(head);
  if (lpbKeyValue != nullptr && usKeyLen > 0) {
    LPVOID bytes = nullptr;
    // The key bytes are chained to head, so the FreeBuffer(head) calls below release both blocks.
    hr = AllocateMore(usKeyLen, head, &bytes);
    if (hr != 0) {
      AllocFail("SetKey", false);
      FreeBuffer(head);
      return hr;
    }
    std::memcpy(bytes, lpbKeyValue, usKeyLen);
    key->lpbKeyValue = static_cast<LPBYTE>(bytes);
    key->usKeyLen = usKeyLen;
  }
  // The key bytes never reach the trace: only their length is shown.
  stringx in;
  in.Format("      lpSetkey=\r\n           usKeyLen       =%d\r\n           lpbKeyValue    =%s\r\n           "
            "lpbKeyValue Hex=%s",
            key->usKeyLen, "", "");
  TraceFmt(0x01000003, "  SetKey Input Parameter. \r\n  %s", in.c_str());
  LPWFSRESULT result = nullptr;
  hr = Command(WFS_CMD_IDC_SETKEY, key, iTimeOut, bAsync, &result);
  FreeResult(result);
  // Key bytes are wiped before the memory goes back.
  if (key->lpbKeyValue != nullptr) std::memset(key->lpbKeyValue, 0, key->usKeyLen);
  FreeBuffer(head);
  Leave("SetKey", hr);
  return hr;
}

int XFS_IDC::ReadRawData(std::vector<_idc_card_data>& cardData, const unsigned short* lpwReadData, int iTimeOut,
                         int bAsync) {
  // Cleared first, so a failed or async read leaves no stale card data.
  ClearCardData();
  stringx in;
  // The trace text is built before the input is allocated, and the flag names come from a name
  // table.
  in.Format(" lpwReadData=%s", lpwReadData ? GetFlagsNameList(206, *lpwReadData).c_str() : "NULL");
  LPVOID input = nullptr;
  int hr = WordInput(lpwReadData, &input);
  if (hr != 0) {
    AllocFail("ReadRawData", true);
    return hr;
  }
  TraceFmt(0x01000003, "  ReadRawData Input Parameter. \r\n        %s", in.c_str());
  LPWFSRESULT result = nullptr;
  hr = Command(WFS_CMD_IDC_READ_RAW_DATA, input, iTimeOut, bAsync, &result);
  if (hr == 0 && !bAsync && result != nullptr) {
    IDCInfo info(this);
    info.SetMaskInfo(m_bIsMaskTrackInfo, m_iFontLen, m_iBackLen);
    // lpBuffer holds the array of card data pointers; IDCInfo converts it into cardData, and the
    // copy is then stored as the last read.
    auto** list = static_cast<LPWFSIDCCARDDATA*>(result->lpBuffer);
    info.ConvertCardData(cardData, &list, 1, 0, 1);
    SetCardData(cardData);
  }
  FreeResult(result);
  FreeBuffer(input);
  Leave("ReadRawData", hr);
  return hr;
}

int XFS_IDC::WriteRawData(std::vector<_idc_card_data>& cardData, int iTimeOut, int bAsync) {
  IDCInfo info(this);
  info.SetMaskInfo(m_bIsMaskTrackInfo, m_iFontLen, m_iBackLen);
  LPWFSIDCCARDDATA* input = nullptr;
  // Builds the input pointer array from cardData in support memory. On failure the partly built
  // array is freed and its code returned without a leave trace.
  int hr = info.ConvertCardData(cardData, &input, 0, 1, 0);
  if (hr != 0) {
    FreeBuffer(input);
    return hr;
  }
  TraceFmt(0x01000003, "WriteRawData Input Parameter.\r\n%s", info.Desc().c_str());
  LPWFSRESULT result = nullptr;
  hr = Command(WFS_CMD_IDC_WRITE_RAW_DATA, input, iTimeOut, bAsync, &result);
  FreeResult(result);
  // The input array ends at a null entry; each record's data bytes and the record itself are wiped
  // before release.
  for (int i = 0; input != nullptr && input[i] != nullptr; ++i) {
    if (input[i]->lpbData != nullptr) std::memset(input[i]->lpbData, 0, input[i]->ulDataLength);
    std::memset(input[i], 0, sizeof(WFSIDCCARDDATA));
  }
  FreeBuffer(input);
  Leave("WriteRawData", hr);
  return hr;
}

int XFS_IDC::ChipIO(unsigned short wChipProtocol, std::vector<BYTE>& chipDataIn, unsigned short* pwChipProtocolOut,
                    std::vector<BYTE>& chipDataOut, int iTimeOut, int bAsync) {
  IDCInfo in(this);
  in.SetMaskInfo(m_bIsMaskTrackInfo, m_iFontLen, m_iBackLen);
  LPWFSIDCCHIPIO input = nullptr;
  WORD protocol = wChipProtocol;
  // The input block is built from chipDataIn with the given protocol.
  int hr = in.ConvertChipIo(&input, &protocol, chipDataIn, 1, 1);
  if (hr != 0) {
    FreeBuffer(input);
    return hr;
  }
  LPWFSRESULT result = nullptr;
  hr = Command(WFS_CMD_IDC_CHIP_IO, input, iTimeOut, bAsync, &result);
  if (hr == 0 && !bAsync && result != nullptr) {
    IDCInfo out(this);
    // The output trace masks with fixed lengths 6 and 4 instead of the configured m_iFontLen and
    // m_iBackLen.
    out.SetMaskInfo(m_bIsMaskTrackInfo, 6, 4);
    auto* io = static_cast<LPWFSIDCCHIPIO>(result->lpBuffer);
    WORD protocolOut = 0;
    out.ConvertChipIo(&io, &protocolOut, chipDataOut, 0, 1);
    // The caller's protocol is written only after a successful synchronous call.
    if (pwChipProtocolOut != nullptr) *pwChipProtocolOut = protocolOut;
  }
  FreeResult(result);
  FreeBuffer(input);
  Leave("ChipIO", hr);
  return hr;
}

int XFS_IDC::Reset(const unsigned short* lpwResetIn, int iTimeOut, int bAsync) {
  stringx in;
  in.Format("  lpwResetIn=%s", lpwResetIn ? GetValueName(210, *lpwResetIn).c_str() : "NULL");
  LPVOID input = nullptr;
  int hr = WordInput(lpwResetIn, &input);
  if (hr != 0) {
    AllocFail("Reset", true);
    return hr;
  }
  TraceFmt(0x01000003, "Reset Input Parameter.\r\n        %s", in.c_str());
  // Card data is cleared only once the input exists, so an allocation failure keeps it.
  ClearCardData();
  LPWFSRESULT result = nullptr;
  hr = Command(WFS_CMD_IDC_RESET, input, iTimeOut, bAsync, &result);
  FreeResult(result);
  FreeBuffer(input);
  Leave("Reset", hr);
  return hr;
}

int XFS_IDC::ChipPower(std::vector<BYTE>& chipDataOut, const unsigned short* lpwChipPower, int iTimeOut, int bAsync) {
  stringx in;
  in.Format("  lpwChipPower=%s", lpwChipPower ? GetValueName(212, *lpwChipPower).c_str() : "NULL");
  LPVOID input = nullptr;
  int hr = WordInput(lpwChipPower, &input);
  if (hr != 0) {
    AllocFail("ChipPower", true);
    return hr;
  }
  TraceFmt(0x01000003, "ChipPower Input Parameter.\r\n %s", in.c_str());
  LPWFSRESULT result = nullptr;
  hr = Command(WFS_CMD_IDC_CHIP_POWER, input, iTimeOut, bAsync, &result);
  if (hr == 0 && !bAsync && result != nullptr) {
    TraceFmt(0x04000001, "WFS_CMD_IDC_CHIP_POWER. hrRet=%s", GetResultName(hr).c_str());
    try {
      auto* out = static_cast<LPWFSIDCCHIPPOWEROUT>(result->lpBuffer);
      stringx text;
      if (out != nullptr) {
        stringx hex;
        // Chip bytes are appended to chipDataOut, so any bytes already in the vector remain ahead
        // of them.
        for (ULONG i = 0; out->lpbChipData != nullptr && i < out->ulChipDataLength; ++i) {
          chipDataOut.push_back(out->lpbChipData[i]);
          hex.AppendFormat("%02X ", out->lpbChipData[i]);
        }
        text.Format("   lpChipPowerOut=\r\n      ulChipDataLength =%d\r\n      lpbChipData Hex  =%s",
                    static_cast<int>(out->ulChipDataLength), hex.c_str());
      } else {
        text.Format("  lpChipPowerOut=%s", "NULL");
      }
      TraceFmt(0x02000003, "  ChipPower Output Parameter. \r\n%s", text.c_str());
    } catch (...) {
      TraceFmt(0x04000001, "WFS_CMD_IDC_CHIP_POWER lpChipPowerOut Exception!");
    }
  }
  FreeResult(result);
  FreeBuffer(input);
  Leave("ChipPower", hr);
  return hr;
}

int XFS_IDC::SynchronizeCommand(unsigned long dwCommand, void* lpCmdData, unsigned long ulDataSize, int iTimeOut,
                                int, int bAsync) {
  (void)lpCmdData;
  LPVOID head = nullptr;
  int hr = AllocateBuffer(sizeof(WFSIDCSYNCHRONIZECOMMAND), WFS_MEM_ZEROINIT, &head);
  if (hr != 0) return hr;
  // If the chained data block cannot be allocated, head is released and the command is sent with
  // no input.
  if (ulDataSize > 0) {
    LPVOID block = nullptr;
    if (AllocateMore(static_cast<ULONG>(ulDataSize), head, &block) != 0) {
      FreeBuffer(head);
      head = nullptr;
    } else {
      static_cast<LPWFSIDCSYNCHRONIZECOMMAND>(head)->lpbData = static_cast<LPBYTE>(block);
      static_cast<LPWFSIDCSYNCHRONIZECOMMAND>(head)->ulSize = static_cast<ULONG>(ulDataSize);
    }
  }
  TraceFmt(0x01000003, "SynchronizeCommand Input Parameter dwCommand=%d", static_cast<int>(dwCommand));
  LPWFSRESULT result = nullptr;
  hr = Command(WFS_CMD_IDC_SYNCHRONIZE_COMMAND, head, iTimeOut, bAsync, &result);
  FreeResult(result);
  FreeBuffer(head);
  Leave("SynchronizeCommand", hr);
  return hr;
}

int XFS_IDC::ReleaseAntifishing(int iTimeOut, int bAsync) {
  TraceFmt(0x01000003, "ReleaseAntifishing Input Parameter %s", "NULL");
  LPWFSRESULT result = nullptr;
  int hr = Command(WFS_CMD_IDC_RELEASE_ANTIFISHING, nullptr, iTimeOut, bAsync, &result);
  FreeResult(result);
  Leave("ReleaseAntifishing", hr);
  return hr;
}

int XFS_IDC::EmvclessConfigure(const _idc_emvcless_config* pConfig, int iTimeOut, int, int bAsync) {
  IDCInfo info(this);
  LPVOID input = nullptr;
  // On a build failure the code is returned without a leave trace.
  int hr = info.BuildEmvClessConfig(&input, pConfig, 1);
  if (hr != 0) return hr;
  LPWFSRESULT result = nullptr;
  hr = Command(WFS_CMD_IDC_EMVCLESS_CONFIGURE, input, iTimeOut, bAsync, &result);
  FreeResult(result);
  FreeBuffer(input);
  Leave("EmvclessConfigure", hr);
  return hr;
}

// Shared by the two transaction commands. Each caller passes a lambda that copies its own output
// shape out of the result.
int XFS_IDC::ClessTransaction(DWORD command, const char* method, const _idc_emvcless_data* pData, int iTimeOut,
                              int bAsync, const std::function<void(IDCInfo&, LPWFSRESULT)>& copyOut) {
  IDCInfo in(this);
  LPVOID input = nullptr;
  int hr = in.BuildEmvClessTxData(&input, pData);
  if (hr != 0) return hr;
  TraceFmt(0x01000003, "%s Input Parameter %s", method, in.Desc().c_str());
  LPWFSRESULT result = nullptr;
  hr = Command(command, input, iTimeOut, bAsync, &result);
  // The output is read whatever the result, when it came back synchronously.
  if (!bAsync && result != nullptr) {
    IDCInfo out(this);
    out.SetMaskInfo(m_bIsMaskTrackInfo, m_iFontLen, m_iBackLen);
    copyOut(out, result);
  }
  FreeResult(result);
  FreeBuffer(input);
  Leave(method, hr);
  return hr;
}

int XFS_IDC::EmvClessPerformTransaction(_idc_emvcless_tx_output* pOutput, const _idc_emvcless_data* pData,
                                        int iTimeOut, int bTrace, int bAsync) {
  return ClessTransaction(WFS_CMD_IDC_EMVCLESS_PERFORM_TRANSACTION, "EmvClessPerformTransaction", pData, iTimeOut,
                          bAsync, [&](IDCInfo& out, LPWFSRESULT result) {
                            if (pOutput == nullptr) return;
                            out.CopyEmvClessTxOutputs(static_cast<LPWFSIDCEMVCLESSTXOUTPUT*>(result->lpBuffer),
                                                      pOutput, result->hResult, bTrace);
                          });
}

int XFS_IDC::EmvClessIssuerUpdate(_idc_emvcless_issuer_output* pOutput, const _idc_emvcless_data* pData, int iTimeOut,
                                  int, int bAsync) {
  return ClessTransaction(WFS_CMD_IDC_EMVCLESS_ISSUERUPDATE, "EmvClessIssuerUpdate", pData, iTimeOut, bAsync,
                          [&](IDCInfo& out, LPWFSRESULT result) {
                            if (pOutput == nullptr) return;
                            out.CopyEmvClessTxOutput(static_cast<LPWFSIDCEMVCLESSTXOUTPUT>(result->lpBuffer),
                                                     pOutput, 1, 0);
                          });
}

int XFS_IDC::EmvClessQueryApplications(_idc_emvcless_app_list* pAppList, int iTimeOut, int bTrace, int) {
  TraceFmt(0x01000003, "EmvClessQueryApplications Input Parameter %s", "NULL");
  LPWFSRESULT result = nullptr;
  int hr = XFSGetInfo(m_hService, WFS_INF_IDC_EMVCLESS_QUERY_APPLICATIONS, nullptr, static_cast<DWORD>(iTimeOut),
                      &result, bTrace, 0, nullptr, nullptr);
  // The list is copied whenever a result came back, whatever hr says.
  if (result != nullptr && pAppList != nullptr) {
    IDCInfo info(this);
    info.CopyEmvClessAppList(static_cast<LPWFSIDCAPPDATA*>(result->lpBuffer), pAppList, bTrace);
  }
  FreeResult(result);
  Leave("EmvClessQueryApplications", hr);
  return hr;
}

int XFS_IDC::ClearDevice(int iTimeOut, int bAsync) {
  TraceFmt(0x01000003, "ClearDevice Input Parameter %s", "NULL");
  LPWFSRESULT result = nullptr;
  int hr = Command(WFS_CMD_IDC_CLEAR_CARDREAD, nullptr, iTimeOut, bAsync, &result);
  FreeResult(result);
  Leave("ClearDevice", hr);
  return hr;
}

int XFS_IDC::GetStatus(_idc_status* pStatus, int iTimeOut, int bTrace) {
  LPWFSRESULT result = nullptr;
  int hr = XFSGetInfo(m_hService, WFS_INF_IDC_STATUS, nullptr, static_cast<DWORD>(iTimeOut), &result, bTrace, 0,
                      nullptr, nullptr);
  // pStatus is filled only when the query returned a buffer; otherwise it is left as it was.
  if (result != nullptr && result->lpBuffer != nullptr) {
    IDCInfo info(this);
    info.GetIDCStatus(static_cast<LPWFSIDCSTATUS>(result->lpBuffer), pStatus, bTrace);
  }
  FreeResult(result);
  return hr;
}

int XFS_IDC::GetCaps(_idc_caps* pCaps, int iTimeOut, int bTrace) {
  LPWFSRESULT result = nullptr;
  int hr = XFSGetInfo(m_hService, WFS_INF_IDC_CAPABILITIES, nullptr, static_cast<DWORD>(iTimeOut), &result, bTrace, 0,
                      nullptr, nullptr);
  if (result != nullptr && result->lpBuffer != nullptr) {
    IDCInfo info(this);
    info.GetIDCCaps(static_cast<LPWFSIDCCAPS>(result->lpBuffer), pCaps, bTrace);
  }
  FreeResult(result);
  return hr;
}

int XFS_IDC::GetFormList(std::vector<stringx>& formNames, int iTimeOut, int bTrace) {
  LPWFSRESULT result = nullptr;
  int hr = XFSGetInfo(m_hService, WFS_INF_IDC_FORM_LIST, nullptr, static_cast<DWORD>(iTimeOut), &result, bTrace, 0,
                      nullptr, nullptr);
  IDCInfo info(this);
  // The result is handed over even when it is null.
  info.GetFormList(formNames, result, bTrace);
  FreeResult(result);
  Leave("GetFormList", hr);
  return hr;
}

int XFS_IDC::QueryForm(_idc_form* pForm, stringx formName, int iTimeOut, int bTrace) {
  LPVOID input = nullptr;
  // The form name goes in as zero-terminated text; an empty name sends no input.
  int hr = TextInput(formName.c_str(), &input);
  if (hr != 0) {
    AllocFail("XFS_IDC::QueryForm", true);
    return hr;
  }
  TraceFmt(0x01000003, "  QueryForm Input Parameter\r\n       lpszFormName=%s", formName.c_str());
  LPWFSRESULT result = nullptr;
  hr = XFSGetInfo(m_hService, WFS_INF_IDC_QUERY_FORM, input, static_cast<DWORD>(iTimeOut), &result, bTrace, 0,
                  nullptr, nullptr);
  IDCInfo info(this);
  info.QueryForm(pForm, result, bTrace);
  FreeResult(result);
  FreeBuffer(input);
  Leave("QueryForm", hr);
  return hr;
}

int XFS_IDC::OpenDevice(const char* lpszLogicalName, int iTimeOut, int bAsyn, int bRegister) {
  int hr = XFSBase::OpenDevice(lpszLogicalName, iTimeOut, bAsyn, bRegister);
  // After a successful open, the capabilities are fetched into m_Caps with trace on, when
  // m_bLogCallBack is set.
  if (hr == 0 && m_bLogCallBack) GetCaps(&m_Caps, iTimeOut, 1);
  return hr;
}

int XFS_IDC::CloseDevice(int iTimeOut, int bAsyn) { return XFSBase::CloseDevice(iTimeOut, bAsyn); }

int XFS_IDC::GetDevStatus(char* pszStatusText, int bTrace, _idc_status* pStatus, int* pResult) {
  _idc_status local;
  // Queries with a fixed 60000 ms timeout.
  int hr = GetStatus(&local, 60000, bTrace);
  if (pResult != nullptr) *pResult = hr;
  if (pszStatusText != nullptr) {
    // At most 1023 characters plus a terminator are copied, so pszStatusText must hold 1024 bytes.
    size_t n = strnlen(local.szEtra, 1023);
    std::memcpy(pszStatusText, local.szEtra, n);
    pszStatusText[n] = 0;
  }
  // *pStatus is copied only on success; the return value is the device field of the status that
  // was read.
  if (hr == 0 && pStatus != nullptr) *pStatus = local;
  return local.fwDevice;
}

int XFS_IDC::ResetDevice(int iTimeOut) {
  unsigned short action = WFS_IDC_NOACTION;
  // A synchronous reset that passes WFS_IDC_NOACTION as its reset action.
  return Reset(&action, iTimeOut, 0);
}
