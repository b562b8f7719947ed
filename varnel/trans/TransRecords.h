// The records Varnel exchanges with the host link program for a
// transaction: the request (TERM_TRANSREQ, code 9) and the reply
// (CNTR_TRANSREPLY, code 6). Texts are NUL-terminated within their width.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// Packed request record of 14935 bytes. The static_asserts pin each field's offset, so adding,
// removing or resizing a field breaks them and moves every later field of the layout the host link
// program reads.
struct tTransRequestRecord {
  char szLuno[10];
  char szTimeVariant[9];
  char cTopOfReceipt;
  char cMCN;
  char szTrack2[40];
  char szTrack3[107];
  char szOpCode[10];
  char szAmount[13];
  char szPin[33];
  char szBufferB[256];
  char szBufferC[256];
  char szTrack1[79];
  char szLastSerial[5];
  char cLastStatus;
  char szLastNotes[40];
  char szBufferU[256];
  char szBufferV[256];
  char szCamFlags[5];
  char szIcc[1024];
  char szIcc2[512];
  char acVarnel1[257];
  char szLastDeposited[64];
  char szCashIn[256];
  char szCoins[46];
  char acVarnel2[15];
  char cNoChipInReply;
  char cLastRetract;
  char szBarcode[2048];
  char szCheque[259];
  char szDepositDetail[60];
  char szFieldG[4400];
  char szVoice[5];
  char szBiometric[4097];
  char szEcbC[256];
  char szEcbD[256];
};
// Offsets follow from the widths; for example szTrack2 sits at 10 + 9 + 1 + 1 = 21.
static_assert(sizeof(tTransRequestRecord) == 14935);
static_assert(offsetof(tTransRequestRecord, szTrack2) == 21);
static_assert(offsetof(tTransRequestRecord, szOpCode) == 168);
static_assert(offsetof(tTransRequestRecord, szPin) == 191);
static_assert(offsetof(tTransRequestRecord, szTrack1) == 736);
static_assert(offsetof(tTransRequestRecord, szBufferU) == 861);
static_assert(offsetof(tTransRequestRecord, szCamFlags) == 1373);
static_assert(offsetof(tTransRequestRecord, szLastDeposited) == 3171);
static_assert(offsetof(tTransRequestRecord, szCoins) == 3491);
static_assert(offsetof(tTransRequestRecord, cNoChipInReply) == 3552);
static_assert(offsetof(tTransRequestRecord, szBarcode) == 3554);
static_assert(offsetof(tTransRequestRecord, szCheque) == 5602);
static_assert(offsetof(tTransRequestRecord, szFieldG) == 5921);
static_assert(offsetof(tTransRequestRecord, szVoice) == 10321);
static_assert(offsetof(tTransRequestRecord, szBiometric) == 10326);
static_assert(offsetof(tTransRequestRecord, szEcbC) == 14423);
static_assert(offsetof(tTransRequestRecord, szEcbD) == 14679);

// One print entry of the reply.
struct tReplyPrintEntry {
  char cKind;      // 0: the text is a picture's resource key
  char cEndBlock;  // non-zero closes the receipt block after this entry
  char cPrinter;
  // Together with the three flag characters this pads the text to offset 14.
  char acUnused[11];
  char szText[2048];
  char cFont;
  // Packing leaves this int unaligned at offset 2063: 3 + 11 + 2048 + 1 + 4 = 2067 bytes per
  // entry.
  int32_t iAttribute;
};
static_assert(sizeof(tReplyPrintEntry) == 2067);

// 250 entries of 2067 bytes end at 516750, the offset asserted for iNextState.
constexpr int kReplyPrintEntries = 250;

// Packed reply record of 571544 bytes. Fields past sChequeValue are placed by the sizes of the
// unused gaps, so a change to those sizes moves cBufferSelector and everything after it.
struct tTransReplyRecord {
  tReplyPrintEntry aPrint[kReplyPrintEntries];
  int32_t iNextState;
  int32_t aiNotes[8];
  int32_t aiCoins[8];
  int32_t iSerial;
  int32_t iCardReturn;  // 0: keep (retain) the card
  char szFunction[4096];
  char szTrack1[79];
  char acTrack2[40];  // not NUL-terminated when full
  char szTrack3[107];
  char szIAD[40];
  char szARC[12];
  int32_t iARC;
  char szScript[512];
  char szEnhanced[512];
  char szAUC[184];
  char cDepositDecision;
  char acUnused1[19];
  char szDDCFunction[1024];
  int32_t iExtraFlag;
  unsigned char acExtra[1041];
  unsigned char acChequeItems[3600];
  int16_t sChequeValue;
  // The gap runs from 528103, just past the two-byte sChequeValue at 528101, up to 569962.
  unsigned char acUnused2[569962 - 528103];
  char cBufferSelector;  // '1' BufferB, '2' BufferC, '3' amount
  char acBufferLength[3];
  char szBufferData[33];
  // Pads from 569999, which is 569966 + 33 past szBufferData, up to the record's size.
  unsigned char acUnused3[571544 - 569999];
};
static_assert(sizeof(tTransReplyRecord) == 571544);
static_assert(offsetof(tTransReplyRecord, iNextState) == 516750);
static_assert(offsetof(tTransReplyRecord, aiCoins) == 516786);
static_assert(offsetof(tTransReplyRecord, iSerial) == 516818);
static_assert(offsetof(tTransReplyRecord, iCardReturn) == 516822);
static_assert(offsetof(tTransReplyRecord, szFunction) == 516826);
static_assert(offsetof(tTransReplyRecord, acTrack2) == 521001);
static_assert(offsetof(tTransReplyRecord, szTrack3) == 521041);
static_assert(offsetof(tTransReplyRecord, szIAD) == 521148);
static_assert(offsetof(tTransReplyRecord, iARC) == 521200);
static_assert(offsetof(tTransReplyRecord, szEnhanced) == 521716);
static_assert(offsetof(tTransReplyRecord, szAUC) == 522228);
static_assert(offsetof(tTransReplyRecord, cDepositDecision) == 522412);
static_assert(offsetof(tTransReplyRecord, szDDCFunction) == 522432);
static_assert(offsetof(tTransReplyRecord, iExtraFlag) == 523456);
static_assert(offsetof(tTransReplyRecord, acChequeItems) == 524501);
static_assert(offsetof(tTransReplyRecord, sChequeValue) == 528101);
static_assert(offsetof(tTransReplyRecord, cBufferSelector) == 569962);
static_assert(offsetof(tTransReplyRecord, szBufferData) == 569966);

#pragma pack(pop)
