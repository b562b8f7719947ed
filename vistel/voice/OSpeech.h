// The voice guidance: the speech engine with rate, volume and engine choice,
// the markup of a guidance text, the voice text of a screen with its fill
// regions, and the print audio text spoken with the next screen.
//
// Values of a transaction (amounts, balances) reach the voice only in memory:
// fill regions are filled for the speech and never written back, the texts
// handed between screens and the print audio text are held by this object.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/vocarn.h"

class OSpeech {
 public:
  static OSpeech* oGetInstance();
  // A new object over the current configuration (tests).
  static OSpeech* oResetInstance();
  virtual ~OSpeech() = default;

  int iResetSettings();
  void vStop();
  int iPlayText(const std::u16string& text);
  int iPlayTextFile(const std::u16string& path);
  int iVolumeUp();
  int iVolumeDown();
  int iSelectEngine(int n);
  int iPlayScreenVoice(int screen, int key);
  void vStorePrintAudioData(const std::u16string& list);

  // The markup that iPlayText hands to the engine.
  std::u16string sMarkup(const std::u16string& text) const;
  // Keeps only the sections of engine (with oneEngine set).
  static void vKeepEngineSections(std::u16string& text, int engine, int oneEngine);
  // The regions of text filled with the values in order.
  static void vFillRegions(std::u16string& text, const std::vector<std::u16string>& values);
  static void vClearRegions(std::u16string& text);

  // The values of a voice data sequence (ESC P 0 ... ESC \\): its parts from
  // the third on, a name behind SO replaced by that voice text; a name with
  // a quoted value also gives an extra value.
  void vParseVoiceData(const std::u16string& item, std::vector<std::u16string>& values,
                       std::vector<std::u16string>& extras) const;
  // The extra values that the screen's numbered variants speak in their
  // first regions (variants 1 to 8 without one are emptied); a screen
  // whose voice file is no .txt file has no variants.
  void vFillNumberedVariants(int screen, const std::vector<std::u16string>& extras);

  bool bFindVoiceFile(std::string& path, int screen) const;
  bool bFindKeyVoiceFile(std::string& path, int key, int screen) const;
  // Takes the pending print audio text; false when none is pending.
  bool bTakePrintAudioData(std::u16string& text);

  CVocarn m_oVocarn;
  int m_iRate = 0;
  int m_iVolume = 80;
  int m_iEngine = 1;
  int m_bOneEngine = 0;
  std::vector<std::u16string> m_vSourceIDs;
  std::vector<std::u16string> m_vBalanceSourceIDs;
  // The text a source screen hands to the next screen's voice, and the one it replaced.
  std::u16string m_strScratch;
  std::u16string m_strScratchSaved;
  std::u16string m_strPrintAudio;
  // Per screen, the value of the first region of its numbered variant k
  // ("<screen>-<k>.txt", a key's voice) at index k - 1, set by the last fill
  // of the screen's voice.
  std::map<int, std::vector<std::u16string>> m_mapVariantValues;

 private:
  OSpeech();
  std::string sVoiceFolder() const;
  bool bScreenScript(int screen, std::u16string& text) const;
  bool bInList(const std::vector<std::u16string>& list, int screen) const;
  bool bResolveSourceScreen(int& screen, int& saved);
  void vTakeParamSource(int screen, int& saved);
  bool bGetParamSource(int screen, int& source) const;
  void vScreenValues(int screen, std::vector<std::u16string>& values, std::vector<std::u16string>& extras) const;
  std::u16string sFilledVoice(int screen, const std::u16string& list);
  // The key voice text of path, a numbered variant of the screen filled as the
  // screen's last fill left it.
  void vFillVariantText(int screen, const std::string& path, std::u16string& text) const;
  void vCollectVoiceOver(int s, std::u16string& text, int top, std::vector<int>& visited, int source);
  std::u16string sReplaceKeywords(const std::u16string& value) const;
  // The voice text of a name, markers removed; with a value its first region
  // holds it.
  std::u16string sNamedVoice(const std::u16string& name, const std::u16string* value = nullptr) const;
};
