// Camera picture points: the settings the configuration hands over.
#pragma once

#include <string>

class OPicPoints {
 public:
  static OPicPoints& GetInstance();
  virtual ~OPicPoints() = default;
  // Ignored when null or empty.
  void vSetConfigPath(const char* path) {
    if (path && *path) m_strConfigPath = path;
  }
  void vLoadSettings();
  void vSetCameraUse(int use) { m_iUseCamera = use; }
  int IsCameraEnabled() const { return m_iUseCamera; }
  const std::string& strConfigPath() const { return m_strConfigPath; }
  // Starts the camera agent when CameraDev (of zepConfig) is 1 or 3; 0.
  int iStartCameraAgent(const char* installRoot, const char* zepConfig);
  // Ends the agent this object started; 1.
  int iStopCameraAgent();

  // A camera picture point (3 card taken, 4 card retained, 10-12 doors).
  int iSendPicPoint(int type, int a, int b);
  // Text on the camera overlay with the day's transaction number.
  int iShowCameraText(int a, const char* text, int txnId, int b);
  // The session values the picture points' help texts show: the request's
  // operation code, the amount and the information entered. A null text
  // is ignored, except that the information then becomes empty.
  void vSetOperationCode(const char* text);
  void vSetAmount(const char* text);
  void vSetInformation(const char* text);
  const char* pszOperationCode() const { return m_szOperationCode; }
  const char* pszAmount() const { return m_szAmount; }
  const std::string& strInformation() const { return m_strInformation; }

  // The stored date ("yyyymmdd") and number of the day's transactions.
  void vReadTxnStore(char* date, int* number) const;
  void vWriteTxnStore(const char* date, int number);

 private:
  std::string m_strConfigPath;
  char m_szTxnDate[9] = {};
  int m_iTxnNumber = 0;
  char m_szOperationCode[10] = {};
  char m_szAmount[32] = {};
  std::string m_strInformation;
  int m_iUseCamera = 0;
  bool m_bLoaded = false;
  void* m_hAgentProcess = nullptr;
  void* m_hAgentThread = nullptr;
};
