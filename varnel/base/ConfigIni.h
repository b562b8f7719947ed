// INI reads and writes of the configuration code, over the profile functions.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace cfgini {

// The profile integer read: leading decimal digits, the default when missing.
int iGetInt(const char* file, const char* section, const char* key, int def);
// The profile text read, cut to size-1 characters; out is always terminated.
void vGetText(const char* file, const char* section, const char* key, const char* def, char* out, int size);
std::string strGetText(const char* file, const char* section, const char* key, const char* def, int size = 1024);
// The keys of one section read from the file at once, for code that reads
// many of them: the same integers as iGetInt key by key. A section whose
// listing is not plain key=value lines (a key without a value, a NUL byte in
// a line) is read key by key.
class Section {
 public:
  Section(const char* file, const char* section);
  int iGetInt(const char* key, int def) const;

 private:
  std::string m_file;
  std::string m_section;
  bool m_bWhole = false;
  std::unordered_map<std::string, std::string> m_values;  // lower-case key, first line wins
};
bool bWrite(const char* file, const char* section, const char* key, const char* value);
// Trim blanks, tabs, carriage returns and line feeds at both ends.
std::string strTrim(const std::string& text);
// Split at a separator text; every item trimmed (empty items kept).
void vSplitTrim(const std::string& text, const std::string& sep, std::vector<std::string>& out);

}  // namespace cfgini
