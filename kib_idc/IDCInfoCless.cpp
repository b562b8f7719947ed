// Card reader descriptions of the EMV contactless commands.
#include <cstring>

#include "IDCInfo.h"
#include "XFS_Base/XFSAbsImp.h"

namespace {

// Renders a flag as the text the trace shows; any nonzero value prints as TRUE.
const char* TrueFalse(int b) { return b ? "TRUE" : "FALSE"; }

// A text field that may fill its whole area (no terminator then).
stringx FieldText(const char* field, size_t size) { return stringx(std::string(field, strnlen(field, size))); }

// Builds the parts of one contactless input, all chained to one head.
class ClessBuilder {
 public:
  // The builder keeps only the head. Every part it allocates is chained to that head, so freeing
  // the head releases them all, which is what Abandon relies on.
  explicit ClessBuilder(LPVOID head) : head_(head) {}
  int Alloc(size_t size, LPVOID* out) {
    *out = nullptr;
    // *out is cleared before the call, and AllocateMore's result is returned unchanged, with 0
    // meaning success as the callers test it.
    return XFSAbsImp::AllocateMore(static_cast<ULONG>(size), head_, out);
  }
  // A length-and-pointer pair, then its bytes (length + 2, zero-filled).
  template <int N>
  int Hex(const _idc_hex_block<N>& block, LPWFSIDCHEXDATA* out) {
    // The length is clamped to the block capacity N: a block with ulLength 300 and N of 256 yields
    // a 256-byte pair, so a bad length in the record never reads past abData.
    return Hex(block.ulLength > N ? N : block.ulLength, block.abData, out);
  }
  // Makes two allocations, the pair first and its bytes second. If the second fails, the pair
  // stays chained to the head and is released with it.
  int Hex(ULONG length, const uint8_t* bytes, LPWFSIDCHEXDATA* out) {
    LPVOID pair = nullptr;
    int hr = Alloc(sizeof(WFSIDCHEXDATA), &pair);
    if (hr != 0) return hr;
    LPVOID data = nullptr;
    // The two extra bytes keep the allocation nonempty even for a zero-length pair; only the first
    // length bytes are copied.
    if ((hr = Alloc(length + 2, &data)) != 0) return hr;
    std::memcpy(data, bytes, length);
    auto* p = static_cast<LPWFSIDCHEXDATA>(pair);
    p->ulLength = length;
    p->lpbData = static_cast<LPBYTE>(data);
    *out = p;
    return 0;
  }

 private:
  // Not owned: the builder never frees it, and the caller frees the head.
  LPVOID head_;
};

// Hex text of a fixed block, clamped to N like ClessBuilder::Hex, so the trace shows exactly the
// bytes that were sent.
template <int N>
stringx BlockHex(const _idc_hex_block<N>& block) {
  return IDCInfo::HexText(block.ulLength > N ? N : block.ulLength, block.abData);
}

// Fails the build of a contactless input: the head is released and the
// caller's pointer is null.
int Abandon(void** pp, int hr) {
  // Parts made by AllocateMore hang off this head, so no part is freed one by one.
  XFSAbsImp::FreeBuffer(*pp);
  *pp = nullptr;
  return hr;
}

}  // namespace

// The length is written through memcpy because outLength may sit unaligned inside a packed record.
// Example: ulLength 40 with size 32 copies and stores 32, while a null pair or null data stores 0
// and leaves area untouched.
void IDCInfo::CopyHexData(const WFSIDCHEXDATA* pair, void* outLength, uint8_t* area, size_t size) {
  uint32_t n = 0;
  if (pair != nullptr && pair->lpbData != nullptr) {
    n = static_cast<uint32_t>(pair->ulLength < size ? pair->ulLength : size);
    std::memcpy(area, pair->lpbData, n);
  }
  std::memcpy(outLength, &n, sizeof(n));
}

// A null pair gives empty text. The pair's length is used as given, with no bound.
stringx IDCInfo::HexDataText(const WFSIDCHEXDATA* pair) {
  if (pair == nullptr) return stringx();
  return HexText(pair->ulLength, pair->lpbData);
}

// With masking off, or with no bytes, the plain HexText is used. With masking on, length 3 gives
// "[Len=03]HEX=** ** ** ", so only the length stays visible.
stringx IDCInfo::CardHexText(ULONG length, const BYTE* bytes) const {
  if (!m_bIsMaskTrackInfo || bytes == nullptr) return HexText(length, bytes);
  stringx text;
  text.Format("[Len=%02d]HEX=", static_cast<int>(length));
  for (ULONG i = 0; i < length; ++i) text += "** ";
  return text;
}

// Builds the configure input as a zeroed head, then each part through ClessBuilder chained to it.
// Any failed step returns through Abandon with *pp null, and the trace text is made only after
// every allocation has succeeded.
int IDCInfo::BuildEmvClessConfig(void** pp, const _idc_emvcless_config* cfg, int bTrace) {
  // A null cfg is replaced by a value-initialized config, giving an empty terminal data pair and
  // no AID or key list.
  static const _idc_emvcless_config kNone{};
  if (cfg == nullptr) cfg = &kNone;
  m_strDesc.clear();
  *pp = nullptr;
  int hr = XFSAbsImp::AllocateBuffer(sizeof(WFSIDCEMVCLESSCONFIGDATA), WFS_MEM_ZEROINIT, pp);
  if (hr != 0) return Abandon(pp, hr);
  auto* head = static_cast<LPWFSIDCEMVCLESSCONFIGDATA>(*pp);
  ClessBuilder build(head);
  if ((hr = build.Hex(cfg->TerminalData, &head->lpTerminalData)) != 0) return Abandon(pp, hr);

  // At most 128 AIDs are read from aAID, so a count of 200 sends 128 and the trace count says 128.
  uint32_t aids = cfg->ulAIDCount > 128 ? 128 : cfg->ulAIDCount;
  if (aids > 0) {
    LPVOID list = nullptr;
    // Allocates one slot more than the entries, which leaves room after the last pointer.
    if ((hr = build.Alloc((aids + 1) * sizeof(LPWFSIDCAIDDATA), &list)) != 0) return Abandon(pp, hr);
    head->lppAIDData = static_cast<LPWFSIDCAIDDATA*>(list);
    for (uint32_t i = 0; i < aids; ++i) {
      const _idc_emvcless_aid& src = cfg->aAID[i];
      LPVOID entry = nullptr;
      if ((hr = build.Alloc(sizeof(WFSIDCAIDDATA), &entry)) != 0) return Abandon(pp, hr);
      auto* aid = static_cast<LPWFSIDCAIDDATA>(entry);
      // The pointer is stored before its parts are built, so a partly built entry is still
      // reachable from the head if a later step fails.
      head->lppAIDData[i] = aid;
      if ((hr = build.Hex(src.AID, &aid->lpAID)) != 0) return Abandon(pp, hr);
      aid->bPartialSelection = src.bPartialSelection;
      aid->ulTransactionType = src.ulTransactionType;
      if ((hr = build.Hex(src.KernelIdentifier, &aid->lpKernelIdentifier)) != 0) return Abandon(pp, hr);
      if ((hr = build.Hex(src.ConfigData, &aid->lpConfigData)) != 0) return Abandon(pp, hr);
    }
  }

  // Keys are clamped the same way, to at most 128.
  uint32_t keys = cfg->ulKeyCount > 128 ? 128 : cfg->ulKeyCount;
  if (keys > 0) {
    LPVOID list = nullptr;
    if ((hr = build.Alloc((keys + 1) * sizeof(LPWFSIDCKEYDATA), &list)) != 0) return Abandon(pp, hr);
    head->lppKeyData = static_cast<LPWFSIDCKEYDATA*>(list);
    for (uint32_t i = 0; i < keys; ++i) {
      const _idc_emvcless_key& src = cfg->aKey[i];
      LPVOID entry = nullptr;
      if ((hr = build.Alloc(sizeof(WFSIDCKEYDATA), &entry)) != 0) return Abandon(pp, hr);
      auto* key = static_cast<LPWFSIDCKEYDATA>(entry);
      head->lppKeyData[i] = key;
      if ((hr = build.Hex(src.RID, &key->lpRID)) != 0) return Abandon(pp, hr);
      key->wCAPublicKeyIndex = src.wCAPublicKeyIndex;
      key->wCAPublicKeyAlgorithmIndicator = src.wCAPublicKeyAlgorithmIndicator;
      if ((hr = build.Hex(src.CAPublicKeyExponent, &key->lpCAPublicKeyExponent)) != 0) return Abandon(pp, hr);
      if ((hr = build.Hex(src.CAPublicKeyModulus, &key->lpCAPublicKeyModulus)) != 0) return Abandon(pp, hr);
      // The checksum is a bare byte pointer with no length field, so its length is clamped to 128
      // here and the allocation is padded by 20 bytes beyond it.
      uint32_t sum = src.CAPublicKeyCheckSum.ulLength > 128 ? 128 : src.CAPublicKeyCheckSum.ulLength;
      LPVOID checksum = nullptr;
      if ((hr = build.Alloc(sum + 20, &checksum)) != 0) return Abandon(pp, hr);
      std::memcpy(checksum, src.CAPublicKeyCheckSum.abData, sum);
      key->lpbCAPublicKeyCheckSum = static_cast<LPBYTE>(checksum);
    }
  }

  // The trace text is written from the caller's records, not from the XFS copies, with the same
  // clamps applied through BlockHex and the clamped counts.
  m_strDesc.Format("  lpTerminalData=%s\r\n\r\n", BlockHex(cfg->TerminalData).c_str());
  m_strDesc.AppendFormat("\r\n  lppAIDData Count=%d\r\n", static_cast<int>(aids));
  for (uint32_t i = 0; i < aids; ++i) {
    const _idc_emvcless_aid& a = cfg->aAID[i];
    m_strDesc.AppendFormat(
        "  Number=%d, lpAID=%s\r\n      bPartialSelection=%s\r\n      ulTransactionType=%d\r\n      "
        "lpKernelIdentifier=%s\r\n      lpConfigData=%s\r\n",
        static_cast<int>(i), BlockHex(a.AID).c_str(), TrueFalse(a.bPartialSelection),
        static_cast<int>(a.ulTransactionType), BlockHex(a.KernelIdentifier).c_str(), BlockHex(a.ConfigData).c_str());
  }
  m_strDesc.AppendFormat("\r\n  lppKeyData Count=%d\r\n", static_cast<int>(keys));
  for (uint32_t i = 0; i < keys; ++i) {
    const _idc_emvcless_key& k = cfg->aKey[i];
    m_strDesc.AppendFormat(
        "  Number=%d, lpRID=%s\r\n      wCAPublicKeyIndex=%d\r\n      wCAPublicKeyAlgorithmIndicator=%d\r\n      "
        "lpCAPublicKeyExponent=%s\r\n      lpCAPublicKeyModulus=%s\r\n      lpbCAPublicKeyCheckSum=%s\r\n",
        static_cast<int>(i), BlockHex(k.RID).c_str(), k.wCAPublicKeyIndex, k.wCAPublicKeyAlgorithmIndicator,
        BlockHex(k.CAPublicKeyExponent).c_str(), BlockHex(k.CAPublicKeyModulus).c_str(),
        BlockHex(k.CAPublicKeyCheckSum).c_str());
  }
  // The text stays in m_strDesc after the call, readable through Desc(), whether or not tracing is
  // on.
  if (IsTraceOn(bTrace)) TraceFmt(0x2000003, "  EmvclessConfigure Input Parameter. \r\n     %s", m_strDesc.c_str());
  return 0;
}

int IDCInfo::BuildEmvClessTxData(void** pp, const _idc_emvcless_data* data) {
  m_strDesc.clear();
  *pp = nullptr;
  int hr = XFSAbsImp::AllocateBuffer(sizeof(WFSIDCTRANSACTIONDATA), WFS_MEM_ZEROINIT, pp);
  if (hr != 0) return Abandon(pp, hr);
  auto* head = static_cast<LPWFSIDCTRANSACTIONDATA>(*pp);
  // Unlike the configure input, a null data gives a head with no lpData and an empty description,
  // and the call returns 0.
  if (data == nullptr) return 0;
  ClessBuilder build(head);
  // The length is clamped to the capacity of abData, so the pair and the trace text cover the same
  // bytes.
  ULONG length = data->ulLength > sizeof(data->abData) ? sizeof(data->abData) : data->ulLength;
  if ((hr = build.Hex(length, data->abData, &head->lpData)) != 0) return Abandon(pp, hr);
  // Not traced here; the text is only left in m_strDesc for the caller.
  m_strDesc.Format("  \r\nlpData=%s", HexText(length, data->abData).c_str());
  return 0;
}

// Fills dst from src, then always appends a line built from dst. With a null src, the line shows
// dst as it already was.
int IDCInfo::CopyEmvClessUI(_idc_emvcless_ui* dst, stringx& desc, const WFSIDCEMVCLESSUI* src) {
  if (src != nullptr) {
    dst->wMessageId = src->wMessageId;
    dst->wStatus = src->wStatus;
    dst->ulHoldTime = src->ulHoldTime;
    dst->wValueQualifier = src->wValueQualifier;
    auto copy = [](char* area, const char* text) {
      // FieldText below reads at most 1024 bytes, so the trace line stays bounded even when a
      // field holds no zero.
      if (text != nullptr) std::memcpy(area, text, strnlen(text, 1024));
    };
    copy(dst->szValue, src->lpszValue);
    copy(dst->szCurrencyCode, src->lpszCurrencyCode);
    copy(dst->szLanguagePreferenceData, src->lpszLanguagePreferenceData);
  }
  desc.AppendFormat(
      "      wMessageId=%d, wStatus=%s, ulHoldTime=%d, wValueQualifier=%s\r\n      lpszValue=%s, "
      "lpszCurrencyCode=%s, lpszLanguagePreferenceData=%s\r\n",
      dst->wMessageId, GetValueName(221, dst->wStatus).c_str(), static_cast<int>(dst->ulHoldTime),
      GetValueName(222, dst->wValueQualifier).c_str(), FieldText(dst->szValue, 1024).c_str(),
      FieldText(dst->szCurrencyCode, 1024).c_str(), FieldText(dst->szLanguagePreferenceData, 1024).c_str());
  return 0;
}

// Appends to m_strDesc without clearing it, so CopyEmvClessTxOutputs can gather several outputs
// into one text. A null src appends a NULL line and leaves dst as it was.
int IDCInfo::CopyEmvClessTxOutput(const WFSIDCEMVCLESSTXOUTPUT* src, _idc_emvcless_issuer_output* dst, int bTrace,
                                  int number) {
  if (src == nullptr) {
    m_strDesc.AppendFormat("  lpClessTxDataOutput=%s\r\n", "NULL");
  } else {
    dst->wDataSource = src->wDataSource;
    dst->wTxOutcome = src->wTxOutcome;
    dst->wCardholderAction = src->wCardholderAction;
    // DataRead is copied even when lpClessOutcome is null; the outcome fields then keep their
    // prior values.
    CopyHexData(src->lpDataRead, &dst->DataRead.ulLength, dst->DataRead.abData, sizeof(dst->DataRead.abData));
    stringx uiOutcome, uiRestart;
    const WFSIDCEMVCLESSOUTCOME* o = src->lpClessOutcome;
    if (o != nullptr) {
      dst->wCVM = o->wCVM;
      dst->wAlternateInterface = o->wAlternateInterface;
      dst->bReceipt = o->bReceipt;
      // Each UI part is rendered into its own string, which is inserted into the output line
      // below.
      CopyEmvClessUI(&dst->UIOutcome, uiOutcome, o->lpUIOutcome);
      CopyEmvClessUI(&dst->UIRestart, uiRestart, o->lpUIRestart);
      dst->ulFieldOffHoldTime = o->ulFieldOffHoldTime;
      dst->ulCardRemovalTimeout = o->ulCardRemovalTimeout;
      CopyHexData(o->lpDiscretionaryData, &dst->DiscretionaryData.ulLength, dst->DiscretionaryData.abData,
                  sizeof(dst->DiscretionaryData.abData));
    }
    // The data read is card data: masked as chip answers are.
    stringx dataRead;
    // The data read is masked using the XFS pair and its full length, while DataRead holds at most
    // its own capacity.
    if (src->lpDataRead != nullptr) dataRead = CardHexText(src->lpDataRead->ulLength, src->lpDataRead->lpbData);
    stringx discretionary;
    // An empty discretionary block prints as empty text.
    if (dst->DiscretionaryData.ulLength > 0)
      discretionary = CardHexText(dst->DiscretionaryData.ulLength, dst->DiscretionaryData.abData);
    m_strDesc.AppendFormat(
        "  Number=%d\r\n      wDataSource=%s\r\n      wTxOutcome=%s\r\n      wCardholderAction=%s\r\n      "
        "lpDataRead=%s\r\n      lpClessOutcome wCVM=%s\r\n      wAlternateInterface=%s\r\n      bReceipt=%s\r\n"
        "      lpClessUIOutcome=\r\n%s      lpClessUIRestart=\r\n%s      ClessFieldOffHoldTime=%d\r\n      "
        "ulCardRemovalTimeoutValue=%d\r\n      lpDiscretionaryData=%s\r\n\r\n",
        number, GetFlagsName(207, dst->wDataSource).c_str(), GetValueName(217, dst->wTxOutcome).c_str(),
        GetValueName(218, dst->wCardholderAction).c_str(), dataRead.c_str(), GetValueName(219, dst->wCVM).c_str(),
        GetValueName(220, dst->wAlternateInterface).c_str(), TrueFalse(dst->bReceipt), uiOutcome.c_str(),
        uiRestart.c_str(), static_cast<int>(dst->ulFieldOffHoldTime), static_cast<int>(dst->ulCardRemovalTimeout),
        discretionary.c_str());
  }
  // CopyEmvClessTxOutputs passes 0 here, so each output is not traced alone, and the gathered text
  // is traced once there.
  if (IsTraceOn(bTrace)) TraceFmt(0x2000003, "  EmvClessIssuerUpdate Output Parameter. \r\n     %s", m_strDesc.c_str());
  return 0;
}

int IDCInfo::CopyEmvClessTxOutputs(LPWFSIDCEMVCLESSTXOUTPUT* src, _idc_emvcless_tx_output* dst, int hResult,
                                   int bTrace) {
  // hResult is stored before any output, so dst carries it even when src is null.
  dst->hResult = hResult;
  m_strDesc.clear();
  if (src == nullptr) {
    m_strDesc.Format("  lppClessTxDataOutput=%s\r\n", "NULL");
  } else {
    // Copies at most 6 outputs, stopping at the first null pointer. ulCount follows the last one
    // copied, so three outputs followed by a null give ulCount 3, and a null first entry leaves
    // ulCount untouched.
    for (int i = 0; i < 6 && src[i] != nullptr; ++i) {
      CopyEmvClessTxOutput(src[i], &dst->aOutput[i], 0, i);
      dst->ulCount = static_cast<uint32_t>(i + 1);
    }
  }
  if (IsTraceOn(bTrace))
    TraceFmt(0x2000003, "  EmvClessPerformTransaction Output Parameter. \r\n     %s", m_strDesc.c_str());
  return 0;
}

int IDCInfo::CopyEmvClessAppList(LPWFSIDCAPPDATA* src, _idc_emvcless_app_list* dst, int bTrace) {
  m_strDesc.clear();
  if (src == nullptr) {
    m_strDesc = "NULL";
  } else {
    for (int i = 0; i < 200 && src[i] != nullptr; ++i) {
      _idc_emvcless_app app;
      // Each entry is built in a zeroed local record, so any bytes past the copied lengths are
      // zero in dst.
      std::memset(&app, 0, sizeof(app));
      CopyHexData(src[i]->lpAID, &app.AID.ulLength, app.AID.abData, sizeof(app.AID.abData));
      CopyHexData(src[i]->lpKernelIdentifier, &app.KernelIdentifier.ulLength, app.KernelIdentifier.abData,
                  sizeof(app.KernelIdentifier.abData));
      dst->aApp[i] = app;
      // Application identifiers are binary: shown in hex like the other contactless bytes.
      m_strDesc.AppendFormat("                AID=%s,  KernelIdentifierData=%s \r\n",
                             HexText(app.AID.ulLength, app.AID.abData).c_str(),
                             HexText(app.KernelIdentifier.ulLength, app.KernelIdentifier.abData).c_str());
    }
  }
  // A null list traces as NULL. Otherwise the trace shows one line per application, up to 200.
  if (IsTraceOn(bTrace))
    TraceFmt(0x2000003, "  EmvClessQueryApplications Output Parameter. \r\n     lppAppData=%s", m_strDesc.c_str());
  return 0;
}
