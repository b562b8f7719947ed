// BER-TLV data (EMV chip and contactless data) as a flat list of items,
// looked up by tag.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#pragma pack(push, 1)
struct tTLVItem {
  uint32_t uiTag;
  uint32_t uiLength;
  unsigned char ucValue[4096];
  uint32_t uiTLVLength;
  unsigned char ucTLV[4116];
};
#pragma pack(pop)
static_assert(sizeof(tTLVItem) == 8224);

class OTLVParser {
 public:
  static constexpr uint32_t kMaxValue = 4096;
  // Constructed tags nested deeper than this are refused.
  static constexpr int kMaxDepth = 8;

  OTLVParser() = default;
  virtual ~OTLVParser() = default;

  // Hex text to bytes, then parsed; 0 when the text is not well-formed TLV
  // (the items read before the fault stay in the list).
  int bParse(const char* hex, int length, int clear);
  int iParseHex(const char* hex, int length);
  // 0 when the data were consumed exactly, 1 on any fault.
  int iParseTLV(const unsigned char* data, int count);
  void vClear() { m_items.clear(); }

  int bSetItem(tTLVItem item);
  int bFindTagByID(uint32_t tag, tTLVItem* out, int* index) const;
  int bFindTag(const char* tagText, tTLVItem* out) const;
  // Value as hex text (outSize bytes at most, NUL included) and its length in bytes.
  int iGetTagValue(const char* tagText, char* out, int* outLength, int outSize = 2 * kMaxValue + 1) const;
  int iGetTagTLV(const char* tagText, char* out, int* outLength, int outSize = 2 * 4116 + 1) const;
  int bGetAllTLV(std::string& out) const;
  int bGetItem(int index, tTLVItem* out) const;
  int iGetItemCount() const { return static_cast<int>(m_items.size()); }

  static int bIsConstructedTag(uint32_t tag);
  // Pairs of hex digits into at most outSize bytes; a lone last digit is the high nibble.
  static void vHexToBin(unsigned char* out, const char* hex, int* outSize);
  static void vBinToHex(char* out, const unsigned char* data, int count);
  static unsigned char cHexToNibble(char c);
  static char cNibbleToHex(int value);
  // Encodes the item as tag, BER length and value into its ucTLV.
  static void vEncode(tTLVItem& item);

 private:
  int iParseLevel(const unsigned char* data, uint32_t count, int depth);
  static bool bReadTagText(const char* tagText, uint32_t* tag);
  std::vector<tTLVItem> m_items;
};
