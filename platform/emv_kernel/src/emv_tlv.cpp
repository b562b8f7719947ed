/*
 * Parses and builds the BER-TLV byte structures used by EMV, and converts between bytes and hex
 * text. ParseTlv walks a buffer recursively into a flat list: each constructed item comes first,
 * with its raw value, and its children follow it, so FindTlv searches every level at once.
 * EncodeTlv writes the same tag and length forms back. ParseDol and BuildDolData turn a data
 * object list of tags and lengths into a fixed-size byte string taken from a map of values. The
 * hex helpers let tests and configuration write tags and values as text.
 */
#include "emv_kernel/emv_tlv.h"

#include <cstdio>

namespace emvk {

namespace {

// Bytes of 0x00 or 0xFF between items are skipped as padding. Items parsed before a failure stay
// in out. For example, 9F 36 02 00 11 gives the tag 0x9F36 with the 2-byte value 00 11.
bool ParseLevel(const uint8_t* p, size_t n, std::vector<TlvItem>* out, int depth) {
  if (depth > kMaxTlvDepth) return false;
  size_t i = 0;
  while (i < n) {
    if (p[i] == 0x00 || p[i] == 0xFF) {
      ++i;
      continue;
    }
    uint32_t tag = p[i++];
    // When the low five bits of the first byte are all set, more tag bytes follow while bit 0x80
    // is set. At most three more are read, so the tag fits in uint32_t.
    if ((tag & 0x1F) == 0x1F) {
      int more = 0;
      do {
        if (i >= n || ++more > 3) return false;
        tag = tag << 8 | p[i];
      } while (p[i++] & 0x80);
    }
    if (i >= n) return false;
    size_t len = p[i++];
    // Long form: 0x81 to 0x83 give the number of length bytes that follow. For example, 81 C8
    // gives 200.
    if (len & 0x80) {
      const size_t count = len & 0x7F;
      if (count == 0 || count > 3 || i + count > n) return false;
      len = 0;
      for (size_t k = 0; k < count; ++k) len = len << 8 | p[i++];
    }
    // Written as n - i so it cannot overflow. Earlier checks keep i <= n.
    if (len > n - i) return false;
    TlvItem item;
    item.tag = tag;
    item.constructed = IsConstructed(tag);
    item.value.assign(p + i, p + i + len);
    out->push_back(item);
    // The value of a constructed item is parsed again one level deeper, so its children land in
    // out just after it.
    if (item.constructed && !ParseLevel(p + i, len, out, depth + 1)) return false;
    i += len;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

enum class Format { Binary, Numeric, CompressedNumeric };

Format FormatOf(uint32_t tag) {
  switch (tag) {
    case 0x9F02: case 0x9F03: case 0x5F2A: case 0x9F1A: case 0x9A: case 0x9C: case 0x9F21: case 0x5F36:
    case 0x9F41: case 0x9F15: case 0x5F25: case 0x5F24: case 0x9F3C: case 0x9F3D: case 0x9F42: case 0x9F44:
    case 0x5F28: case 0x9F11: case 0x5F34: case 0x9F01:
      return Format::Numeric;
    case 0x5A: case 0x9F20:
      return Format::CompressedNumeric;
    default:
      return Format::Binary;
  }
}

}  // namespace

// Shifts the tag right until only its first byte is left, and tests bit 0x20. For example, 0xBF0C
// reduces to 0xBF, which has the bit set.
bool IsConstructed(uint32_t tag) {
  uint32_t first = tag;
  while (first > 0xFF) first >>= 8;
  return (first & 0x20) != 0;
}

bool ParseTlv(const uint8_t* data, size_t size, std::vector<TlvItem>* out) {
  if (!out || (!data && size)) return false;
  return ParseLevel(data, size, out, 0);
}

// Returns the first match in the flattened order, so a parent is found before any nested item with
// the same tag.
const TlvItem* FindTlv(const std::vector<TlvItem>& items, uint32_t tag) {
  for (const auto& item : items)
    if (item.tag == tag) return &item;
  return nullptr;
}

// Writes from the most significant non-zero byte, so 0x9F36 becomes 9F 36. shift == 0 makes tag 0
// still produce one 0x00 byte.
Bytes EncodeTag(uint32_t tag) {
  Bytes out;
  bool started = false;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint8_t b = static_cast<uint8_t>(tag >> shift);
    if (b || started || shift == 0) {
      out.push_back(b);
      started = true;
    }
  }
  return out;
}

Bytes EncodeLength(size_t length) {
  // Lengths under 0x80 take one byte. Up to 0xFF they take 0x81 nn, and anything larger takes 0x82
  // hi lo.
  if (length < 0x80) return {static_cast<uint8_t>(length)};
  if (length <= 0xFF) return {0x81, static_cast<uint8_t>(length)};
  return {0x82, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
}

Bytes EncodeTlv(uint32_t tag, const Bytes& value) {
  Bytes out = EncodeTag(tag);
  const Bytes len = EncodeLength(value.size());
  out.insert(out.end(), len.begin(), len.end());
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

// Uses the same tag rules as ParseLevel, but without skipping padding. Each tag is followed by a
// single length byte and no value. For example, 9F 02 06 gives {0x9F02, 6}.
bool ParseDol(const Bytes& dol, std::vector<DolEntry>* out) {
  size_t i = 0;
  while (i < dol.size()) {
    uint32_t tag = dol[i++];
    if ((tag & 0x1F) == 0x1F) {
      int more = 0;
      do {
        if (i >= dol.size() || ++more > 3) return false;
        tag = tag << 8 | dol[i];
      } while (dol[i++] & 0x80);
    }
    if (i >= dol.size()) return false;
    out->push_back({tag, dol[i++]});
  }
  return true;
}

size_t DolDataLength(const std::vector<DolEntry>& dol) {
  size_t n = 0;
  for (const auto& e : dol) n += e.length;
  return n;
}

// Each entry adds exactly e.length bytes, so the result is always DolDataLength(dol) long.
Bytes BuildDolData(const std::vector<DolEntry>& dol, const std::map<uint32_t, Bytes>& values) {
  Bytes out;
  for (const auto& e : dol) {
    const auto it = values.find(e.tag);
    if (it == values.end() || IsConstructed(e.tag)) {
      out.insert(out.end(), e.length, 0x00);
      continue;
    }
    const Bytes& v = it->second;
    const Format format = FormatOf(e.tag);
    // Numeric values are right-aligned. Extra leading bytes are dropped, for example 00 00 00 01
    // 20 00 into length 4 gives 00 01 20 00. Short values get zero bytes in front.
    if (format == Format::Numeric) {
      if (v.size() >= e.length) {
        out.insert(out.end(), v.end() - static_cast<ptrdiff_t>(e.length), v.end());
      } else {
        out.insert(out.end(), e.length - v.size(), 0x00);
        out.insert(out.end(), v.begin(), v.end());
      }
      continue;
    }
    // Other formats are left-aligned and cut on the right. Compressed numeric is padded with 0xFF,
    // binary with 0x00.
    const size_t take = v.size() < e.length ? v.size() : e.length;
    out.insert(out.end(), v.begin(), v.begin() + static_cast<ptrdiff_t>(take));
    out.insert(out.end(), e.length - take, format == Format::CompressedNumeric ? 0xFF : 0x00);
  }
  return out;
}

// Always upper-case, two characters per byte.
std::string ToHex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0x0F];
  }
  return out;
}

std::string ToHex(const Bytes& data) { return ToHex(data.data(), data.size()); }

// Accepts either case. out is only replaced after the whole text has decoded.
bool FromHex(std::string_view text, Bytes* out) {
  if (text.size() % 2) return false;
  Bytes bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  *out = std::move(bytes);
  return true;
}

uint32_t TagFromText(std::string_view text) {
  Bytes b;
  // 0 stands for failure: empty text, more than four bytes, or bad hex. "9F36" gives 0x9F36.
  if (text.empty() || text.size() > 8 || !FromHex(text, &b)) return 0;
  uint32_t tag = 0;
  for (uint8_t x : b) tag = tag << 8 | x;
  return tag;
}

// Round-trips TagFromText: 0x9F36 gives "9F36".
std::string TagToText(uint32_t tag) { return ToHex(EncodeTag(tag)); }

}  // namespace emvk
