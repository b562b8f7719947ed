#include "print/OXmlData.h"

#include <cstdlib>

OXmlData& OXmlData::oGetInstance() {
  static OXmlData store;
  return store;
}

void OXmlData::vSetValue(int index, const std::string& value) {
  if (index >= 0 && index < 3) m_astrInsert[index] = value;
}

std::string OXmlData::strGetValue(int index) const { return index >= 0 && index < 3 ? m_astrRead[index] : ""; }

std::string OXmlData::strNextIndex(const std::string& name) {
  if (name.size() < 2 || name[0] != 'i') return "i1";
  return "i" + std::to_string(std::strtoll(name.c_str() + 1, nullptr, 10) + 1);
}

int OXmlData::bInsertRecord() {
  std::lock_guard<std::mutex> lock(m_lock);
  tRecord record;
  record.strName = strNextIndex(m_strInserted);
  for (int i = 0; i < 3; ++i) record.astrValue[i] = m_astrInsert[i];
  m_strInserted = record.strName;
  m_vecRecords.push_back(record);
  return 1;
}

int OXmlData::iGetNextResumeData(std::string& cursor) {
  std::lock_guard<std::mutex> lock(m_lock);
  const std::string next = strNextIndex(cursor);
  for (const tRecord& record : m_vecRecords) {
    if (record.strName != next) continue;
    for (int i = 0; i < 3; ++i) m_astrRead[i] = record.astrValue[i];
    cursor = next;
    return 1;
  }
  return 0;
}

int OXmlData::bDeleteRecord(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto it = m_vecRecords.begin(); it != m_vecRecords.end(); ++it) {
    if (it->strName == name) {
      m_vecRecords.erase(it);
      return 1;
    }
  }
  return 0;
}

bool OXmlData::bIsEmpty() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_vecRecords.empty();
}
