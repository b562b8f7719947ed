// The transaction reply in the control application's reply layout.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "generic/AppReplyRecord.h"
#include "generic/OGeneric.h"
#include "trans/TransRecords.h"

namespace {

TEST(AppReply, FieldsKeepTheirPositionsTextsEndAtTheirNulAndTheRestIsZero) {
  auto reply = std::make_unique<tTransReplyRecord>();
  auto app = std::make_unique<tAppTransReply>();
  // The reply starts all zero so that any field the test leaves alone must come through as zero,
  // while the application record is filled with 0x55 so that the final scan can find every byte
  // the conversion did not write.
  memset(reply.get(), 0, sizeof(*reply));
  memset(app.get(), 0x55, sizeof(*app));
  // Text fields with something behind their NUL, which the application does not get.
  auto text = [&](char* field, size_t width, const char* value) {
    // The 'Z' fill stays behind the terminator that strcpy writes, so the checks on the byte after
    // each NUL show that the conversion stops at the NUL.
    memset(field, 'Z', width);
    strcpy(field, value);
  };
  reply->aPrint[0].cKind = 1;
  reply->aPrint[0].cPrinter = 'J';
  text(reply->aPrint[0].szText, sizeof(reply->aPrint[0].szText), "FIRST LINE");
  reply->aPrint[249].iAttribute = 7;
  reply->iNextState = 123;
  reply->aiNotes[3] = 4;
  reply->aiCoins[7] = 9;
  reply->iSerial = 1234;
  reply->iCardReturn = 1;
  text(reply->szFunction, sizeof(reply->szFunction), "A1");
  // Because no NUL is written, the 40 bytes checked at offset 521001 show that this field is
  // copied by width rather than as a string.
  memset(reply->acTrack2, '5', sizeof(reply->acTrack2));  // full width, no NUL
  text(reply->szARC, sizeof(reply->szARC), "00");
  reply->iARC = 0x3030;
  reply->szAUC[0] = 'X';
  reply->szAUC[27] = '7';  // the co-ordination number byte behind the block's text
  reply->cDepositDecision = '2';
  // A single byte written here is read back as a 32-bit value of 3, which works only because the
  // neighbouring bytes are zero and the int32At helper reads the bytes in host order.
  reply->acUnused1[15] = 3;  // the unpacking result at 522428
  reply->acChequeItems[0] = 0x11;
  reply->sChequeValue = 2;
  unsigned char* raw = reinterpret_cast<unsigned char*>(reply.get());
  // Written through a raw pointer at reply byte 528117 (528103 + 14), the same offset at which the
  // application record is checked for "RAW PRINT".
  memcpy(raw + 528103 + 14, "RAW PRINT", 9);
  reply->szBufferData[0] = '8';
  // This byte lies outside the range the final scan covers, which ends at kAppReplyRecordSize.
  raw[569999] = 0x77;  // beyond the application's layout
  OGeneric::ConvertReplyToAppRecord(reply.get(), app.get());

  const unsigned char* a = app->acData;
  auto int32At = [&](size_t offset) {
    int32_t v;
    memcpy(&v, a + offset, 4);
    return v;
  };
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[2], 'J');
  EXPECT_STREQ(reinterpret_cast<const char*>(a + 14), "FIRST LINE");
  // "FIRST LINE" is 10 characters long, so its NUL sits at 24 and byte 25 is the first one behind
  // it, where 'Z' was written and zero is expected.
  EXPECT_EQ(a[14 + 11], 0);
  // Print records are 2067 bytes apart and the attribute sits 2063 bytes into each one, so record
  // 249 gives 249 * 2067 + 2063 = 516746. The last record then ends at 250 * 2067 = 516750, the
  // offset of the next-state field.
  EXPECT_EQ(int32At(249 * 2067 + 2063), 7);
  EXPECT_EQ(int32At(516750), 123);
  // The notes array starts at 516754, and element 3 is 3 * 4 = 12 bytes in.
  EXPECT_EQ(int32At(516754 + 12), 4);
  EXPECT_EQ(int32At(516786 + 28), 9);
  EXPECT_EQ(int32At(516818), 1234);
  EXPECT_EQ(int32At(516822), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(a + 516826), "A1");
  EXPECT_EQ(a[516826 + 3], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a + 521001), 40), std::string(40, '5'));
  EXPECT_EQ(int32At(521200), 0x3030);
  EXPECT_EQ(a[522228], 'X');
  EXPECT_EQ(a[522255], 0) << "the co-ordination number is copied by the caller";
  EXPECT_EQ(a[522412], '2');
  EXPECT_EQ(int32At(522428), 3);
  EXPECT_EQ(a[524501], 0x11);
  // Only the low byte of the cheque value is checked.
  EXPECT_EQ(a[528101], 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a + 528117), 9), "RAW PRINT");
  EXPECT_EQ(a[569966], '8');
  // Nothing else is left from before.
  size_t set = 0;
  // This counts every leftover 0x55 fill byte in the application's layout. None of the values
  // written above contains that byte, so the count must be zero.
  for (size_t i = 0; i < kAppReplyRecordSize; ++i) set += a[i] == 0x55;
  EXPECT_EQ(set, 0u);
}

}  // namespace
