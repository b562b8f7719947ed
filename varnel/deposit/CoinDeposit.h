// The coin deposit module, as the transaction reply reaches it.
#pragma once

class CoinDeposit {
 public:
  static CoinDeposit& GetInstance();
  virtual ~CoinDeposit() = default;
  // The refund step of a declined deposit; NEXT_CMD or NEXT_MSG, 9001
  // also marked in the function result when the reply must end.
  int FuncRollback(int screen);
  // Ends the coin deposit (stores the coins); as CashDepositImp::FuncCashInEnd.
  int FuncCashInEnd(int screen, int flag);
  int GetFuncResult() const { return m_iFuncResult; }
  void SetFuncResult(int result) { m_iFuncResult = result; }

 private:
  CoinDeposit() = default;
  int m_iFuncResult = 0;
};
