/*
 * Converts between the XFS card reader records and the packed records of IDCDefine.h, and writes a
 * text description of each into m_strDesc, tracing it when IsTraceOn(bTrace) holds. Each
 * conversion clears m_strDesc first, so it describes only the latest call. Records built for XFS
 * take their head from XFSAbsImp::AllocateBuffer and every part from AllocateMore on that head.
 * Card bytes and track data are shown masked when m_bIsMaskTrackInfo is set. Field values are
 * named through tables 201 to 222 and NT_DEVICE_STATE.
 */
#include "IDCInfo.h"

#include <cstring>

#include "XFS_Base/XFSAbsImp.h"

namespace {

const char* TrueFalse(int b) { return b ? "TRUE" : "FALSE"; }

// Copies up to size bytes and writes no terminator. Callers pass one less than the buffer size, so
// the last byte keeps the zero set by the record's constructor.
void CopyText(char* dst, size_t size, const char* src) {
  if (src == nullptr) return;
  size_t n = strnlen(src, size);
  std::memcpy(dst, src, n);
}

}  // namespace

// head picks which allocator the message names. The 0 returned is not the error code; callers
// return that themselves.
int IDCInfo::AllocFail(const char* what, bool head) {
  TraceFmt(1, head ? "%s: Leave %s. WFMAllocateBuffer Fail!" : "%s: Leave %s. WFMAllocateMore Fail!", m_strName.c_str(),
           what);
  return 0;
}

// Copies the length GetMultiSzLength reports, capped at size; as with CopyText, no terminator is
// added.
void IDCInfo::CopyMultiSz(char* dst, size_t size, const char* src) {
  if (src == nullptr) return;
  size_t n = static_cast<size_t>(GetMultiSzLength(src));
  if (n > size) n = size;
  std::memcpy(dst, src, n);
}

// Returns the text unchanged when masking is off.
stringx IDCInfo::MaskedText(const stringx& text) const {
  stringx copy(text);
  if (m_bIsMaskTrackInfo) copy.Mask('*', m_iFontLen, m_iBackLen);
  return copy;
}

// Example: length 3 with bytes 0A 1B FF gives "[Len=03]HEX=0A 1B FF ". Null bytes give an empty
// string.
stringx IDCInfo::HexText(ULONG length, const BYTE* bytes) {
  stringx text;
  if (bytes == nullptr) return text;
  text.Format("[Len=%02d]HEX=", static_cast<int>(length));
  for (ULONG i = 0; i < length; ++i) text.AppendFormat("%02X ", bytes[i]);
  return text;
}

// Returns 0 in every case. Null arguments leave m_strDesc empty, and nothing is traced.
int IDCInfo::GetIDCStatus(const WFSIDCSTATUS* src, _idc_status* dst, int bTrace) {
  m_strDesc.clear();
  if (src == nullptr || dst == nullptr) return 0;
  dst->fwDevice = src->fwDevice;
  dst->fwMedia = src->fwMedia;
  dst->fwRetainBin = src->fwRetainBin;
  dst->fwSecurity = src->fwSecurity;
  dst->usCards = src->usCards;
  dst->fwChipPower = src->fwChipPower;
  // The record keeps the raw multi-string, while the description uses its text form.
  CopyMultiSz(dst->szEtra, sizeof(dst->szEtra), src->lpszExtra);
  stringx extra;
  MultiSzToText(src->lpszExtra, &extra);
  m_strDesc.Format(
      "\r\n\tfwDevice=%s, \r\n\tfwMedia=%s, \r\n\tfwRetainBin=%s \r\n\tfwSecurity=%s \r\n\tusCards=%d \r\n\t"
      "fwChipPower=%s\r\n\tszEtra={%s}\r\n",
      GetValueName(NT_DEVICE_STATE, src->fwDevice).c_str(), GetValueName(201, src->fwMedia).c_str(),
      GetValueName(202, src->fwRetainBin).c_str(), GetValueName(203, src->fwSecurity).c_str(), src->usCards,
      GetValueName(204, src->fwChipPower).c_str(), extra.c_str());
  if (IsTraceOn(bTrace)) TraceFmt(0x4000003, "GetIDCStatus:%s", m_strDesc.c_str());
  return 0;
}

int IDCInfo::GetIDCCaps(const WFSIDCCAPS* src, _idc_caps* dst, int bTrace) {
  m_strDesc.clear();
  if (src == nullptr || dst == nullptr) return 0;
  dst->wClass = src->wClass;
  dst->fwType = src->fwType;
  dst->bCompound = src->bCompound;
  dst->fwReadTracks = src->fwReadTracks;
  dst->fwWriteTracks = src->fwWriteTracks;
  dst->fwChipProtocols = src->fwChipProtocols;
  dst->usCards = src->usCards;
  dst->fwSecType = src->fwSecType;
  dst->fwPowerOnOption = src->fwPowerOnOption;
  dst->fwPowerOffOption = src->fwPowerOffOption;
  dst->bFluxSensorProgrammable = src->bFluxSensorProgrammable;
  dst->bReadWriteAccessFollowingEject = src->bReadWriteAccessFollowingEject;
  dst->fwWriteMode = src->fwWriteMode;
  dst->fwChipPower = src->fwChipPower;
  CopyMultiSz(dst->szExtra, sizeof(dst->szExtra), src->lpszExtra);
  stringx extra;
  MultiSzToText(src->lpszExtra, &extra);
  // Read and write tracks are both named through table 206; chip protocols use 208 and the power
  // options use 210.
  m_strDesc.Format(
      "\r\n\twClass = WFS_SERVICE_CLASS_IDC(%d) \r\n\tfwType = %s \r\n\tbCompound = %s \r\n\tfwReadTracks = %s "
      "\r\n\tfwWriteTracks = %s \r\n\tfwChipProtocols = %s \r\n\tusCards = %d \r\n\tfwSecType = %s "
      "\r\n\tfwPowerOnOption = %s \r\n\tfwPowerOffOption = %s \r\n\tbFluxSensorProgrammable = %s "
      "\r\n\tbReadWriteAccessFollowingEject = %s \r\n\tfwWriteMode = %s \r\n\tfwChipPower=%s\r\n\tlpszExtra = %s ",
      src->wClass, GetValueName(205, src->fwType).c_str(), TrueFalse(src->bCompound),
      GetFlagsNameList(206, src->fwReadTracks).c_str(), GetFlagsNameList(206, src->fwWriteTracks).c_str(),
      GetFlagsNameList(208, src->fwChipProtocols).c_str(), src->usCards, GetValueName(209, src->fwSecType).c_str(),
      GetValueName(210, src->fwPowerOnOption).c_str(), GetValueName(210, src->fwPowerOffOption).c_str(),
      TrueFalse(src->bFluxSensorProgrammable), TrueFalse(src->bReadWriteAccessFollowingEject),
      GetFlagsNameList(211, src->fwWriteMode).c_str(), GetFlagsNameList(212, src->fwChipPower).c_str(),
      extra.c_str());
  if (IsTraceOn(bTrace)) TraceFmt(0x4000003, "GetIDCCaps:%s", m_strDesc.c_str());
  return 0;
}

int IDCInfo::ConvertCardData(std::vector<_idc_card_data>& cards, LPWFSIDCCARDDATA** ppCards, int bTrace, int bToXfs,
                             int bWipe) {
  // Building direction: the pointer array is zero-filled with one slot more than there are cards,
  // so the entry after the last record stays null and marks the end.
  if (bToXfs) {
    LPVOID head = nullptr;
    int hr = XFSAbsImp::AllocateBuffer(static_cast<ULONG>((cards.size() + 1) * sizeof(LPWFSIDCCARDDATA)),
                                       WFS_MEM_ZEROINIT, &head);
    if (hr != 0) {
      AllocFail("XFS_IDC::WriteRawData", true);
      return hr;
    }
    auto** list = static_cast<LPWFSIDCCARDDATA*>(head);
    *ppCards = list;
    for (size_t i = 0; i < cards.size(); ++i) {
      LPVOID part = nullptr;
      // Each record and then its bytes are taken from the same head, with the byte count capped at
      // 2048.
      hr = XFSAbsImp::AllocateMore(sizeof(WFSIDCCARDDATA), head, &part);
      if (hr != 0) {
        AllocFail("WriteRawData", false);
        return hr;
      }
      auto* d = static_cast<LPWFSIDCCARDDATA>(part);
      ULONG length = cards[i].ulDataLength > 2048 ? 2048 : cards[i].ulDataLength;
      LPVOID bytes = nullptr;
      hr = XFSAbsImp::AllocateMore(length, head, &bytes);
      if (hr != 0) {
        AllocFail("WriteRawData", false);
        return hr;
      }
      d->fwWriteMethod = cards[i].fwWriteMethod;
      d->wDataSource = cards[i].wDataSource;
      d->wStatus = cards[i].wStatus;
      d->ulDataLength = length;
      d->lpbData = static_cast<LPBYTE>(bytes);
      if (bytes != nullptr) std::memcpy(bytes, cards[i].abData, length);
      list[i] = d;
    }
    std::vector<_idc_card_data> described;
    // Reading the new list back with trace off fills m_strDesc and replaces cards with copies
    // taken from the built records. bWipe is not used in this direction.
    ConvertCardData(described, ppCards, 0, 0, 0);
    cards.swap(described);
    (void)bWipe;
    return 0;
  }
  // Reading direction: cards is cleared and refilled with one record per entry until the null
  // entry.
  cards.clear();
  m_strDesc.clear();
  LPWFSIDCCARDDATA* list = ppCards != nullptr ? *ppCards : nullptr;
  if (list == nullptr) {
    m_strDesc.Format("  lppCardData=%s", "NULL");
  } else {
    m_strDesc = "    lppCardData=\r\n";
    _idc_card_data record;
    for (int i = 0; list[i] != nullptr; ++i) {
      LPWFSIDCCARDDATA src = list[i];
      std::memset(static_cast<void*>(&record), 0, sizeof(record));
      record.wDataSource = src->wDataSource;
      record.wStatus = src->wStatus;
      record.ulDataLength = src->ulDataLength;
      // abData keeps at most 2048 bytes, but ulDataLength keeps the reported length, which can be
      // larger.
      ULONG n = src->ulDataLength > 2048 ? 2048 : src->ulDataLength;
      if (src->lpbData != nullptr) std::memcpy(record.abData, src->lpbData, n);
      record.fwWriteMethod = src->fwWriteMethod;
      // The text form stops at the first zero byte or at the copied length.
      stringx text(std::string(reinterpret_cast<const char*>(record.abData), strnlen(reinterpret_cast<const char*>(record.abData), n)));
      // With masking on, only the masked text is shown. Otherwise the text is followed by every
      // reported byte in hex, read from the source.
      if (m_bIsMaskTrackInfo) {
        m_strDesc.AppendFormat(
            "        NO %d. wDataSource      =%s\r\n                  wStatus       =%s\r\n                  "
            "ulDataLength  =%d\r\n                  lpbData       =%s\r\n                  fwWriteMethod =%s\r\n",
            i, GetFlagsName(207, src->wDataSource).c_str(), GetValueName(214, src->wStatus).c_str(),
            static_cast<int>(src->ulDataLength), MaskedText(text).c_str(), GetValueName(211, src->fwWriteMethod).c_str());
      } else {
        stringx hex;
        if (src->lpbData != nullptr)
          for (ULONG b = 0; b < src->ulDataLength; ++b) hex.AppendFormat(" %02X", src->lpbData[b]);
        m_strDesc.AppendFormat(
            "        NO %d. wDataSource      =%s\r\n                  wStatus       =%s\r\n                  "
            "ulDataLength  =%d\r\n                  lpbData       =%s\r\n                  lpbData Hex   =%s\r\n"
            "                  fwWriteMethod =%s\r\n",
            i, GetFlagsName(207, src->wDataSource).c_str(), GetValueName(214, src->wStatus).c_str(),
            static_cast<int>(src->ulDataLength), text.c_str(), hex.c_str(),
            GetValueName(211, src->fwWriteMethod).c_str());
      }
      cards.push_back(record);
      // bWipe zeroes the source record's fields after copying; the bytes that lpbData pointed to
      // are not cleared.
      if (bWipe) std::memset(src, 0, sizeof(*src));
    }
    // Clears the local copy so the last card's bytes do not remain in it.
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
  }
  if (IsTraceOn(bTrace) && !m_strDesc.empty()) TraceFmt(0x2000003, "  ReadRawData Output Parameter. %s", m_strDesc.c_str());
  return 0;
}

int IDCInfo::ConvertChipIo(LPWFSIDCCHIPIO* ppChipIo, WORD* pwProtocol, std::vector<BYTE>& data, int bToXfs,
                           int bTrace) {
  m_strDesc.clear();
  // Building direction: the record and then data.size() + 1 bytes for the chip data come from one
  // head. ulChipDataLength still counts only data.size().
  if (bToXfs) {
    LPVOID head = nullptr;
    int hr = XFSAbsImp::AllocateBuffer(sizeof(WFSIDCCHIPIO), WFS_MEM_ZEROINIT, &head);
    if (hr != 0) {
      AllocFail("XFS_IDC::ChipIo", true);
      return hr;
    }
    *ppChipIo = static_cast<LPWFSIDCCHIPIO>(head);
    LPVOID bytes = nullptr;
    hr = XFSAbsImp::AllocateMore(static_cast<ULONG>(data.size() + 1), head, &bytes);
    if (hr != 0) {
      AllocFail("ChipIo", false);
      return hr;
    }
    (*ppChipIo)->wChipProtocol = *pwProtocol;
    (*ppChipIo)->ulChipDataLength = static_cast<ULONG>(data.size());
    (*ppChipIo)->lpbChipData = static_cast<LPBYTE>(bytes);
    if (!data.empty()) std::memcpy(bytes, data.data(), data.size());
    WORD scratchProtocol = 0;
    std::vector<BYTE> scratch;
    // Reading the built record back fills m_strDesc for the input trace. The scratch protocol and
    // vector take the read values, so the caller's data is untouched.
    ConvertChipIo(ppChipIo, &scratchProtocol, scratch, 0, 0);
    if (IsTraceOn(bTrace) && !m_strDesc.empty())
      TraceFmt(0x1000003, "  ChipIO Input Parameter. \r\n     lpChipIoIn=\r\n%s", m_strDesc.c_str());
    return 0;
  }
  // Reading direction: data is appended to, not cleared, and the protocol is written only when a
  // record is present.
  LPWFSIDCCHIPIO io = ppChipIo != nullptr ? *ppChipIo : nullptr;
  if (io == nullptr) {
    m_strDesc.Format(" lpChipIoOut=%s", "NULL");
  } else {
    *pwProtocol = io->wChipProtocol;
    stringx hex;
    for (ULONG i = 0; io->lpbChipData != nullptr && i < io->ulChipDataLength; ++i) {
      data.push_back(io->lpbChipData[i]);
      // Masking hides each byte as "** " in the description, while the real byte still goes into
      // data.
      if (m_bIsMaskTrackInfo) hex += "** ";
      else hex.AppendFormat("%02X ", io->lpbChipData[i]);
    }
    m_strDesc.Format("        wChipProtocol    =%s\r\n        ulChipDataLength =%d\r\n        lpbChipData Hex  =%s\r\n",
                     GetFlagsName(208, io->wChipProtocol).c_str(), static_cast<int>(io->ulChipDataLength), hex.c_str());
  }
  if (IsTraceOn(bTrace) && !m_strDesc.empty())
    TraceFmt(0x2000003, "  ChipIO Output Parameter. \r\n     lpChipIoOut=\r\n%s", m_strDesc.c_str());
  return 0;
}

// Builds the write-track record in one head buffer. A null or empty form name or track data leaves
// its field null from the zero fill.
int IDCInfo::BuildWriteTrack(LPWFSIDCWRITETRACK* pp, const char* formName, const char* trackData, WORD fwWriteMethod,
                             int bTrace) {
  m_strDesc.clear();
  LPVOID head = nullptr;
  int hr = XFSAbsImp::AllocateBuffer(sizeof(WFSIDCWRITETRACK), WFS_MEM_ZEROINIT, &head);
  if (hr != 0) {
    AllocFail("XFS_IDC::WriteTrack", true);
    return hr;
  }
  auto* w = static_cast<LPWFSIDCWRITETRACK>(head);
  *pp = w;
  auto part = [&](const char* text, LPSTR* field) -> int {
    if (text == nullptr || *text == 0) return 0;
    size_t n = std::strlen(text);
    LPVOID p = nullptr;
    // Allocates two bytes more than the text and copies only the text.
    int rc = XFSAbsImp::AllocateMore(static_cast<ULONG>(n + 2), head, &p);
    if (rc != 0) {
      AllocFail("WriteTrack", false);
      return rc;
    }
    std::memcpy(p, text, n);
    *field = static_cast<LPSTR>(p);
    return 0;
  };
  if ((hr = part(formName, &w->lpstrFormName)) != 0) return hr;
  if ((hr = part(trackData, &w->lpstrTrackData)) != 0) return hr;
  w->fwWriteMethod = fwWriteMethod;
  // The description shows the track data through MaskedText and the form name as given.
  m_strDesc.Format("   lpWriteTrack=\r\n        lpstrFormName=%s\r\n        lpstrTrackData=%s\r\n        fwWriteMethod=%s",
                   formName ? formName : "", MaskedText(trackData ? trackData : "").c_str(),
                   GetValueName(211, fwWriteMethod).c_str());
  if (IsTraceOn(bTrace)) TraceFmt(0x2000003, "  WriteTrack Input Parameter. \r\n%s", m_strDesc.c_str());
  return 0;
}

int IDCInfo::GetFormList(std::vector<stringx>& names, LPWFSRESULT result, int bTrace) {
  m_strDesc.clear();
  if (result == nullptr) return 0;
  // Names are appended to the caller's vector, which is not cleared, so earlier entries also count
  // toward the empty check.
  if (result->lpBuffer != nullptr) SplitMultiSzList(names, static_cast<const char*>(result->lpBuffer));
  if (names.empty()) {
    m_strDesc.Format("lpszFormList=%s", "NULL");
  } else {
    stringx lines;
    for (auto& n : names) lines.AppendFormat("             %s\r\n", n.c_str());
    m_strDesc.Format(" \r\nlpszFormList=\r\n%s", lines.c_str());
  }
  if (IsTraceOn(bTrace)) TraceFmt(0x4000003, "GetFormList  Output Parameter.%s", m_strDesc.c_str());
  return 0;
}

int IDCInfo::QueryForm(_idc_form* dst, LPWFSRESULT result, int bTrace) {
  m_strDesc.clear();
  // A null result returns 0 with nothing described or traced.
  if (result == nullptr) return 0;
  auto* f = static_cast<LPWFSIDCFORM>(result->lpBuffer);
  if (f == nullptr) {
    m_strDesc.Format("lpForm=%s", "NULL");
  } else {
    // Text is copied as 511 of each 512-byte buffer and 1023 of each 1024-byte field list, keeping
    // the last byte zero from dst's constructor. dst must not be null when the form is present.
    CopyText(dst->szFormName, 511, f->lpszFormName);
    dst->cFieldSeparatorTrack1 = f->cFieldSeparatorTrack1;
    dst->cFieldSeparatorTrack2 = f->cFieldSeparatorTrack2;
    dst->cFieldSeparatorTrack3 = f->cFieldSeparatorTrack3;
    dst->fwAction = f->fwAction;
    CopyText(dst->szTracks, 511, f->lpszTracks);
    dst->bSecure = f->bSecure;
    CopyMultiSz(dst->szTrack1Fields, 1023, f->lpszTrack1Fields);
    CopyMultiSz(dst->szTrack2Fields, 1023, f->lpszTrack2Fields);
    CopyMultiSz(dst->szTrack3Fields, 1023, f->lpszTrack3Fields);
    stringx t1, t2, t3;
    MultiSzToText(f->lpszTrack1Fields, &t1);
    MultiSzToText(f->lpszTrack2Fields, &t2);
    MultiSzToText(f->lpszTrack3Fields, &t3);
    // Each separator becomes a one-character string so it can go through %s, and a zero separator
    // prints as empty.
    char s1[2] = {dst->cFieldSeparatorTrack1, 0}, s2[2] = {dst->cFieldSeparatorTrack2, 0},
         s3[2] = {dst->cFieldSeparatorTrack3, 0};
    m_strDesc.Format(
        "\r\n\tlpForm=\r\n\t\tlpszFormName=%s\r\n\t\tcFieldSeparatorTrack1=%s\r\n\t\tcFieldSeparatorTrack2=%s\r\n\t\t"
        "cFieldSeparatorTrack3=%s\r\n\t\tfwAction=%s\r\n\t\tlpszTracks=%s\r\n\t\tbSecure=%s\r\n\t\tlpszTrack1Fields=%s"
        "\r\n\t\tlpszTrack2Fields=%s\r\n\t\tlpszTrack3Fields=%s\r\n",
        stringx(std::string(dst->szFormName, strnlen(dst->szFormName, 512))).c_str(), s1, s2, s3,
        GetValueName(213, f->fwAction).c_str(), stringx(std::string(dst->szTracks, strnlen(dst->szTracks, 512))).c_str(),
        TrueFalse(f->bSecure), t1.c_str(), t2.c_str(), t3.c_str());
  }
  if (IsTraceOn(bTrace)) TraceFmt(0x4000003, "QueryForm  Output Parameter.%s", m_strDesc.c_str());
  return 0;
}
