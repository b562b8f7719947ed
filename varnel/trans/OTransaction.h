// The record of the current cardholder transaction: bank and terminal
// identity, the card being served, shared transaction texts, the parked
// device-check record; the message co-ordination number across restarts;
// the clean-up at the end of a transaction.
#pragma once

#include "trans/CParaDefinition.h"

#include <cstdint>
#include <memory>

#pragma pack(push, 1)
// The card record after the last card read.
struct tCardRecord {
  int32_t iReserved;
  int32_t iMinPinLen;  // 4
  int32_t iMaxPinLen;  // 8
  char acReserved[24];
  char cCardKind;      // 36
  char szPAN[43];      // 37
};
#pragma pack(pop)
static_assert(sizeof(tCardRecord) == 80);

class OTransaction {
 public:
  static constexpr int kDataAreaSize = 67448;
  static constexpr int kDevCheckSize = 1640;

  OTransaction();
  virtual ~OTransaction() = default;

  int vLoadBankInfo();
  // Card data through the hub (source 1000 or 3000, selector 1); 0 = card read and FIT matched.
  int iGetCardInfo(int source, int selector);
  int iGetCardValue1() const { return m_tCard.iMinPinLen; }
  int iGetCardValue2() const { return m_tCard.iMaxPinLen; }
  char cGetCardKind() const { return m_tCard.cCardKind; }
  void iGetPAN(char* out) const;
  void vSetDevCheckRecord(const unsigned char* record);
  void vGetDevCheckRecord(unsigned char* out) const;
  // End of transaction: the session buffers, the request builder's texts,
  // the transaction data area, and the card number and PIN copies.
  void vClearVar();
  int vRecordCurrentMCN();
  int vReadMCNFromFile();

  int32_t m_iCardSource = 0;
  char m_szAtmNo[256] = {};
  char m_szBankNo[256] = {};
  char m_szBranchNo[256] = {};
  tCardRecord m_tCard{};
  std::unique_ptr<unsigned char[]> m_pDataArea;  // kDataAreaSize
  unsigned char m_acDevCheck[kDevCheckSize] = {};
  int32_t m_iWideMCNRange = 0;
  int32_t m_iLastTransStatus = 1;
  char m_szAmountText[256] = {};
};

extern OTransaction g_oTransaction;

