/*
 * Simulates the card reader's slot and chip contacts: a card moves from no place to the mouth
 * (motorised) or straight inside (dip) on insertion, inside when the reader accepts it, back to
 * the mouth on eject, and out when the customer takes it or the reader captures it into its bin.
 * Offline and skimming are standing states, while every other fault waits in a queue and is spent
 * by the first operation that checks for it. Observers hear insertions, removals, captures, jams
 * and skimming changes only after the slot's lock is released. Terminal joins this slot with the
 * contactless field behind one process-wide instance.
 */
#include "sim/card_slot.h"

#include "sim/emv_card.h"
#include "sim/contactless.h"

#include <algorithm>

namespace sim {

CardSlot::CardSlot() = default;

void CardSlot::Configure(ReaderKind kind, int binCapacity) {
  std::lock_guard<std::mutex> lock(m_);
  kind_ = kind;
  binCapacity_ = binCapacity;
}

// Reader kind and bin capacity from Configure survive a reset; everything else returns to an
// empty, fault-free slot.
void CardSlot::Reset() {
  std::lock_guard<std::mutex> lock(m_);
  card_ = Card();
  place_ = CardPlace::None;
  chip_ = ChipState::NoCard;
  binCount_ = 0;
  offline_ = false;
  skimming_ = false;
  busy_ = false;
  faults_.clear();
  errorCode_ = 0;
  errorText_.clear();
}

bool CardSlot::InsertCard(const Card& card) {
  {
    std::lock_guard<std::mutex> lock(m_);
    // A second card is refused while any card, even a jammed one, is in the slot.
    if (place_ != CardPlace::None) return false;
    card_ = card;
    // A dip card is held by the customer in the reader; a motorised reader
    // waits at its mouth until it takes the card in.
    place_ = kind_ == ReaderKind::Dip ? CardPlace::Inside : CardPlace::Entering;
    chip_ = ChipState::PoweredOff;
  }
  Notify(SlotChange::Inserted);
  return true;
}

bool CardSlot::TakeCard() {
  {
    std::lock_guard<std::mutex> lock(m_);
    // The customer can only pull a card at the mouth; for a dip reader that is the Inside place,
    // since its card never goes further.
    bool canTake = place_ == CardPlace::Entering || (kind_ == ReaderKind::Dip && place_ == CardPlace::Inside);
    if (!canTake) return false;
    place_ = CardPlace::None;
    chip_ = ChipState::NoCard;
    card_ = Card();
  }
  Notify(SlotChange::Removed);
  return true;
}

void CardSlot::InjectFault(Fault fault) {
  {
    std::lock_guard<std::mutex> lock(m_);
    // Offline and skimming set error texts that last until ClearFaults; any other kind is queued
    // and spent once, so two queued Jam faults jam two separate operations.
    if (fault == Fault::Offline) {
      offline_ = true;
      errorCode_ = 5001;
      errorText_ = "Card reader not responding [5001]";
    } else if (fault == Fault::Skimming) {
      skimming_ = true;
      errorCode_ = 1217;
      errorText_ = "Skimming device detected [1217]";
    } else if (fault != Fault::None) {
      faults_.push_back(fault);
    }
  }
  // Only a new skimming state is told to observers; offline shows through Status alone.
  if (fault == Fault::Skimming) Notify(SlotChange::DeviceState);
}

void CardSlot::ClearFaults() {
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    // Observers are told only when a skimming state actually ends.
    changed = skimming_;
    faults_.clear();
    offline_ = false;
    skimming_ = false;
    errorCode_ = 0;
    errorText_.clear();
  }
  if (changed) Notify(SlotChange::DeviceState);
}

void CardSlot::SetBusy(bool busy) {
  std::lock_guard<std::mutex> lock(m_);
  busy_ = busy;
}

SlotStatus CardSlot::Status() const {
  std::lock_guard<std::mutex> lock(m_);
  SlotStatus s;
  s.kind = kind_;
  s.place = place_;
  s.chip = chip_;
  s.offline = offline_;
  s.skimming = skimming_;
  s.busy = busy_;
  s.binCount = binCount_;
  s.binCapacity = binCapacity_;
  s.errorCode = errorCode_;
  s.errorText = errorText_;
  return s;
}

bool CardSlot::CardAtMouth() const {
  std::lock_guard<std::mutex> lock(m_);
  return place_ == CardPlace::Entering || (kind_ == ReaderKind::Dip && place_ == CardPlace::Inside);
}

// Callers hold m_; it removes one queued fault of that kind, so the fault hits only the current
// operation.
Fault CardSlot::TakeFault(Fault kind) {
  auto it = std::find(faults_.begin(), faults_.end(), kind);
  if (it == faults_.end()) return Fault::None;
  faults_.erase(it);
  return kind;
}

// Callers hold m_; a queued Jam leaves the card stuck with error 3021 until ClearJam.
bool CardSlot::JamOnFault() {
  if (TakeFault(Fault::Jam) != Fault::Jam) return false;
  place_ = CardPlace::Jammed;
  errorCode_ = 3021;
  errorText_ = "Card jammed in transport [3021]";
  return true;
}

int CardSlot::AcceptCard() {
  bool jammed = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    // A dip card is inside from insertion on, so accepting only reports whether one is there; a
    // motorised reader also answers 1 again for a card it already took in.
    if (kind_ == ReaderKind::Dip) return place_ == CardPlace::Inside ? 1 : 0;
    if (place_ != CardPlace::Entering) return place_ == CardPlace::Inside ? 1 : 0;
    if (JamOnFault()) {
      jammed = true;
    } else {
      place_ = CardPlace::Inside;
    }
  }
  if (jammed) {
    Notify(SlotChange::Jammed);
    // The card jammed on its way in; observers learn it after the lock is released.
    return -1;
  }
  return 1;
}

bool CardSlot::ReadTracks(std::string* t1, std::string* t2, std::string* t3) {
  std::lock_guard<std::mutex> lock(m_);
  t1->clear();
  t2->clear();
  t3->clear();
  if (place_ != CardPlace::Inside) return false;
  // A queued read error is spent here and the three tracks stay empty.
  if (TakeFault(Fault::ReadError) == Fault::ReadError) return false;
  *t1 = card_.track1;
  *t2 = card_.track2;
  *t3 = card_.track3;
  return true;
}

bool CardSlot::WriteTrack(int track, const std::string& data) {
  std::lock_guard<std::mutex> lock(m_);
  if (place_ != CardPlace::Inside) return false;
  if (track == 1) card_.track1 = data;
  else if (track == 2) card_.track2 = data;
  else if (track == 3) card_.track3 = data;
  else return false;
  return true;
}

int CardSlot::Eject() {
  int result;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (place_ == CardPlace::Jammed) return -1;
    if (place_ != CardPlace::Inside) return 0;
    if (JamOnFault()) {
      result = -1;
    } else {
      // A dip card stays inside because the customer still holds it; a motorised reader moves it
      // back to the mouth for TakeCard; either way the chip loses power.
      place_ = kind_ == ReaderKind::Dip ? CardPlace::Inside : CardPlace::Entering;
      chip_ = ChipState::PoweredOff;
      result = 1;
    }
  }
  if (result < 0) Notify(SlotChange::Jammed);
  return result;
}

int CardSlot::Capture() {
  int result;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (place_ == CardPlace::Jammed) return -1;
    if (place_ != CardPlace::Inside) return 0;
    // A full bin refuses with -2 before any queued jam is spent.
    if (binCount_ >= binCapacity_) return -2;
    if (JamOnFault()) {
      result = -1;
    } else {
      place_ = CardPlace::None;
      chip_ = ChipState::NoCard;
      card_ = Card();
      ++binCount_;
      result = 1;
    }
  }
  // Both outcomes past the checks are told: 1 as a capture, -1 as a jam.
  Notify(result > 0 ? SlotChange::Captured : SlotChange::Jammed);
  return result;
}

void CardSlot::ResetBinCount() {
  std::lock_guard<std::mutex> lock(m_);
  binCount_ = 0;
}

int CardSlot::ClearJam(bool toBin) {
  std::lock_guard<std::mutex> lock(m_);
  // The error is cleared unless the reader is offline, whose error outlives the jam; this happens
  // even when nothing was jammed, which then answers 0.
  errorCode_ = offline_ ? errorCode_ : 0;
  if (!offline_) errorText_.clear();
  if (place_ != CardPlace::Jammed) return 0;
  if (toBin) {
    place_ = CardPlace::None;
    chip_ = ChipState::NoCard;
    card_ = Card();
    ++binCount_;
  } else {
    // Freed but not binned, the card goes back to the mouth, even in a dip reader.
    place_ = CardPlace::Entering;
    chip_ = ChipState::PoweredOff;
  }
  return 1;
}

int CardSlot::ChipPowerOn(Bytes* atr) {
  std::lock_guard<std::mutex> lock(m_);
  atr->clear();
  if (place_ != CardPlace::Inside) return 0;
  // A queued chip error is spent only when the card has a chip and an ATR; any failure answers -1
  // and leaves the chip off.
  if (!card_.hasChip || card_.atr.empty() || TakeFault(Fault::ChipError) == Fault::ChipError) {
    chip_ = ChipState::PoweredOff;
    return -1;
  }
  chip_ = ChipState::Online;
  *atr = card_.atr;
  // A scripted EMV card gets a cold reset, ending any selection from an earlier session.
  if (card_.emv) card_.emv->PowerOn();
  return 1;
}

void CardSlot::ChipPowerOff() {
  std::lock_guard<std::mutex> lock(m_);
  if (chip_ == ChipState::Online) chip_ = ChipState::PoweredOff;
}

int CardSlot::ChipApdu(const Bytes& command, Bytes* answer) {
  std::lock_guard<std::mutex> lock(m_);
  answer->clear();
  if (chip_ != ChipState::Online || place_ != CardPlace::Inside) return 0;
  // An EmvCard computes its answers; otherwise the fixed table answers by exact command bytes, and
  // defaultAnswer answers any other command.
  if (card_.emv) {
    *answer = card_.emv->Answer(command);
    return 1;
  }
  auto it = card_.apdus.find(command);
  *answer = it != card_.apdus.end() ? it->second : card_.defaultAnswer;
  return 1;
}

int CardSlot::Subscribe(std::function<void(SlotChange)> observer) {
  std::lock_guard<std::mutex> lock(observersMutex_);
  observers_[nextObserver_] = std::move(observer);
  return nextObserver_++;
}

void CardSlot::Unsubscribe(int id) {
  std::lock_guard<std::mutex> lock(observersMutex_);
  observers_.erase(id);
}

void CardSlot::Notify(SlotChange change) {
  // Observers are copied under their own lock and called without it, so an observer may subscribe,
  // unsubscribe or call back into the slot without deadlocking.
  std::vector<std::function<void(SlotChange)>> copy;
  {
    std::lock_guard<std::mutex> lock(observersMutex_);
    for (auto& [id, f] : observers_) copy.push_back(f);
  }
  for (auto& f : copy) f(change);
}

Terminal::Terminal() : contactless_(new ContactlessField) {}

ContactlessField& Terminal::Contactless() { return *contactless_; }

void Terminal::Reset() {
  card_.Reset();
  contactless_->Reset();
}

Terminal& Terminal::Instance() {
  // Made on first use and never deleted, so no destructor runs for it at process exit.
  static Terminal* terminal = new Terminal;
  return *terminal;
}

}  // namespace sim
