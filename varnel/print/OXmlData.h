// The journal-resume store: journal lines that the journal printer did not
// take, kept for printing once it works again.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class OXmlData {
 public:
  static OXmlData& oGetInstance();

  void vSetValue(int index, const std::string& value);
  std::string strGetValue(int index) const;
  int bInsertRecord();
  // Reads the record after the cursor into the values read; 1 found, 0 not.
  int iGetNextResumeData(std::string& cursor);
  int bDeleteRecord(const std::string& name);
  bool bIsEmpty() const;
  static std::string strNextIndex(const std::string& name);

 private:
  struct tRecord {
    std::string strName;
    std::string astrValue[3];
  };
  mutable std::mutex m_lock;
  std::vector<tRecord> m_vecRecords;
  std::string m_astrInsert[3];
  std::string m_astrRead[3];
  std::string m_strInserted;
};
