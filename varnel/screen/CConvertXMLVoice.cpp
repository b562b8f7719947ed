/*
 * Turns the host's audio-guidance XML files into voice.ini language and keymap entries,
 * voice_xml.ini source mappings and one voice text file per audio id. ConvertConfigXmlFile sets
 * the paths, then converts PRE_HLXXML.xml, HLXXML.xml, HLXXML0 to HLXXML99 and Local_HLXXML.xml in
 * that order. Each load replaces m_pDoc, and every helper reads the current document through
 * pRoot(). When any text holds a <Link tag, bConvertFile makes a second pass that splices in the
 * linked files written by the first pass. m_iSecondFolder decides whether texts are also copied to
 * the template folder and whether keymaps are derived from screens.
 */
#include "screen/CConvertXMLVoice.h"

#include <tinyxml2.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/AppGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "screen/CADATextSpeech.h"
#include "screen/CParseBlock.h"
#include "screen/ScreenFileText.h"

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

namespace {

// Caps the number of link replacements per text, so linked texts that themselves contain <Link
// tags cannot keep the loop running forever.
constexpr int kMaxLinks = 101;
constexpr size_t kLinkedTextMax = 10240;
constexpr size_t kScreenTextMax = 4095;

// Returns the attribute cut to width characters, or an empty string when the element or attribute
// is missing. With a width of 1, an opCodePos of "12" gives "1".
std::string strAttr(const XMLElement* e, const char* name, size_t width) {
  const char* v = e ? e->Attribute(name) : nullptr;
  return v ? std::string(v).substr(0, width) : std::string();
}

// A text that may stand as an INI key or value: no line end, no '=', no
// section brackets and no comment mark.
bool bSafeIniText(const std::string& text) { return text.find_first_of("\r\n=[];") == std::string::npos; }

// An id that may name a file inside a voice folder.
bool bSafeFileName(const std::string& name) {
  // Rejects empty names, path separators, drive colons and "..". For example, "0123" passes and
  // "..\x" fails, so every written or read file stays inside the voice folder.
  return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name.find("..") == std::string::npos;
}

// An empty value passes the check, so it still writes the key with nothing after the '='.
void vWriteIni(const std::string& ini, const char* section, const std::string& key, const std::string& value) {
  if (!bSafeIniText(key) || !bSafeIniText(value)) {
    g_oTrace.vPrint("VOICE XML: UNSAFE INI ENTRY IN [%s] SKIPPED\n", section);
    return;
  }
  WritePrivateProfileStringA(section, key.c_str(), value.c_str(), ini.c_str());
}

// The content of an element with its inline markup kept as text.
std::string strInnerText(const XMLElement* e) {
  std::string out;
  for (const XMLNode* n = e->FirstChild(); n; n = n->NextSibling()) {
    if (n->ToText()) {
      out += n->Value();
    } else if (n->ToElement()) {
      tinyxml2::XMLPrinter printer(nullptr, true);
      n->Accept(&printer);
      out += printer.CStr();
    }
  }
  return out;
}

// An empty string counts as all digits, because all_of is true on an empty range.
bool bAllDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

CConvertXMLVoice::CConvertXMLVoice() : m_pDoc(std::make_unique<XMLDocument>()) {}

CConvertXMLVoice::~CConvertXMLVoice() = default;

XMLElement* CConvertXMLVoice::pRoot() const { return m_pDoc->RootElement(); }

int CConvertXMLVoice::ConvertConfigXmlFile(const char* baseFolder) {
  // An empty base returns 0 before any path or member is set.
  if (!baseFolder || !*baseFolder) {
    g_oTrace.vPrint("CConvertXMLVoice::ConvertConfigXmlFile FALSE.\n");
    return 0;
  }
  m_strBase = baseFolder;
  m_strVoiceIni = m_strBase + "\\Vistel\\voice\\voice.ini";
  m_strVoiceFolder = m_strBase + "\\Vistel\\voice\\000\\";
  m_strTemplateFolder = m_strBase + "\\Vistel\\voice\\000t\\";
  m_strVoiceXmlIni = m_strBase + "\\Vistel\\voice\\voice_xml.ini";
  MakeSureDirectoryPathExists(m_strVoiceFolder.c_str());
  // Creates an empty voice.ini when it is missing, so later profile reads and writes find a file.
  if (GetFileAttributesA(m_strVoiceIni.c_str()) == INVALID_FILE_ATTRIBUTES) screenfile::bWriteWhole(m_strVoiceIni, "", 0);
  const std::string hlx = m_strBase + "\\Vistel\\reserved\\HLX\\";

  m_iSecondFolder = 0;
  m_strCurrentFile = hlx + "PRE_HLXXML.xml";
  // m_iSecondFolder becomes 1 only when the PRE file converted, and it stays 1 for the host files
  // that follow.
  if (bConvertFile()) m_iSecondFolder = 1;
  vConsumeHostFile(hlx + "HLXXML.xml", hlx + "HLXXML_Backup.xml");
  // The numbered host files HLXXML0 to HLXXML99 are each handled only when they exist.
  for (int n = 0; n <= 99; ++n) {
    char name[32], backup[40];
    snprintf(name, sizeof(name), "HLXXML%d.xml", n);
    snprintf(backup, sizeof(backup), "HLXXML%d_Backup.xml", n);
    if (GetFileAttributesA((hlx + name).c_str()) != INVALID_FILE_ATTRIBUTES) vConsumeHostFile(hlx + name, hlx + backup);
  }
  m_iSecondFolder = 1;
  // The local file is always converted with m_iSecondFolder at 1, and the flag is reset to 0
  // afterwards.
  m_strCurrentFile = hlx + "Local_HLXXML.xml";
  bConvertFile();
  m_iSecondFolder = 0;
  // Returns 1 whatever the result of each single file.
  return 1;
}

void CConvertXMLVoice::vConsumeHostFile(const std::string& file, const std::string& backup) {
  m_strCurrentFile = file;
  // FALSE lets the copy overwrite a backup left by an earlier run.
  const bool copied = CopyFileA(file.c_str(), backup.c_str(), FALSE) != 0;
  if (!copied) g_oTrace.vPrint("CopyFile %s Fail, ErrorCode=%d.\n", file.c_str(), static_cast<int>(GetLastError()));
  const bool converted = bConvertFile();
  // The host's file is consumed only when it is safe in its backup and was converted.
  if (!copied || !converted) {
    if (GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES)
      g_oTrace.vPrint("VOICE XML %s KEPT: BACKUP OR CONVERSION FAILED\n", file.c_str());
    return;
  }
  if (!DeleteFileA(file.c_str()))
    g_oTrace.vPrint("DeleteFile %s Fail, ErrorCode=%d.\n", file.c_str(), static_cast<int>(GetLastError()));
}

// Returns false only when loading fails, and the element results are ignored. Pass 1 writes texts
// with links left in. Pass 0 repeats the work so that each link reads a file the first pass has
// already written.
bool CConvertXMLVoice::bConvertFile() {
  if (!bLoadConfig()) return false;
  m_bLinkSeen = false;
  bConvertElements(1);
  if (m_bLinkSeen) {
    // The flag is cleared because pass 0 sets it again for every text that still holds a link.
    m_bLinkSeen = false;
    bConvertElements(0);
  }
  return true;
}

bool CConvertXMLVoice::bLoadConfig() {
  std::string content;
  // Reads up to 64 MiB. Each load builds a fresh document, so nothing from the previous file stays
  // in m_pDoc.
  if (!screenfile::bReadWhole(m_strCurrentFile, content, 64u * 1024 * 1024)) return false;
  m_pDoc = std::make_unique<XMLDocument>();
  if (m_pDoc->Parse(content.data(), content.size()) != tinyxml2::XML_SUCCESS || !pRoot()) return false;
  const XMLElement* config = pRoot()->FirstChildElement("Config");
  const XMLElement* lang = config ? config->FirstChildElement("afaLang") : nullptr;
  // A file without Config/afaLang still goes on to element conversion.
  if (!lang) return true;
  // A non-empty g_szVoiceIni takes precedence over the base folder's voice.ini.
  const std::string ini = g_szVoiceIni[0] ? std::string(g_szVoiceIni) : m_strVoiceIni;
  const std::string position = strAttr(lang, "opCodePos", 1);
  if (!position.empty()) {
    vWriteIni(ini, "Speech", "BufferBitforLangID", position);
    // The value is read back from the file so the in-memory setting matches what was stored; it is
    // -1 when the key is absent.
    CADATextSpeech::GetInstance().m_iBufferBitforLangID =
        static_cast<int32_t>(GetPrivateProfileIntA("Speech", "BufferBitforLangID", -1, ini.c_str()));
  }
  for (const XMLElement* o = lang->FirstChildElement("LangOption"); o; o = o->NextSiblingElement("LangOption")) {
    const std::string code = strAttr(o, "opCode", 9);
    if (code.empty()) continue;
    // A lang of "sp" goes to Lang2 and any other value to Lang1. A later option of the same kind
    // overwrites an earlier one.
    const char* key = strAttr(o, "lang", 16) == "sp" ? "BufferValueforLang2" : "BufferValueforLang1";
    vWriteIni(ini, "Speech", key, code);
  }
  return true;
}

bool CConvertXMLVoice::bConvertElements(int pass) {
  XMLElement* root = pRoot();
  if (!root) return false;
  // Keyboard elements are handled first, so a keyboard without an audioID is stored under
  // [KeymapBackup] before any Audio element looks it up.
  for (const XMLElement* k = root->FirstChildElement("Keyboard"); k; k = k->NextSiblingElement("Keyboard"))
    bWriteKeymap(strAttr(k, "audioID", 63), strAttr(k, "keyboardID", 7));
  for (const XMLElement* a = root->FirstChildElement("Audio"); a; a = a->NextSiblingElement("Audio")) {
    const std::string audioId = strAttr(a, "audioID", 63);
    const std::string keyboardId = strAttr(a, "keyboardID", 7);
    const std::string source = strAttr(a, "ParamSourceID", 31);
    if (!source.empty()) vWriteIni(m_strVoiceXmlIni, "audioID_ParamSourceID", audioId, source);
    std::string engine1, engine2;
    for (const XMLElement* t = a->FirstChildElement("Text"); t; t = t->NextSiblingElement("Text")) {
      const std::string lang = strAttr(t, "lang", 16);
      const std::string content = strInnerText(t);
      // A later Text of the same language replaces an earlier one. The engine header is added only
      // to non-empty content, and other languages are ignored.
      if (lang == "en") engine1 = content.empty() ? "" : "[engine1]\r\n" + content;
      else if (lang == "sp") engine2 = content.empty() ? "" : "[engine2]\r\n" + content;
    }
    bCleanText(engine1, pass);
    bCleanText(engine2, pass);
    bWriteKeymap(audioId, keyboardId);
    // A file is written even when both texts are empty; it then holds only "\r\n".
    bWriteVoiceFiles(audioId, engine1, engine2);
  }
  return true;
}

// Vertical tabs and one-second pauses become spaces, placeholders become empty fill markers, and
// stray closing Text tags are removed, all before links are looked for.
void CConvertXMLVoice::bCleanText(std::string& text, int pass) {
  if (text.empty()) return;
  std::replace(text.begin(), text.end(), '\x0b', ' ');
  screenfile::vReplaceAll(text, "<Pause duration=\"1\"/>", " ");
  screenfile::vReplaceAll(text, "<Pause duration=\"1\" />", " ");
  screenfile::vReplaceAll(text, "<PlaceHolder/>", "<!--fill begin--><!--fill end-->");
  screenfile::vReplaceAll(text, "<PlaceHolder />", "<!--fill begin--><!--fill end-->");
  screenfile::vReplaceAll(text, "</Text>", "");
  // Links are flagged in both passes but replaced only in pass 0.
  if (text.find("<Link") != std::string::npos) {
    m_bLinkSeen = true;
    if (pass == 0) vResolveLinks(text);
  }
}

// Each round replaces the first <Link .../> with a linked file's text. The id is the first quoted
// value after the first '=', taken from the lowercased tag, and only when the tag mentions
// audioid. For example, <Link audioID="0123"/> reads 000\0123.txt. An unusable id, or a file that
// does not exist, removes the tag and puts nothing in its place.
void CConvertXMLVoice::vResolveLinks(std::string& text) {
  for (int replaced = 0; replaced < kMaxLinks; ++replaced) {
    const size_t begin = text.find("<Link");
    if (begin == std::string::npos) return;
    const size_t close = text.find("/>", begin);
    if (close == std::string::npos) return;
    std::string tag = text.substr(begin, close + 2 - begin);
    std::string lower = tag;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    std::string id;
    const size_t eq = lower.find('=');
    if (lower.find("audioid") != std::string::npos && eq != std::string::npos) {
      const size_t q1 = lower.find('"', eq);
      const size_t q2 = q1 == std::string::npos ? q1 : lower.find('"', q1 + 1);
      if (q2 != std::string::npos) id = lower.substr(q1 + 1, q2 - q1 - 1);
    }
    std::string linked;
    if (bSafeFileName(id)) screenfile::bReadWhole(m_strVoiceFolder + id + ".txt", linked, kLinkedTextMax);
    // Cuts the linked text at its first NUL character.
    linked = std::string(linked.c_str());
    text = text.substr(0, begin) + linked + text.substr(close + 2);
  }
}

// The keymap holds 8 slots at even indexes, separated by commas. Positions 1-3 map to '1'-'3', 5-7
// to '4'-'6', 9-11 to '7'-'9' and 14 to '0'. Positions 4, 8, 12, 13, 15 and 16 are ignored, and
// any other position writes '_'. For example, pos "6" with code "F4" sets index 4, giving
// "_,_,5,_,_,_,_,_". An unknown code leaves the keymap as it was, apart from the default that
// fills an empty one.
void CConvertXMLVoice::bMapKey(const std::string& pos, const std::string& code, std::string& keymap) {
  if (keymap.empty()) keymap = "_,_,_,_,_,_,_,_";
  const int value = atoi(pos.c_str());
  switch (value) {
    case 4: case 8: case 12: case 13: case 15: case 16: return;
    default: break;
  }
  char c = '_';
  if (value >= 1 && value <= 3) c = static_cast<char>('0' + value);
  else if (value >= 5 && value <= 7) c = static_cast<char>('0' + value - 1);
  else if (value >= 9 && value <= 11) c = static_cast<char>('0' + value - 2);
  else if (value == 14) c = '0';
  static const std::map<std::string, size_t> slots = {{"F6", 0}, {"F5", 2}, {"F4", 4},  {"F3", 6},
                                                       {"F7", 8}, {"F8", 10}, {"F9", 12}, {"FA", 14}};
  const auto slot = slots.find(code);
  if (slot != slots.end()) keymap[slot->second] = c;
}

void CConvertXMLVoice::bWriteKeymap(const std::string& audioId, const std::string& keyboardId) {
  // Without a keyboard id, a keymap is derived from the screens, but only outside the
  // second-folder runs.
  if (keyboardId.empty()) {
    if (!m_iSecondFolder) vDeriveKeymap(audioId);
    return;
  }
  std::string keymap;
  // Keys are gathered from every Keyboard element whose id matches.
  for (const XMLElement* k = pRoot()->FirstChildElement("Keyboard"); k; k = k->NextSiblingElement("Keyboard")) {
    if (strAttr(k, "keyboardID", 7) != keyboardId) continue;
    for (const XMLElement* key = k->FirstChildElement("Key"); key; key = key->NextSiblingElement("Key"))
      bMapKey(strAttr(key, "pos", 7), strAttr(key, "code", 7), keymap);
  }
  if (audioId.empty()) {
    // A keyboard with no audio id only updates the backup section under its own id.
    vWriteIni(m_strVoiceIni, "KeymapBackup", keyboardId, keymap);
    return;
  }
  // The keymap is still empty only when no Key element matched. In that case the stored backup, up
  // to 31 characters, is used, or an empty value when there is none.
  if (keymap.empty() && bSafeIniText(keyboardId)) {
    char backup[32] = {};
    GetPrivateProfileStringA("KeymapBackup", keyboardId.c_str(), "", backup, sizeof(backup), m_strVoiceIni.c_str());
    keymap = backup;
  }
  vWriteIni(m_strVoiceIni, "Keymap", audioId, keymap);
}

bool CConvertXMLVoice::bReadScreen(const std::string& id, std::string& name, std::string& text) {
  int language = 0;
  name = id;
  // An id longer than 3 characters starts with a language digit, so "1234" gives language 1 and
  // name "234". Shorter ids use language 0 and the whole id as the name.
  if (id.size() > 3) {
    language = id[0] - '0';
    name = id.substr(1);
  }
  text.clear();
  if (!bSafeFileName(name)) return false;
  const std::string script = m_strBase + "\\Vistel\\script\\";
  // Search order is localdata\<lang>, then script\<lang>, then the same two paths under 000. The
  // first path that exists returns true even if reading it fails.
  for (int lang : {language, 0}) {
    char folder[16];
    snprintf(folder, sizeof(folder), "%03d", lang);
    for (const std::string& path : {script + "localdata\\" + folder + "\\" + name + ".txt",
                                    script + folder + "\\" + name + ".txt"}) {
      if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
      screenfile::bReadWhole(path, text, kScreenTextMax);
      return true;
    }
    if (lang == 0) break;
  }
  return false;
}

void CConvertXMLVoice::vWalkScreens(const std::string& name, std::vector<std::string>& visited,
                                    std::vector<std::string>& result, bool top) {
  // The top screen is not checked against visited, but each screen walked is recorded there, so a
  // cycle between screens stops.
  if (!top && std::find(visited.begin(), visited.end(), name) != visited.end()) return;
  visited.push_back(name);
  std::string screenName, text;
  bReadScreen(name, screenName, text);
  if (text.empty()) return;
  CParseBlock parser;
  std::vector<_BLOCK_DATA> blocks;
  parser.bParse(text, blocks, g_oConfiguration.bIsDDC() ? 2 : 1);
  for (const _BLOCK_DATA& b : blocks) {
    // Only blocks of kind 3 are followed; the text after their first character names the next
    // screen.
    if (b.rule.kind != 3) continue;
    const std::string digits = b.text.substr(1);
    if (bAllDigits(digits)) {
      char key[16];
      // The key is "0" plus the three-digit sum of the number and the language base. With a base
      // of 0, the digits "12" give "0012". Only the first Audio element with that id contributes
      // its keyboard.
      snprintf(key, sizeof(key), "0%03d", atoi(digits.c_str()) + g_oGeneric.iGetLanguageBase());
      for (const XMLElement* a = pRoot()->FirstChildElement("Audio"); a; a = a->NextSiblingElement("Audio")) {
        if (strAttr(a, "audioID", 63) != key) continue;
        const std::string keyboard = strAttr(a, "keyboardID", 127);
        if (!keyboard.empty()) result.push_back(keyboard);
        break;
      }
    }
    vWalkScreens(digits, visited, result, false);
  }
}

void CConvertXMLVoice::vDeriveKeymap(const std::string& audioId) {
  // Ids containing a dash are never derived.
  if (audioId.find('-') != std::string::npos) return;
  std::string name, text;
  bReadScreen(audioId, name, text);
  if (text.empty()) return;
  std::vector<std::string> visited, result;
  vWalkScreens(name, visited, result, true);
  std::map<std::string, std::string> keys;
  for (const std::string& keyboardId : result) {
    for (const XMLElement* k = pRoot()->FirstChildElement("Keyboard"); k; k = k->NextSiblingElement("Keyboard")) {
      if (strAttr(k, "keyboardID", 127) != keyboardId) continue;
      for (const XMLElement* key = k->FirstChildElement("Key"); key; key = key->NextSiblingElement("Key"))
        keys.emplace(strAttr(key, "pos", 7), strAttr(key, "code", 7));
      break;
    }
  }
  std::string keymap;
  for (const auto& [pos, code] : keys) bMapKey(pos, code, keymap);
  // The keymap is written only when the walk found at least one keyboard id.
  if (!result.empty() && !keymap.empty()) vWriteIni(m_strVoiceIni, "Keymap", audioId, keymap);
}

void CConvertXMLVoice::bWriteVoiceFiles(const std::string& audioId, const std::string& engine1,
                                        const std::string& engine2) {
  std::string name = audioId;
  if (const size_t dash = name.find('-'); dash != std::string::npos) {
    const std::string first = name.substr(0, dash);
    const std::string second = name.substr(dash + 1);
    // For a digit-dash-digit id whose second part equals 12 and which has at least 6 characters,
    // index 5 becomes 'C' and the id is cut to 6 characters plus any part of the second number
    // past its first two characters. For example, "01234-12" becomes "01234C".
    if (bAllDigits(first) && bAllDigits(second) && atoi(second.c_str()) == 12 && name.size() >= 6) {
      name[5] = 'C';
      name = name.substr(0, 6) + (second.size() > 2 ? second.substr(2) : std::string());
    }
  }
  if (!bSafeFileName(name)) {
    g_oTrace.vPrint("VOICE XML: AUDIO ID NOT USABLE AS A FILE NAME, SKIPPED\n");
    return;
  }
  // Each file holds the engine1 text, a line break and then the engine2 text. The template folder
  // is created only when it is needed.
  const std::string content = engine1 + "\r\n" + engine2;
  screenfile::bWriteWhole(m_strVoiceFolder + name + ".txt", content.data(), content.size());
  if (m_iSecondFolder) {
    MakeSureDirectoryPathExists(m_strTemplateFolder.c_str());
    screenfile::bWriteWhole(m_strTemplateFolder + name + ".txt", content.data(), content.size());
  }
}
