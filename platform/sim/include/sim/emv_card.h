// A simulated EMV chip card: its applications, records and keys from a card
// file, answering the APDUs of a terminal as an issuer's card would
// (SELECT of the payment system environment and of an AID, GET PROCESSING
// OPTIONS, READ RECORD, GET DATA, VERIFY, GENERATE AC, EXTERNAL
// AUTHENTICATE and issuer script commands). Its application cryptograms
// are computed with its session key by triple DES, as the issuer checks
// them (sim/emv_crypto.h). Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

struct EmvApp {
  Bytes aid;
  std::string label;
  int priority = 0;
  Bytes pdol;
  Bytes aip{0x1C, 0x00};
  std::string pan;
  std::string psn = "01";
  std::string expiry;     // YYMMDD
  std::string effective;  // YYMMDD
  std::string serviceCode = "201";
  std::string name;
  Bytes languages;  // 5F2D
  // Further data objects of the records by tag (9F07, 8E, 8C, 8D, 9F0D ...).
  std::map<uint32_t, Bytes> objects;
  Bytes masterKey;  // ICC master key for application cryptograms (16 bytes)
  std::string pin;  // offline PIN; empty: none
  int pinTries = 3;
  uint16_t atc = 0;
  uint16_t lastOnlineAtc = 0;
  bool declineSecondAc = false;  // the card's own risk management declines at the second AC
  bool blocked = false;
};

class EmvCard {
 public:
  // Reads a card file; false with a reason when it is not one.
  static std::shared_ptr<EmvCard> Load(const std::string& path, std::string* error);
  // The card's contents directly (tests).
  EmvCard(Bytes atr, std::string track2, bool pse, std::vector<EmvApp> apps);

  const Bytes& Atr() const { return atr_; }
  const std::string& Track2() const { return track2_; }
  // A cold reset: the selection and the transaction state end.
  void PowerOn();
  // One command; the answer ends with its status words.
  Bytes Answer(const Bytes& command);
  // For tests and the test host: the application's copy (keys and counters).
  EmvApp App(size_t index) const;
  // The track 2 equivalent data (tag 57) of an application.
  static Bytes Track2Equivalent(const EmvApp& app);
  // The scripts the card ran (CLA, INS of each command), for tests.
  std::vector<std::string> ScriptCommands() const;

 private:
  Bytes Select(const Bytes& command);
  Bytes ReadRecord(uint8_t record, uint8_t sfi);
  Bytes Gpo(const Bytes& command);
  Bytes GetData(uint16_t tag);
  Bytes Verify(const Bytes& command);
  Bytes GenerateAc(const Bytes& command);
  Bytes ExternalAuthenticate(const Bytes& command);
  Bytes Record(const EmvApp& app, int record) const;
  Bytes Fci(const EmvApp& app) const;

  mutable std::mutex m_;
  Bytes atr_;
  std::string track2_;
  bool pse_ = true;
  std::vector<EmvApp> apps_;
  int selected_ = -1;   // application index; -2 the payment system environment
  bool gpoDone_ = false;
  int acCount_ = 0;
  bool firstArqc_ = false;
  bool issuerAuthOk_ = false;
  bool issuerAuthTried_ = false;
  Bytes lastAc_;
  Bytes sessionKey_;
  std::vector<std::string> scripts_;
};

}  // namespace sim
