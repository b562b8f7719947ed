// The voice key replacements, the shared fill list of page fragments, and the
// page control day log.
#pragma once

#include <string>
#include <vector>

// A text of a shown screen that the voice guidance may speak.
struct tVoiceItem {
  std::u16string strName;
  std::u16string strPosition;
  std::u16string strText;
};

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

  // The screen now shown: the previous record is saved, and the voice flag cleared.
  void vSetScreen(int number, const std::u16string& file);
  // The saved record becomes current again; nothing when none was saved.
  void vRestorePreviousScreen();
  void vSetScreenByName(const std::u16string& numberText, const std::u16string& file);
  // Sets the voice flag; the items are emptied when the file is the one shown. Returns the flag.
  int iBeginVoice(const std::u16string& file);
  // Adds a voice item after applying the key pairs to the text (which the caller gets back);
  // append 0 keeps the items ordered by position text. Returns the voice flag.
  int iAddVoiceItem(const std::u16string& name, const std::u16string& position, std::u16string& text, int append);

  int m_bFlag = 0;
  std::u16string m_strScreenPath;
  std::vector<tVoiceItem> m_vVoiceItems;
  // The screen whose voice is spoken, and whether it is due.
  int m_iVoiceScreen = 0;
  int m_bVoicePending = 0;
  std::u16string m_strScreen;
  int m_bSavedVoicePending = 0;
  int m_iSavedVoiceScreen = 0;
  std::u16string m_strSavedScreenPath;
  std::u16string m_strSavedScreen;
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
