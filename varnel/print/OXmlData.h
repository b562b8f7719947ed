// The journal-resume store: journal lines that the journal printer did not
// take, kept in "journalresume.xml" until they are printed. Every change is
// saved at once, atomically (a temporary file renamed over the store), so
// the lines survive a restart; a store file that cannot be read is kept
// aside as "<file>.bad" and a new store begins.
#pragma once

#include <mutex>
#include <string>

#include "Markup.h"

class OXmlData {
 public:
  OXmlData();
  explicit OXmlData(const char* path);
  virtual ~OXmlData();
  static OXmlData& oGetInstance();

  void vOpenFile(const char* path);
  std::string strGetAttrib(const char* element, const char* attribute);
  int iGetAttribInt(const char* element, const char* attribute);
  bool bSetAttrib(const char* element, const char* attribute, const char* value, bool save);
  bool bSetAttribInt(const char* element, const char* attribute, int value, bool save);
  bool bRemoveElem(const char* element, bool save);
  bool bFindElem(const char* element);
  void vResetPos();
  static std::string strNextIndex(const std::string& name);

  void vSetValue(int index, const std::string& value);
  std::string strGetValue(int index) const;
  int bInsertRecord();
  // Reads the record after the cursor (empty: after the last removed one); 1 found, 0 not.
  int iGetNextResumeData(std::string& cursor);
  int bDeleteRecord(const std::string& name);
  bool bIsEmpty();
  bool bIsAllResumed();
  void vReadDeletedIndex();
  void vUpdateDeletedIndex();
  // 1 done, 0 the file could not be deleted, -1 no file.
  int iClearAll();

  const std::string& Cursor() const { return m_strCursor; }
  const std::string& FilePath() const { return m_strPath; }

 private:
  bool bSave();
  // The top of the store: inside the document's element.
  void vTop();

  CMarkup m_oDoc;
  std::string m_strPath;  // the file as the platform maps it
  std::string m_strName;  // the path given to vOpenFile
  std::recursive_mutex m_lock;
  std::string m_astrAttrib[3];
  std::string m_astrInsert[3];
  std::string m_astrRead[3];
  std::string m_strInserted;
  std::string m_strDeleted;
  std::string m_strCursor;
};
