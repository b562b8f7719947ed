// Software DES for keys and blocks handled as hexadecimal text: single,
// double- and triple-length keys (TDEA), key check values and a CBC MAC.
// A mode text whose first character is 'E' encrypts, anything else decrypts.
// Output texts are upper-case hex with a NUL; block outputs hold 17 chars.
#pragma once

class ODesEncry {
 public:
  ODesEncry() = default;
  virtual ~ODesEncry();

  void vSingleDes(const char* mode, const char* key, const char* data, char* out);
  void vDoubleDes(const char* mode, const char* key, const char* data, char* out);
  void vTripleDes(const char* mode, const char* key, const char* data, char* out);
  // First six hex characters of the key's encryption of a zero block;
  // "000000" for a key that is not 16, 32 or 48 characters. Returns out.
  char* strGetKCV(const char* key, char* out);
  void vHexToBytes8(const char* hex, unsigned char* out);
  void vBytesToHex8(const unsigned char* bytes, char* out);

  // 0; -1 for a character that is not a hex digit or a mode other than 1
  // (encrypt) and -1 (decrypt).
  int iDesHex(const char* data, const char* key, char* out, int mode);
  void vDesEncryptBytes(const unsigned char* data, const unsigned char* key, unsigned char* out);
  // ISO/IEC 9797-1 MAC algorithm 1, padding method 1, single DES; 0.
  int iMacBytes(const unsigned char* data, int length, const unsigned char* key, unsigned char* mac);
  // Each of the 16 result digits as two decimal digits (33 characters out).
  void vDesDecimalised(const char* data, char* out, const char* key);
  // Double-length TDEA on bytes; 1 when the mode is neither 'E' nor 'D'.
  int iTripleDesBytes(const char* mode, const unsigned char* key, const unsigned char* data, unsigned char* out);
  // Any length: hexLength characters into hexLength / 2 bytes; count bytes
  // into 2 * count characters and a NUL.
  void vHexToBytes(const char* hex, int hexLength, unsigned char* out);
  void vBytesToHex(const unsigned char* bytes, int count, char* out);
  // An odd-length text gets a '0' in front (flag 0) or behind (flag 1);
  // returns the number of bytes written.
  int iHexToBytesPadded(unsigned char* out, const char* hex, int flag);

  static int iHexValue(char ch);
  static char cNibbleToHexOrStar(int value);
  static int iHexDigitIndex(char ch);
  static char cNibbleToHex(int value);

 private:
  void vCipherHex(const char* mode, const char* key, int parts, const char* data, char* out);
};
