// The host's audio-guidance XML of the display folder's reserved HLX folder
// turned into voice.ini settings and key maps, voice_xml.ini and the voice
// text files.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

class CConvertXMLVoice {
 public:
  CConvertXMLVoice();
  virtual ~CConvertXMLVoice();
  // 1 when the run was made; 0 without a base folder.
  int ConvertConfigXmlFile(const char* baseFolder);

 private:
  bool bConvertFile();
  bool bLoadConfig();
  bool bConvertElements(int pass);
  void bCleanText(std::string& text, int pass);
  void vResolveLinks(std::string& text);
  void bWriteKeymap(const std::string& audioId, const std::string& keyboardId);
  static void bMapKey(const std::string& pos, const std::string& code, std::string& keymap);
  void vDeriveKeymap(const std::string& audioId);
  bool bReadScreen(const std::string& id, std::string& name, std::string& text);
  void vWalkScreens(const std::string& name, std::vector<std::string>& visited, std::vector<std::string>& result,
                    bool top);
  void bWriteVoiceFiles(const std::string& audioId, const std::string& engine1, const std::string& engine2);
  // Handles one host file: backup, conversion, then the delete when both worked.
  void vConsumeHostFile(const std::string& file, const std::string& backup);
  tinyxml2::XMLElement* pRoot() const;

  std::unique_ptr<tinyxml2::XMLDocument> m_pDoc;
  std::string m_strBase;
  std::string m_strCurrentFile;
  std::string m_strVoiceIni;
  std::string m_strVoiceFolder;
  std::string m_strTemplateFolder;
  std::string m_strVoiceXmlIni;
  int32_t m_iSecondFolder = 0;
  bool m_bLinkSeen = false;
};
