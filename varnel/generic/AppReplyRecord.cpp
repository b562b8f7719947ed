// Transaction reply record to the control application's reply record.
#include "generic/AppReplyRecord.h"

#include <cstring>

namespace {

struct ReplyField {
  size_t offset, width;
  bool text;
};

constexpr size_t kPrintEntry = 2067;
constexpr size_t kPrintEntries = 250;
constexpr size_t kRawPrintOffset = 528103;
constexpr size_t kRawPrintEntries = 20;

// One print entry: kind, end-of-block, printer and reserved bytes, the text, the font and the attribute.
constexpr ReplyField kPrintFields[] = {{0, 14, false}, {14, 2048, true}, {2062, 5, false}};

// The fields after the print entries, at the same positions in both records.
constexpr ReplyField kFields[] = {
    {516750, 76, false},     // next state, notes, coins, serial number, card return
    {516826, 4096, true},    // function identifiers
    {520922, 79, true},      // track 1
    {521001, 40, false},     // track 2 (full width without a NUL)
    {521041, 107, true},     // track 3
    {521148, 40, true},      // issuer authentication data
    {521188, 12, true},      // authorisation response code text
    {521200, 4, false},      // its value
    {521204, 512, true},     // scripts
    {521716, 512, true},     // enhanced data
    {522228, 184, true},     // the reply block (its co-ordination number byte follows its text only)
    {522412, 1, false},      // deposit decision
    {522428, 4, false},      // result of the unpacking
    {522432, 1024, true},    // DDC function data
    {523456, 1045, false},   // extra flag, value, length and data
    {524501, 3602, false},   // cheque items and their count
    {569443, 1, false},      // currency and transaction table flag
    {569444, 3, true},       // currency code
    {569447, 256, true},     // currency TLV
    {569703, 3, true},       // transaction code
    {569706, 256, true},     // transaction TLV
    {569962, 4, false},      // buffer selector and length
    {569966, 33, true},      // buffer data
};

void vCopy(const unsigned char* from, unsigned char* to, const ReplyField& f) {
  if (!f.text) {
    memcpy(to + f.offset, from + f.offset, f.width);
    return;
  }
  const size_t n = strnlen(reinterpret_cast<const char*>(from + f.offset), f.width);
  // A text keeps its NUL inside the field.
  memcpy(to + f.offset, from + f.offset, n < f.width ? n : f.width - 1);
}

void vCopyPrintEntries(const unsigned char* from, unsigned char* to, size_t first, size_t count) {
  for (size_t i = 0; i < count; ++i)
    for (ReplyField f : kPrintFields) {
      f.offset += first + i * kPrintEntry;
      vCopy(from, to, f);
    }
}

static_assert(kPrintEntry * kPrintEntries == 516750);
static_assert(kRawPrintOffset + kPrintEntry * kRawPrintEntries == 569443);
static_assert(569966 + 33 == kAppReplyRecordSize);

}  // namespace

void vConvertReplyBytesToAppRecord(const unsigned char* reply, unsigned char* app) {
  memset(app, 0, kAppReplyRecordSize);
  vCopyPrintEntries(reply, app, 0, kPrintEntries);
  vCopyPrintEntries(reply, app, kRawPrintOffset, kRawPrintEntries);
  for (const ReplyField& f : kFields) vCopy(reply, app, f);
}
