// The contactless field of the simulated card reader: the card the customer
// holds to the reader, with scripted answers to the EMV contactless
// transactions, and the reader's configuration (terminal data, applications,
// keys). Device stand-ins read and change this state; tests drive the
// customer's side. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/card_slot.h"

namespace sim {

// One user-interface request of an outcome.
struct ClessUi {
  int messageId = 0;
  int status = 0;  // 4 card read ok, 5 processing error ...
  unsigned holdTime = 0;
  int valueQualifier = 0;
  std::string value;
  std::string currencyCode;
  std::string language;
};

// One output of a contactless transaction, as the card's kernel answers it.
struct ClessAnswer {
  int dataSource = 8;        // 8 chip (EMV mode), 2 track 2 (magnetic-stripe mode)
  int txOutcome = 1;         // 1 approve, 2 decline, 3 online request ...
  int cardholderAction = 0;  // 0 none, 1 retap, 2 hold card
  Bytes dataRead;            // the data the kernel read (BER-TLV)
  bool hasOutcome = true;
  int cvm = 3;  // 0 online PIN, 2 signature, 3 no CVM ...
  int alternateInterface = 0;
  bool receipt = false;
  bool hasUiOutcome = true;
  ClessUi uiOutcome;
  bool hasUiRestart = false;
  ClessUi uiRestart;
  unsigned fieldOffHoldTime = 0;
  unsigned cardRemovalTimeout = 0;
  Bytes discretionary;
};

// A contactless card: each transaction takes the next scripted answer set
// (the last one repeats); so does each issuer update.
struct ClessCard {
  std::vector<std::vector<ClessAnswer>> transactions{{ClessAnswer()}};
  std::vector<ClessAnswer> issuerUpdates{ClessAnswer()};
  // The card's chip, for the terminal's own kernel (chip commands through the reader); none: no answer.
  std::shared_ptr<EmvCard> chip;
};

struct ClessApp {
  Bytes aid;
  Bytes kernel;
};

struct ClessStatus {
  bool present = false;
  bool configured = false;
  bool offline = false;
  bool awaitingIssuer = false;  // the last transaction asked to go online
  int transactions = 0;         // transactions answered since the reset
};

class ContactlessField {
 public:
  void Reset();  // no card, not configured, no faults

  // The customer's side.
  bool Tap(const ClessCard& card);  // holds a card to the reader; false when one is there
  bool Remove();                    // false when there was none
  // Faults on request.
  void SetOffline(bool offline);

  // The device's side.
  ClessStatus Status() const;
  void Configure(const Bytes& terminalData, const std::vector<ClessApp>& apps, int keyCount);
  std::vector<ClessApp> Applications() const;
  int KeyCount() const;
  // -1 not configured, 0 no card in the field, 1 answered (outputs filled).
  int PerformTransaction(const Bytes& transactionData, std::vector<ClessAnswer>* outputs);
  // One command to the chip of the card in the field: 0 no card or no chip, 1 answered.
  int ChipApdu(const Bytes& command, Bytes* answer);
  // -2 no transaction waits for the issuer, -1 not configured, 0 no card, 1 answered.
  int IssuerUpdate(const Bytes& issuerData, ClessAnswer* output);
  // What the terminal sent last (for tests).
  Bytes LastTransactionData() const;
  Bytes LastIssuerData() const;

 private:
  mutable std::mutex m_;
  bool present_ = false;
  ClessCard card_;
  size_t nextTransaction_ = 0;
  size_t nextIssuer_ = 0;
  bool configured_ = false;
  Bytes terminalData_;
  std::vector<ClessApp> apps_;
  int keyCount_ = 0;
  bool offline_ = false;
  bool awaitingIssuer_ = false;
  int transactions_ = 0;
  Bytes lastTransaction_;
  Bytes lastIssuer_;
};

}  // namespace sim
