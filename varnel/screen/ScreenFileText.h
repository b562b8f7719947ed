// Whole-file reads and writes of the screen files and the page fill.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace screenfile {

// At most limit bytes of a file; false when it cannot be opened.
bool bReadWhole(const std::string& path, std::string& out, size_t limit);
// Creates or truncates the file with the bytes; false when it cannot be written.
bool bWriteWhole(const std::string& path, const char* data, size_t length);
// The text with & < > " ' written as HTML character references.
std::string strEscapeHtml(const std::string& text);
// Each "<!--fill begin-->"..."<!--fill end-->" region, in order, holds the
// next segment, HTML-escaped (none left: empty); a begin without an end stops.
std::string strFillRegions(const std::string& page, const std::vector<std::string>& segments);

// The text without leading and trailing blanks, tabs, CR and LF.
std::string strTrimBlanks(const std::string& text);

// Every occurrence of from replaced by to, left to right.
void vReplaceAll(std::string& text, const std::string& from, const std::string& to);

}  // namespace screenfile
