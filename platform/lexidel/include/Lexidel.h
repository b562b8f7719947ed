// The resource library: the terminal's string resources. A library name such
// as "Lexidel.dll" stands for the text table "Lexidel.txt" of the same folder,
// looked for as the name is given (from the current folder) and then beside
// the running program. One "<id>=<text>" a line; "\n", "\r", "\t" and "\\"
// in a text are escapes; empty lines and lines beginning with ';' or '#' are
// comments.
#pragma once

#include <windows.h>

// The table as a module handle; null when it cannot be read.
HMODULE LexidelLoadLibrary(LPCSTR pszLibrary);
// As LoadString: copies at most iBufferMax - 1 characters of the text and a
// NUL, returns the number of characters copied; 0 (and an empty buffer) when
// the id or the module is unknown.
int LexidelLoadString(HMODULE hModule, UINT uId, LPSTR pszBuffer, int iBufferMax);
BOOL LexidelFreeLibrary(HMODULE hModule);
