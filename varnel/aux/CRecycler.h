// The recycler settings the host configures (answered to the host link).
#pragma once

class CRecycler {
 public:
  static CRecycler& GetInstance();
  virtual ~CRecycler() = default;
  int ConfigCashInNotesID();
  int WriteRecyclerStatus();
  int CheckNotesDefinition();
  int ConfigCassetteType(const char* text);
  int CashInSupplyCounter();
  // 1 while out-of-service mode is the mode to run.
  volatile int m_iOutOfService = 0;

 private:
  CRecycler() = default;
};
