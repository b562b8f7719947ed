// The host's state table in memory: one record per state number, loaded from
// the local, reserved-name and host state folders. Lookups hand out copies;
// a reload builds a new table and swaps it in whole, so a reader on another
// thread sees either the old or the new table, never a half-filled one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class OConfiguration;

struct tStateRecord {
  char type;
  char type2;
  int32_t value[128];
  char fieldText[128][4];
  int32_t stateNumber;
  int32_t fieldCount;
};

class CStateManager {
 public:
  static constexpr int kDefaultClose = -999;
  static constexpr int kNoState = 255;
  static constexpr int kFileBuffer = 512;

  static CStateManager& GetInstance();
  virtual ~CStateManager() = default;

  static int iStateNameToNum(const char* name);
  static std::string sStateNumToName(int number);
  static int iCharClass(char c);

  int iClearStateTables();
  // 1 the local folder, other values the host folders (HLX: the reserved-name
  // folder first). Loads into a copy of the table and publishes it.
  int iLoadStateTables(int which);
  // The whole reload (clear, then the two loads in the order the setting
  // gives) published once: readers never see an empty or partial table.
  int iReloadStateTables(int localFirst);
  // The same from the folders and settings of a given configuration.
  int iReloadStateTables(int localFirst, const OConfiguration& config);
  int iLoadStateFolder(const char* folder, int reservedNames, const char* extension);
  // 0 when the file's content (at most 511 bytes, cut at its first NUL) is in
  // the 512-byte buffer; 1 when it could not be read.
  int iReadStateFile(const char* folder, const char* fileName, char* buffer);
  int iFileNameToStateNum(const char* fileName, int* number);
  int iParseStateRecord(const char* text, int number);

  tStateRecord GetState(int number);
  tStateRecord GetStateNoLog(int number);
  int bGetStateRecord(int number, tStateRecord* record);
  bool bIsNoState(int number);
  // Number of states in the table.
  int iStateCount();
  // The first state 0-999 of one of the given types ('A' ...), -1 when none.
  int iFindFirstState(const char* types);

  static tStateRecord DefaultCloseRecord(bool asked);

 private:
  using Table = std::map<int32_t, tStateRecord>;
  CStateManager() = default;
  std::shared_ptr<const Table> pTable();
  void vPublish(std::shared_ptr<const Table> table);
  // Loads into the table under construction (m_pBuilding).
  int iLoadInto(int which);
  std::string sBaseFolder() const;

  std::mutex m_mtx;
  std::shared_ptr<const Table> m_pTable = std::make_shared<Table>();
  Table* m_pBuilding = nullptr;
  const OConfiguration* m_pConfig = nullptr;  // the configuration of the load running
  std::mutex m_mtxLoad;
  volatile int32_t m_iOption80 = 0;
};
