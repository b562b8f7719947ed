// The EMV handler and the EMV process object, as the hub and the modes call
// them. No EMV kernel library is present in this terminal.
#pragma once

#include <cstdint>
#include <string>

class OEMVHandler {
 public:
  static OEMVHandler& GetInstance();
  virtual ~OEMVHandler() = default;
  // 1 while the card in hand answered as a chip card.
  int iGetEmvCardFlag() const { return m_iEmvCardFlag; }
  void vSetEmvCardFlag(int flag) { m_iEmvCardFlag = flag; }
  int iGetEmvMode();
  // The completion data text of the last transaction.
  std::string strGetCompletionData();
  // The kernel's issuer-script results text.
  std::string strGetScriptResult();
  void iLoadContactlessConfig();
  // Creates the kernel objects; 0 on failure.
  int Initialize();
  int32_t m_iEmvCardFlag = 0;

 private:
  OEMVHandler() = default;
};

class OEMVProcFunc {
 public:
  static OEMVProcFunc* oGetInstance();
  virtual ~OEMVProcFunc() = default;
  // Source 3000: the chip card's data and its FIT entry; 0 on success.
  int iGetCardInfo(int source, int parameter);
  // Re-initialises the card reader without a card action.
  int iResetCardReader();
  // The chip of the card in hand is powered.
  int32_t m_iChipFlag = 0;

 private:
  OEMVProcFunc() = default;
};
