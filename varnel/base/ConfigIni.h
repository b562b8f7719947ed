// INI reads and writes of the configuration code, over the profile functions.
#pragma once

#include <string>
#include <vector>

namespace cfgini {

// The profile integer read: leading decimal digits, the default when missing.
int iGetInt(const char* file, const char* section, const char* key, int def);
// The profile text read, cut to size-1 characters; out is always terminated.
void vGetText(const char* file, const char* section, const char* key, const char* def, char* out, int size);
std::string strGetText(const char* file, const char* section, const char* key, const char* def, int size = 1024);
bool bWrite(const char* file, const char* section, const char* key, const char* value);
// Trim blanks, tabs, carriage returns and line feeds at both ends.
std::string strTrim(const std::string& text);
// Split at a separator text; every item trimmed (empty items kept).
void vSplitTrim(const std::string& text, const std::string& sep, std::vector<std::string>& out);

}  // namespace cfgini
