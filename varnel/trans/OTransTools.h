// Device status texts of the DDC dialect: unsolicited status, the cash
// handler's solicited status and the MDS status codes, written into the
// device status file; the enhanced miscellaneous parameters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Byte-sized bit sets: bit n is bit n % 10 of element n / 10.
struct tStatusBits {
  explicit tStatusBits(size_t elements) : bytes(elements, 0) {}
  void vSet(int bit);
  std::string sText() const;
  std::vector<uint8_t> bytes;
};

// A cash unit as the MDS tables read it.
struct tMdsCashUnit {
  int32_t iType;    // 2 reject, 3 bill, 6 retract, 12 recycling
  int32_t iStatus;  // 1 full ... 9 manipulated
  char szId[7];
  char cHopper;     // hopper digit
  char cLetter;     // cassette letter, 0 when none
};

class OTransTools {
 public:
  OTransTools();
  virtual ~OTransTools() = default;

  // status: the device status words (word 0 fault code, word 2 supply state), or null.
  void vSetUnsolicitedStatus(int id, const uint16_t* status);
  void vSetSolictedStatus(int id, const uint16_t* status);
  std::string strGetMDSStatus(int id, const uint16_t* status);
  static int iGetMiscParam(int n);
  static std::string GetSectionName(int id);
  static std::string GetDeviceCode(int id);
  // The unsolicited status text of a device; empty for the cash handler and unknown ids.
  std::string sUnsolicitedText(int id, const uint16_t* status) const;
  // The 40-character solicited status of the cash handler over the given units.
  std::string sSolicitedText(const uint16_t* status, const std::vector<tMdsCashUnit>& units) const;
  static std::string sCashUnitMDS(const tMdsCashUnit& unit);
  static int iCashUnitCode(const tMdsCashUnit& unit);

  std::string m_sCashUnitId;
  int32_t m_aiSwitch[2] = {1, 1};
  uint8_t m_ucSwitchStatus = 0x60;
};

extern OTransTools g_oTransTools;
