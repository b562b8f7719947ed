// Completing page files in place: the unnamed fill markers take the shared
// fill list, the named and script markers the text built from a screen.
#pragma once

#include <string>

// Fills the unnamed markers of the file from the fill list (built from the
// comma-separated include list when empty). 1 when written, 0 when the file
// cannot be read or written.
int FillHtmlFile(const std::u16string& path, const std::u16string& includeList);
// Fills the named and script markers of the file. 1 when written, 0 when it
// cannot be read, has no marker or cannot be written.
int iFillNamedHtmlFile(const std::u16string& path);

// The text operations behind them, on a page text.
std::u16string sFillUnnamedMarkers(const std::u16string& text, const std::u16string& includeList);
// head "<!--fill [", tail "] begin-->", closing "<!--fill end-->" (or the
// script marker's three texts).
std::u16string sFillNamedMarkers(const std::u16string& text, const std::u16string& head, const std::u16string& tail,
                                 const std::u16string& closing);
// The text for a marker's NAME: a screen's text blocks of one section, or
// with a dot, the screen's script file as text.
std::u16string sBuildNamedText(const std::u16string& name);
// A screen's text blocks, its includes expanded, as one HTML fragment: each run
// escaped in the player's colours, a line block starting the next row. Empty
// when the screen cannot be found or read.
std::u16string sRenderScreenFragment(const std::u16string& name);
// Writes the bytes through a temporary file beside the path and a rename, so
// a reader never sees half a page. False when it cannot be written.
bool bWriteFileAtomically(const std::string& windowsPath, const std::string& bytes);
