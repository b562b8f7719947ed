// Receipt character sets: named sets of an input code page, an output code
// page and byte substitutions, from CharsetConverter.ini in the working
// folder; conversion of receipt text between code pages and to UTF-16.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct tCharset {
  int32_t iInputCodePage = 0;
  int32_t iOutputCodePage = 0;
  std::map<uint8_t, uint8_t> mapBytes;
};

class ORecieptConverter {
 public:
  ORecieptConverter();
  virtual ~ORecieptConverter();
  // The converter of the transaction printing, made on first use.
  static ORecieptConverter& GetInstance();

  void LoadCharsetsFromFile();
  bool bAddCharset(const std::string& name, const tCharset& charset);
  // Converts the zero-terminated text in place (at most its own length).
  bool Convert(char* text, const char* charsetName, int& start, int& end);
  std::u16string Convert2Unicode(const char* text, int codePage, const char* charsetName);
  int GetOutputCodePage(const char* charsetName);
  std::vector<std::string> GetCharsetNames() const;

 private:
  std::map<std::string, tCharset> m_mapCharsets;
};
