// Small conversions around host messages and key data.
#pragma once

class OCommonFunction {
 public:
  OCommonFunction() = default;
  virtual ~OCommonFunction();

  // atoi of the first n characters, '@'..'I' counting as '0'..'9'.
  int iAtoiN(const char* text, int n);
  // Bit n (taken modulo 32) of value.
  int iGetBit(int value, int n);
  // Two upper-case hex digits per byte and a NUL; returns the NUL's position.
  char* vBinToHex(char* out, const unsigned char* data, int n);
  char cNibbleToHex(int value);
  float fAtof(const char* text);
  int iHexCharValue(char ch);
  char cValueToHexChar(int value);
  char cXorHexChar(char a, char b);
  // Index of the n-th field (0x1C) / group (0x1D) separator, or -1.
  int iFindFS(const char* text, int n);
  int iFindGS(const char* text, int n);
  // 0 when the first n characters agree ('?' in the pattern matches any).
  int iMaskCompare(const char* pattern, const char* text, int n);
  // Starts the command line without a console and waits at most
  // milliseconds; 1 when it could not be started, else 0.
  int iRunAndWait(char* commandLine, unsigned milliseconds);
  // Appends n bytes to the file (deleted first when deleteFirst); 1 for a
  // null argument or a fault, else 0.
  int iAppendToFile(const void* data, int n, const char* path, int deleteFirst);
};

extern OCommonFunction g_oCommonFunction;
