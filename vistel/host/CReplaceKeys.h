// The voice key replacements, the shared fill list of page fragments, and the
// page control day log.
#pragma once

#include <string>
#include <vector>

struct tFillEntry {
  int nFirst = 0;
  int nSecond = 0;
  std::u16string strFragment;
};

class CReplaceKeys {
 public:
  static CReplaceKeys* oGetInstance();
  virtual ~CReplaceKeys() = default;
  // Reads voice.ini [RepalceString].
  void vLoad();
  // Applies the pairs in list order, matching with case.
  std::string sApply(std::string text) const;

  int m_bFlag = 0;
  std::u16string m_strScreen;
  // The screen whose voice is spoken, and whether it is due.
  int m_iVoiceScreen = 0;
  int m_bVoicePending = 0;
  std::vector<std::string> m_aOldKeys;
  std::vector<std::string> m_aNewKeys;
  std::vector<tFillEntry> m_vecFillList;
  int m_nCurrentFirst = 0;
  int m_nCurrentSecond = 0;
  std::u16string m_strCurrentText;
  int m_nPendingFirst = 0;
  int m_nPendingSecond = 0;
  std::u16string m_strPendingName;
  std::u16string m_strPendingText;
};

// One entry of the page control day log "<main application folder>Log\LogCtrl\Vistel_YYYY-MM-DD.log",
// UTF-16 without a byte-order mark.
void vWriteLogCtrl(const char* format, ...) __attribute__((format(printf, 1, 2)));
