// DES and double-length triple DES over byte buffers, with ECB, CBC, CFB and
// OFB modes. The chaining modes carry the 8-byte IV in front of the data.
#pragma once

class ODes {
 public:
  ODes() = default;
  virtual ~ODes();

  // One block; flag 1 encrypts, 0 decrypts. Returns 0, 1 for a null pointer.
  int iDesBlock(void* out, const void* in, const void* key, int flag);
  // mode 1 ECB, 2 CBC, 3 CFB, 4 OFB; keyLength 8 (DES) or 16 (K1 K2 K1).
  // Lengths round up to whole blocks. Encrypting in modes 2-4 writes the IV
  // and then the blocks (8 + rounded length bytes); decrypting reads them so.
  // 0 done; 1 for a bad argument (nothing written) or a fault.
  int iCrypt(void* out, const void* in, int length, const void* key, int keyLength, int mode, int flag);
  // Fills the buffer with distinct random values 0..126. 1 for a null buffer
  // or a length outside 0..127.
  int iMakeIV(void* buffer, int length);

 private:
  void vEcb(unsigned char* out, const unsigned char* in, int length, const unsigned char* key, int keyLength,
            int flag);
  void vCbc(unsigned char* out, const unsigned char* in, int length, const unsigned char* key, int keyLength,
            int flag);
  void vCfb(unsigned char* out, const unsigned char* in, int length, const unsigned char* key, int keyLength,
            int flag);
  void vOfb(unsigned char* out, const unsigned char* in, int length, const unsigned char* key, int keyLength,
            int flag);
};
