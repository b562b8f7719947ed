// The counters of the last coin dispense: the coinage amount and the coins
// dispensed, kept in [TRANSACTION] of the protocol configuration file.
#pragma once

class CCoinDispenser {
 public:
  CCoinDispenser();
  virtual ~CCoinDispenser() = default;

  // Copies at most 40 characters; no text leaves the counter unchanged.
  void SetCoinsDispensed(const char* text);
  // Writes lastcoinageamount, then lastcoinsdispensed; the second write's
  // result (non-zero on success).
  int WriteCounters();

  const char* pszCoinageAmount() const { return m_szCoinageAmount; }
  const char* pszCoinsDispensed() const { return m_szCoinsDispensed; }

 private:
  char m_szCoinageAmount[6];
  char m_szCoinsDispensed[41];
};
