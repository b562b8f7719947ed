// The simulated card reader service: the XFS card reader commands and queries
// carried out on a card slot of the simulated terminal.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "sim/card_slot.h"
#include "xfs/idc.h"
#include "xfs/sim_services.h"
#include "service_util.h"

namespace xfs {
namespace {

using detail::Answer;
using detail::Body;
using detail::ChainMultiSz;
using detail::ChipIoOutput;
using detail::Make;
using detail::Refuse;

struct Form {
  const char* name;
  int tracks;  // bits of the tracks it reads
};
// Bit i of tracks selects track i+1, matching the 1 << i test in ReadTrack: AllTracks (7) covers
// tracks 1 to 3, Track2 (2) only track 2 and Track3 (4) only track 3.
constexpr Form kForms[] = {{"AllTracks", 7}, {"Track2", 2}, {"Track3", 4}};

// The name must match exactly, case included. A null return is what the callers turn into
// WFS_ERR_IDC_FORMNOTFOUND.
const Form* FindForm(const std::string& name) {
  for (auto& f : kForms)
    if (name == f.name) return &f;
  return nullptr;
}

class CardReaderService : public ServiceProvider {
 public:
  // Slot changes reach OnSlotChange through this subscription. The callback captures this, so the
  // subscription must end in the destructor before the object goes.
  explicit CardReaderService(sim::CardSlot& slot) : slot_(slot) {
    observer_ = slot_.Subscribe([this](sim::SlotChange change) { OnSlotChange(change); });
  }
  ~CardReaderService() override { slot_.Unsubscribe(observer_); }

  // Send reads sink_ under the same mutex. Attaching null therefore waits for an event already
  // being sent, and later slot changes are dropped.
  void Attach(EventSink* sink) override {
    std::lock_guard<std::mutex> lock(sinkMutex_);
    sink_ = sink;
  }

  std::unique_ptr<PreparedRequest> PrepareCommand(DWORD command, LPVOID data, HRESULT* hr) override;
  std::unique_ptr<PreparedRequest> PrepareInfo(DWORD category, LPVOID details, HRESULT* hr) override;

 private:
  void Send(UINT message, DWORD id, const PayloadBuilder& payload) {
    std::lock_guard<std::mutex> lock(sinkMutex_);
    // Events raised while no sink is attached are dropped, and every event goes out with
    // WFS_SUCCESS as its result.
    if (sink_ != nullptr) sink_->Event(message, id, WFS_SUCCESS, payload);
  }

  // Removal, a jam and a device state change each become events. A jam sends a hardware error
  // event followed by a device status of WFS_STAT_DEVHWERROR. Any other kind of change is ignored.
  void OnSlotChange(sim::SlotChange change) {
    if (change == sim::SlotChange::Removed) {
      Send(WFS_SERVICE_EVENT, WFS_SRVE_IDC_MEDIAREMOVED, nullptr);
    } else if (change == sim::SlotChange::Jammed) {
      sim::SlotStatus s = slot_.Status();
      // The status is captured by value, so the error text stays valid for as long as the payload
      // builder exists.
      Send(WFS_SYSTEM_EVENT, WFS_SYSE_HARDWARE_ERROR, [s](LPVOID result) -> LPVOID {
        auto* e = static_cast<LPWFSHWERROR>(ChainAlloc(result, sizeof(WFSHWERROR)));
        if (e == nullptr) return nullptr;
        e->lpszLogicalName = ChainString(result, "IDC30");
        e->lpszPhysicalName = ChainString(result, "SIMIDC");
        e->lpszWorkstationName = ChainString(result, "ATM");
        e->lpszAppID = ChainString(result, "");
        e->dwAction = WFS_ERR_ACT_RESET;
        // dwSize is the byte count of the error text alone. The description bytes are copied
        // without a terminator.
        e->dwSize = static_cast<DWORD>(s.errorText.size());
        e->lpbDescription = ChainBytes(result, s.errorText.data(), s.errorText.size());
        return e;
      });
      SendDeviceStatus(WFS_STAT_DEVHWERROR);
    } else if (change == sim::SlotChange::DeviceState) {
      SendDeviceStatus(DeviceState(slot_.Status()));
    }
  }

  void SendDeviceStatus(WORD state) {
    Send(WFS_SYSTEM_EVENT, WFS_SYSE_DEVICE_STATUS, [state](LPVOID result) -> LPVOID {
      auto* e = static_cast<LPWFSDEVSTATUS>(ChainAlloc(result, sizeof(WFSDEVSTATUS)));
      if (e == nullptr) return nullptr;
      e->lpszPhysicalName = ChainString(result, "SIMIDC");
      e->lpszWorkstationName = ChainString(result, "ATM");
      e->dwState = state;
      return e;
    });
  }

  // The order of the tests sets the priority. Offline wins over skimming or a jam, which win over
  // busy; for example a slot that is both offline and busy reports WFS_STAT_DEVOFFLINE.
  static WORD DeviceState(const sim::SlotStatus& s) {
    if (s.offline) return WFS_STAT_DEVOFFLINE;
    if (s.skimming || s.place == sim::CardPlace::Jammed) return WFS_STAT_DEVHWERROR;
    if (s.busy) return WFS_STAT_DEVBUSY;
    return WFS_STAT_DEVONLINE;
  }

  // Only offline or skimming makes the device unusable. A jammed or busy slot still lets commands
  // run, and they report the jam themselves, as TakeCardIn does with WFS_ERR_IDC_MEDIAJAM.
  HRESULT DeviceUsable() {
    sim::SlotStatus s = slot_.Status();
    if (s.offline || s.skimming) return WFS_ERR_HARDWARE_ERROR;
    return WFS_SUCCESS;
  }

  // A request whose body runs only while the device is usable.
  std::unique_ptr<PreparedRequest> MakeUsable(Body body) {
    // The check runs when the worker runs the request, not when it is prepared. A slot that goes
    // offline between submission and execution is therefore caught.
    return Make([this, body = std::move(body)](RequestContext& c, LPVOID r, LPVOID* out) -> HRESULT {
      HRESULT usable = DeviceUsable();
      return usable != WFS_SUCCESS ? usable : body(c, r, out);
    });
  }

  // Waits for a card and takes it in (the read commands).
  HRESULT TakeCardIn(RequestContext& context) {
    sim::SlotStatus s = slot_.Status();
    if (s.place == sim::CardPlace::Jammed) return WFS_ERR_IDC_MEDIAJAM;
    // The only case with nothing to do is a card already inside a non-motorised reader. A
    // motorised reader is asked to accept the card even when it is already inside, and a card
    // still entering goes straight to AcceptCard.
    if (s.place != sim::CardPlace::Inside || s.kind == sim::ReaderKind::Motorised) {
      if (s.place == sim::CardPlace::None) {
        context.ExecuteEvent(WFS_EXEE_IDC_INSERTCARD, nullptr);
        // WaitFor gives up on cancellation or when the deadline passes. Cancellation is told apart
        // from a timeout by asking the context again.
        if (!context.WaitFor([this] { return slot_.Status().place != sim::CardPlace::None; }))
          return context.Cancelled() ? WFS_ERR_CANCELED : WFS_ERR_TIMEOUT;
        context.ExecuteEvent(WFS_EXEE_IDC_MEDIAINSERTED, nullptr);
      }
      // AcceptCard reports a jam as a negative value and a missing card as zero; any positive
      // value counts as taken in.
      int accepted = slot_.AcceptCard();
      if (accepted < 0) return WFS_ERR_IDC_MEDIAJAM;
      if (accepted == 0) return WFS_ERR_IDC_NOMEDIA;
    }
    return WFS_SUCCESS;
  }

  HRESULT ReadRaw(RequestContext& context, WORD sources, LPVOID result, LPVOID* out);
  HRESULT ReadTrack(RequestContext& context, const std::string& form, LPVOID result, LPVOID* out);
  HRESULT Reset(WORD action, LPVOID result);
  HRESULT Status(LPVOID result, LPVOID* out);
  HRESULT Caps(LPVOID result, LPVOID* out);

  sim::CardSlot& slot_;
  int observer_ = 0;
  std::mutex sinkMutex_;
  EventSink* sink_ = nullptr;
};

LPWFSIDCCARDDATA ChainCardData(LPVOID result, WORD source, WORD status, const void* data, size_t size) {
  auto* d = static_cast<LPWFSIDCCARDDATA>(ChainAlloc(result, sizeof(WFSIDCCARDDATA)));
  if (d == nullptr) return nullptr;
  d->wDataSource = source;
  d->wStatus = status;
  d->ulDataLength = static_cast<ULONG>(size);
  d->lpbData = ChainBytes(result, data, size);
  return d;
}

HRESULT CardReaderService::ReadRaw(RequestContext& context, WORD sources, LPVOID result, LPVOID* out) {
  HRESULT hr = TakeCardIn(context);
  if (hr != WFS_SUCCESS) return hr;
  std::string tracks[3];
  // All three tracks are read in one call. A failed read posts WFS_EXEE_IDC_INVALIDMEDIA and
  // returns the same error, and no records are built.
  if (!slot_.ReadTracks(&tracks[0], &tracks[1], &tracks[2])) {
    context.ExecuteEvent(WFS_EXEE_IDC_INVALIDMEDIA, nullptr);
    return WFS_ERR_IDC_INVALIDMEDIA;
  }
  std::vector<LPWFSIDCCARDDATA> records;
  const WORD trackBits[3] = {WFS_IDC_TRACK1, WFS_IDC_TRACK2, WFS_IDC_TRACK3};
  for (int i = 0; i < 3; ++i) {
    // Records follow the fixed order track 1, track 2, track 3, then chip, whatever order the
    // caller thinks of. An empty track still gets a record, marked WFS_IDC_DATAMISSING.
    if (!(sources & trackBits[i])) continue;
    WORD status = tracks[i].empty() ? WFS_IDC_DATAMISSING : WFS_IDC_DATAOK;
    records.push_back(ChainCardData(result, trackBits[i], status, tracks[i].data(), tracks[i].size()));
  }
  // Asking for chip data powers the chip on as part of the read, and the ATR becomes the record's
  // data. A power-on result of zero or below marks the record DATAMISSING, with whatever ATR bytes
  // came back.
  if (sources & WFS_IDC_CHIP) {
    sim::Bytes atr;
    int powered = slot_.ChipPowerOn(&atr);
    records.push_back(ChainCardData(result, WFS_IDC_CHIP, powered > 0 ? WFS_IDC_DATAOK : WFS_IDC_DATAMISSING,
                                    atr.data(), atr.size()));
  }
  // The list is sized for the records plus one more pointer. For example, sources TRACK2|CHIP give
  // two records and room for three pointers.
  auto** list = static_cast<LPWFSIDCCARDDATA*>(ChainAlloc(result, (records.size() + 1) * sizeof(LPWFSIDCCARDDATA)));
  if (list == nullptr) return WFS_ERR_OUT_OF_MEMORY;
  for (size_t i = 0; i < records.size(); ++i) list[i] = records[i];
  *out = list;
  return WFS_SUCCESS;
}

HRESULT CardReaderService::ReadTrack(RequestContext& context, const std::string& formName, LPVOID result,
                                     LPVOID* out) {
  const Form* form = FindForm(formName);
  // The form is checked before waiting for a card, so an unknown name fails at once without
  // prompting for insertion.
  if (form == nullptr) return WFS_ERR_IDC_FORMNOTFOUND;
  HRESULT hr = TakeCardIn(context);
  if (hr != WFS_SUCCESS) return hr;
  std::string tracks[3];
  if (!slot_.ReadTracks(&tracks[0], &tracks[1], &tracks[2])) return WFS_ERR_IDC_INVALIDMEDIA;
  std::string text;
  // The selected tracks are joined with semicolons. AllTracks gives "TRACK1=a;TRACK2=b;TRACK3=c",
  // while Track3 gives only "TRACK3=c", with the track text left as the slot returned it.
  for (int i = 0; i < 3; ++i) {
    if (!(form->tracks & (1 << i))) continue;
    if (!text.empty()) text += ";";
    text += "TRACK" + std::to_string(i + 1) + "=" + tracks[i];
  }
  *out = ChainString(result, text.c_str());
  return WFS_SUCCESS;
}

HRESULT CardReaderService::Reset(WORD action, LPVOID result) {
  (void)result;
  sim::SlotStatus s = slot_.Status();
  // Only an offline slot is refused here; a skimming slot can still be reset. The chip is powered
  // off on every reset that gets past this test.
  if (s.offline) return WFS_ERR_HARDWARE_ERROR;
  slot_.ChipPowerOff();
  WORD cardAction = 0;
  WORD position = WFS_IDC_MEDIAPRESENT;
  if (s.place == sim::CardPlace::Jammed) {
    // On a jam, only WFS_IDC_EJECT clears the card to the front. Every other action,
    // WFS_IDC_NOACTION included, sends it to the bin, and either way the card position is reported
    // as jammed.
    bool toBin = action != WFS_IDC_EJECT;
    slot_.ClearJam(toBin);
    cardAction = toBin ? WFS_IDC_CARDRETAINED : WFS_IDC_CARDEJECTED;
    position = WFS_IDC_MEDIAJAMMED;
  } else {
    // Without a jam the jam state is still cleared, and the card is moved only if it is inside or
    // entering.
    slot_.ClearJam(false);
    if (s.place == sim::CardPlace::Inside || s.place == sim::CardPlace::Entering) {
      // Ejecting needs a motorised reader with the card fully inside; an entering card is left
      // where it is.
      if (action == WFS_IDC_EJECT && s.kind == sim::ReaderKind::Motorised && s.place == sim::CardPlace::Inside) {
        if (slot_.Eject() > 0) cardAction = WFS_IDC_CARDEJECTED;
      } else if ((action == WFS_IDC_RETAIN || action == WFS_IDC_EJECTTHENRETAIN) &&
                 s.kind == sim::ReaderKind::Motorised) {
        // AcceptCard first pulls an entering card in so that Capture can move it to the bin.
        slot_.AcceptCard();
        if (slot_.Capture() > 0) cardAction = WFS_IDC_CARDRETAINED;
      } else if (action == WFS_IDC_READPOSITION && s.kind == sim::ReaderKind::Motorised) {
        if (slot_.AcceptCard() > 0) cardAction = WFS_IDC_CARDREADPOSITION;
      }
    }
  }
  // Nothing is announced when no card moved, and that covers a dip reader, WFS_IDC_NOACTION and
  // failed moves alike. The reset itself still returns WFS_SUCCESS.
  if (cardAction != 0) {
    Send(WFS_SERVICE_EVENT, WFS_SRVE_IDC_CARDACTION, [cardAction, position](LPVOID r) -> LPVOID {
      auto* a = static_cast<LPWFSIDCCARDACT>(ChainAlloc(r, sizeof(WFSIDCCARDACT)));
      if (a != nullptr) {
        a->wAction = cardAction;
        a->wPosition = position;
      }
      return a;
    });
    // The media detected event carries the same action word as the card action event.
    Send(WFS_SERVICE_EVENT, WFS_SRVE_IDC_MEDIADETECTED, [cardAction](LPVOID r) -> LPVOID {
      auto* w = static_cast<LPWORD>(ChainAlloc(r, sizeof(WORD)));
      if (w != nullptr) *w = cardAction;
      return w;
    });
  }
  return WFS_SUCCESS;
}

HRESULT CardReaderService::Status(LPVOID result, LPVOID* out) {
  sim::SlotStatus s = slot_.Status();
  auto* st = static_cast<LPWFSIDCSTATUS>(ChainAlloc(result, sizeof(WFSIDCSTATUS)));
  if (st == nullptr) return WFS_ERR_OUT_OF_MEMORY;
  st->fwDevice = DeviceState(s);
  switch (s.place) {
    case sim::CardPlace::None: st->fwMedia = WFS_IDC_MEDIANOTPRESENT; break;
    case sim::CardPlace::Entering: st->fwMedia = WFS_IDC_MEDIAENTERING; break;
    case sim::CardPlace::Inside: st->fwMedia = WFS_IDC_MEDIAPRESENT; break;
    case sim::CardPlace::Jammed: st->fwMedia = WFS_IDC_MEDIAJAMMED; break;
  }
  // The bin levels are tested in order. A dip reader has no bin, a count at or above capacity is
  // full, and from 80 percent upward it is high. With a capacity of 50, for example, it is high
  // from 40 and full at 50. The integer products avoid rounding.
  if (s.kind == sim::ReaderKind::Dip) st->fwRetainBin = WFS_IDC_RETAINNOTSUPP;
  else if (s.binCount >= s.binCapacity) st->fwRetainBin = WFS_IDC_RETAINBINFULL;
  else if (s.binCount * 10 >= s.binCapacity * 8) st->fwRetainBin = WFS_IDC_RETAINBINHIGH;
  else st->fwRetainBin = WFS_IDC_RETAINBINOK;
  st->fwSecurity = WFS_IDC_SECNOTSUPP;
  // The bin count is narrowed to USHORT, so counts above 65535 wrap.
  st->usCards = static_cast<USHORT>(s.binCount);
  // Any chip state other than online or powered off is reported as no card.
  st->fwChipPower = s.chip == sim::ChipState::Online       ? WFS_IDC_CHIPONLINE
                    : s.chip == sim::ChipState::PoweredOff ? WFS_IDC_CHIPPOWEREDOFF
                                                           : WFS_IDC_CHIPNOCARD;
  // An empty error text is reported as ErrDesc=OK.
  std::vector<std::string> extra{"ErrorCode=" + std::to_string(s.errorCode),
                                 "ErrDesc=" + (s.errorText.empty() ? std::string("OK") : s.errorText),
                                 "Firmware=SIMIDC 1.0"};
  st->lpszExtra = ChainMultiSz(result, extra);
  *out = st;
  return WFS_SUCCESS;
}

HRESULT CardReaderService::Caps(LPVOID result, LPVOID* out) {
  sim::SlotStatus s = slot_.Status();
  // Every reader reads all three tracks and speaks T=0 and T=1. Writing, write modes and a bin
  // capacity are offered only by a motorised reader, and a dip reader reports zero cards.
  bool motor = s.kind == sim::ReaderKind::Motorised;
  auto* c = static_cast<LPWFSIDCCAPS>(ChainAlloc(result, sizeof(WFSIDCCAPS)));
  if (c == nullptr) return WFS_ERR_OUT_OF_MEMORY;
  c->wClass = WFS_SERVICE_CLASS_IDC;
  c->fwType = motor ? WFS_IDC_TYPEMOTOR : WFS_IDC_TYPEDIP;
  c->fwReadTracks = WFS_IDC_TRACK1 | WFS_IDC_TRACK2 | WFS_IDC_TRACK3;
  c->fwWriteTracks = motor ? (WFS_IDC_TRACK1 | WFS_IDC_TRACK2 | WFS_IDC_TRACK3) : WFS_IDC_NOTSUPP;
  c->fwChipProtocols = WFS_IDC_CHIPT0 | WFS_IDC_CHIPT1;
  c->usCards = static_cast<USHORT>(motor ? s.binCapacity : 0);
  c->fwSecType = WFS_IDC_SECNOTSUPP;
  c->fwPowerOnOption = WFS_IDC_NOACTION;
  c->fwPowerOffOption = WFS_IDC_NOACTION;
  c->fwWriteMode = motor ? (WFS_IDC_LOCO | WFS_IDC_HICO) : WFS_IDC_NOTSUPP;
  c->fwChipPower = WFS_IDC_CHIPPOWERCOLD | WFS_IDC_CHIPPOWERWARM | WFS_IDC_CHIPPOWEROFF;
  c->lpszExtra = ChainMultiSz(result, {"Model=SIMIDC", motor ? "Transport=Motorised" : "Transport=Dip"});
  *out = c;
  return WFS_SUCCESS;
}

std::unique_ptr<PreparedRequest> CardReaderService::PrepareCommand(DWORD command, LPVOID data, HRESULT* hr) {
  switch (command) {
    case WFS_CMD_IDC_READ_RAW_DATA: {
      // The WORD of sources is copied now, so the caller's buffer is not needed once the request
      // is prepared.
      if (data == nullptr) return Refuse(hr, WFS_ERR_INVALID_POINTER);
      WORD sources = *static_cast<LPWORD>(data);
      return MakeUsable(
          [this, sources](RequestContext& c, LPVOID r, LPVOID* out) { return ReadRaw(c, sources, r, out); });
    }
    case WFS_CMD_IDC_READ_TRACK: {
      // A null form name becomes an empty string. It then fails with WFS_ERR_IDC_FORMNOTFOUND when
      // the request runs, not when it is prepared.
      std::string form = data != nullptr ? static_cast<const char*>(data) : "";
      return MakeUsable(
          [this, form](RequestContext& c, LPVOID r, LPVOID* out) { return ReadTrack(c, form, r, out); });
    }
    case WFS_CMD_IDC_WRITE_TRACK: {
      if (data == nullptr) return Refuse(hr, WFS_ERR_INVALID_POINTER);
      auto* w = static_cast<LPWFSIDCWRITETRACK>(data);
      std::string form = w->lpstrFormName ? w->lpstrFormName : "";
      std::string text = w->lpstrTrackData ? w->lpstrTrackData : "";
      // This command is not wrapped by MakeUsable, so only the form and the reader kind decide
      // whether it runs.
      return Make([this, form, text](RequestContext&, LPVOID, LPVOID*) -> HRESULT {
        const Form* f = FindForm(form);
        // AllTracks is refused for writing, in line with WFS_INF_IDC_QUERY_FORM offering no write
        // action for it. Track2 writes track 2 and the only other form left, Track3, writes track
        // 3.
        if (f == nullptr || f->tracks == 7) return WFS_ERR_IDC_FORMNOTFOUND;
        if (slot_.Status().kind != sim::ReaderKind::Motorised) return WFS_ERR_UNSUPP_COMMAND;
        return slot_.WriteTrack(f->tracks == 2 ? 2 : 3, text) ? WFS_SUCCESS : WFS_ERR_IDC_NOMEDIA;
      });
    }
    case WFS_CMD_IDC_WRITE_RAW_DATA: {
      if (data == nullptr) return Refuse(hr, WFS_ERR_INVALID_POINTER);
      std::vector<std::pair<WORD, std::string>> writes;
      // The caller's list is walked up to its null pointer and each entry is copied. An entry
      // without a data pointer becomes an empty string whatever its stated length.
      for (auto** p = static_cast<LPWFSIDCCARDDATA*>(data); *p != nullptr; ++p)
        writes.emplace_back((*p)->wDataSource,
                            std::string(reinterpret_cast<const char*>((*p)->lpbData), (*p)->lpbData ? (*p)->ulDataLength : 0));
      return Make([this, writes](RequestContext&, LPVOID, LPVOID*) -> HRESULT {
        if (slot_.Status().kind != sim::ReaderKind::Motorised) return WFS_ERR_UNSUPP_COMMAND;
        for (auto& [source, text] : writes) {
          // Each entry must name exactly one track bit, so chip data or a combined mask gives
          // WFS_ERR_INVALID_DATA. Writes done before a failing entry are not undone.
          int track = source == WFS_IDC_TRACK1 ? 1 : source == WFS_IDC_TRACK2 ? 2 : source == WFS_IDC_TRACK3 ? 3 : 0;
          if (track == 0) return WFS_ERR_INVALID_DATA;
          if (!slot_.WriteTrack(track, text)) return WFS_ERR_IDC_NOMEDIA;
        }
        return WFS_SUCCESS;
      });
    }
    case WFS_CMD_IDC_EJECT_CARD:
      return MakeUsable([this](RequestContext&, LPVOID, LPVOID*) -> HRESULT {
        sim::SlotStatus s = slot_.Status();
        if (s.kind != sim::ReaderKind::Motorised) return WFS_ERR_UNSUPP_COMMAND;
        // A card that is still entering counts as ejected without any movement.
        if (s.place == sim::CardPlace::Entering) return WFS_SUCCESS;
        int moved = slot_.Eject();
        return moved > 0 ? WFS_SUCCESS : moved < 0 ? WFS_ERR_IDC_MEDIAJAM : WFS_ERR_IDC_NOMEDIA;
      });
    case WFS_CMD_IDC_RETAIN_CARD:
      return MakeUsable([this](RequestContext& c, LPVOID r, LPVOID* out) -> HRESULT {
        sim::SlotStatus s = slot_.Status();
        if (s.kind != sim::ReaderKind::Motorised) return WFS_ERR_UNSUPP_COMMAND;
        // The position is taken before the card moves, so the output tells whether it was caught
        // while entering or from inside.
        WORD position = s.place == sim::CardPlace::Entering ? WFS_IDC_MEDIAENTERING : WFS_IDC_MEDIAPRESENT;
        if (s.place == sim::CardPlace::Entering && slot_.AcceptCard() < 0) return WFS_ERR_IDC_MEDIAJAM;
        int moved = slot_.Capture();
        // Capture uses -2 for a full bin, any other negative value for a jam, zero for no card,
        // and a positive value for success.
        if (moved == -2) return WFS_ERR_IDC_RETAINBINFULL;
        if (moved < 0) return WFS_ERR_IDC_MEDIAJAM;
        if (moved == 0) return WFS_ERR_IDC_NOMEDIA;
        c.ExecuteEvent(WFS_EXEE_IDC_MEDIARETAINED, nullptr);
        // The status is read again so that the threshold test and the returned count include the
        // card just retained. The threshold event goes out once the bin reaches 80 percent.
        s = slot_.Status();
        if (s.binCount * 10 >= s.binCapacity * 8) {
          WORD bin = s.binCount >= s.binCapacity ? WFS_IDC_RETAINBINFULL : WFS_IDC_RETAINBINHIGH;
          Send(WFS_USER_EVENT, WFS_USRE_IDC_RETAINBINTHRESHOLD, [bin](LPVOID rr) -> LPVOID {
            auto* w = static_cast<LPWORD>(ChainAlloc(rr, sizeof(WORD)));
            if (w != nullptr) *w = bin;
            return w;
          });
        }
        auto* rc = static_cast<LPWFSIDCRETAINCARD>(ChainAlloc(r, sizeof(WFSIDCRETAINCARD)));
        if (rc != nullptr) {
          rc->usCount = static_cast<USHORT>(s.binCount);
          rc->fwPosition = position;
        }
        *out = rc;
        return WFS_SUCCESS;
      });
    case WFS_CMD_IDC_RESET_COUNT:
      // The bin count is reset even when the device is offline, since this command is not wrapped
      // by MakeUsable.
      return Make([this](RequestContext&, LPVOID, LPVOID*) -> HRESULT {
        slot_.ResetBinCount();
        return WFS_SUCCESS;
      });
    case WFS_CMD_IDC_SETKEY: {
      if (data == nullptr) return Refuse(hr, WFS_ERR_INVALID_POINTER);
      auto* k = static_cast<LPWFSIDCSETKEY>(data);
      // Only the key length is checked, and the key bytes are never kept. A null key counts as
      // length zero, which is accepted along with 8, 16 and 24.
      USHORT length = k->lpbKeyValue ? k->usKeyLen : 0;
      return Make([length](RequestContext&, LPVOID, LPVOID*) -> HRESULT {
        return length == 0 || length == 8 || length == 16 || length == 24 ? WFS_SUCCESS : WFS_ERR_IDC_INVALIDKEY;
      });
    }
    case WFS_CMD_IDC_CHIP_IO: {
      if (data == nullptr) return Refuse(hr, WFS_ERR_INVALID_POINTER);
      auto* io = static_cast<LPWFSIDCCHIPIO>(data);
      WORD protocol = io->wChipProtocol;
      sim::Bytes apdu;
      // The command bytes are copied now and the protocol is checked only when the request runs. A
      // zero result from ChipApdu means the chip gave no answer and is reported as
      // WFS_ERR_DEV_NOT_READY.
      if (io->lpbChipData != nullptr) apdu.assign(io->lpbChipData, io->lpbChipData + io->ulChipDataLength);
      return Make([this, protocol, apdu](RequestContext&, LPVOID r, LPVOID* out) -> HRESULT {
        if (protocol != WFS_IDC_CHIPT0 && protocol != WFS_IDC_CHIPT1) return WFS_ERR_IDC_PROTOCOLNOTSUPP;
        sim::Bytes answer;
        if (slot_.ChipApdu(apdu, &answer) == 0) return WFS_ERR_DEV_NOT_READY;
        return ChipIoOutput(r, protocol, answer, out);
      });
    }
    case WFS_CMD_IDC_RESET: {
      // Null data means WFS_IDC_NOACTION. The reset runs without the MakeUsable check, so Reset
      // applies its own offline test.
      WORD action = data != nullptr ? *static_cast<LPWORD>(data) : WFS_IDC_NOACTION;
      return Make([this, action](RequestContext&, LPVOID r, LPVOID*) { return Reset(action, r); });
    }
    case WFS_CMD_IDC_CHIP_POWER: {
      if (data == nullptr) return Refuse(hr, WFS_ERR_INVALID_POINTER);
      WORD action = *static_cast<LPWORD>(data);
      return MakeUsable([this, action](RequestContext&, LPVOID r, LPVOID* out) -> HRESULT {
        // Powering off always succeeds. Cold and warm resets both go through the same ChipPowerOn,
        // and any other action word is invalid.
        if (action == WFS_IDC_CHIPPOWEROFF) {
          slot_.ChipPowerOff();
          return WFS_SUCCESS;
        }
        if (action != WFS_IDC_CHIPPOWERCOLD && action != WFS_IDC_CHIPPOWERWARM) return WFS_ERR_INVALID_DATA;
        sim::Bytes atr;
        int powered = slot_.ChipPowerOn(&atr);
        if (powered == 0) return WFS_ERR_IDC_NOMEDIA;
        if (powered < 0) return WFS_ERR_IDC_ATRNOTOBTAINED;
        auto* o = static_cast<LPWFSIDCCHIPPOWEROUT>(ChainAlloc(r, sizeof(WFSIDCCHIPPOWEROUT)));
        if (o == nullptr) return WFS_ERR_OUT_OF_MEMORY;
        o->ulChipDataLength = static_cast<ULONG>(atr.size());
        o->lpbChipData = ChainBytes(r, atr.data(), atr.size());
        *out = o;
        return WFS_SUCCESS;
      });
    }
    case WFS_CMD_IDC_SYNCHRONIZE_COMMAND:
      return Answer(WFS_ERR_IDC_SYNCHRONIZEUNSUPP);
    case WFS_CMD_IDC_RELEASE_ANTIFISHING:
    case WFS_CMD_IDC_CLEAR_CARDREAD:
      return Answer(WFS_SUCCESS);
    default:
      // Unknown codes inside 201 to 219 go through Answer with WFS_ERR_UNSUPP_COMMAND; any other
      // code goes through Refuse with WFS_ERR_INVALID_COMMAND.
      if (command >= 201 && command <= 219) {
        return Answer(WFS_ERR_UNSUPP_COMMAND);
      }
      return Refuse(hr, WFS_ERR_INVALID_COMMAND);
  }
}

std::unique_ptr<PreparedRequest> CardReaderService::PrepareInfo(DWORD category, LPVOID details, HRESULT* hr) {
  switch (category) {
    case WFS_INF_IDC_STATUS:
      return Make([this](RequestContext&, LPVOID r, LPVOID* out) { return Status(r, out); });
    case WFS_INF_IDC_CAPABILITIES:
      return Make([this](RequestContext&, LPVOID r, LPVOID* out) { return Caps(r, out); });
    case WFS_INF_IDC_FORM_LIST:
      return Make([](RequestContext&, LPVOID r, LPVOID* out) -> HRESULT {
        std::vector<std::string> names;
        // The names come back in table order: AllTracks, Track2, Track3.
        for (auto& f : kForms) names.push_back(f.name);
        *out = ChainMultiSz(r, names);
        return WFS_SUCCESS;
      });
    case WFS_INF_IDC_QUERY_FORM: {
      if (details == nullptr) return Refuse(hr, WFS_ERR_INVALID_POINTER);
      // The name is copied at prepare time, and the lookup waits until the request runs.
      std::string name = static_cast<const char*>(details);
      return Make([name](RequestContext&, LPVOID r, LPVOID* out) -> HRESULT {
        const Form* f = FindForm(name);
        if (f == nullptr) return WFS_ERR_IDC_FORMNOTFOUND;
        auto* form = static_cast<LPWFSIDCFORM>(ChainAlloc(r, sizeof(WFSIDCFORM)));
        if (form == nullptr) return WFS_ERR_OUT_OF_MEMORY;
        form->lpszFormName = ChainString(r, f->name);
        form->cFieldSeparatorTrack1 = '^';
        form->cFieldSeparatorTrack2 = '=';
        form->cFieldSeparatorTrack3 = '=';
        // Every form can be read, but only the single-track forms can be written. Each field list
        // is filled in only for the tracks that the form's bit mask selects.
        form->fwAction = WFS_IDC_ACTIONREAD | (f->tracks == 7 ? 0 : WFS_IDC_ACTIONWRITE);
        form->lpszTracks = ChainString(r, f->tracks == 7 ? "TRACK1|TRACK2|TRACK3" : f->tracks == 2 ? "TRACK2" : "TRACK3");
        form->bSecure = FALSE;
        if (f->tracks & 1) form->lpszTrack1Fields = ChainMultiSz(r, {"PAN", "NAME", "ALL"});
        if (f->tracks & 2) form->lpszTrack2Fields = ChainMultiSz(r, {"PAN", "ALL"});
        if (f->tracks & 4) form->lpszTrack3Fields = ChainMultiSz(r, {"ALL"});
        *out = form;
        return WFS_SUCCESS;
      });
    }
    case WFS_INF_IDC_QUERY_IFM_IDENTIFIER:
    case WFS_INF_IDC_EMVCLESS_QUERY_APPLICATIONS:
      return Answer(WFS_ERR_UNSUPP_CATEGORY);
    default:
      return Refuse(hr, WFS_ERR_INVALID_CATEGORY);
  }
}

}  // namespace

// Each call makes a new service over the given slot, and that service subscribes to the slot for
// its whole lifetime.
std::shared_ptr<ServiceProvider> MakeSimulatedCardReader(sim::CardSlot& slot) {
  return std::make_shared<CardReaderService>(slot);
}

void InstallSimulatedCardReader(const std::string& logicalName, sim::CardSlot& slot) {
  // RegisterService first removes any service already under this name, along with its sessions.
  RegisterService(logicalName, MakeSimulatedCardReader(slot));
}

}  // namespace xfs
