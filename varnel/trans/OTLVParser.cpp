/*
 * Turns BER-TLV data given as hex text into a flat list of items keyed by tag, and encodes items
 * back into hex TLV. iParseHex converts text to bytes, iParseTLV checks the size, and iParseLevel
 * walks tags and lengths, recursing into constructed values. Each primitive item and each
 * non-empty constructed item goes into m_items through bSetItem, which replaces an item with the
 * same tag in place, so a later occurrence wins. Lookups read the tag text as hex and search the
 * list linearly. Values longer than kMaxValue fail parsing and are clipped when encoding.
 */
#include "trans/OTLVParser.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

bool bIsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// One byte of hex text: a pair that is not all hex digits gives 0xFF; a lone
// last digit gives its own value.
unsigned char ucHexPair(char hi, char lo) {
  if (lo == '\0') return bIsHexDigit(hi) ? OTLVParser::cHexToNibble(hi) : 0xFF;
  if (!bIsHexDigit(hi) || !bIsHexDigit(lo)) return 0xFF;
  return static_cast<unsigned char>(OTLVParser::cHexToNibble(hi) << 4 | OTLVParser::cHexToNibble(lo));
}

}  // namespace

// A non-hex character gives 0 here, whereas ucHexPair turns a bad pair into 0xFF.
unsigned char OTLVParser::cHexToNibble(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  return 0;
}

char OTLVParser::cNibbleToHex(int value) {
  if (value >= 0 && value <= 9) return static_cast<char>('0' + value);
  if (value >= 10 && value <= 15) return static_cast<char>('A' + value - 10);
  return '*';
}

// out needs 2*count+1 bytes. A count of 0 or less writes just the terminator.
void OTLVParser::vBinToHex(char* out, const unsigned char* data, int count) {
  for (int i = 0; i < count; ++i) {
    out[2 * i] = cNibbleToHex(data[i] >> 4);
    out[2 * i + 1] = cNibbleToHex(data[i] & 0x0F);
  }
  out[count > 0 ? 2 * count : 0] = '\0';
}

// *outSize gives the capacity on entry and the bytes written on return. A lone last digit becomes
// a high nibble, so "ABC" gives 0xAB, 0xC0.
void OTLVParser::vHexToBin(unsigned char* out, const char* hex, int* outSize) {
  const int size = *outSize;
  *outSize = 0;
  if (!out || !hex) return;
  int n = 0;
  for (int i = 0; n < size && hex[i] != '\0'; i += 2) {
    unsigned char b = static_cast<unsigned char>(cHexToNibble(hex[i]) << 4);
    if (hex[i + 1] != '\0') b |= cHexToNibble(hex[i + 1]);
    out[n++] = b;
    if (hex[i + 1] == '\0') break;
  }
  *outSize = n;
}

// Bit 0x20 of the first tag byte marks a constructed tag; for example, 0x6F is constructed and
// 0x9F02 is primitive. The FFEx, FFEE and FFEF patterns are always treated as primitive.
int OTLVParser::bIsConstructedTag(uint32_t tag) {
  if (tag > 0xFFFFFF) return (tag >> 24) & 0x20 ? 1 : 0;
  if (tag > 0xFFFF) {
    if ((tag & 0xFFEE00) == 0xFFEE00 || (tag & 0xFFEF00) == 0xFFEF00) return 0;
    return (tag >> 16) & 0x20 ? 1 : 0;
  }
  if (tag > 0xFF) {
    if ((tag & 0xFFE0) == 0xFFE0) return 0;
    return (tag >> 8) & 0x20 ? 1 : 0;
  }
  return tag & 0x20 ? 1 : 0;
}

// The tag is written big-endian without leading zero bytes, but with at least one byte. A length
// below 0x80 takes one byte, below 0x100 takes 0x81 plus one byte, and anything larger takes 0x82
// plus two bytes. Tag 0x9F02 with length 6 gives 9F 02 06 and the value, with uiTLVLength 9.
void OTLVParser::vEncode(tTLVItem& item) {
  uint32_t n = 0;
  unsigned char* p = item.ucTLV;
  bool started = false;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned char b = static_cast<unsigned char>(item.uiTag >> shift);
    if (b || started || shift == 0) {
      p[n++] = b;
      started = true;
    }
  }
  const uint32_t len = item.uiLength > kMaxValue ? kMaxValue : item.uiLength;
  if (len < 0x80) {
    p[n++] = static_cast<unsigned char>(len);
  } else if (len < 0x100) {
    p[n++] = 0x81;
    p[n++] = static_cast<unsigned char>(len);
  } else {
    p[n++] = 0x82;
    p[n++] = static_cast<unsigned char>(len >> 8);
    p[n++] = static_cast<unsigned char>(len);
  }
  memcpy(p + n, item.ucValue, len);
  item.uiTLVLength = n + len;
}

// Returns 0 only if growing the list throws.
int OTLVParser::bSetItem(tTLVItem item) {
  try {
    for (auto& existing : m_items) {
      if (existing.uiTag == item.uiTag) {
        existing = item;
        return 1;
      }
    }
    m_items.push_back(item);
    return 1;
  } catch (...) {
    return 0;
  }
}

// An empty input succeeds with nothing parsed.
int OTLVParser::iParseTLV(const unsigned char* data, int count) {
  if (count <= 0) return 0;
  if (!data || count > static_cast<int>(kMaxValue)) return 1;
  try {
    return iParseLevel(data, static_cast<uint32_t>(count), 0);
  } catch (...) {
    return 1;
  }
}

// Parses count bytes straight from data (bytes at or past count read as
// zero); constructed values recurse up to kMaxDepth levels.
int OTLVParser::iParseLevel(const unsigned char* data, uint32_t n, int depth) {
  if (depth > kMaxDepth) return 1;
  auto at = [&](uint32_t i) -> unsigned char { return i < n ? data[i] : 0; };
  uint32_t pos = 0;
  while (pos < n) {
    // A first byte with its low five bits all set starts a multi-byte tag that ends at a byte
    // without 0x80, failing after four continuation bytes. For 0xFF, a second byte with its top
    // three bits set (other than EE and EF) ends the tag. For example, 9F 02 gives tag 0x9F02.
    const unsigned char first = at(pos++);
    uint32_t tag = first;
    if ((first & 0x1F) == 0x1F) {
      int following = 0;
      while (pos < n) {
        const unsigned char b = at(pos++);
        tag = tag << 8 | b;
        bool last = !(b & 0x80);
        if (first == 0xFF && following == 0 && (b & 0xE0) == 0xE0 && b != 0xEE && b != 0xEF) last = true;
        if (last) break;
        if (++following > 3) return 1;
      }
    }
    if (pos >= n) return 1;
    uint32_t len = at(pos++);
    // Only the 0x81 and 0x82 long forms are accepted; 0x80 gives length 0.
    if (len & 0x80) {
      const uint32_t k = len & 0x7F;
      if (k >= 3) return 1;
      len = 0;
      for (uint32_t i = 0; i < k; ++i) len = len << 8 | at(pos++);
    }
    // Zero-length items whose first byte lacks 0x20 are skipped, not stored.
    if (len == 0 && !(first & 0x20)) continue;
    if (len > kMaxValue) return 1;
    auto item = std::make_unique<tTLVItem>();
    memset(item.get(), 0, sizeof(tTLVItem));
    item->uiTag = tag;
    item->uiLength = len;
    // The copy stops at the end of the data. A length running past the end leaves pos beyond n, so
    // the final check fails, while items stored earlier remain.
    if (pos < n) memcpy(item->ucValue, data + pos, n - pos < len ? n - pos : len);
    pos += len;
    // A non-empty constructed item is stored whole, and its children are then parsed from its
    // value; any child failure fails the whole parse.
    if (!bIsConstructedTag(tag)) {
      bSetItem(*item);
    } else if (len > 0) {
      bSetItem(*item);
      if (iParseLevel(item->ucValue, len, depth + 1) != 0) return 1;
    }
  }
  // The parse succeeds only when the last item ends exactly at n.
  return pos == n ? 0 : 1;
}

int OTLVParser::iParseHex(const char* hex, int length) {
  if (!hex || length <= 0) return 0;
  try {
    const int size = length / 2 + 1;
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]());
    int n = 0;
    // An odd length leaves a lone last digit, which ucHexPair turns into a byte holding that
    // digit's value.
    for (int i = 0; i < length; i += 2) bytes[n++] = ucHexPair(hex[i], i + 1 < length ? hex[i + 1] : '\0');
    return iParseTLV(bytes.get(), n) == 0 ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

// Returns 1 on success. A zero clear merges the new items into the existing list.
int OTLVParser::bParse(const char* hex, int length, int clear) {
  if (clear) vClear();
  return iParseHex(hex, length) == 0 ? 1 : 0;
}

bool OTLVParser::bReadTagText(const char* tagText, uint32_t* tag) {
  if (!tagText) return false;
  unsigned int v = 0;
  // Tag text is read as hex, so "9F02" gives 0x9F02, and text that does not start with a hex digit
  // fails.
  if (sscanf(tagText, "%X", &v) != 1) return false;
  *tag = v;
  return true;
}

int OTLVParser::bFindTagByID(uint32_t tag, tTLVItem* out, int* index) const {
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i].uiTag != tag) continue;
    if (out) *out = m_items[i];
    if (index) *index = static_cast<int>(i);
    return 1;
  }
  return 0;
}

int OTLVParser::bFindTag(const char* tagText, tTLVItem* out) const {
  uint32_t tag = 0;
  if (!bReadTagText(tagText, &tag)) return 0;
  return bFindTagByID(tag, out, nullptr);
}

// Returns 0 on success, and 1 for a missing tag or when out has fewer than 2*length+1 bytes.
// outLength counts value bytes, not hex characters, and a null out just reports the length.
int OTLVParser::iGetTagValue(const char* tagText, char* out, int* outLength, int outSize) const {
  uint32_t tag = 0;
  int index = -1;
  if (!bReadTagText(tagText, &tag) || !bFindTagByID(tag, nullptr, &index)) return 1;
  const tTLVItem& item = m_items[static_cast<size_t>(index)];
  if (out) {
    if (outSize < static_cast<int>(2 * item.uiLength + 1)) return 1;
    vBinToHex(out, item.ucValue, static_cast<int>(item.uiLength));
  }
  if (outLength) *outLength = static_cast<int>(item.uiLength);
  return 0;
}

int OTLVParser::iGetTagTLV(const char* tagText, char* out, int* outLength, int outSize) const {
  uint32_t tag = 0;
  int index = -1;
  if (!bReadTagText(tagText, &tag) || !bFindTagByID(tag, nullptr, &index) || !out) return 1;
  auto item = std::make_unique<tTLVItem>(m_items[static_cast<size_t>(index)]);
  // The stored item is re-encoded on every call, so outLength counts tag, length and value bytes.
  vEncode(*item);
  if (outSize < static_cast<int>(2 * item->uiTLVLength + 1)) return 1;
  vBinToHex(out, item->ucTLV, static_cast<int>(item->uiTLVLength));
  if (outLength) *outLength = static_cast<int>(item->uiTLVLength);
  return 0;
}

// Concatenates every item in list order and always returns 1.
int OTLVParser::bGetAllTLV(std::string& out) const {
  out.clear();
  auto item = std::make_unique<tTLVItem>();
  std::string hex;
  for (const auto& it : m_items) {
    *item = it;
    vEncode(*item);
    hex.assign(2 * item->uiTLVLength + 1, '\0');
    vBinToHex(hex.data(), item->ucTLV, static_cast<int>(item->uiTLVLength));
    out.append(hex.c_str());
  }
  return 1;
}

int OTLVParser::bGetItem(int index, tTLVItem* out) const {
  if (!out) return 0;
  // out is zeroed before the index check, so a failed call leaves a zeroed item.
  memset(out, 0, sizeof(tTLVItem));
  if (index < 0 || index >= iGetItemCount()) return 0;
  *out = m_items[static_cast<size_t>(index)];
  return 1;
}
