// The headset guidance: speech settings of voice.ini, key translation,
// spoken keys and texts, balance, verification, information and counted-notes
// voice texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One timer extension pair, stored only in m_vecTimerExtended and handed back by index through
// pGetTimerExtension.
struct tTimerExtension {
  int iTimer;
  int iPercentage;
};

struct tInfoReplace {
  std::string strSection;
  std::string strFormat;
  std::string strReplace;
};

// One counted-note entry of a deposit (18 bytes in the driver's list).
#pragma pack(push, 1)
struct tCountedNote {
  uint16_t usCount;
  char acCurrency[12];
  int32_t iValue;
};
#pragma pack(pop)
// The packed layout must stay at 18 bytes: 2 for usCount, 12 for acCurrency and 4 for iValue, with
// no padding between them. Any field change that alters the size stops the build here.
static_assert(sizeof(tCountedNote) == 18);

class CADATextSpeech {
 public:
  // There is a single shared instance, because the constructor is private.
  static CADATextSpeech& GetInstance();
  virtual ~CADATextSpeech();

  int iGetTimerExtensionCount() const { return static_cast<int>(m_vecTimerExtended.size()); }
  // Returns nullptr for an index below zero or at or past the count, so index 3 of a three-entry
  // list gives nullptr. The pointer stays valid only while the vector is not replaced or resized.
  const tTimerExtension* pGetTimerExtension(int index) const {
    return index >= 0 && index < iGetTimerExtensionCount() ? &m_vecTimerExtended[static_cast<size_t>(index)] : nullptr;
  }
  // The list is taken by value and moved in, so it replaces every entry rather than adding to
  // them.
  void vSetTimerExtensions(std::vector<tTimerExtension> list) { m_vecTimerExtended = std::move(list); }

  int iReadSpeechConfig();
  char cFDK22NUM(int screen, char key);
  void vSetSpeechLanguage(int language);
  void vSpeakKey(char key, int screen);
  void vSpeakText(const char* text);
  void vSendDotKey();
  void vSendPlusKey();
  int iProcessGuidanceKey(char key);
  int iGetKeyVoiceWords(int screen, char key);
  int vGetADABalance(const char* text);
  void vCreatePromptInfo(const char* text);
  int iCreateADAVerification(const char* source);
  int bReadVoiceTemplate(char* buffer, int length, int screen);
  int iFillNotesVoiceText(const char* templateText, char* output);
  int bWriteVoiceFile(const char* text, int screen);
  int CreatWriteFile(const char* path, const char* text, int length);
  // The counted notes the voice text lists (the cash-in facade's list).
  void vSetCountedNotes(const tCountedNote* notes, int count);
  // End of a transaction: the balance and verification texts are wiped.
  void vWipeTransactionTexts();

  // [Speech] settings.
  int32_t m_iSleepRemoveCash = 5000;
  int32_t m_iSleepResult = 12000;
  int32_t m_iSleepRemoveHeadset = 5;
  int32_t m_iRemoveHeadsetRepeatTime = 4;
  // Stays -1 until a value is read. CConvertXMLVoice reloads it from voice.ini right after writing
  // the opCodePos attribute there.
  int32_t m_iBufferBitforLangID = -1;
  int32_t m_iEnableVerification = 0;
  int32_t m_iLanguageSelectState = -1;
  int32_t m_iSleepKey = 2;
  int32_t m_iSpeekInvalueKey = 0;
  int32_t m_iSleepRemoveReceipt = 0;
  int32_t m_iSupport4Digit = 1;
  int32_t m_iSleepSpace = 500;

  std::vector<tTimerExtension> m_vecTimerExtended;
  // Sixteen balance format and replace pairs, each holding up to 63 characters plus the
  // terminator.
  char m_aacBalanceFormat[16][64] = {};
  char m_aacBalanceReplace[16][64] = {};
  char m_acADABalanceFile[256] = {};
  int32_t m_iVerifyTransType = 0;
  char m_acVerifySource[256] = {};
  std::string m_strADABalance;
  std::vector<tInfoReplace> m_vecInfoReplace;
  int32_t m_iSpeechLanguage = 1;
  std::vector<tCountedNote> m_vecCountedNotes;

 private:
  CADATextSpeech() = default;
  std::string strVoiceIni() const;
  std::string strNoteField(const char* name, int entry) const;
  std::string strExpandKey(const std::string& value, int entry) const;
  void vSetBalanceFile();
  std::string strGetVerificationText(int n);
  std::string strGetVerificationFormat(const char* section);
};
