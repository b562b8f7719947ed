/*
 * Holds the process-wide manager of the named buffers in the shared store g_oHoldwell.
 * vInitBuffers creates every buffer listed in s_aBufferDef, and callers then name a buffer by its
 * numeric id, which pszGetBufferName turns into the store name. Writes go through iSetBufferString
 * or iSetBufferValue, which first create a missing buffer on demand and, when the protocol setting
 * is nonzero, also copy the value to the buffer's alias. Reads fill a thread-local area under one
 * mutex. vLogBuffer traces a buffer after a change, with card and PIN data masked.
 */
#include "base/OBufferMgr.h"

#include "generic/OGeneric.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/ConfigTrace.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfigParameter.h"
#include "base/OConfiguration.h"
#include "platform/path.h"
#include "screen/CDDCFormatTemplate.h"

// The single store object; every read and write in this manager passes through it.
CIHoldwell g_oHoldwell;

// Each entry gives the id, the store name and the size handed to CreateBuffer. Ids missing from
// this table are not created here, but can still be reached by their decimal text.
const tBufferDef OBufferMgr::s_aBufferDef[kBufferCount] = {
    {64, "Pin_Buffer", 128},
    {65, "Amount_Buffer", 128},
    {66, "BufferB", 1024},
    {67, "BufferC", 1024},
    {78, "Consumer_Name_from_Track1", 128},
    {85, "OAR", 64},
    {88, "Track1_Data", 512},
    {89, "Track2_Data", 512},
    {90, "Track3_Data", 512},
    {92, "EMVTrack2_Data", 512},
    {8888, "Wait_HTML_Flag", 8},
    {8889, "Current_State", 12},
    {8890, "Current_Screen_Number", 12},
    {8891, "Exit_Process_Function_Flag", 12},
    {8892, "Operation_Buffer", 256},
    {8894, "ZEPBinPath", 1024},
    {8895, "Network_Session_ID", 4},
    {8896, "Protocol", 16},
    {8897, "Current_Fit_Number", 8},
    {8898, "Current_Language_Base", 8},
    {8899, "Current_Language_ID", 4},
    {8900, "Current_Cash_Detail_Info", 4500},
    {8901, "Amount_Buffer_Template", 64},
    {8902, "Amount_Buffer_Length", 4},
    {8903, "Current_FDK_Key", 8},
    {8904, "Pin_Max_Length", 4},
    {8905, "Pin_Min_Length", 4},
    {8906, "PAN", 128},
    {8907, "PEKEY", 32},
    {8908, "Current_Service_Mode", 2},
    {8909, "Pre_Service_Mode", 2},
    {8910, "LUNO", 10},
    {8911, "MCON", 8},
    {8912, "Cassette_Type", 128},
    {8913, "MachineNum", 64},
    {8914, "Barcode_Buffer", 2048},
    {8915, "Cash_Deposit_Buffer", 512},
    {8916, "Cheque_MICR_Buffer", 256},
    {8917, "Bunch_Cheque_Deposit_Buffer", 1024},
    {8918, "Is_ADA_Transaction", 4},
    {8919, "Current_Html_Name", 512},
    {8920, "Previous_State", 12},
    {8921, "Current_XFS_Verison", 16},
    {8922, "MachineSequence", 12},
    {8923, "ATM_Name", 12},
    {8924, "ZEP_Internal_Reserve1", 4},
    {8925, "ZEP_Internal_Reserve2", 4},
    {8926, "ZEP_Internal_Reserve3", 8},
    {8927, "ZEP_Internal_Reserve4", 32},
    {8928, "ZEP_Internal_Reserve5", 128},
    {8929, "IsDoingNoCard", 2},
    {8930, "Current_Cash_Dispense_Info", 512},
    {8931, "Current_Coin_Dispense_Info", 512},
    {8932, "Current_Host_Cash_Dispense_Info", 32},
    {8933, "Current_Host_Coin_Dispense_Info", 32},
    {8934, "Transaction_Serial_Number", 8},
    {8935, "Trans_Reply_Next_State", 8},
    {8936, "DebugMode", 2},
    {8937, "Device_Config", 64},
    {8938, "Switch_Flash_Flag", 2},
    {8939, "IPM_Mix_Mode_Flag", 2},
    {8940, "Print_Cheque_Image_Flag", 2},
    {8941, "Exit_Zero_State_Flag", 2},
    {8942, "Custom_Sensor_Status_Flag", 2},
    {8943, "Current_Trans_Card_Type", 32},
    {8944, "First_Pin_Block", 32},
    {8945, "Second_Pin_Block", 32},
    {8946, "Is_RFCard_Transaction", 2},
    {8947, "Web_Exit_Next_Index", 8},
    {8948, "Is_Have_Cardless_Transaction", 2},
    {8949, "Trans_Reply_Screen_Update_File", 256},
    {8950, "Exit_OutOfService_Flag", 2},
    {8951, "Stateless_Config", 2},
    {8952, "Change_ServiceMode_Flag", 2},
    {8953, "ZEP_EMVCLESS_Trans_Data", 2048},
    {8954, "ZEP_EMV_CHIPIO_RetValue", 8},
    {8955, "ZEP_EMVCLESS_Vivopay_Amount", 8},
    {8956, "ZEP_EMVCLESS_Vivopay_Amount_Other", 8},
    {8957, "ZEP_RearSetState", 2},
    {8958, "ZEP_Wait_Event_Completed_Flag", 2},
    {8959, "ZEP_Wait_Event_Completed_TimeOut", 12},
    {8960, "ZEP_Cash_Note_Definition", 2048},
    {8961, "ZEP_Coin_Note_Definition", 1024},
    {8962, "ZEP_Wait_Device_Event_Completed_Flag", 2},
    {8963, "ZEP_ECB_Fake_Info", 256},
    {8964, "ZEP_ECB_Suspected_Info", 256},
};

namespace {

// Each read fills this per-thread area, and pszGetBuffer returns a pointer into it. That text
// stays valid only until the same thread reads again.
thread_local char t_acReadArea[OBufferMgr::kReadArea];
// The thread's next call with an unknown id overwrites this text.
thread_local char t_acIdText[16];

// The pairs are entered into m_mapAlias in both directions. With a nonzero protocol, writing
// "Track2_Data" therefore also writes "89", and writing "89" also writes "Track2_Data".
const char* const kAliasPairs[9][2] = {
    {"Pin_Buffer", "64"}, {"Amount_Buffer", "65"}, {"BufferB", "66"},     {"BufferC", "67"},     {"Operation_Buffer", "79"},
    {"OAR", "85"},        {"Track1_Data", "88"},   {"Track2_Data", "89"}, {"Track3_Data", "90"},
};

int64_t LeadingNumber(const char* text) {
  // Leading digits with an optional sign; anything else counts 0.
  if (!text) return 0;
  return std::strtoll(text, nullptr, 10);
}

// These ids are only partly masked in the log: the tracks, the chip's track 2 and the PAN.
bool IsSensitive(int id) { return id == 88 || id == 89 || id == 90 || id == 92 || id == 8906; }
// Keys and PIN data: nothing of them reaches a log.
bool IsSecret(int id) { return id == 64 || id == 8907 || id == 8944 || id == 8945; }

// Keeps `front` and `back` characters of a card text; a text too short to
// keep them is masked whole.
std::string MaskCardText(const char* text, int front, int back) {
  // The copy is capped at 255 characters before masking.
  std::string s(text);
  if (s.size() > 255) s.resize(255);
  if (front < 0) front = 0;
  if (back < 0) back = 0;
  size_t n = s.size();
  // Texts of 15 characters or fewer are always fully masked. For example, a 16-character PAN with
  // front 6 and back 4 keeps 6 characters at the front and 4 at the back, with 6 stars between
  // them.
  if (n <= 15 || n <= static_cast<size_t>(front) + static_cast<size_t>(back)) return std::string(n, '*');
  for (size_t i = static_cast<size_t>(front); i < n - static_cast<size_t>(back); ++i) s[i] = '*';
  return s;
}

}  // namespace

// The mutex is unnamed and starts unowned. If creation fails the handle is null, and BufferLock
// then fails to acquire and does not release.
OBufferMgr::OBufferMgr() : m_hLock(CreateMutexA(nullptr, FALSE, nullptr)), m_iLastLength(0) {}

OBufferMgr::~OBufferMgr() {
  if (m_hLock) CloseHandle(m_hLock);
}

OBufferMgr& OBufferMgr::GetInstance() {
  static OBufferMgr* instance = new OBufferMgr();  // lives until exit
  return *instance;
}

// Rebuilding the alias map before the writes below matters, because iSetBufferString consults the
// map. Each call also resets MCON to "1" and the ADA flag to "0".
void OBufferMgr::vInitBuffers() {
  for (const tBufferDef& def : s_aBufferDef) g_oHoldwell.CreateBuffer(def.iSize, def.pszName);
  m_mapAlias.clear();
  for (const auto& pair : kAliasPairs) {
    m_mapAlias[pair[0]] = pair[1];
    m_mapAlias[pair[1]] = pair[0];
  }
  // ZEPBinPath is written as the configured root plus a trailing backslash.
  std::string bin = OConfigParameter::GetInstance().strGetRootPath() + "\\";
  iSetBufferString("ZEPBinPath", bin.c_str());
  vSetBufferStr(8911, "1");
  vSetBufferStr(8918, "0");
}

// The lookup is a linear search of the table; an unknown id such as 79 yields the text "79".
const char* OBufferMgr::pszGetBufferName(int id) {
  for (const tBufferDef& def : s_aBufferDef) {
    if (def.iId == id) return def.pszName;
  }
  std::snprintf(t_acIdText, sizeof t_acIdText, "%d", id);
  return t_acIdText;
}

int OBufferMgr::iCreateOnDemand(const char* name) {
  // When command 1 of the store answers 0, nothing is created and 1 is returned. Any other answer
  // leads on to creation, and the function then returns 0.
  if (g_oHoldwell.ExecuteCMD(1, name, 0, nullptr, nullptr, 0) == 0) return 1;
  tNewBufferRecord record {};
  std::snprintf(record.szName, sizeof record.szName, "%s", name);
  record.iSize = kNewBufferSize;
  {
    // The answer starts as a copy of the request. If the control application leaves it unchanged,
    // the buffer gets the requested name and size 256.
    tNewBufferRecord answer = record;
    g_oGeneric.iRequestNewBuffer(&answer);
    // The control application's answer is taken only when it is a sound
    // buffer: a terminated, non-empty name and a size the read area holds.
    bool nameOk = std::memchr(answer.szName, 0, sizeof answer.szName) != nullptr && answer.szName[0] != 0;
    // A size of 0 or kReadArea or more is refused, so every buffer created here fits the read
    // area.
    bool sizeOk = answer.iSize > 0 && answer.iSize < kReadArea;
    if (nameOk && sizeOk) {
      record = answer;
    } else {
      CFG_TRACE("Refused New Buffer answer for %s (Size=%d)\n", name, answer.iSize);
    }
  }
  CFG_TRACE("Create New Buffer Name=%s, Size=%d", record.szName, record.iSize);
  g_oHoldwell.CreateBuffer(record.iSize, record.szName);
  return 0;
}

// Null arguments return 0 and write nothing. The alias is written first, and the return value
// comes from the primary write alone.
int OBufferMgr::iSetBufferString(const char* name, const char* text) {
  if (!name || !text) return 0;
  iCreateOnDemand(name);
  if (g_oConfiguration.m_iProtocol != 0) {
    auto it = m_mapAlias.find(name);
    if (it != m_mapAlias.end()) {
      iCreateOnDemand(it->second.c_str());
      g_oHoldwell.SetBufferString(it->second.c_str(), text);
    }
  }
  return g_oHoldwell.SetBufferString(name, text);
}

int OBufferMgr::iSetBufferValue(const char* name, const void* data, int length) {
  if (!name || !data) return 0;
  iCreateOnDemand(name);
  if (g_oConfiguration.m_iProtocol != 0) {
    auto it = m_mapAlias.find(name);
    if (it != m_mapAlias.end()) {
      iCreateOnDemand(it->second.c_str());
      g_oHoldwell.SetBufferValue(it->second.c_str(), data, length);
    }
  }
  return g_oHoldwell.SetBufferValue(name, data, length);
}

// Differs from vSetBufferRaw only in tracing the new content.
void OBufferMgr::vSetBuffer(int id, const void* data, int length) {
  iSetBufferValue(pszGetBufferName(id), data, length);
  vLogBuffer("OBufferMgr::vSetBuffer", id);
}

void OBufferMgr::vSetBufferRaw(int id, const void* data, int length) {
  iSetBufferValue(pszGetBufferName(id), data, length);
}

void OBufferMgr::vSetBufferStr(int id, const char* text) {
  iSetBufferString(pszGetBufferName(id), text);
  vLogBuffer("OBufferMgr::vSetBufferStr", id);
}

void OBufferMgr::vSetBufferInt(int id, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  iSetBufferString(pszGetBufferName(id), text);
  vLogBuffer("OBufferMgr::vSetBufferInt", id);
}

void OBufferMgr::vSetBufferChar(int id, char c) {
  char text[2] = {c, 0};
  iSetBufferString(pszGetBufferName(id), text);
  vLogBuffer("OBufferMgr::vSetBufferChar", id);
}

// Formatted text longer than 1023 characters is cut to 1023.
void OBufferMgr::vSetFormatStr(int id, const char* fmt, ...) {
  char text[1024] = {};
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  iSetBufferString(pszGetBufferName(id), text);
  vLogBuffer("OBufferMgr::vSetFormatStr", id);
}

// The 8 bytes of the double are stored raw and nothing is logged; dGetBufferDouble reads them
// back.
void OBufferMgr::vSetBufferDouble(int id, double value) {
  iSetBufferValue(pszGetBufferName(id), &value, sizeof value);
}

// Writes an empty text and logs nothing.
void OBufferMgr::vClearBuffer(int id) { iSetBufferString(pszGetBufferName(id), ""); }

// The area must hold kReadArea bytes, because all of them are cleared first. Afterwards `*length`
// holds the length reported by the store, which is also kept in m_iLastLength.
bool OBufferMgr::bRead(const char* name, char* area, int* length) {
  std::memset(area, 0, kReadArea);
  // One byte stays free so the area always holds a terminated text.
  *length = kReadArea - 1;
  bool ok = g_oHoldwell.GetBufferValue(name, area, length) != 0;
  m_iLastLength = *length;
  return ok;
}

// The lock covers only the read. Because the returned area is per thread, other threads cannot
// change it, but this thread's next read does.
const char* OBufferMgr::pszGetBuffer(int id) {
  BufferLock lock(m_hLock);
  int length = 0;
  bRead(pszGetBufferName(id), t_acReadArea, &length);
  return t_acReadArea;
}

void OBufferMgr::vGetBufferStr(int id, char* out, int outSize) {
  if (!out || outSize <= 0) return;
  BufferLock lock(m_hLock);
  int length = 0;
  bRead(pszGetBufferName(id), t_acReadArea, &length);
  // The copy stops at the first zero byte and keeps at most outSize - 1 characters.
  std::snprintf(out, static_cast<size_t>(outSize), "%s", t_acReadArea);
}

// Copies raw bytes, zero bytes included, up to the caller's `*length`. That count is then stored
// back and returned; invalid arguments return 0.
int OBufferMgr::vGetBuffer(int id, void* out, int* length) {
  if (!out || !length || *length < 0) return 0;
  BufferLock lock(m_hLock);
  int got = 0;
  bRead(pszGetBufferName(id), t_acReadArea, &got);
  if (got > *length) got = *length;
  std::memcpy(out, t_acReadArea, static_cast<size_t>(got));
  *length = got;
  return got;
}

int OBufferMgr::iGetBufferLen(int id) {
  BufferLock lock(m_hLock);
  int length = 0;
  bRead(pszGetBufferName(id), t_acReadArea, &length);
  return length;
}

double OBufferMgr::dGetBufferDouble(int id) {
  BufferLock lock(m_hLock);
  int length = 0;
  bRead(pszGetBufferName(id), t_acReadArea, &length);
  double d = 0;
  // When fewer than 8 bytes were stored, the remaining bytes come from the zero-filled area.
  std::memcpy(&d, t_acReadArea, sizeof d);
  return d;
}

// An empty read and a text starting with a zero byte both count as empty.
bool OBufferMgr::bIsBufferEmpty(int id) { return pszGetBuffer(id)[0] == 0; }

// Passes straight to the store, with no lock and no clearing of the caller's area.
int OBufferMgr::iGetBufferValue(const char* name, void* area, int* length) {
  return g_oHoldwell.GetBufferValue(name, area, length);
}

namespace {

// Pads with zeros on the left up to the width. For example, 12 at width 3 gives "012".
std::string PaddedNumber(int64_t value, size_t width) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  std::string s(text);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

}  // namespace

// Each read is copied into a std::string because the second pszGetBuffer overwrites the first
// one's area. For example, "007" + "05" gives 12, which is padded to the longer width 3 as "012".
int OBufferMgr::bAdd(int a, int b, int result) {
  std::string ta = pszGetBuffer(a);
  std::string tb = pszGetBuffer(b);
  int64_t sum = LeadingNumber(ta.c_str()) + LeadingNumber(tb.c_str());
  vSetBufferStr(result, PaddedNumber(sum, ta.size() > tb.size() ? ta.size() : tb.size()).c_str());
  vLogBuffer("OBufferMgr::bAdd", result);
  return 1;
}

// The result holds the magnitude, and the return value gives the sign. For example, "010" - "025"
// stores "015" and returns false.
bool OBufferMgr::bSubTracted(int a, int b, int result) {
  std::string ta = pszGetBuffer(a);
  std::string tb = pszGetBuffer(b);
  int64_t d = LeadingNumber(ta.c_str()) - LeadingNumber(tb.c_str());
  bool positive = d >= 0;
  vSetBufferStr(result, PaddedNumber(positive ? d : -d, ta.size() > tb.size() ? ta.size() : tb.size()).c_str());
  vLogBuffer("OBufferMgr::bSubTracted", result);
  return positive;
}

namespace {

// Buffers whose content never leaves Varnel: the PIN buffer, the track
// buffers and the PIN blocks.
constexpr int kPanBuffer = 8906;

bool IsSecretBuffer(int id) {
  switch (id) {
    case 64: case 88: case 89: case 90: case 92: case 8944: case 8945: return true;
    default: return false;
  }
}

}  // namespace

bool OBufferMgr::bWriteBufferTemplate(const char* buffer, int templateNo) {
  if (!buffer) return false;
  // An upper-case first letter is taken as its character code, so "A" means 65 and "B" means 66.
  // Any other text goes through atoi, so "8906" gives 8906.
  int id = (buffer[0] >= 'A' && buffer[0] <= 'Z') ? buffer[0] : std::atoi(buffer);
  // Refused ids are turned away before any file is opened.
  if (IsSecretBuffer(id)) {
    CFG_TRACE("BUFFER TEMPLATE OF BUFFER %d REFUSED\n", id);
    return false;
  }
  char path[600];
  // The id is padded to three digits, so 65 writes buffer_065.txt under the root.
  std::snprintf(path, sizeof path, "%s\\Vistel\\script\\Templates\\buffer_%03d.txt",
                OConfigParameter::GetInstance().strGetRootPath().c_str(), id);
  FILE* f = std::fopen(platform::MapPath(path).c_str(), "wb");
  if (!f) return false;
  // The card number is never formatted through a template: only its masked text leaves.
  std::string text = templateNo != 0 && id != kPanBuffer
                         ? CDDCFormatTemplate::GetInstance().strGetInputWithSpeicifedBufferId(id, templateNo)
                         : std::string(pszGetBuffer(id));
  // The card number reaches the display program masked; other buffers (an
  // amount of as many digits, for one) go as they are.
  if (id == kPanBuffer) {
    // vMaskCardNo is given a zero-terminated copy to change in place.
    std::vector<char> masked(text.begin(), text.end());
    masked.push_back(0);
    TLog::vMaskCardNo(masked.data());
    text.assign(masked.data());
  }
  // The text is written without a terminating zero.
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return true;
}

// Stores a three-digit text; for example, 7 becomes "007".
void OBufferMgr::vSetFitNumber(int n) { vSetFormatStr(8897, "%03d", n); }

void OBufferMgr::vSetLanguageBase(int n) { vSetFormatStr(8898, "%03d", n); }

bool OBufferMgr::bIsDoingNoCard() { return std::atoi(pszGetBuffer(8929)) != 0; }

void OBufferMgr::vSetDoingNoCard(bool on) { vSetBufferStr(8929, on ? "1" : "0"); }

bool OBufferMgr::bIsRFCardTrans() { return std::atoi(pszGetBuffer(8946)) != 0; }

void OBufferMgr::vSetRFCardTrans(bool on) { vSetBufferStr(8946, on ? "1" : "0"); }

// Only a value of exactly 1 counts here, while the other flags above count any nonzero value. So
// "2" is false here but true for bIsDoingNoCard.
bool OBufferMgr::bIsHaveCardlessTrans() { return std::atoi(pszGetBuffer(8948)) == 1; }

char OBufferMgr::cGetMCON() {
  // Without the lock, straight from the store.
  char text[8] = {};
  int length = sizeof text - 1;
  g_oHoldwell.GetBufferValue("MCON", text, &length);
  // An empty MCON reads as '0'.
  return text[0] ? text[0] : '0';
}

void OBufferMgr::vSetMCON(char c) { vSetBufferChar(8911, c); }

char OBufferMgr::cNextMCON() {
  // The counter runs up to '~' when host option 34 is set, and up to '?' otherwise.
  char limit = g_oConfiguration.m_aiHostOption[34] != 0 ? '~' : '?';
  char current = cGetMCON();
  // Reaching the limit wraps to '1'. For example, '?' goes to '1' and '5' goes to '6'. An empty
  // MCON reads as '0' and so moves to '1'.
  char next = current == limit ? '1' : static_cast<char>(current + 1);
  vSetMCON(next);
  return next;
}

void OBufferMgr::vLogBuffer(const char* operation, int id) {
  // Nothing is logged unless the setting equals exactly 1.
  if (g_oConfiguration.IsShowBufferDataToLog != 1) return;
  // This call reuses the thread's read area, which overwrites any pointer an earlier pszGetBuffer
  // returned on this thread.
  std::string text = pszGetBuffer(id);
  // Card data never reaches the log in clear: the tracks, the chip's track 2
  // and the PAN keep only their front and back characters; the PIN buffer,
  // the PIN blocks and the PIN key are masked whole.
  if (IsSensitive(id)) text = MaskCardText(text.c_str(), g_oConfiguration.FontLen, g_oConfiguration.BackLen);
  // The 8907 key and the PIN data are replaced by stars, one per character up to 255, so only
  // their length shows.
  if (IsSecret(id)) text.assign(text.size() > 255 ? 255 : text.size(), '*');
  CFG_TRACE("Fun:%s,BufferID:%d,BufferName: '%s', data:'%s'.\n", operation ? operation : "", id,
            pszGetBufferName(id), text.c_str());
}
