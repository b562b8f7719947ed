// Root of the CEN/XFS client framework: trace logs and log callback, name
// tables, error-description settings and the device error table.
#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "Common/XLog.h"
#include "Common/XmlConfig.h"
#include "IDCDefine.h"
#include "XFS_Base/XFSConf.h"
#include "XStringTools.h"
#include "XThread.h"

// One error-table entry: the numeric code with its name, description and a reserved text; Clear
// returns it to code 0 with all three strings empty.
struct EROOR_INFO {
  int iCode = 0;
  stringx sName;
  stringx sDesc;
  stringx sReserved;
  void Clear() {
    iCode = 0;
    sName.clear();
    sDesc.clear();
    sReserved.clear();
  }
};

// Brief-line message sent to the event window.
constexpr UINT WM_XFS_BRIEF_LOG = 7690;

// Derives from XThread and overrides Svc as the thread body; the name tables, error maps, logs and
// settings below are held per instance, and the operations from FillNameTable to SetLogCallBack
// are virtual so a subclass can replace them.
class XFSAbs : public XThread {
 public:
  explicit XFSAbs(int iCreateArg);
  ~XFSAbs() override;

  virtual int FillNameTable(const std::vector<FIELD>& pairs, NAME_MAP& map);
  virtual void LoadBaseConfig(const stringx& path);
  virtual void Reserved(int, int) {}
  virtual void LoadRegistryConfig();
  virtual int ParseExtra(int* code, stringx* desc, stringx* firmware, stringx* driver, const char* extra,
                         stringx* listText, int withVersions);
  virtual int GetKeyValue(const stringx& item, const stringx& key, stringx* value);
  virtual int FindKeyValue(const std::vector<stringx>& items, const stringx& key, stringx* value);
  virtual int GetErrorInfo(int* code, stringx* desc, stringx* confDesc, const char* extra, stringx* listText);
  virtual int GetErrorCode(int* code, const char* extra);
  virtual int GetErrorDesc(int code, stringx* desc);
  virtual void LoadNameTable(XmlConfigImp& reader, const stringx& section, const stringx& subsection, int table);
  virtual void LoadNameTableFromFile(const stringx& file, const stringx& section, const stringx& subsection,
                                     int table);
  virtual void LoadSectionNameTable(XmlConfigImp& reader, const stringx& section, int table);
  virtual int GetDescFlag() { return m_iDescFlag; }
  virtual int GetLogLevel() { return m_iLogLevel; }
  // A log level of -1 turns tracing on for every caller; at any other level the caller's own flag
  // decides, e.g. level -1 with flag 0 gives 1, while level 2 with flag 0 gives 0.
  virtual int IsTraceOn(int flag) { return m_iLogLevel == -1 ? 1 : flag; }
  virtual stringx GetResultName(int result);
  virtual stringx GetValueName(int table, int value);
  virtual stringx GetFlagsName(int table, int mask);
  virtual stringx GetFlagsNameList(int table, int mask);
  virtual void WriteLogFmt(const char* format, ...);
  virtual void WriteLog(const stringx& text, int word);
  virtual void SendLogFmt(const char* format, ...);
  virtual void SendLog(const stringx& text);
  virtual void WriteAndSendLogFmt(const char* format, ...);
  virtual void WriteAndSendLog(const stringx& text);
  // The format attribute counts the implicit this as argument 1, so 3 marks the format string and
  // 4 the first value, which lets the compiler check the arguments against the format.
  virtual void TraceFmt(int word, const char* format, ...) __attribute__((format(printf, 3, 4)));
  virtual void Trace(int word, const stringx& text);
  // The window is taken from the detail log only; the brief log is not consulted.
  virtual HWND GetLogWnd() { return m_logDetail.GetLogWnd(); }
  virtual IDC_LOG_FUN SetLogCallBack(IDC_LOG_FUN callback, int flag);

  // Test and diagnostic access.
  const stringx& ErrCodeKey() const { return m_sErrCodeKey; }
  const stringx& ErrDescKey() const { return m_sErrDescKey; }
  int ShowConsole() const { return m_iShowConsole; }
  XLog& DetailLog() { return m_logDetail; }
  // Loads the device error table at once (what the framework thread body does).
  void LoadDeviceErrorTable() { Svc(); }

 protected:
  int Svc() override;

  XLog m_logDetail;
  XLog m_logBrief;
  NAME_MAP m_mapResultNames;
  NAME_TABLES m_mapNameTables;
  CSafeCriticalSection m_csTable;
  CSafeCriticalSection m_csLogCallBack;
  stringx m_sErrDescFile;
  stringx m_sDevErrDescFile;
  IDC_LOG_FUN m_pfnLogCallBack = nullptr;
  // Error entries keyed by their numeric code, one map for the device table and one general; a
  // std::map holds at most one entry per code, ordered by code.
  std::map<int, EROOR_INFO> m_mapDevErrInfo;
  std::map<int, EROOR_INFO> m_mapErrInfo;
  stringx m_sSPVersionKey;
  stringx m_sDriverVersionKey;
  stringx m_sFirmwareVersionKey;
  stringx m_sErrCodeKey;
  stringx m_sErrDescKey;
  int m_bDevErrInfoLoaded = 0;
  int m_bOpened = 0;
  int m_iDescFlag = 1;
  stringx m_sLogName;
  int m_iShowConsole = 0;
  int m_iCreateArg = 0;
  int m_bDetailTrace = 0;
  int m_bBriefTrace = 0;
  int m_bLogCallBack = 1;
  // Starts at 0; only the value -1 changes what IsTraceOn returns.
  int m_iLogLevel = 0;
  IDC_DELEGATE_FUN m_pfnDelegate = nullptr;
  HWND m_hEventWnd = nullptr;
};

int DeviceStateToResult(int state);
int GetMultiSzLength(const char* list);
int GetMultiSzLengthW(const WCHAR* list);
void SplitMultiSz(std::vector<stringx>& items, const char* list, stringx* listText);
void SplitMultiSzList(std::vector<stringx>& items, const char* list);
void MultiSzToText(const char* list, stringx* listText);
// Each W helper mirrors its char counterpart, taking a WCHAR list and filling std::u16string where
// the other fills stringx.
void SplitMultiSzW(std::vector<std::u16string>& items, const WCHAR* list, std::u16string* listText);
void MultiSzToTextW(const WCHAR* list, std::u16string* listText);
int ParseBracketCode(int* code, stringx* codeText, const stringx& source);
int ReadRegText(stringx* value, const stringx& name, const stringx& subkey);
int WriteRegText(const stringx& name, const stringx& data, const stringx& subkey);
int AddPMRegCount(const stringx& name, int step);
int AddPMCount(const char* section, const char* key, int step);
int WriteExceptionRecord(const stringx& text, const stringx& basePath, const stringx& openMode);
