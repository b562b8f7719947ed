/*
 * Turns the XFS-level IIDC calls into the device-level OCardDev API. Most operations call one IIDC
 * method with a fixed timeout, then save the caller's return block with KeepLast so that
 * iGetLastError can give it back later. Read card data ends up in the file-wide g_CardData in one
 * of two ways: copied from a local list after a synchronous ReadRawData, or copied by
 * CardDevProcFun when code 217 arrives on the callback thread. ParseTrackInfo and iAutoICControl
 * read it under g_mutex. iInit must run first: it reads the version, log path and service name
 * from INI files in the current directory, starts XFS, opens the device and installs
 * CardDevProcFun. The chip protocol later passed to ChipIO comes from an answer-to-reset, taken
 * either from a chip power-up or from a chip entry in the read data.
 */
#include "OCardDev.h"

#include <xfs/idc.h>

#include <cstring>
#include <mutex>

#include "XFS_Base/XFSAbs.h"
#include "XStringTools.h"

namespace {

// Library-wide device-level state, shared by every OCardDev. The card data
// is written by the helper window thread (code 217) and read by the caller's
// thread, so it is guarded.
std::recursive_mutex g_mutex;
// Set by the constructor and again by iInit. CardDevProcFun reads m_pfnProcFun through it. The
// destructor clears it only while it still points at that object.
OCardDev* g_pCardDev = nullptr;
// The whole tDevReturn array saved by the last KeepLast; iGetLastError copies it out and returns
// entry 0's iLogicCode.
tDevReturn g_LastDevReturn[DEV_RETURN_COUNT];
// Filled only by iGetCardReaderType; iReset reads the cached fwType as it stands, so its reset
// action depends on whether that call ran first.
_idc_caps g_Caps;
// Protocol handed to ChipIO; each intake resets it to T0, and a chip power-up or a chip entry in
// the read data may change it.
unsigned short g_wChipProtocol = WFS_IDC_CHIPT0;
tIdcCardDataList g_CardData;

// Appends name to the current directory; both file names below begin with a backslash, so the
// result is the working directory followed by the file name.
stringx ConfigFile(const char* name) {
  char dir[256] = {0};
  GetCurrentDirectoryA(sizeof(dir) - 1, dir);
  stringx path(dir);
  path += name;
  return path;
}

// The buffer has one byte more than size, all zeroed, so the text stays terminated even when the
// value fills all size bytes.
stringx ReadText(const char* file, const char* section, const char* key, const char* def, DWORD size) {
  std::vector<char> buffer(size + 1, 0);
  GetPrivateProfileStringA(section, key, def, buffer.data(), size, ConfigFile(file).c_str());
  return stringx(buffer.data());
}

int ReadInt(const char* file, const char* section, const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, ConfigFile(file).c_str()));
}

const char* kXfsConfig = "\\ZEP_XFS_Config.ini";
const char* kCommonConfig = "\\CommonConfig.ini";

// Copies DEV_RETURN_COUNT entries, so a non-null pDevReturn must point at that many; a null
// pointer saves nothing.
void KeepLast(tDevReturn* pDevReturn) {
  if (pDevReturn == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  std::memcpy(g_LastDevReturn, pDevReturn, sizeof(g_LastDevReturn));
}

// Re-constructs the list and then zeroes every byte, so iCount and hResult are both 0 afterwards;
// ParseTrackInfo then sees success with no entries and reports no tracks. The mutex is recursive
// because callers already hold it when they call this.
void ClearCardData() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_CardData.~tIdcCardDataList();
  new (&g_CardData) tIdcCardDataList;
  std::memset(static_cast<void*>(&g_CardData), 0, sizeof(g_CardData));
}

// Copies at most size - 1 bytes and always terminates.
void CopyTrack(char* field, size_t size, const _idc_card_data& d) {
  // Example: ulDataLength 120 into an 80-byte field gives n = 79, and the terminator goes at index
  // 79; abData's size bounds n as well.
  size_t n = std::min<size_t>(d.ulDataLength, size - 1);
  n = std::min<size_t>(n, sizeof(d.abData));
  std::memcpy(field, d.abData, n);
  field[n] = 0;
}

// Works on a snapshot taken under the lock. A non-zero hResult yields empty info, and only entries
// with WFS_IDC_DATAOK count. A later entry for the same track overwrites an earlier one. Each
// length is the raw ulDataLength, which can exceed the text CopyTrack kept.
tTrackInfo ParseTrackInfo() {
  tTrackInfo info;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (g_CardData.hResult != 0) return info;
  // iCount arrives through a raw memcpy, so it is also bounded by the array's capacity.
  for (int i = 0; i < g_CardData.iCount && i < IDC_CARD_DATA_MAX; ++i) {
    const _idc_card_data& d = g_CardData.aCardData[i];
    if (d.wStatus != WFS_IDC_DATAOK) continue;
    if (d.wDataSource == WFS_IDC_TRACK1) {
      info.iTrack1Len = static_cast<int32_t>(d.ulDataLength);
      CopyTrack(info.acTrack1, sizeof(info.acTrack1), d);
    } else if (d.wDataSource == WFS_IDC_TRACK2) {
      info.iTrack2Len = static_cast<int32_t>(d.ulDataLength);
      CopyTrack(info.acTrack2, sizeof(info.acTrack2), d);
    } else if (d.wDataSource == WFS_IDC_TRACK3) {
      info.iTrack3Len = static_cast<int32_t>(d.ulDataLength);
      CopyTrack(info.acTrack3, sizeof(info.acTrack3), d);
    }
  }
  return info;
}

}  // namespace

// Upper-cases the text, drops a leading 0X and folds each hex digit as value * 16 + digit.
// Example: "0x00030003" gives 0x30003 = 196611. Any other character gives -1, an empty string
// gives 0, and values past 32 bits wrap.
int HexStrToInt(stringx text) {
  text.MakeUpper();
  if (text.size() >= 2 && text[0] == '0' && text[1] == 'X') text.erase(0, 2);
  static const char* kDigits = "0123456789ABCDEF";
  unsigned int value = 0;
  for (char c : text) {
    const char* p = std::strchr(kDigits, c);
    // strchr finds the terminator when searching for a NUL character, so c == 0 must be rejected
    // on its own.
    if (p == nullptr || c == 0) return -1;
    value = value * 16 + static_cast<unsigned>(p - kDigits);
  }
  return static_cast<int>(value);
}

// Reads the answer-to-reset per ISO 7816-3. It needs a TS of 0x3B or 0x3F and TD1 flagged by bit
// 0x80 of T0. Each flag bit set in T0's high nibble moves past one interface byte. Example: T0 =
// 0xE0 sets three bits, so index = 4, and atr[4] is TD1; a low nibble of 1 means T=1. Every other
// case gives T=0.
unsigned short GetChipProtocol(const unsigned char* atr) {
  if (atr == nullptr) return WFS_IDC_CHIPT0;
  if (atr[0] != 0x3B && atr[0] != 0x3F) return WFS_IDC_CHIPT0;
  if (!(atr[1] & 0x80)) return WFS_IDC_CHIPT0;
  int index = 1;
  for (int bit : {0x80, 0x40, 0x20, 0x10})
    if (atr[1] & bit) ++index;
  return (atr[index] & 0x0F) == 1 ? WFS_IDC_CHIPT1 : WFS_IDC_CHIPT0;
}

void CardDevProcFun(int iCode, uintptr_t uParam, int iParam) {
  IDC_PROC_FUN app = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_pCardDev != nullptr) app = g_pCardDev->m_pfnProcFun;
  }
  switch (iCode) {
    case 202:
      if (app) app(CARDDEV_EVT_HARDWARE_ERROR, uParam, iParam);
      break;
    case 204:
      if (app) app(CARDDEV_EVT_DEVICE_STATUS, uParam, iParam);
      break;
    // uParam points at a whole tIdcCardDataList, which replaces g_CardData. The application
    // receives hResult as decimal text, and that pointer is valid only during the call. With a
    // zero uParam the text is empty, its length is 0, and nothing is counted.
    case 217: {
      stringx text;
      int hResult = 0;
      {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        ClearCardData();
        if (uParam != 0) {
          std::memcpy(static_cast<void*>(&g_CardData), reinterpret_cast<const void*>(uParam), sizeof(g_CardData));
          hResult = g_CardData.hResult;
          text.Format("%d", hResult);
        }
      }
      if (app) app(CARDDEV_EVT_CARD_READ, reinterpret_cast<uintptr_t>(text.c_str()), static_cast<int>(text.size()));
      // A cancelled read is not counted; AddPMCount raises the counter both in the INI file and in
      // the registry.
      if (uParam != 0 && hResult != WFS_ERR_CANCELED) AddPMCount("IDC", "ReadCardCount", 1);
      break;
    }
    default:
      if (app) app(iCode, uParam, iParam);
      break;
  }
}

OCardDev::OCardDev() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  g_pCardDev = this;
}

// Closes the device and shuts XFS down before unregistering, so callbacks arriving during shutdown
// can still reach this object.
OCardDev::~OCardDev() {
  IIDC::CloseDevice(nullptr, 180000, 0);
  IIDC::UninitXFS(180000);
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (g_pCardDev == this) g_pCardDev = nullptr;
}

int OCardDev::iInit(tDevReturn* pDevReturn, unsigned int, int) {
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Registers this object again, in case another OCardDev was constructed after it.
    g_pCardDev = this;
  }
  stringx service = ReadText(kXfsConfig, "IDC", "ServiceName", "", 255);
  stringx versionKey = ReadText(kXfsConfig, "IDC", "CurrentXFSVersion", "", 255);
  // The version key comes from [IDC] CurrentXFSVersion, else from [XFS_Version] CurrentXFSVersion,
  // else defaults to Version30; that key is then looked up in [XFS_Version], with 0x00030003 as
  // the default.
  if (versionKey.empty()) versionKey = ReadText(kXfsConfig, "XFS_Version", "CurrentXFSVersion", "Version30", 255);
  stringx versionText = ReadText(kXfsConfig, "XFS_Version", versionKey.c_str(), "0x00030003", 255);
  versionText.Trim(" \t\r\n");
  // Malformed text gives -1, and its low 16 bits passed to InitXFS are 0xFFFF.
  int version = HexStrToInt(versionText);
  SetLogInfo("IDC", 1, 0, 1, nullptr);
  // Both ExecuteCMD calls come before InitXFS; the log path call is skipped when LogXFSPath is
  // empty.
  ExecuteCMD(3, nullptr, static_cast<unsigned int>(version), nullptr, nullptr, 0);
  stringx logPath = ReadText(kCommonConfig, "LOG", "LogXFSPath", "", 1023);
  if (!logPath.empty()) ExecuteCMD(2, const_cast<char*>(logPath.c_str()), 0, nullptr, nullptr, 1);
  InitXFS(static_cast<unsigned short>(version & 0xFFFF), nullptr, 1, 0);
  if (service.empty()) service = "IDC30";
  // Track masking is on unless IsMaskTrackInfo is set to something other than 1; the lengths
  // default to 6 and 4.
  if (ReadInt(kXfsConfig, "IDC", "IsMaskTrackInfo", 1) == 1)
    SetMaskInfo(1, ReadInt(kXfsConfig, "IDC", "FontLen", 6), ReadInt(kXfsConfig, "IDC", "BackLen", 4));
  int hr = OpenDevice(pDevReturn, const_cast<char*>(service.c_str()), 180000, 0, 1, nullptr);
  // The callback is installed only after OpenDevice, and whatever OpenDevice returns.
  SetProcFun(&CardDevProcFun);
  KeepLast(pDevReturn);
  return hr;
}

// Every intake starts from cleared data and protocol T0. With a zero timeout the read is
// asynchronous, and its data arrives later through code 217. Otherwise it waits, and the list,
// with hResult set to hr, is copied into g_CardData.
int OCardDev::iIntakeExMag(tDevReturn* pDevReturn, unsigned int uTimeOut, unsigned short wReadOption) {
  unsigned short sources =
      wReadOption != 0 ? wReadOption : static_cast<unsigned short>(ReadInt(kCommonConfig, "IDC", "ReadRawData", 7));
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_wChipProtocol = WFS_IDC_CHIPT0;
    ClearCardData();
  }
  int hr;
  if (uTimeOut == 0) {
    hr = ReadRawData(pDevReturn, &sources, nullptr, nullptr, 0, 1, nullptr);
  } else {
    auto* local = new tIdcCardDataList;
    // iCount starts at the list's capacity and is passed as *pCount.
    local->iCount = IDC_CARD_DATA_MAX;
    hr = ReadRawData(pDevReturn, &sources, local->aCardData, &local->iCount, static_cast<int>(uTimeOut), 0, nullptr);
    local->hResult = hr;
    {
      std::lock_guard<std::recursive_mutex> lock(g_mutex);
      std::memcpy(static_cast<void*>(&g_CardData), local, sizeof(g_CardData));
    }
    // Wipes the card data out of the block before it is freed.
    std::memset(static_cast<void*>(local), 0, sizeof(*local));
    delete local;
  }
  KeepLast(pDevReturn);
  return hr;
}

// A 30000 timeout makes this a synchronous read of the configured sources.
int OCardDev::iReintake(tDevReturn* pDevReturn) { return iIntakeExMag(pDevReturn, 30000); }

int OCardDev::iStopIntakeCard(tDevReturn* pDevReturn) {
  // Only entry 0 is zeroed; the cancel result is not saved with KeepLast.
  if (pDevReturn != nullptr) std::memset(pDevReturn, 0, sizeof(tDevReturn));
  return CancleRequest(nullptr, 30000);
}

int OCardDev::iReturn(tDevReturn* pDevReturn) {
  ClearCardData();
  int hr = EjectCard(pDevReturn, 180000, 0, nullptr);
  KeepLast(pDevReturn);
  return hr;
}

int OCardDev::iRetract(tDevReturn* pDevReturn) {
  ClearCardData();
  int hr = RetainCard(pDevReturn, nullptr, 180000, 0, nullptr);
  KeepLast(pDevReturn);
  return hr;
}

int OCardDev::iCapture(tDevReturn* pDevReturn) { return iRetract(pDevReturn); }

int OCardDev::iCaptureExtCard(int, tDevReturn* pDevReturn) { return iRetract(pDevReturn); }

// The reset action follows the cached reader type: swipe, dip and contactless do nothing to the
// card, a latched dip ejects, a permanent reader moves the card to the read position, and any
// other type retains.
int OCardDev::iReset(tDevReturn* pDevReturn) {
  ClearCardData();
  unsigned short type;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    type = g_Caps.fwType;
  }
  unsigned short action;
  switch (type) {
    case WFS_IDC_TYPESWIPE:
    case WFS_IDC_TYPEDIP:
    case WFS_IDC_TYPECONTACTLESS: action = WFS_IDC_NOACTION; break;
    case WFS_IDC_TYPELATCHEDDIP: action = WFS_IDC_EJECT; break;
    case WFS_IDC_TYPEPERMANENT: action = WFS_IDC_READPOSITION; break;
    default: action = WFS_IDC_RETAIN; break;
  }
  int hr = Reset(pDevReturn, &action, 180000, 0, nullptr);
  KeepLast(pDevReturn);
  return hr;
}

// Entry 0 is rewritten after GetStatus. An offline device sets -14, a busy device sets 0, and
// jammed or unknown media sets -200 last, so that code wins. Example: busy and jammed gives -200.
// acDesc receives at most 127 bytes of the extra list joined as text, and iPhyCode receives
// fwMedia.
int OCardDev::iGetStatus(tDevReturn* pDevReturn) {
  _idc_status status;
  int hr = GetStatus(pDevReturn, &status, 180000, 0);
  stringx text;
  MultiSzToText(status.szEtra, &text);
  if (pDevReturn != nullptr) {
    if (status.fwDevice != WFS_STAT_DEVONLINE) pDevReturn[0].iLogicCode = -14;
    std::memset(pDevReturn[0].acDesc, 0, sizeof(pDevReturn[0].acDesc));
    std::memcpy(pDevReturn[0].acDesc, text.c_str(), std::min<size_t>(text.size(), 127));
    pDevReturn[0].iPhyCode = status.fwMedia;
    if (status.fwDevice == WFS_STAT_DEVBUSY) pDevReturn[0].iLogicCode = 0;
    if (status.fwMedia == WFS_IDC_MEDIAJAMMED || status.fwMedia == WFS_IDC_MEDIAUNKNOWN)
      pDevReturn[0].iLogicCode = -200;
  }
  return hr;
}

int OCardDev::iGetLastStatus(tDevReturn* pDevReturn) { return iGetStatus(pDevReturn); }

int OCardDev::iGetLastError(tDevReturn* pDevReturn) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (pDevReturn != nullptr) std::memcpy(pDevReturn, g_LastDevReturn, sizeof(g_LastDevReturn));
  return g_LastDevReturn[0].iLogicCode;
}

int OCardDev::iGetCardReaderType() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  // GetCaps runs whenever the cached class is not the IDC class, so a failed fetch is retried on
  // the next call.
  if (g_Caps.wClass != WFS_SERVICE_CLASS_IDC) GetCaps(&g_Caps, 180000, 0);
  return g_Caps.fwType;
}

// Returns the status call's result, not whether the track exists. A track number other than 1 to 3
// leaves both outputs untouched. pTrackData needs room for the copied text plus its terminator.
// *pLen is the raw length and can exceed that text.
int OCardDev::iGetTrackInfo(int iTrack, char* pTrackData, unsigned int* pLen, tDevReturn* pDevReturn) {
  int hr = iGetStatus(pDevReturn);
  tTrackInfo info = ParseTrackInfo();
  const char* text = nullptr;
  size_t size = 0;
  int length = 0;
  if (iTrack == 1) text = info.acTrack1, size = sizeof(info.acTrack1), length = info.iTrack1Len;
  else if (iTrack == 2) text = info.acTrack2, size = sizeof(info.acTrack2), length = info.iTrack2Len;
  else if (iTrack == 3) text = info.acTrack3, size = sizeof(info.acTrack3), length = info.iTrack3Len;
  if (text != nullptr) {
    size_t n = strnlen(text, size);
    if (pTrackData != nullptr) {
      std::memcpy(pTrackData, text, n);
      pTrackData[n] = 0;
    }
    if (pLen != nullptr) *pLen = static_cast<unsigned int>(length);
  }
  return hr;
}

int OCardDev::iGetTrackInfoExt(int& iTrackCode, tTrackInfo* pTrackInfo, tDevReturn*) {
  tTrackInfo info = ParseTrackInfo();
  if (pTrackInfo != nullptr) *pTrackInfo = info;
  // Example: tracks 1 and 3 present give 5. With no track present iTrackCode keeps its old value,
  // and the result is always 0.
  bool t1 = info.iTrack1Len > 0, t2 = info.iTrack2Len > 0, t3 = info.iTrack3Len > 0;
  if (t1 && t2 && t3) iTrackCode = 7;
  else if (t2 && t3) iTrackCode = 6;
  else if (t1 && t3) iTrackCode = 5;
  else if (t1 && t2) iTrackCode = 4;
  else if (t1) iTrackCode = 1;
  else if (t2) iTrackCode = 2;
  else if (t3) iTrackCode = 3;
  return 0;
}

int OCardDev::iICCPressAndAct(char*, unsigned int&, tDevReturn* pDevReturn) {
  unsigned short action = static_cast<unsigned short>(ReadInt(kCommonConfig, "IDC", "ChipPowerPress", 2));
  unsigned char atr[2048] = {0};
  unsigned long length = sizeof(atr);
  // length enters as the buffer size; only an answer of at least 5 bytes is parsed for the
  // protocol.
  int hr = ChipPower(pDevReturn, &length, atr, &action, 180000, 0, nullptr);
  if (length >= 5) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_wChipProtocol = GetChipProtocol(atr);
  }
  KeepLast(pDevReturn);
  return hr;
}

int OCardDev::iICCDeactAndRelease(tDevReturn* pDevReturn) {
  unsigned short action = WFS_IDC_CHIPPOWEROFF;
  int hr = ChipPower(pDevReturn, nullptr, nullptr, &action, 180000, 0, nullptr);
  KeepLast(pDevReturn);
  return hr;
}

int OCardDev::iAutoICControl(const char* pcInData, unsigned int uInLen, char* pcOutData, unsigned int& uOutLen,
                             tDevReturn* pDevReturn) {
  _idc_status status;
  int hr = GetStatus(pDevReturn, &status, 180000, 0);
  // Powers the chip first when the device is online and the chip is off or has no card. A failed
  // GetStatus skips that and still attempts ChipIO.
  if (hr == 0 && status.fwDevice == WFS_STAT_DEVONLINE &&
      (status.fwChipPower == WFS_IDC_CHIPPOWEREDOFF || status.fwChipPower == WFS_IDC_CHIPNOCARD)) {
    unsigned int reserved = 100;
    char buffer[256] = {0};
    int power = iICCPressAndAct(buffer, reserved, pDevReturn);
    if (power != 0) {
      KeepLast(pDevReturn);
      return power;
    }
  }
  unsigned short protocol;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_CardData.hResult == 0) {
      // A chip entry in successful read data overrides the protocol from power-up; the last such
      // entry wins.
      for (int i = 0; i < g_CardData.iCount && i < IDC_CARD_DATA_MAX; ++i) {
        const _idc_card_data& d = g_CardData.aCardData[i];
        if (d.wStatus == WFS_IDC_DATAOK && d.wDataSource == WFS_IDC_CHIP && d.ulDataLength >= 5)
          g_wChipProtocol = GetChipProtocol(d.abData);
      }
    }
    protocol = g_wChipProtocol;
  }
  unsigned short protocolOut = 0;
  // uOutLen is in and out: 0 on entry means the 258-byte bound, and the copied length comes back
  // in it.
  unsigned long outLength = uOutLen;
  int io = ChipIO(nullptr, &protocolOut, &outLength, reinterpret_cast<unsigned char*>(pcOutData), protocol, uInLen,
                  reinterpret_cast<unsigned char*>(const_cast<char*>(pcInData)), 180000, 0, nullptr);
  uOutLen = static_cast<unsigned int>(outLength);
  if (pDevReturn != nullptr) {
    // ChipIO gets no return block, so its result is written into entry 0 before saving.
    pDevReturn[0].iLogicCode = io;
    KeepLast(pDevReturn);
  }
  return io;
}

int OCardDev::iCloseDev(int) { return CloseDevice(nullptr, 180000, 0); }

// The close result is ignored; only the shutdown result is returned.
int OCardDev::UnInit(tDevReturn*) {
  CloseDevice(nullptr, 180000, 0);
  return UninitXFS(180000);
}

// The application callback is stored here, but IIDC always receives CardDevProcFun, which renames
// some codes before forwarding.
void OCardDev::vSetProcFun(IDC_PROC_FUN fn) {
  m_pfnProcFun = fn;
  SetProcFun(&CardDevProcFun);
}
