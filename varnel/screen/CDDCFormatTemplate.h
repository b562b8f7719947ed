// DDC data-entry templates: one template at a time takes the customer's keys
// and builds the text shown at the cursor; a data-pool buffer can be
// formatted through a template file for the display program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Single instance: the constructor is private, so objects come only from GetInstance.
class CDDCFormatTemplate {
 public:
  static CDDCFormatTemplate& GetInstance();
  virtual ~CDDCFormatTemplate() = default;

  // The int is cast to unsigned, so -1 is stored as 4294967295, the same value m_uScreenNumber
  // starts with.
  void vSetScreenNumber(int number) { m_uScreenNumber = static_cast<uint32_t>(number); }
  void vSetTemplateNumber(int& selector, int number);
  int iFillInputData(char key, int noStore);
  // m_bInputFull is an int flag, and any nonzero value counts as full.
  bool bIsInputFull() const { return m_bInputFull != 0; }
  std::string strCustomerShow();
  void vShowTextAtCurrentCursor();
  std::string strCustomerInputContent();
  std::string strFillDollarBuffer(int bufferId, const char* text);
  void vResetDataInput();
  void vAlterBtnClick();
  std::string strGetAmtInputBuf(const std::string& display);
  int bIsUseTemplate(char key, int* showPosition);
  int iGetDisplayMethodType() const { return m_iDisplayMethod; }
  // The buffer's content formatted through template file templateNumber.
  std::string strGetInputWithSpeicifedBufferId(int bufferId, int templateNumber);
  void vResetVar();

  std::string m_strTemplate;
  std::string m_strShowData;
  int32_t m_iTemplateLength = 0;
  int32_t m_iTemplatePos = 0;
  int32_t m_iShowPos = 0;
  std::string m_strLeadingReserved;
  int32_t m_iStartPos = 0;
  int32_t m_iLeadingScreen = 0;
  int32_t m_iReverse = 0;
  int32_t m_iDisplayMethod = 0;
  int32_t m_iBKeyCount = 0;
  int32_t m_iBCharCount = 0;
  uint32_t m_uSelector = 9998;
  uint32_t m_uTemplateNumber = 0;
  int32_t m_bInputFull = 0;
  int32_t m_iSnapTemplatePos = 0;
  int32_t m_iSnapShowPos = 0;
  int32_t m_iSnapBKeyCount = 0;
  std::string m_strSnapShowData;
  int32_t m_iSnapBCharCount = 0;
  int32_t m_iDataNum = 12;
  int32_t m_iDecimalNum = 2;
  std::string m_strAmtInput;
  int32_t m_iDecimalSuffix = 0;
  // Fixed array of six strings, indexed 0 to 5.
  std::string m_astrSlots[6];
  // Starts with all bits set (4294967295), the value vSetScreenNumber(-1) also stores.
  uint32_t m_uScreenNumber = static_cast<uint32_t>(-1);
  std::vector<int32_t> m_vecInputPos;
  uint8_t m_bUseTemplate = 1;

 private:
  // Private and defaulted, so every member starts from the initializers above and only GetInstance
  // creates the object.
  CDDCFormatTemplate() = default;
  std::string strGetFormatTemplate();
  static int iGetDisplayMethod(char first);
  void vSetInitReserverScr();
  std::string strGetReserverScr(int number, bool* opened);
  std::string strReservedOrChar(char c);
  static std::string strGetFileData(const std::string& path, bool* opened);
  int iGetFillPosition();
  static bool bIsDataType(char c);
  void vSetInputData(char key, int noStore);
  std::string strGetInputDataByType(char key) const;
  std::string strGetShowContent();
  std::string strGetShowContentB();
  std::string strGetShowContentCD();
  static std::string strGetLefStr(const std::string& text);
  std::string strGetRightStr(const std::string& text) const;
  static std::string strReplaceZeroNumber(std::string text);
};
