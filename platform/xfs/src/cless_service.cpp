// The simulated contactless card reader service: the EMV contactless commands
// of the card reader class carried out on the contactless field of the
// simulated terminal, with the reader's status and capabilities.
#include <mutex>
#include <string>
#include <vector>

#include "service_util.h"
#include "sim/contactless.h"
#include "xfs/idc.h"
#include "xfs/sim_services.h"

namespace xfs {
namespace {

using detail::Answer;
using detail::ChainMultiSz;
using detail::ChipIoOutput;
using detail::Make;
using detail::Refuse;

// Copies ulLength bytes out of caller memory; a null record or null data gives an empty byte
// string, so missing input and empty input look the same.
sim::Bytes CopyHex(const WFSIDCHEXDATA* hex) {
  if (hex == nullptr || hex->lpbData == nullptr) return {};
  return sim::Bytes(hex->lpbData, hex->lpbData + hex->ulLength);
}

// Builds a hex record chained to result; empty bytes give null rather than a zero-length record,
// and so does a failed allocation.
LPWFSIDCHEXDATA ChainHex(LPVOID result, const sim::Bytes& bytes) {
  if (bytes.empty()) return nullptr;
  auto* hex = static_cast<LPWFSIDCHEXDATA>(ChainAlloc(result, sizeof(WFSIDCHEXDATA)));
  if (hex == nullptr) return nullptr;
  hex->ulLength = static_cast<ULONG>(bytes.size());
  hex->lpbData = ChainBytes(result, bytes.data(), bytes.size());
  return hex;
}

// Chains a UI record and its three strings to result; it returns null only when the record itself
// cannot be allocated.
LPWFSIDCEMVCLESSUI ChainUi(LPVOID result, const sim::ClessUi& ui) {
  auto* u = static_cast<LPWFSIDCEMVCLESSUI>(ChainAlloc(result, sizeof(WFSIDCEMVCLESSUI)));
  if (u == nullptr) return nullptr;
  u->wMessageId = static_cast<WORD>(ui.messageId);
  u->wStatus = static_cast<WORD>(ui.status);
  u->ulHoldTime = ui.holdTime;
  u->wValueQualifier = static_cast<WORD>(ui.valueQualifier);
  u->lpszValue = ChainString(result, ui.value.c_str());
  u->lpszCurrencyCode = ChainString(result, ui.currencyCode.c_str());
  u->lpszLanguagePreferenceData = ChainString(result, ui.language.c_str());
  return u;
}

// ChainAlloc returns zeroed memory, so lpClessOutcome and each UI pointer stay null unless their
// flag is set, and also when the outcome allocation fails while the output record is still
// returned.
LPWFSIDCEMVCLESSTXOUTPUT ChainOutput(LPVOID result, const sim::ClessAnswer& a) {
  auto* out = static_cast<LPWFSIDCEMVCLESSTXOUTPUT>(ChainAlloc(result, sizeof(WFSIDCEMVCLESSTXOUTPUT)));
  if (out == nullptr) return nullptr;
  out->wDataSource = static_cast<WORD>(a.dataSource);
  out->wTxOutcome = static_cast<WORD>(a.txOutcome);
  out->wCardholderAction = static_cast<WORD>(a.cardholderAction);
  out->lpDataRead = ChainHex(result, a.dataRead);
  if (a.hasOutcome) {
    auto* o = static_cast<LPWFSIDCEMVCLESSOUTCOME>(ChainAlloc(result, sizeof(WFSIDCEMVCLESSOUTCOME)));
    if (o != nullptr) {
      o->wCVM = static_cast<WORD>(a.cvm);
      o->wAlternateInterface = static_cast<WORD>(a.alternateInterface);
      o->bReceipt = a.receipt ? TRUE : FALSE;
      o->lpUIOutcome = a.hasUiOutcome ? ChainUi(result, a.uiOutcome) : nullptr;
      o->lpUIRestart = a.hasUiRestart ? ChainUi(result, a.uiRestart) : nullptr;
      o->ulFieldOffHoldTime = a.fieldOffHoldTime;
      o->ulCardRemovalTimeout = a.cardRemovalTimeout;
      o->lpDiscretionaryData = ChainHex(result, a.discretionary);
    }
    out->lpClessOutcome = o;
  }
  return out;
}

// Holds field_ by reference, so the field must outlive the service; Attach keeps no sink, so this
// provider raises no service, user or system events.
class ContactlessReaderService : public ServiceProvider {
 public:
  explicit ContactlessReaderService(sim::ContactlessField& field) : field_(field) {}

  void Attach(EventSink*) override {}
  std::unique_ptr<PreparedRequest> PrepareCommand(DWORD command, LPVOID data, HRESULT* hr) override;
  std::unique_ptr<PreparedRequest> PrepareInfo(DWORD category, LPVOID details, HRESULT* hr) override;

 private:
  // Waits for a card in the field; the failure result when none came.
  HRESULT WaitForCard(RequestContext& context) {
    if (field_.Status().present) return WFS_SUCCESS;
    // One read-status event with no payload goes out before each wait, and only when no card is
    // present yet; the field is then polled through WaitFor.
    context.ExecuteEvent(WFS_EXEE_IDC_EMVCLESSREADSTATUS, nullptr);
    // A failed wait is told apart by Cancelled(): a cancelled request gives WFS_ERR_CANCELED, and
    // any other failure counts as the time-out.
    if (!context.WaitFor([this] { return field_.Status().present; }))
      return context.Cancelled() ? WFS_ERR_CANCELED : WFS_ERR_TIMEOUT;
    return WFS_SUCCESS;
  }

  // Offline is checked first, so an offline reader reports a hardware error even when it is also
  // unconfigured.
  HRESULT Usable() const {
    sim::ClessStatus s = field_.Status();
    if (s.offline) return WFS_ERR_HARDWARE_ERROR;
    if (!s.configured) return WFS_ERR_IDC_READERNOTCONFIGURED;
    return WFS_SUCCESS;
  }

  HRESULT Configure(const WFSIDCEMVCLESSCONFIGDATA* cfg, HRESULT* hr);
  HRESULT Status(LPVOID result, LPVOID* out);
  HRESULT Caps(LPVOID result, LPVOID* out);

  sim::ContactlessField& field_;
};

// Input is checked and copied here on the caller's thread, and each returned request captures only
// these copies, so caller memory is not read once the call has returned.
std::unique_ptr<PreparedRequest> ContactlessReaderService::PrepareCommand(DWORD command, LPVOID data, HRESULT* hr) {
  switch (command) {
    case WFS_CMD_IDC_EMVCLESS_CONFIGURE: {
      auto* cfg = static_cast<LPWFSIDCEMVCLESSCONFIGDATA>(data);
      if (cfg == nullptr) return Refuse(hr, WFS_ERR_INVALID_POINTER);
      if (cfg->lpTerminalData == nullptr || cfg->lpTerminalData->lpbData == nullptr ||
          cfg->lpTerminalData->ulLength == 0)
        return Refuse(hr, WFS_ERR_IDC_INVALIDTERMINALDATA);
      sim::Bytes terminal = CopyHex(cfg->lpTerminalData);
      std::vector<sim::ClessApp> apps;
      // lppAIDData is a null-terminated pointer list; a null list counts as empty, and an empty
      // list is refused further down.
      for (auto** a = cfg->lppAIDData; a != nullptr && *a != nullptr; ++a) {
        if ((*a)->lpAID == nullptr || (*a)->lpAID->ulLength == 0) return Refuse(hr, WFS_ERR_IDC_INVALIDAIDDATA);
        apps.push_back({CopyHex((*a)->lpAID), CopyHex((*a)->lpKernelIdentifier)});
      }
      // Each key must have its RID, modulus and exponent, but only the count of keys reaches
      // Configure.
      int keys = 0;
      for (auto** k = cfg->lppKeyData; k != nullptr && *k != nullptr; ++k, ++keys)
        if ((*k)->lpRID == nullptr || (*k)->lpCAPublicKeyModulus == nullptr || (*k)->lpCAPublicKeyExponent == nullptr)
          return Refuse(hr, WFS_ERR_IDC_INVALIDKEYDATA);
      if (apps.empty()) return Refuse(hr, WFS_ERR_IDC_INVALIDAIDDATA);
      // Offline is checked again when the command runs, because the field's state may change
      // between prepare and run.
      return Make([this, terminal, apps, keys](RequestContext&, LPVOID, LPVOID*) -> HRESULT {
        if (field_.Status().offline) return WFS_ERR_HARDWARE_ERROR;
        field_.Configure(terminal, apps, keys);
        return WFS_SUCCESS;
      });
    }
    case WFS_CMD_IDC_EMVCLESS_PERFORM_TRANSACTION:
    case WFS_CMD_IDC_EMVCLESS_ISSUERUPDATE: {
      auto* tx = static_cast<LPWFSIDCTRANSACTIONDATA>(data);
      if (tx == nullptr) return Refuse(hr, WFS_ERR_INVALID_POINTER);
      sim::Bytes bytes = CopyHex(tx->lpData);
      // Both commands share their input handling; only issuer update needs a transaction awaiting
      // issuer data, checked before the card wait so that it fails without waiting.
      bool issuer = command == WFS_CMD_IDC_EMVCLESS_ISSUERUPDATE;
      return Make([this, bytes, issuer](RequestContext& c, LPVOID r, LPVOID* out) -> HRESULT {
        HRESULT usable = Usable();
        if (usable != WFS_SUCCESS) return usable;
        if (issuer && !field_.Status().awaitingIssuer) return WFS_ERR_IDC_TRANSACTIONNOTINITIATED;
        HRESULT waited = WaitForCard(c);
        if (waited != WFS_SUCCESS) return waited;
        if (issuer) {
          sim::ClessAnswer answer;
          // A result of -2 means no transaction, any other result of 0 or below means no card, and
          // only a positive result fills answer.
          int done = field_.IssuerUpdate(bytes, &answer);
          if (done == -2) return WFS_ERR_IDC_TRANSACTIONNOTINITIATED;
          if (done <= 0) return WFS_ERR_IDC_NOMEDIA;
          *out = ChainOutput(r, answer);
          return *out != nullptr ? WFS_SUCCESS : WFS_ERR_OUT_OF_MEMORY;
        }
        std::vector<sim::ClessAnswer> answers;
        // One transaction can give several answers; any result of 0 or below is reported as no
        // media.
        if (field_.PerformTransaction(bytes, &answers) <= 0) return WFS_ERR_IDC_NOMEDIA;
        // One extra slot, left null by the zeroed allocation, ends the list; for example 2 answers
        // allocate 3 pointers.
        auto** list =
            static_cast<LPWFSIDCEMVCLESSTXOUTPUT*>(ChainAlloc(r, (answers.size() + 1) * sizeof(LPWFSIDCEMVCLESSTXOUTPUT)));
        if (list == nullptr) return WFS_ERR_OUT_OF_MEMORY;
        for (size_t i = 0; i < answers.size(); ++i) list[i] = ChainOutput(r, answers[i]);
        *out = list;
        return WFS_SUCCESS;
      });
    }
    case WFS_CMD_IDC_CHIP_IO: {
      // The APDU is copied now, but the protocol is checked only when the request runs, so a wrong
      // protocol completes with WFS_ERR_IDC_PROTOCOLNOTSUPP instead of being refused.
      if (data == nullptr) return Refuse(hr, WFS_ERR_INVALID_POINTER);
      auto* io = static_cast<LPWFSIDCCHIPIO>(data);
      const WORD protocol = io->wChipProtocol;
      sim::Bytes apdu;
      if (io->lpbChipData != nullptr) apdu.assign(io->lpbChipData, io->lpbChipData + io->ulChipDataLength);
      return Make([this, protocol, apdu](RequestContext&, LPVOID r, LPVOID* out) -> HRESULT {
        if (field_.Status().offline) return WFS_ERR_HARDWARE_ERROR;
        if (protocol != WFS_IDC_CHIPT0 && protocol != WFS_IDC_CHIPT1) return WFS_ERR_IDC_PROTOCOLNOTSUPP;
        sim::Bytes answer;
        // A zero result from ChipApdu is taken as no card in the field.
        if (field_.ChipApdu(apdu, &answer) == 0) return WFS_ERR_IDC_NOMEDIA;
        return ChipIoOutput(r, protocol, answer, out);
      });
    }
    // Reset does not touch the field; it only reports an offline reader as a hardware error.
    case WFS_CMD_IDC_RESET:
      return Make([this](RequestContext&, LPVOID, LPVOID*) -> HRESULT {
        return field_.Status().offline ? WFS_ERR_HARDWARE_ERROR : WFS_SUCCESS;
      });
    default:
      // Codes 201 to 219 are handled through Answer with WFS_ERR_UNSUPP_COMMAND, and any other
      // code is refused with WFS_ERR_INVALID_COMMAND.
      if (command >= 201 && command <= 219)
        return Answer(WFS_ERR_UNSUPP_COMMAND);
      return Refuse(hr, WFS_ERR_INVALID_COMMAND);
  }
}

// A present card is reported as media present with the chip powered off, and no card as no chip;
// the retain bin and security are always reported as unsupported.
HRESULT ContactlessReaderService::Status(LPVOID result, LPVOID* out) {
  sim::ClessStatus s = field_.Status();
  auto* st = static_cast<LPWFSIDCSTATUS>(ChainAlloc(result, sizeof(WFSIDCSTATUS)));
  if (st == nullptr) return WFS_ERR_OUT_OF_MEMORY;
  st->fwDevice = s.offline ? WFS_STAT_DEVOFFLINE : WFS_STAT_DEVONLINE;
  st->fwMedia = s.present ? WFS_IDC_MEDIAPRESENT : WFS_IDC_MEDIANOTPRESENT;
  st->fwRetainBin = WFS_IDC_RETAINNOTSUPP;
  st->fwSecurity = WFS_IDC_SECNOTSUPP;
  st->fwChipPower = s.present ? WFS_IDC_CHIPPOWEREDOFF : WFS_IDC_CHIPNOCARD;
  st->lpszExtra = ChainMultiSz(result, {"ErrorCode=0", s.offline ? "ErrDesc=Offline" : "ErrDesc=OK",
                                        s.configured ? "Configured=1" : "Configured=0", "Firmware=SIMCLESS 1.0"});
  *out = st;
  return WFS_SUCCESS;
}

// Fixed values that never read the field, so they are the same whether the reader is offline or
// unconfigured.
HRESULT ContactlessReaderService::Caps(LPVOID result, LPVOID* out) {
  auto* c = static_cast<LPWFSIDCCAPS>(ChainAlloc(result, sizeof(WFSIDCCAPS)));
  if (c == nullptr) return WFS_ERR_OUT_OF_MEMORY;
  c->wClass = WFS_SERVICE_CLASS_IDC;
  c->fwType = WFS_IDC_TYPECONTACTLESS;
  c->fwReadTracks = WFS_IDC_TRACK2 | WFS_IDC_CHIP;
  c->fwWriteTracks = WFS_IDC_NOTSUPP;
  c->fwChipProtocols = WFS_IDC_CHIPT1;
  c->fwSecType = WFS_IDC_SECNOTSUPP;
  c->fwPowerOnOption = WFS_IDC_NOACTION;
  c->fwPowerOffOption = WFS_IDC_NOACTION;
  c->fwWriteMode = WFS_IDC_NOTSUPP;
  c->fwChipPower = WFS_IDC_NOTSUPP;
  c->lpszExtra = ChainMultiSz(result, {"Model=SIMCLESS", "Transport=Contactless"});
  *out = c;
  return WFS_SUCCESS;
}

// Query details are ignored; status and capabilities answer in any state, while the application
// list first requires Usable().
std::unique_ptr<PreparedRequest> ContactlessReaderService::PrepareInfo(DWORD category, LPVOID, HRESULT* hr) {
  switch (category) {
    case WFS_INF_IDC_STATUS:
      return Make([this](RequestContext&, LPVOID r, LPVOID* out) { return Status(r, out); });
    case WFS_INF_IDC_CAPABILITIES:
      return Make([this](RequestContext&, LPVOID r, LPVOID* out) { return Caps(r, out); });
    case WFS_INF_IDC_EMVCLESS_QUERY_APPLICATIONS:
      return Make([this](RequestContext&, LPVOID r, LPVOID* out) -> HRESULT {
        HRESULT usable = Usable();
        if (usable != WFS_SUCCESS) return usable;
        std::vector<sim::ClessApp> apps = field_.Applications();
        // Null-terminated like the transaction output; a configuration with no applications gives
        // a list that holds only the terminator.
        auto** list = static_cast<LPWFSIDCAPPDATA*>(ChainAlloc(r, (apps.size() + 1) * sizeof(LPWFSIDCAPPDATA)));
        if (list == nullptr) return WFS_ERR_OUT_OF_MEMORY;
        for (size_t i = 0; i < apps.size(); ++i) {
          auto* app = static_cast<LPWFSIDCAPPDATA>(ChainAlloc(r, sizeof(WFSIDCAPPDATA)));
          if (app == nullptr) return WFS_ERR_OUT_OF_MEMORY;
          app->lpAID = ChainHex(r, apps[i].aid);
          app->lpKernelIdentifier = ChainHex(r, apps[i].kernel);
          list[i] = app;
        }
        *out = list;
        return WFS_SUCCESS;
      });
    default:
      // Categories 201 to 206 are handled through Answer with WFS_ERR_UNSUPP_CATEGORY, and any
      // other category is refused with WFS_ERR_INVALID_CATEGORY.
      if (category >= 201 && category <= 206)
        return Answer(WFS_ERR_UNSUPP_CATEGORY);
      return Refuse(hr, WFS_ERR_INVALID_CATEGORY);
  }
}

}  // namespace

// Each call makes a new service object over the same field.
std::shared_ptr<ServiceProvider> MakeSimulatedContactlessReader(sim::ContactlessField& field) {
  return std::make_shared<ContactlessReaderService>(field);
}

void InstallSimulatedContactlessReader(const std::string& logicalName, sim::ContactlessField& field) {
  RegisterService(logicalName, MakeSimulatedContactlessReader(field));
}

}  // namespace xfs
