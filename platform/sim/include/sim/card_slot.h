// The card slot of the simulated terminal: the card the customer holds or has
// inserted, where it is, what its tracks and chip answer, the capture bin, and
// faults on request. Device stand-ins read and change this state; tests and
// the control endpoint drive the customer's side. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class EmvCard;
using Bytes = std::vector<uint8_t>;

struct Card {
  std::string track1;
  std::string track2;
  std::string track3;
  bool hasChip = false;
  Bytes atr;                     // answer to reset of a cold or warm reset
  std::map<Bytes, Bytes> apdus;  // command -> answer
  Bytes defaultAnswer{0x6A, 0x82};  // answer to any other command (file not found)
  // An EMV chip: answers every command in place of the table above.
  std::shared_ptr<EmvCard> emv;
};

enum class ReaderKind { Motorised, Dip };

// Where the card is.
enum class CardPlace {
  None,      // no card in the slot
  Entering,  // at the mouth: inserted and not yet taken in, or ejected and not yet taken
  Inside,    // in the reader (taken in by the motor, or held in a dip reader)
  Jammed,    // stuck in the transport
};

// Faults the next operation of its kind meets.
enum class Fault {
  None,
  Jam,           // the next card movement jams the card
  ReadError,     // the next read finds unreadable tracks
  ChipError,     // the next chip power-up gets no answer
  Offline,       // the device is offline until cleared
  Skimming,      // a skimming device is detected at the mouth until cleared
};

enum class ChipState { NoCard, PoweredOff, Online };

struct SlotStatus {
  ReaderKind kind = ReaderKind::Motorised;
  CardPlace place = CardPlace::None;
  ChipState chip = ChipState::NoCard;
  bool offline = false;
  bool skimming = false;
  bool busy = false;
  int binCount = 0;
  int binCapacity = 0;
  int errorCode = 0;        // device error code of the last fault (0 = none)
  std::string errorText;    // its description
};

// What happened to the card, for the stand-in's events.
enum class SlotChange { Inserted, Removed, Jammed, Captured, DeviceState };

class CardSlot {
 public:
  CardSlot();

  // Set-up.
  void Configure(ReaderKind kind, int binCapacity);
  void Reset();  // empty slot, empty bin, no faults

  // The customer's side.
  bool InsertCard(const Card& card);  // false when a card is already in the slot
  bool TakeCard();                    // takes a card at the mouth (or a dip card); false when none
  // Faults on request.
  void InjectFault(Fault fault);
  void ClearFaults();
  void SetBusy(bool busy);

  // The device's side (what the service provider does with the hardware).
  SlotStatus Status() const;
  bool CardAtMouth() const;
  // Motorised: takes a card from the mouth into the reader. Dip: the
  // inserted card is already inside. -1 jam, 0 no card, 1 done.
  int AcceptCard();
  // Reads the tracks of the card inside; false when no card is inside or
  // the read failed (then the tracks are empty).
  bool ReadTracks(std::string* t1, std::string* t2, std::string* t3);
  bool WriteTrack(int track, const std::string& data);
  // Moves the card inside to the mouth. -1 jam, 0 no card inside, 1 done.
  int Eject();
  // Moves the card inside to the bin. -2 bin full, -1 jam, 0 no card, 1 done.
  int Capture();
  void ResetBinCount();
  // Clears a jam: a jammed card is moved to the bin (capture) or the mouth
  // (eject). Returns 1 when a jammed card was moved.
  int ClearJam(bool toBin);
  // Chip. PowerOn: 1 with the answer to reset, 0 no card, -1 no answer.
  int ChipPowerOn(Bytes* atr);
  void ChipPowerOff();
  // 1 with the answer, 0 chip not powered.
  int ChipApdu(const Bytes& command, Bytes* answer);

  // Observers of card changes (called without the slot's lock held).
  int Subscribe(std::function<void(SlotChange)> observer);
  void Unsubscribe(int id);

 private:
  void Notify(SlotChange change);
  Fault TakeFault(Fault kind);
  // Takes a queued jam: the card sticks in the transport (lock held).
  bool JamOnFault();

  mutable std::mutex m_;
  ReaderKind kind_ = ReaderKind::Motorised;
  Card card_;
  CardPlace place_ = CardPlace::None;
  ChipState chip_ = ChipState::NoCard;
  int binCount_ = 0;
  int binCapacity_ = 50;
  bool offline_ = false;
  bool skimming_ = false;
  bool busy_ = false;
  std::vector<Fault> faults_;
  int errorCode_ = 0;
  std::string errorText_;
  std::mutex observersMutex_;
  std::map<int, std::function<void(SlotChange)>> observers_;
  int nextObserver_ = 1;
};

class ContactlessField;

// The simulated terminal's card reader: its card slot and contactless field.
class Terminal {
 public:
  static Terminal& Instance();
  CardSlot& Card() { return card_; }
  ContactlessField& Contactless();
  void Reset();

 private:
  Terminal();
  CardSlot card_;
  ContactlessField* contactless_;
};

}  // namespace sim
