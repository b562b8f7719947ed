// The contactless reader's configuration: terminal data, applications,
// certification authority keys and configuration groups from the four text
// files of the EMVContactless folder, as BER-TLV in one configure record;
// and the contactless transaction's TLV data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "trans/OTLVParser.h"

#pragma pack(push, 1)
struct tEmvclessApplication {
  int32_t iAidLength;
  uint8_t abAid[128];
  int32_t iASI;
  int32_t iTransactionType;
  int32_t iKernelIdLength;
  uint8_t abKernelId[128];
  int32_t iConfigDataLength;
  uint8_t abConfigData[512];
};
static_assert(sizeof(tEmvclessApplication) == 788);

struct tEmvclessCAKey {
  int32_t iRidLength;
  uint8_t abRid[128];
  uint16_t usIndex;
  uint16_t usAlgorithm;
  uint32_t uiHashAlgorithm;
  int32_t iExponentLength;
  uint8_t abExponent[128];
  int32_t iModulusLength;
  uint8_t abModulus[1024];
  int32_t iHashLength;
  uint8_t abHash[128];
};
static_assert(sizeof(tEmvclessCAKey) == 1432);

struct tEmvclessConfigGroup {
  uint8_t abData[2048];
  int32_t iDataLength;
};
static_assert(sizeof(tEmvclessConfigGroup) == 2052);

struct tEmvclessConfigureData {
  int32_t iTerminalDataLength;
  uint8_t abTerminalData[4096];
  tEmvclessApplication atApplications[128];
  int32_t iApplicationCount;
  tEmvclessCAKey atCAKeys[128];
  int32_t iCAKeyCount;
  tEmvclessConfigGroup atGroups[50];
  int32_t iGroupCount;
  int32_t iReserved;
};
static_assert(sizeof(tEmvclessConfigureData) == 390876);
#pragma pack(pop)

class CEmvclessConfiguration {
 public:
  CEmvclessConfiguration();
  virtual ~CEmvclessConfiguration() = default;
  // Loads the four files of the folder (only the common file when commonOnly); the common file's IsLoad; 0.
  int iLoadConfig(const char* folder, int commonOnly, int* loadFlag);
  // Merges elements of a TLV text into the transaction data (all of them
  // for tag 0, else the element of that tag) and mirrors it in the shared buffer.
  void vSetICCTransTLV(const char* tlvText, int length, int tag);
  void vClearTransTLV();

  const tEmvclessConfigureData& tGetConfigureData() const { return *m_pConfigure; }
  const uint8_t* pGetTransData(int* length) const {
    *length = m_iTransDataLength;
    return m_abTransData;
  }
  const OTLVParser& oLocalData() const { return m_oLocalList; }
  const OTLVParser& oTransData() const { return m_oTransList; }

  // A data element line TYPE|TAG|VALUE as an encoded element; false when it has fewer than two fields.
  static bool bBuildElement(const std::string& line, tTLVItem* item);
  // Hexadecimal text (spaces and line ends ignored) into at most max bytes; the count.
  static int iHexToBytes(const std::string& text, uint8_t* out, int max);
  // A hexadecimal number; 0xFFFFFFFF when a character is no hex digit, 0 when empty.
  static uint32_t uiHexNumber(const std::string& text);

 private:
  void vLoadCommon(const std::string& file);
  void vLoadApplications(const std::string& file);
  void vLoadCAKeys(const std::string& file);
  void vLoadGroups(const std::string& file);

  std::unique_ptr<tEmvclessConfigureData> m_pConfigure;
  tTLVItem m_tItem{};
  int32_t m_iTransDataLength = 0;
  uint8_t m_abTransData[4096] = {};
  int32_t m_iLocalDataLength = 0;
  uint8_t m_abLocalData[4096] = {};
  int32_t m_iAmountDefaultFlag = 0;
  std::string m_strAmountDefault;
  int32_t m_iAmountOtherFlag = 0;
  std::string m_strAmountOtherDefault;
  int32_t m_iTransTypeDefaultFlag = 0;
  std::string m_strTransTypeDefault;
  OTLVParser m_oTransList;
  OTLVParser m_oLocalList;
};
