// The enhanced transaction reply of the DDC dialect (CNTR_ENHANCETRANSREPLY):
// up to ten function commands that set the configuration ID and reserved
// screens, rewrite state, screen, template and FIT files, set buffers and run
// currency acceptor functions, then the next state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CEnhanceTransReply {
 public:
  static constexpr int kRecordSize = 40979;
  static constexpr int kEntries = 10;
  static constexpr int kEntrySize = 4097;
  static constexpr int kFitDataLimit = 319;

  struct tEnhanceFuncData {
    std::string key;
    std::string data;
  };

  static CEnhanceTransReply& GetInstance();
  virtual ~CEnhanceTransReply() = default;

  // Clears the object and keeps a copy of the record (at most 40,979 bytes).
  void vSetReplyData(const void* data, int length);
  // Executes the stored reply's enhanced function entries; 9003.
  int iParseFuncCmdMsg();
  int iRunCommands();
  void vExecCommand(char command, const char* text);
  int bIsScriptUpdated() const { return m_bScriptUpdated; }
  int32_t iGetNextState() const;
  // The groups of a command text (3-character key and data, split at GS).
  static std::vector<tEnhanceFuncData> SplitGroups(const std::string& text);
  // Whether a host state, screen or FIT name may form a file name.
  static bool bIsSafeName(const std::string& name);
  // Whether a command '9' may set the buffer (never the PIN or track buffers).
  static bool bIsLoadableBuffer(int id);
  // The number of write failures of the last run.
  int iWriteFailures() const { return m_iWriteFailures; }
  const std::vector<tEnhanceFuncData>& Groups(int command) const { return m_aLists[command]; }

 private:
  CEnhanceTransReply() { vClear(); }
  void vClear();
  // Writes a whole file through a temporary file and a rename.
  bool bWriteFile(const std::string& path, const std::string& data);
  void vWriteGroupFile(const std::string& path);
  void vReservedScreens(const std::string& text);

  unsigned char m_acRecord[kRecordSize];
  std::vector<tEnhanceFuncData> m_aLists[11];
  char m_szConfigId[16];
  int32_t m_aiReserved[6];
  int32_t m_bScriptUpdated = 0;
  int32_t m_iWriteFailures = 0;
};
