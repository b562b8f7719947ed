// Records that cross the card reader library's boundary. All are byte-packed:
// both sides must agree on the layout byte for byte.
#pragma once

#include <cstdint>

#pragma pack(push, 1)

// Result record of every device call. A result array is 8 of them.
struct tDevReturn {
  // Four codes followed by two fixed text buffers: 4 × 4 + 128 + 128 = 272 bytes.
  int32_t iLogicCode;
  int32_t iPhyCode;
  int32_t iAuxCode;
  int32_t iType;
  char acDevDesc[128];
  char acDesc[128];
};
// A result array of 8 records takes 8 × 272 = 2176 bytes.
constexpr int DEV_RETURN_COUNT = 8;

struct _idc_status {
  uint16_t fwDevice;
  uint16_t fwMedia;
  uint16_t fwRetainBin;
  uint16_t fwSecurity;
  uint16_t usCards;
  uint16_t fwChipPower;
  // Holds the extra multi-string copied from the status, capped at 1024 bytes.
  char szEtra[1024];
  _idc_status();
};

struct _idc_caps {
  uint16_t wClass;
  uint16_t fwType;
  int32_t bCompound;
  uint16_t fwReadTracks;
  uint16_t fwWriteTracks;
  uint16_t fwChipProtocols;
  uint16_t usCards;
  uint16_t fwSecType;
  uint16_t fwPowerOnOption;
  uint16_t fwPowerOffOption;
  int32_t bFluxSensorProgrammable;
  int32_t bReadWriteAccessFollowingEject;
  uint16_t fwWriteMode;
  uint16_t fwChipPower;
  char szExtra[1024];
  _idc_caps();
};

struct _idc_form {
  char szFormName[512];
  char cFieldSeparatorTrack1;
  char cFieldSeparatorTrack2;
  char cFieldSeparatorTrack3;
  uint16_t fwAction;
  char szTracks[512];
  int32_t bSecure;
  // The field lists are multi-strings. QueryForm copies at most 1023 bytes into each, so the final
  // byte keeps the zero set by the constructor.
  char szTrack1Fields[1024];
  char szTrack2Fields[1024];
  char szTrack3Fields[1024];
  _idc_form();
};

struct _idc_retain_card {
  uint16_t usCount;
  uint16_t fwPosition;
  _idc_retain_card();
};

struct _idc_card_data {
  uint16_t wDataSource;
  uint16_t wStatus;
  // Can exceed 2048: the reading conversion keeps the reported length, while abData holds at most
  // 2048 bytes.
  uint32_t ulDataLength;
  uint8_t abData[2048];
  uint16_t fwWriteMethod;
  _idc_card_data();
};

// Capacity of aCardData.
constexpr int IDC_CARD_DATA_MAX = 32;

struct tIdcCardDataList {
  int32_t hResult;
  _idc_card_data aCardData[IDC_CARD_DATA_MAX];
  int32_t iCount;
  tIdcCardDataList();
};

struct tTrackInfo {
  int32_t iTrack1Len;
  int32_t iTrack2Len;
  int32_t iTrack3Len;
  char acTrack1[80];
  char acTrack2[41];
  char acTrack3[108];
  tTrackInfo();
};

struct _wfsversion_ex {
  uint16_t wVersion;
  uint16_t wLowVersion;
  uint16_t wHighVersion;
  char szDescription[257];
  char szSystemStatus[257];
};

// Records passed to the application's callbacks.
struct _idc_event_data {
  int32_t iReserved1;
  uint16_t awReserved2[3];
  uint16_t fwRetainBin;
  uint16_t wResetOut;
  uint16_t fwStatus;
  char szTrack[1024];
  char szData[1024];
  uint16_t wAction;
  uint16_t wPosition;
  uint16_t wReserved3;
  uint8_t abReserved4[128];
  uint8_t abReserved5[64];
};

struct _idc_error_data {
  int32_t hResult;
  char szLogicalName[256];
  char szPhysicalName[256];
  char szWorkstationName[256];
  char szAppID[256];
  uint32_t dwAction;
  uint32_t dwSize;
  uint8_t bDescription[512];
};

// Contactless records of IIDC::ExecuteCMD. A hex block is a length and the
// bytes, of which the first length count.
template <int N>
struct _idc_hex_block {
  // Only the first ulLength bytes of abData count. The block's size is 4 + N, for example 132 for
  // N = 128.
  uint32_t ulLength;
  uint8_t abData[N];
};

struct _idc_emvcless_data {
  uint32_t ulLength;
  uint8_t abData[4248];
};

struct _idc_emvcless_aid {
  _idc_hex_block<128> AID;
  int32_t bPartialSelection;
  uint32_t ulTransactionType;
  _idc_hex_block<128> KernelIdentifier;
  _idc_hex_block<512> ConfigData;
};

struct _idc_emvcless_key {
  _idc_hex_block<128> RID;
  uint16_t wCAPublicKeyIndex;
  uint16_t wCAPublicKeyAlgorithmIndicator;
  uint8_t abReserved[4];
  _idc_hex_block<128> CAPublicKeyExponent;
  _idc_hex_block<1024> CAPublicKeyModulus;
  _idc_hex_block<128> CAPublicKeyCheckSum;
};

struct _idc_emvcless_config {
  _idc_hex_block<4096> TerminalData;
  _idc_emvcless_aid aAID[128];
  uint32_t ulAIDCount;
  _idc_emvcless_key aKey[128];
  uint32_t ulKeyCount;
  // Brings the record to the total asserted below.
  uint8_t abReserved[102608];
};

struct _idc_emvcless_ui {
  uint16_t wMessageId;
  uint16_t wStatus;
  uint32_t ulHoldTime;
  uint16_t wValueQualifier;
  char szValue[1024];
  char szCurrencyCode[1024];
  char szLanguagePreferenceData[1024];
  uint8_t abReserved[4];
};

struct _idc_emvcless_issuer_output {
  uint16_t wDataSource;
  uint16_t wTxOutcome;
  uint16_t wCardholderAction;
  _idc_hex_block<2050> DataRead;
  uint16_t wCVM;
  uint16_t wAlternateInterface;
  int32_t bReceipt;
  _idc_emvcless_ui UIOutcome;
  _idc_emvcless_ui UIRestart;
  uint32_t ulFieldOffHoldTime;
  uint32_t ulCardRemovalTimeout;
  _idc_hex_block<512> DiscretionaryData;
  int32_t hResult;
};

struct _idc_emvcless_tx_output {
  _idc_emvcless_issuer_output aOutput[6];
  uint32_t ulCount;
  int32_t hResult;
};

struct _idc_emvcless_app {
  _idc_hex_block<128> AID;
  _idc_hex_block<2048> KernelIdentifier;
};

struct _idc_emvcless_app_list {
  _idc_emvcless_app aApp[200];
  uint8_t abReserved[8];
};

#pragma pack(pop)

// These fix the packed sizes both sides expect, so any field change must keep each total. For
// example, _idc_card_data is 2 + 2 + 4 + 2048 + 2 = 2058, and tIdcCardDataList is 4 + 32 × 2058 +
// 4 = 65864.
static_assert(sizeof(tDevReturn) == 272);
static_assert(sizeof(_idc_status) == 1036);
static_assert(sizeof(_idc_caps) == 1058);
static_assert(sizeof(_idc_form) == 4105);
static_assert(sizeof(_idc_retain_card) == 4);
static_assert(sizeof(_idc_card_data) == 2058);
static_assert(sizeof(tIdcCardDataList) == 65864);
// 12 + 80 + 41 + 108 = 241; packing leaves the odd sizes without padding.
static_assert(sizeof(tTrackInfo) == 241);
static_assert(sizeof(_wfsversion_ex) == 520);
static_assert(sizeof(_idc_event_data) == 2262);
static_assert(sizeof(_idc_error_data) == 1548);
static_assert(sizeof(_idc_emvcless_data) == 4252);
// 132 + 4 + 4 + 132 + 516 = 788.
static_assert(sizeof(_idc_emvcless_aid) == 788);
// 132 + 2 + 2 + 4 + 132 + 1028 + 132 = 1432.
static_assert(sizeof(_idc_emvcless_key) == 1432);
// 4100 + 128 × 788 + 4 + 128 × 1432 + 4 + 102608 = 390876.
static_assert(sizeof(_idc_emvcless_config) == 390876);
static_assert(sizeof(_idc_emvcless_ui) == 3086);
static_assert(sizeof(_idc_emvcless_issuer_output) == 8768);
static_assert(sizeof(_idc_emvcless_tx_output) == 52616);
static_assert(sizeof(_idc_emvcless_app_list) == 436808);

// Procedure callback of the card reader service: event number, data (an
// address, pointer wide) and length.
typedef void (*IDC_PROC_FUN)(int iEvent, uintptr_t uData, int iLength);
// Delegate callback: event number, data, length, event window, null.
typedef void (*IDC_DELEGATE_FUN)(int iEvent, void* pData, void* pLength, void* hWnd, void* pReserved);
// Log callback: time stamp, line, window, null, null.
typedef void (*IDC_LOG_FUN)(void*, void*, void*, void*, void*);
