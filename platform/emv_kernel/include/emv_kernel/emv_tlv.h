// BER-TLV and data object lists (DOL) as the chip answers and the kernel's
// commands carry them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace emvk {

using Bytes = std::vector<uint8_t>;

struct TlvItem {
  uint32_t tag = 0;
  bool constructed = false;
  Bytes value;
};

// Templates nested deeper than this are refused.
constexpr int kMaxTlvDepth = 8;

// Parses data as a run of BER-TLV objects; constructed objects are listed
// and their content parsed too (in order, template first). Padding bytes
// 00 and FF between objects are skipped. False on malformed data (a length
// that runs past the end, a tag or length field cut short, too deep).
bool ParseTlv(const uint8_t* data, size_t size, std::vector<TlvItem>* out);
inline bool ParseTlv(const Bytes& data, std::vector<TlvItem>* out) { return ParseTlv(data.data(), data.size(), out); }
// The first primitive or constructed object with the tag; null when absent.
const TlvItem* FindTlv(const std::vector<TlvItem>& items, uint32_t tag);

bool IsConstructed(uint32_t tag);
Bytes EncodeTag(uint32_t tag);
Bytes EncodeLength(size_t length);
Bytes EncodeTlv(uint32_t tag, const Bytes& value);

struct DolEntry {
  uint32_t tag = 0;
  size_t length = 0;
};
// Tag and length pairs; false when the list is cut short.
bool ParseDol(const Bytes& dol, std::vector<DolEntry>* out);
// The DOL's data from the values found (Book 3 rules: numeric values are
// cut or padded on the left, compressed numeric padded with F on the right,
// others cut or padded with zeros on the right; unknown and constructed
// tags give zeros).
Bytes BuildDolData(const std::vector<DolEntry>& dol, const std::map<uint32_t, Bytes>& values);
// Total length of the data the DOL asks for.
size_t DolDataLength(const std::vector<DolEntry>& dol);

std::string ToHex(const Bytes& data);
std::string ToHex(const uint8_t* data, size_t size);
// Pairs of hex digits (either case); false on an odd count or another character.
bool FromHex(std::string_view text, Bytes* out);
// A tag written as hex text ("9F02"); 0 when it is not one.
uint32_t TagFromText(std::string_view text);
std::string TagToText(uint32_t tag);

}  // namespace emvk
