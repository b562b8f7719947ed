/*
 * Simulates a contactless reader field that holds at most one tapped card, whose scripted answers
 * are replayed in order to transaction and issuer-update requests. Configure must come first, or
 * PerformTransaction and IssuerUpdate return -1. An online outcome sets awaitingIssuer_, which
 * IssuerUpdate requires and then clears. A tapped card's chip, if it has one, is powered on at tap
 * and answers APDUs through ChipApdu. All state sits under m_, and Reset returns the field to
 * unconfigured, empty defaults.
 */
#include "sim/contactless.h"

#include "sim/emv_card.h"

namespace sim {

namespace {

// Transaction outcomes after which the issuer's answer is expected.
bool GoesOnline(const std::vector<ClessAnswer>& outputs) {
  // Outcome codes 3 and 4 mean an issuer answer is expected, and one such answer anywhere in the
  // list is enough.
  for (const auto& a : outputs)
    if (a.txOutcome == 3 || a.txOutcome == 4) return true;
  return false;
}

template <typename T>
const T& Scripted(const std::vector<T>& script, size_t* next) {
  // Steps through the script and then keeps repeating its last entry: with three entries, calls 0
  // to 4 return entries 0, 1, 2, 2 and 2. Callers test for an empty script before calling.
  size_t at = *next < script.size() ? *next : script.size() - 1;
  ++*next;
  return script[at];
}

}  // namespace

void ContactlessField::Reset() {
  std::lock_guard<std::mutex> lock(m_);
  present_ = false;
  card_ = ClessCard();
  nextTransaction_ = nextIssuer_ = 0;
  configured_ = false;
  terminalData_.clear();
  apps_.clear();
  keyCount_ = 0;
  offline_ = false;
  awaitingIssuer_ = false;
  transactions_ = 0;
  lastTransaction_.clear();
  lastIssuer_.clear();
}

bool ContactlessField::Tap(const ClessCard& card) {
  std::lock_guard<std::mutex> lock(m_);
  // A second tap while a card is present is refused, so the first card and its script position are
  // kept.
  if (present_) return false;
  present_ = true;
  card_ = card;
  // Each new card's scripts start again from their first answer.
  nextTransaction_ = nextIssuer_ = 0;
  if (card_.chip) card_.chip->PowerOn();  // the field powers the chip
  return true;
}

bool ContactlessField::Remove() {
  std::lock_guard<std::mutex> lock(m_);
  bool was = present_;
  present_ = false;
  return was;
}

void ContactlessField::SetOffline(bool offline) {
  std::lock_guard<std::mutex> lock(m_);
  offline_ = offline;
}

ClessStatus ContactlessField::Status() const {
  std::lock_guard<std::mutex> lock(m_);
  ClessStatus s;
  s.present = present_;
  s.configured = configured_;
  s.offline = offline_;
  s.awaitingIssuer = awaitingIssuer_;
  s.transactions = transactions_;
  return s;
}

void ContactlessField::Configure(const Bytes& terminalData, const std::vector<ClessApp>& apps, int keyCount) {
  std::lock_guard<std::mutex> lock(m_);
  terminalData_ = terminalData;
  apps_ = apps;
  keyCount_ = keyCount;
  configured_ = true;
  awaitingIssuer_ = false;
}

std::vector<ClessApp> ContactlessField::Applications() const {
  std::lock_guard<std::mutex> lock(m_);
  return apps_;
}

int ContactlessField::KeyCount() const {
  std::lock_guard<std::mutex> lock(m_);
  return keyCount_;
}

int ContactlessField::PerformTransaction(const Bytes& transactionData, std::vector<ClessAnswer>* outputs) {
  std::lock_guard<std::mutex> lock(m_);
  if (!configured_) return -1;
  if (!present_) return 0;
  lastTransaction_ = transactionData;
  *outputs = card_.transactions.empty() ? std::vector<ClessAnswer>{ClessAnswer()}
                                        : Scripted(card_.transactions, &nextTransaction_);
  // Recomputed on every transaction, so a later offline outcome cancels a pending issuer update.
  awaitingIssuer_ = GoesOnline(*outputs);
  ++transactions_;
  return 1;
}

int ContactlessField::IssuerUpdate(const Bytes& issuerData, ClessAnswer* output) {
  std::lock_guard<std::mutex> lock(m_);
  if (!configured_) return -1;
  // Checked before presence, so a removed card still gets -2 when nothing is awaited.
  if (!awaitingIssuer_) return -2;
  if (!present_) return 0;
  lastIssuer_ = issuerData;
  *output = card_.issuerUpdates.empty() ? ClessAnswer() : Scripted(card_.issuerUpdates, &nextIssuer_);
  awaitingIssuer_ = false;
  return 1;
}

int ContactlessField::ChipApdu(const Bytes& command, Bytes* answer) {
  std::shared_ptr<EmvCard> chip;
  {
    std::lock_guard<std::mutex> lock(m_);
    // The chip pointer is copied under the lock and the APDU runs outside it. A slow chip answer
    // therefore does not block other field calls, and the shared pointer keeps the chip alive if
    // the card changes meanwhile.
    if (!present_ || offline_) return 0;
    chip = card_.chip;
  }
  if (!chip) return 0;
  *answer = chip->Answer(command);
  return 1;
}

Bytes ContactlessField::LastTransactionData() const {
  std::lock_guard<std::mutex> lock(m_);
  return lastTransaction_;
}

Bytes ContactlessField::LastIssuerData() const {
  std::lock_guard<std::mutex> lock(m_);
  return lastIssuer_;
}

}  // namespace sim
