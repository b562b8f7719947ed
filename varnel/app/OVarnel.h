// The application object: start-up, device creation, the pipe services and
// shut-down.
#pragma once

#include <afxwin.h>

#include <map>
#include <string>

#include "Markup.h"

struct tDeviceError {
  int32_t iHandle;
  std::string strDescription;
  std::string strHandleMsg;
};

class OVarnel : public CWinApp {
 public:
  OVarnel();
  BOOL InitInstance() override;
  int ExitInstance() override;

  int vCreateDevices();
  void vStartPipeServers();
  void vWriteDeviceConfig();
  void vDeleteDevices();
  void vLogVersionInfo();
  void vLogFileVersion(const char* path);
  int iLoadString(char* buffer, UINT id, int length);
  int iLoadString(std::string& text, UINT id);
  int iParseXmlSections(CMarkup& doc, std::map<std::string, CMarkup::Position>& index);
  int iGotoXmlSection(CMarkup& doc, std::map<std::string, CMarkup::Position>& index, const char* name);
  void vLoadErrorTable();
  int iWriteBasoltConfig(int type);
  void vStopZivezaveor();

  HMODULE m_hResource;
  std::string m_strConfigXmlPath;
  std::string m_strUserDataXmlPath;
  CMarkup m_oConfigXml;
  CMarkup m_oUserDataXml;
  std::map<std::string, CMarkup::Position> m_mapConfigSections;
  std::map<std::string, CMarkup::Position> m_mapUserDataSections;
  std::map<int32_t, tDeviceError> m_mapDeviceError;
  char m_szSoftwareVersion[128];

 private:
  void vEndStart(bool closeMutex);
  HANDLE m_hOnlyOne;
  // Start-up got past the single-instance check: shut-down has work to do.
  bool m_bStarted = false;
};

extern OVarnel theApp;

// The device event procedure given to the device libraries.
void vDeviceEventProc(int event, void* data, int length);
int bKillProcessByName(const char* name);
int vShowFlashWindow(int mode);
int vShowFrontWindow(int mode);
