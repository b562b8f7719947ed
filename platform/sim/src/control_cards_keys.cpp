// The card slot's and the PIN pad's commands of the control endpoint:
//   card insert 1=<track 1>|2=<track 2>|3=<track 3>|chip=<hex answer to reset>
//   card insert emv=<card file>[|2=<track 2>]   an EMV chip card (sim/emv_card.h); its
//     track 2 is the file's unless given
//   card take | card jam | card readerror | card chiperror | card offline | card clear | card status
//   cless tap <card fields as for card insert>   a contactless card held to the reader
//   cless take | cless offline | cless clear | cless status
//   keys <keys>           keys pressed on the PIN pad ("1234!", "A", "%")
//   pinkey <name> <hex>   a key loader puts a DES key into the PIN pad
//   pinrsa certify <pem>  the factory: the signature issuer's private key
//                         (PEM file) signs the PIN pad's public key and serial
//   cash <line>           the note dispenser's own commands (CashDispenser::Command)
//   coin <line>           the same commands for the coin dispenser's hoppers
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/card_slot.h"
#include "sim/cash_dispenser.h"
#include "sim/contactless.h"
#include "sim/control.h"
#include "sim/emv_card.h"
#include "sim/pin_pad.h"
#include "sim/pin_pad_rsa.h"

namespace sim {

namespace {

bool Hex(const std::string& text, Bytes* out) {
  if (text.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    char pair[3] = {text[i], text[i + 1], 0};
    char* end = nullptr;
    const long v = strtol(pair, &end, 16);
    if (*end) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// The fields of a card (tracks, chip answer, EMV card file); empty or the error.
std::string ParseCard(const std::string& args, Card* out) {
  Card& card = *out;
  size_t at = 0;
  while (at <= args.size()) {
    size_t bar = args.find('|', at);
    if (bar == std::string::npos) bar = args.size();
    const std::string item = args.substr(at, bar - at);
    at = bar + 1;
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    if (eq == std::string::npos) return "ERR BAD CARD FIELD";
    const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    if (value.size() > 512) return "ERR TRACK TOO LONG";
    if (key == "1") card.track1 = value;
    else if (key == "2") card.track2 = value;
    else if (key == "3") card.track3 = value;
    else if (key == "chip") {
      card.hasChip = true;
      if (!Hex(value, &card.atr)) return "ERR BAD CHIP ANSWER";
    } else if (key == "emv") {
      std::string error;
      card.emv = EmvCard::Load(value, &error);
      if (!card.emv) return "ERR BAD CHIP CARD FILE: " + error;
      card.hasChip = true;
      card.atr = card.emv->Atr();
    } else {
      return "ERR BAD CARD FIELD";
    }
  }
  if (card.emv && card.track2.empty()) card.track2 = card.emv->Track2();
  return std::string();
}

std::string Insert(const std::string& args) {
  Card card;
  const std::string error = ParseCard(args, &card);
  if (!error.empty()) return error;
  return Terminal::Instance().Card().InsertCard(card) ? "OK" : "ERR SLOT NOT EMPTY";
}

// BCD digits of a text, 'F' filled to whole bytes; '=' (the track 2 separator) as 'D'.
Bytes Nibbles(const std::string& digits) {
  std::string hex;
  for (char c : digits) hex += c == '=' ? 'D' : c;
  if (hex.size() % 2) hex += 'F';
  Bytes out;
  Hex(hex, &out);
  return out;
}

void AddTlv(Bytes* to, const Bytes& tag, const Bytes& value) {
  to->insert(to->end(), tag.begin(), tag.end());
  to->push_back(static_cast<uint8_t>(value.size()));
  to->insert(to->end(), value.begin(), value.end());
}

// A contactless card from the fields of a card: its kernel reads track 2
// equivalent data (57) and the account number (5A) and asks to go online;
// an EMV card file also gives the chip that the terminal's own kernel talks to.
std::string Tap(const std::string& args) {
  Card card;
  const std::string error = ParseCard(args, &card);
  if (!error.empty()) return error;
  if (card.track2.empty() || card.track2.size() > 74) return "ERR NO TRACK 2";
  const size_t separator = card.track2.find('=');
  ClessAnswer answer;
  answer.txOutcome = 3;  // online request
  answer.cvm = 0;        // online PIN
  AddTlv(&answer.dataRead, {0x57}, Nibbles(card.track2));
  AddTlv(&answer.dataRead, {0x5A}, Nibbles(card.track2.substr(0, separator)));
  ClessCard cless;
  cless.transactions = {{answer}};
  cless.chip = card.emv;
  return Terminal::Instance().Contactless().Tap(cless) ? "OK" : "ERR CARD IN THE FIELD";
}

std::string ClessCommand(const std::string& args) {
  ContactlessField& field = Terminal::Instance().Contactless();
  const std::string word = args.substr(0, args.find(' '));
  if (word == "tap") return Tap(args.size() > 4 ? args.substr(4) : std::string());
  if (word == "take") return field.Remove() ? "OK" : "ERR NO CARD IN THE FIELD";
  if (word == "offline") return field.SetOffline(true), "OK";
  if (word == "clear") return field.SetOffline(false), "OK";
  if (word == "status") {
    const ClessStatus st = field.Status();
    return std::string("OK present=") + (st.present ? "1" : "0") + " configured=" + (st.configured ? "1" : "0") +
           " transactions=" + std::to_string(st.transactions);
  }
  return "ERR UNKNOWN CLESS COMMAND";
}

const char* PlaceName(CardPlace place) {
  switch (place) {
    case CardPlace::None: return "none";
    case CardPlace::Entering: return "mouth";
    case CardPlace::Inside: return "inside";
    case CardPlace::Jammed: return "jammed";
  }
  return "none";
}

std::string CardCommand(const std::string& args) {
  CardSlot& slot = Terminal::Instance().Card();
  const std::string word = args.substr(0, args.find(' '));
  if (word == "insert") return Insert(args.size() > 7 ? args.substr(7) : std::string());
  if (word == "take") return slot.TakeCard() ? "OK" : "ERR NO CARD TO TAKE";
  if (word == "jam") return slot.InjectFault(Fault::Jam), "OK";
  if (word == "readerror") return slot.InjectFault(Fault::ReadError), "OK";
  if (word == "chiperror") return slot.InjectFault(Fault::ChipError), "OK";
  if (word == "offline") return slot.InjectFault(Fault::Offline), "OK";
  if (word == "skimming") return slot.InjectFault(Fault::Skimming), "OK";
  if (word == "clear") return slot.ClearFaults(), "OK";
  if (word == "status") {
    const SlotStatus s = slot.Status();
    return std::string("OK ") + PlaceName(s.place) + " bin=" + std::to_string(s.binCount);
  }
  return "ERR UNKNOWN CARD COMMAND";
}

std::string KeysCommand(const std::string& args) {
  return PinPadKeys::Instance().Press(args) ? "OK" : "ERR NOT A PIN PAD KEY";
}

std::string PinKeyCommand(const std::string& args) {
  const size_t space = args.find(' ');
  if (space == std::string::npos) return "ERR USAGE";
  Bytes value;
  if (!Hex(args.substr(space + 1), &value)) return "ERR BAD KEY VALUE";
  const bool ok = PinPadKeys::Instance().SetKey(args.substr(0, space), value);
  return ok ? "OK" : "ERR BAD KEY VALUE";
}

std::string PinRsaCommand(const std::string& args) {
  const std::string verb = args.substr(0, args.find(' '));
  if (verb != "certify" || args.size() <= verb.size() + 1) return "ERR USAGE";
  switch (PinPadRsa::Instance().Certify(args.substr(verb.size() + 1))) {
    case RsaResult::Ok: return "OK";
    case RsaResult::NoKey: return "ERR NO ISSUER KEY";
    default: return "ERR PIN PAD STORE";
  }
}

}  // namespace

void RegisterCardAndKeyCommands() {
  ControlEndpoint::Register("card", CardCommand);
  ControlEndpoint::Register("cless", ClessCommand);
  ControlEndpoint::Register("keys", KeysCommand);
  ControlEndpoint::Register("pinkey", PinKeyCommand);
  ControlEndpoint::Register("pinrsa", PinRsaCommand);
  ControlEndpoint::Register("cash", [](const std::string& args) { return CashDispenser::Instance().Command(args); });
  ControlEndpoint::Register("coin", [](const std::string& args) { return CashDispenser::Coins().Command(args); });
}

}  // namespace sim
