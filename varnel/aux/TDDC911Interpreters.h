// The DDC-911 solicited status interpreters: the dispenser's and the
// depository's solicited status text turned into the DDC-911 form.
#pragma once

#include <cstdint>
#include <string>

struct tCashBoxInfo;

class TCustomProtocolStatusInterpreter {
 public:
  explicit TCustomProtocolStatusInterpreter(const std::string& status) { SetData(status); }
  virtual ~TCustomProtocolStatusInterpreter() = default;
  // The output, or null on failure.
  virtual char* Interpret(char* output, int length, const void* extra) = 0;
  void SetData(const std::string& status) { m_strStatus = status; }
  // Each byte as two characters 0x30 + nibble, high nibble first; null on a
  // null or empty argument or 2 x count of 512 or more.
  static char* ToDigitText(char* output, int length, const uint8_t* bytes, int count);

 protected:
  std::string m_strStatus;
};

class TDDC911DispenserSolicitedInterpreter : public TCustomProtocolStatusInterpreter {
 public:
  using TCustomProtocolStatusInterpreter::TCustomProtocolStatusInterpreter;
  // extra: the logical cash boxes in hopper order (the first five are read).
  char* Interpret(char* output, int length, const void* extra) override;
  const uint8_t* Result() const { return m_abyResult; }
  // The class of a cassette state letter: '@' 4, 'A'-'H' 1, 'a'-'h' 2, 'J' 3, '_' 5, else 0.
  static int iStateClass(char c);

 private:
  uint8_t m_abyResult[8] = {};
};

class TDDC911DepositorySolicitedInterpreter : public TCustomProtocolStatusInterpreter {
 public:
  using TCustomProtocolStatusInterpreter::TCustomProtocolStatusInterpreter;
  char* Interpret(char* output, int length, const void* extra) override;
};
