// The display program's logs and text helpers: the debug and screen logs,
// conversions between wide texts, UTF-8 and the ANSI code page, the text file
// readers and writer, and the wide-text tools.
#pragma once

#include <windows.h>

#include "XStringTools.h"

#include <cstdarg>
#include <string>
#include <vector>

// One line (local time prefix, then the text as given) to .\debuglog\debug.txt.
void vWriteDebugLog(const char* text);
// One line to .\log\Screenlog.txt.
void vWriteScreenLog(const char* text);
// A message of the display program: the debug log gets it with "\n", the
// debugger output "[KIB-Vistel] " with it and "\n". printf-style.
void vLogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string sWideToUtf8(const std::u16string& text);
std::string sWideToAnsi(const std::u16string& text);
std::u16string sUtf8ToWide(const std::string& text);
std::u16string sAnsiToWide(const std::string& text);

// Reads the file in pieces of 1000 bytes, each cut at its first zero byte and
// converted from the configured code page; the output is left as it was when
// the file does not open. True in both cases.
bool bReadTextFile(const std::string& path, std::u16string& out);
// The same with the ANSI code page.
bool bReadAnsiTextFile(const std::string& path, std::u16string& out);
// A file that starts with FF FE goes whole (the mark included) into wide as
// UTF-16LE; any other file's bytes into narrow, in pieces of 1000 bytes each
// cut at its first zero byte. False when the file does not open.
bool bReadTextFileAuto(const std::string& path, std::string& narrow, std::u16string& wide);
// Creates or truncates the file and writes the text as UTF-8 without a mark.
bool bWriteUtf8File(const std::string& path, const std::u16string& text);
// Creates the one folder when it does not exist (parents are not created).
void bEnsureFolder(const std::string& path);
// Whether a file or folder exists at the path.
bool bPathExists(const std::string& path);

// The crash guard of the message loop and the WM_COPYDATA handling: the
// report goes to the log folder (platform::InstallCrashReport); this filter
// adds the debug text and lets the program end.
LONG WINAPI lCrashFilter(PEXCEPTION_POINTERS info);

// The wide-text tools are the shared XStringToolsW.

// Narrow-text helpers the configuration uses.
std::vector<std::string> vSplit(const std::string& text, const std::string& delimiter);
std::string sTrim(const std::string& text, const char* set = " \t\r\n");
std::string sLower(std::string text);
std::string sUpper(std::string text);
// Replaces every occurrence of oldText (as spelt) by newText.
std::string sReplaceAll(std::string text, const std::string& oldText, const std::string& newText);
// The C library's atoi: leading blanks, a sign, digits as far as they go.
int iAtoi(const std::string& text);
