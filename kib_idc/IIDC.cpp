/*
 * Exposes the card reader as a flat call interface over one lazily created IDC service object.
 * Each call first makes sure the object exists through CheckPoint, forwards to it, and copies
 * results into the caller's buffers, using the caller's sizes as bounds. Most calls then pass
 * their result through Fill, which has the object fill the caller's return records and status.
 * InitXFS creates the object with a creation argument, and UninitXFS deletes it, so the next call
 * makes a fresh one. Most outputs are copied back only when bAsyn is zero, and card data held in
 * local vectors is zeroed before it is released.
 */
#include "IIDC.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "IDC.h"

// Starts with no service object; the first call that goes through CheckPoint creates it.
IIDC::IIDC() = default;

IIDC::~IIDC() {
  // Deletes the service object without calling UninitXFS on it first.
  delete m_pIDC;
  m_pIDC = nullptr;
}

// Creates the IDC only once, so later calls ignore iCreateArg while an object exists. The nothrow
// new makes a failed allocation return false, and the callers then return -26.
bool IIDC::CheckPoint(int iCreateArg) {
  if (m_pIDC == nullptr) m_pIDC = new (std::nothrow) IDC(iCreateArg);
  return m_pIDC != nullptr;
}

// Hands the result to the service object to fill the caller's return records and status, then
// returns hr unchanged, so Fill can wrap a call expression.
int IIDC::Fill(int hr, const char* caller, tDevReturn* pDevReturn, _idc_status* pStatus) {
  m_pIDC->SetDevReturnInfo(hr, caller, pDevReturn, pStatus, nullptr, DEV_RETURN_COUNT, 0, 1);
  return hr;
}

namespace {

// A contactless transaction of ExecuteCMD: a local copy of the caller's data,
// the service object's output buffer cleared, and the output copied back when
// the command ran synchronously.
template <typename Output, typename Run>
int ClessCommand(const void* lpInData, Output* buffer, void* lpOutData, int bAsyn, Run run) {
  // The command always works on a zeroed local record, so it reads a full-size record even when
  // lpInData is null.
  _idc_emvcless_data data;
  std::memset(&data, 0, sizeof(data));
  if (lpInData != nullptr) std::memcpy(&data, lpInData, sizeof(data));
  // The output buffer belongs to the service object and is cleared before the run, so a failed or
  // partial command shows no values left from an earlier one.
  std::memset(static_cast<void*>(buffer), 0, sizeof(*buffer));
  int hr = run(&data);
  // With bAsyn set the output stays in the service object's buffer and is not copied here.
  if (!bAsyn && lpOutData != nullptr) std::memcpy(lpOutData, buffer, sizeof(*buffer));
  return hr;
}

}  // namespace

// Returns -26 from the enclosing function when no service object exists and none can be made.
#define IIDC_NEED_SERVICE() \
  if (!CheckPoint()) return -26

int IIDC::InitXFS(unsigned short wVersion, _wfsversion_ex* pVersion, int iCreateArg, int bSetLog) {
  // This is the only place the creation argument reaches CheckPoint. If an earlier setter already
  // created the object, iCreateArg has no effect.
  if (!CheckPoint(iCreateArg)) return -26;
  if (bSetLog) SetLogInfo("IDC", 1, 0, 1, nullptr);
  WFSVERSION version = {};
  int hr = m_pIDC->InitXFS(wVersion, &version);
  // The version is read into a zeroed local record and copied out byte for byte, relying on the
  // two layouts having the same size.
  if (pVersion != nullptr) {
    static_assert(sizeof(_wfsversion_ex) == sizeof(WFSVERSION));
    std::memcpy(pVersion, &version, sizeof(*pVersion));
  }
  return hr;
}

int IIDC::UninitXFS(int iTimeOut) {
  // Unlike the other calls, this one never creates the object, and with no object present it
  // returns -26.
  if (m_pIDC == nullptr) return -26;
  int hr = m_pIDC->UninitXFS(iTimeOut);
  // The object is deleted whatever hr is, so a later call starts a new one through CheckPoint.
  delete m_pIDC;
  m_pIDC = nullptr;
  return hr;
}

int IIDC::OpenDevice(tDevReturn* pDevReturn, char* lpszLogicalName, int iTimeOut, int bAsyn, int bRegister,
                     _idc_status* pStatus) {
  IIDC_NEED_SERVICE();
  return Fill(m_pIDC->OpenDevice(lpszLogicalName, iTimeOut, bAsyn, bRegister), "IIDC::OpenDevice", pDevReturn,
              pStatus);
}

int IIDC::CloseDevice(tDevReturn*, int iTimeOut, int bAsyn) {
  IIDC_NEED_SERVICE();
  // Returns without Fill, so the caller's return records are not filled.
  return m_pIDC->CloseDevice(iTimeOut, bAsyn);
}

int IIDC::RegisterMsg(unsigned long dwEventClass, int iTimeOut) {
  IIDC_NEED_SERVICE();
  return m_pIDC->RegisterMsg(static_cast<DWORD>(dwEventClass), iTimeOut, 0);
}

int IIDC::DRegisterMsg(unsigned long dwEventClass, int iTimeOut) {
  IIDC_NEED_SERVICE();
  return m_pIDC->DRegisterMsg(static_cast<DWORD>(dwEventClass), iTimeOut, 0);
}

int IIDC::CancleRequest(unsigned long* RequestID, int iTimeOut) {
  IIDC_NEED_SERVICE();
  // A null RequestID is forwarded as null. Otherwise the id is converted into a local REQUESTID
  // and passed by its address, so the caller's value is never written.
  if (RequestID == nullptr) return m_pIDC->CancelRequest(nullptr, iTimeOut);
  REQUESTID id = static_cast<REQUESTID>(*RequestID);
  return m_pIDC->CancelRequest(&id, iTimeOut);
}

int IIDC::EjectCard(tDevReturn* pDevReturn, int iTimeOut, int bAsyn, _idc_status* pStatus) {
  IIDC_NEED_SERVICE();
  return Fill(m_pIDC->EjectCard(iTimeOut, bAsyn), "IIDC::EjectCard", pDevReturn, pStatus);
}

int IIDC::RetainCard(tDevReturn* pDevReturn, _idc_retain_card* pRetainCard, int iTimeOut, int bAsyn,
                     _idc_status* pStatus) {
  IIDC_NEED_SERVICE();
  _idc_retain_card local;
  int hr = m_pIDC->RetainCard(&local, iTimeOut, bAsyn);
  // The retain record is copied to the caller even for asynchronous calls, unlike the read calls
  // below.
  if (pRetainCard != nullptr) *pRetainCard = local;
  return Fill(hr, "IIDC::RetainCard", pDevReturn, pStatus);
}

int IIDC::ResetCount(tDevReturn* pDevReturn, int iTimeOut, int bAsyn, _idc_status* pStatus) {
  IIDC_NEED_SERVICE();
  return Fill(m_pIDC->ResetCount(iTimeOut, bAsyn), "IIDC::ResetCount", pDevReturn, pStatus);
}

int IIDC::Reset(tDevReturn* pDevReturn, unsigned short* lpwResetIn, int iTimeOut, int bAsyn, _idc_status* pStatus) {
  IIDC_NEED_SERVICE();
  return Fill(m_pIDC->Reset(lpwResetIn, iTimeOut, bAsyn), "IIDC::Reset", pDevReturn, pStatus);
}

int IIDC::ReleaseAntifishing(tDevReturn* pDevReturn, int iTimeOut, int bAsyn, _idc_status* pStatus) {
  IIDC_NEED_SERVICE();
  return Fill(m_pIDC->ReleaseAntifishing(iTimeOut, bAsyn), "IIDC::ReleaseAntifishing", pDevReturn, pStatus);
}

int IIDC::SetKey(tDevReturn* pDevReturn, unsigned short usKeyLen, unsigned char* lpbKeyValue, int iTimeOut, int bAsyn,
                 _idc_status* pStatus) {
  IIDC_NEED_SERVICE();
  return Fill(m_pIDC->SetKey(usKeyLen, lpbKeyValue, iTimeOut, bAsyn), "IIDC::SetKey", pDevReturn, pStatus);
}

int IIDC::ReadTrack(tDevReturn* pDevReturn, char* lpstrTrackData, int* pSize, const char* lpstrFormName, int iTimeOut,
                    int bAsyn, _idc_status* pStatus) {
  IIDC_NEED_SERVICE();
  stringx text;
  int hr = m_pIDC->ReadTrack(text, lpstrFormName, iTimeOut, bAsyn);
  // Nothing is copied when the call is asynchronous or *pSize is not positive, and *pSize itself
  // is never updated. Example: 80 characters read with *pSize 40 gives 39 characters plus a
  // terminator.
  if (!bAsyn && lpstrTrackData != nullptr && pSize != nullptr && *pSize > 0) {
    // Bounded by the caller's capacity and always terminated.
    size_t n = std::min(text.size(), static_cast<size_t>(*pSize - 1));
    std::memcpy(lpstrTrackData, text.data(), n);
    lpstrTrackData[n] = 0;
  }
  return Fill(hr, "IIDC::ReadTrack", pDevReturn, pStatus);
}

int IIDC::WriteTrack(tDevReturn* pDevReturn, const char* lpstrFormName, const char* lpstrTrackData,
                     unsigned short fwWriteMethod, int iTimeOut, int bAsyn, _idc_status* pStatus) {
  IIDC_NEED_SERVICE();
  return Fill(m_pIDC->WriteTrack(lpstrFormName, lpstrTrackData, fwWriteMethod, iTimeOut, bAsyn), "IIDC::WriteTrack",
              pDevReturn, pStatus);
}

int IIDC::ReadRawData(tDevReturn* pDevReturn, unsigned short* lpwReadData, _idc_card_data* pCardData, int* pCount,
                      int iTimeOut, int bAsyn, _idc_status* pStatus) {
  IIDC_NEED_SERVICE();
  std::vector<_idc_card_data> cards;
  int hr = m_pIDC->ReadRawData(cards, lpwReadData, iTimeOut, bAsyn);
  if (!bAsyn && pCardData != nullptr && pCount != nullptr) {
    // A negative count copies nothing. *pCount then becomes the number of cards read, which can
    // exceed the entries copied: 3 cards with a capacity of 2 copies two and sets 3.
    size_t capacity = *pCount > 0 ? static_cast<size_t>(*pCount) : 0;
    for (size_t i = 0; i < cards.size() && i < capacity; ++i) pCardData[i] = cards[i];
    *pCount = static_cast<int>(cards.size());
  }
  // Card data is zeroed in the vector before the vector is released, so no copies of it are left
  // in freed memory.
  for (auto& c : cards) std::memset(static_cast<void*>(&c), 0, sizeof(c));
  return Fill(hr, "IIDC::ReadRawData", pDevReturn, pStatus);
}

int IIDC::WriteRawData(tDevReturn* pDevReturn, _idc_card_data* pCardData, int* pCount, int iTimeOut, int bAsyn,
                       _idc_status* pStatus) {
  IIDC_NEED_SERVICE();
  std::vector<_idc_card_data> cards;
  // A null pointer, a null count or a count of zero or less passes an empty list to the service
  // object.
  if (pCardData != nullptr && pCount != nullptr)
    for (int i = 0; i < *pCount; ++i) cards.push_back(pCardData[i]);
  int hr = m_pIDC->WriteRawData(cards, iTimeOut, bAsyn);
  for (auto& c : cards) std::memset(static_cast<void*>(&c), 0, sizeof(c));
  return Fill(hr, "IIDC::WriteRawData", pDevReturn, pStatus);
}

int IIDC::ChipPower(tDevReturn* pDevReturn, unsigned long* pulLength, unsigned char* pData,
                    unsigned short* lpwChipPower, int iTimeOut, int bAsyn, _idc_status* pStatus) {
  IIDC_NEED_SERVICE();
  std::vector<BYTE> atr;
  int hr = m_pIDC->ChipPower(atr, lpwChipPower, iTimeOut, bAsyn);
  if (!bAsyn && pulLength != nullptr && pData != nullptr) {
    // At most *pulLength bytes are copied. On success *pulLength becomes the full answer length,
    // which may be larger than what was copied; on failure it keeps the caller's capacity.
    size_t n = std::min(atr.size(), static_cast<size_t>(*pulLength));
    if (n > 0) std::memcpy(pData, atr.data(), n);
    if (hr == 0) *pulLength = static_cast<unsigned long>(atr.size());
  }
  return Fill(hr, "IIDC::ChipPower", pDevReturn, pStatus);
}

int IIDC::ChipIO(tDevReturn* pDevReturn, unsigned short* pwProtocolOut, unsigned long* pulOutLength,
                 unsigned char* pOutData, unsigned short wChipProtocol, unsigned long ulChipDataLength,
                 unsigned char* lpbChipData, int iTimeOut, int bAsyn, _idc_status* pStatus) {
  IIDC_NEED_SERVICE();
  std::vector<BYTE> in;
  if (lpbChipData != nullptr) in.assign(lpbChipData, lpbChipData + ulChipDataLength);
  std::vector<BYTE> out;
  unsigned short protocol = 0;
  int hr = m_pIDC->ChipIO(wChipProtocol, in, &protocol, out, iTimeOut, bAsyn);
  if (!bAsyn) {
    if (pwProtocolOut != nullptr) *pwProtocolOut = protocol;
    if (pulOutLength != nullptr) {
      // A zero *pulLength is taken as no size given, and IDC_CHIP_RESPONSE_MAX becomes the
      // capacity. Unlike ChipPower, *pulLength becomes the count actually copied.
      unsigned long capacity = *pulOutLength != 0 ? *pulOutLength : IDC_CHIP_RESPONSE_MAX;
      size_t n = std::min(out.size(), static_cast<size_t>(capacity));
      if (pOutData != nullptr && n > 0) std::memcpy(pOutData, out.data(), n);
      *pulOutLength = static_cast<unsigned long>(n);
    }
  }
  // Fill runs only when return records are given; the result is returned either way.
  if (pDevReturn != nullptr) Fill(hr, "IIDC::ChipIO", pDevReturn, pStatus);
  return hr;
}

int IIDC::GetStatus(tDevReturn* pDevReturn, _idc_status* pStatus, int iTimeOut, int bTrace) {
  (void)iTimeOut;
  IIDC_NEED_SERVICE();
  // The return records are built locally. SetDevReturnInfo is called with hr 0 and an
  // out-parameter, and that result becomes the first record's logic code and the return value.
  tDevReturn local[DEV_RETURN_COUNT];
  std::memset(local, 0, sizeof(local));
  _idc_status status;
  int result = 0;
  m_pIDC->SetDevReturnInfo(0, "IIDC::GetStatus", local, &status, &result, DEV_RETURN_COUNT, bTrace, 0);
  local[0].iLogicCode = result;
  // On a nonzero result the caller gets a value-initialized status, never a partly filled one.
  if (pStatus != nullptr) *pStatus = result == 0 ? status : _idc_status();
  // Only the first two records are copied to the caller.
  if (pDevReturn != nullptr) std::memcpy(pDevReturn, local, sizeof(tDevReturn) * 2);
  return result;
}

int IIDC::GetCaps(_idc_caps* pCaps, int iTimeOut, int bTrace) {
  IIDC_NEED_SERVICE();
  _idc_caps local;
  int hr = m_pIDC->GetCaps(&local, iTimeOut, bTrace);
  // As with the status, a failed query hands back value-initialized capabilities.
  if (pCaps != nullptr) *pCaps = hr == 0 ? local : _idc_caps();
  return hr;
}

int IIDC::QueryForm(const char* lpszFormName, _idc_form* pForm, int iTimeOut, int bTrace) {
  IIDC_NEED_SERVICE();
  _idc_form local;
  // A null form name is sent as an empty name, and the form record is copied whatever hr is.
  int hr = m_pIDC->QueryForm(&local, lpszFormName ? lpszFormName : "", iTimeOut, bTrace);
  if (pForm != nullptr) *pForm = local;
  return hr;
}

int IIDC::GetFormList(char* pFormList, int* pSize, int iTimeOut, int bTrace) {
  IIDC_NEED_SERVICE();
  std::vector<stringx> names;
  int hr = m_pIDC->GetFormList(names, iTimeOut, bTrace);
  stringx joined;
  // Each name is followed by ';', so the names A and B give "A;B;".
  for (auto& n : names) joined.AppendFormat("%s;", n.c_str());
  if (pFormList != nullptr && pSize != nullptr) {
    if (*pSize <= 0) {
      *pSize = 0;  // no room: nothing is written
    } else {
      // Example: "A;B;" with *pSize 3 copies "A;" plus a terminator, and *pSize becomes 2, the
      // length without the terminator.
      size_t n = std::min(joined.size(), static_cast<size_t>(*pSize - 1));
      std::memcpy(pFormList, joined.data(), n);
      pFormList[n] = 0;
      *pSize = static_cast<int>(n);
    }
  }
  return hr;
}

int IIDC::ExecuteCMD(unsigned long dwCommand, void* lpInData, unsigned long dwParam, void* lpOutData,
                     void** lppDevReturn, int bAsyn) {
  if (!CheckPoint()) return -26;
  // For the commands handled here, the device return argument is treated as a pointer to the
  // records themselves. The default case passes the original value on.
  auto* devReturn = reinterpret_cast<tDevReturn*>(lppDevReturn);
  switch (dwCommand) {
    case 220: {
      // The application list lives in the service object and is cleared before the query. Only a
      // synchronous call copies it out, at the full record size.
      std::memset(&m_pIDC->m_EmvClessAppList, 0, sizeof(m_pIDC->m_EmvClessAppList));
      int hr = m_pIDC->EmvClessQueryApplications(&m_pIDC->m_EmvClessAppList, static_cast<int>(dwParam), 1, bAsyn);
      if (!bAsyn && lpOutData != nullptr)
        std::memcpy(lpOutData, &m_pIDC->m_EmvClessAppList, sizeof(_idc_emvcless_app_list));
      return hr;
    }
    case 221:
      // Configure takes the caller's input pointer as it is, with no local copy and no output.
      return Fill(m_pIDC->EmvclessConfigure(lpInData, static_cast<int>(dwParam), 1, bAsyn), "IIDC::EmvclessConfigure",
                  devReturn, nullptr);
    case 222:
      return Fill(ClessCommand(lpInData, &m_pIDC->m_EmvClessTxOutput, lpOutData, bAsyn,
                               [&](const _idc_emvcless_data* data) {
                                 return m_pIDC->EmvClessPerformTransaction(&m_pIDC->m_EmvClessTxOutput, data,
                                                                           static_cast<int>(dwParam), 1, bAsyn);
                               }),
                  "IIDC::EmvClessPerformTransaction", devReturn, nullptr);
    case 223:
      return Fill(ClessCommand(lpInData, &m_pIDC->m_EmvClessIssuerOutput, lpOutData, bAsyn,
                               [&](const _idc_emvcless_data* data) {
                                 return m_pIDC->EmvClessIssuerUpdate(&m_pIDC->m_EmvClessIssuerOutput, data,
                                                                     static_cast<int>(dwParam), 1, bAsyn);
                               }),
                  "IIDC::EmvClessIssuerUpdate", devReturn, nullptr);
    case 224: {
      // The first 32 bits of the output buffer are read as a size and passed on; a null buffer
      // gives a size of 0.
      unsigned long size = lpOutData != nullptr ? *static_cast<uint32_t*>(lpOutData) : 0;
      return m_pIDC->SynchronizeCommand(224, lpInData, size, static_cast<int>(dwParam), 1, bAsyn);
    }
    case 296:
      return Fill(m_pIDC->ClearDevice(static_cast<int>(dwParam), bAsyn), "IIDC::ClearDevice", devReturn, nullptr);
    default:
      // Any other command goes to the service object's own ExecuteCMD, with the output pointer
      // passed as an integer and no Fill.
      return m_pIDC->ExecuteCMD(static_cast<DWORD>(dwCommand), lpInData, static_cast<DWORD>(dwParam),
                                reinterpret_cast<uintptr_t>(lpOutData), lppDevReturn, static_cast<DWORD>(bAsyn));
  }
}

void IIDC::SetLogInfo(const char* lpszLogName, int iDetail, int iConsole, int iBrief, HWND hLogWnd) {
  // A setter creates the service object when none exists, using CheckPoint's default argument, so
  // a later InitXFS cannot change the creation argument. If creation fails, the setter does
  // nothing.
  if (CheckPoint()) m_pIDC->SetLogInfo(lpszLogName, iDetail, iConsole, iBrief, hLogWnd);
}

void IIDC::SetMaskInfo(int bMask, int iFontLen, int iBackLen) {
  if (CheckPoint()) m_pIDC->SetMaskInfo(bMask, iFontLen, iBackLen);
}

void IIDC::SetLogCallBack(IDC_LOG_FUN fn, int flag) {
  if (CheckPoint()) m_pIDC->SetLogCallBack(fn, flag);
}

void IIDC::SetDelegateFun(IDC_DELEGATE_FUN fn) {
  if (CheckPoint()) m_pIDC->SetDelegateFun(fn);
}

void IIDC::SetEventCallBackWnd(HWND hWnd) {
  if (CheckPoint()) m_pIDC->SetEventCallBackWnd(hWnd);
}

void IIDC::SetProcFun(IDC_PROC_FUN fn) {
  if (CheckPoint()) m_pIDC->SetProcFun(fn);
}

// Test never creates the object; with none present it returns -26.
int IIDC::Test() { return m_pIDC != nullptr ? m_pIDC->Test() : -26; }
