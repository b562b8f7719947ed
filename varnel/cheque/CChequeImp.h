// The cheque facade.
#pragma once

class CChequeImp {
 public:
  static CChequeImp& GetInstance();
  virtual ~CChequeImp() = default;
  // Writes the cheque module's [CHEQUE] status through the selected driver.
  void SetChequeStatus(char status, int size);

 private:
  CChequeImp() = default;
};
