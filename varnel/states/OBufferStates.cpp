/*
 * Runs the buffer state types: iTypeIndex maps the letters E-H and L-Q to indices 18-29, and
 * vProcess reads the current state's record and calls the handler for that index. Each handler
 * reads 1-based fields through F, works on OBufferMgr buffers, and sets the next state from its
 * fields. Buffer text is read up to 259 characters.
 */
#include "states/OBufferStates.h"

#include <cstring>
#include <string>

#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "states/OInService.h"

namespace {

constexpr int kWorkArea = 259;

// Field n (1-based) of the state.
int F(const tStateRecord& r, int n) { return n >= 1 && n <= 128 ? r.value[n - 1] : 0; }
// Uses the field's low byte as a character.
char C(const tStateRecord& r, int n) { return static_cast<char>(F(r, n) & 0xFF); }
// In mode 1, texts are left-padded with '0', so digit strings compare by value: "42" against "123"
// becomes "042" against "123".
char cPad(int mode) { return mode == 1 ? '0' : '\0'; }

std::string sText(int id) {
  const char* text = OBufferMgr::GetInstance().pszGetBuffer(id);
  return text ? std::string(text, strnlen(text, kWorkArea)) : std::string();
}

void vNext(int n) { OInService::GetInstance().vSetNextState(n); }

// -1, 0 or 1 of two texts right-aligned over the longer one's length.
int iCompareAligned(std::string a, std::string b, char pad) {
  // Example: "7" and "12" with pad '0' become "07" and "12", giving -1.
  const size_t n = a.size() > b.size() ? a.size() : b.size();
  a.insert(0, n - a.size(), pad);
  b.insert(0, n - b.size(), pad);
  for (size_t i = 0; i < n; ++i) {
    const signed char x = static_cast<signed char>(a[i]), y = static_cast<signed char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Drops count characters from the end, e.g. "12345" with 2 gives "123". A negative count, or one
// of at least the text's length, gives an empty text.
std::string sCut(const std::string& text, int count) {
  return count >= 0 && static_cast<size_t>(count) < text.size() ? text.substr(0, text.size() - count) : std::string();
}

}  // namespace

OBufferStates& OBufferStates::GetInstance() {
  static OBufferStates states;
  return states;
}

// Letters not listed give -1, which vProcess does nothing for.
int OBufferStates::iTypeIndex(char letter) {
  switch (letter) {
    case 'E': return 18;
    case 'F': return 19;
    case 'G': return 20;
    case 'H': return 21;
    case 'L': return 24;
    case 'M': return 25;
    case 'N': return 26;
    case 'O': return 27;
    case 'P': return 28;
    case 'Q': return 29;
  }
  return -1;
}

void OBufferStates::vProcess(int typeIndex) {
  const tStateRecord r = CStateManager::GetInstance().GetState(OInService::GetInstance().iGetCurrentState());
  switch (typeIndex) {
    case 18: vProcStateType_aE(r); break;
    case 19: vProcStateType_aF(r); break;
    case 20: vProcStateType_aG(r); break;
    case 21: vProcStateType_aH(r); break;
    case 24: vProcStateType_aL(r); break;
    case 25: vProcStateType_aM(r); break;
    case 26: vProcStateType_aN(r); break;
    case 27: vProcStateType_aO(r); break;
    case 28: vProcStateType_aP(r); break;
    case 29: vProcStateType_aQ(r); break;
  }
}

// Fields 2 and 4 are buffers cut by fields 3 and 5, and field 1 sets the pad. The next state is
// field 6, 7 or 8 for less, equal or greater.
void OBufferStates::vProcStateType_aE(const tStateRecord& r) {
  const std::string a = sCut(sText(F(r, 2)), F(r, 3));
  const std::string b = sCut(sText(F(r, 4)), F(r, 5));
  const int c = iCompareAligned(a, b, cPad(F(r, 1)));
  vNext(c < 0 ? F(r, 6) : c == 0 ? F(r, 7) : F(r, 8));
}

// Overwrites in place from the 1-based position in field 3, skipping fields of 255 and stopping at
// the text's end: "ABCDE" at 2 with 'x', 255, 'y' gives "AxCyE".
void OBufferStates::vProcStateType_aF(const tStateRecord& r) {
  std::string text = sText(F(r, 2));
  size_t at = F(r, 3) > 0 ? static_cast<size_t>(F(r, 3) - 1) : 0;
  for (int n = 4; n <= r.fieldCount && at < text.size(); ++n, ++at)
    if ((F(r, n) & 0xFF) != 255) text[at] = C(r, n);
  OBufferMgr::GetInstance().vSetBufferStr(F(r, 2), text.c_str());
  vNext(F(r, 1));
}

void OBufferStates::vProcStateType_aG(const tStateRecord& r) {
  OBufferMgr::GetInstance().vSetBufferStr(F(r, 3), sText(F(r, 2)).c_str());
  vNext(F(r, 1));
}

// Cuts field 6 minus 1 characters (field 6 at least 1) from the end of buffer field 5. The result
// is aligned to the constant built from fields 7 onward, keeping its rightmost characters or
// padding on the left. Example: "98765" with field 6 of 2 gives "9876", which against "76" keeps
// "76" and goes to field 3.
void OBufferStates::vProcStateType_aH(const tStateRecord& r) {
  g_oTrace.vPrint("STATE TYPE@H->\n");
  const int k = F(r, 6) < 1 ? 1 : F(r, 6);
  const std::string kept = sCut(sText(F(r, 5)), k - 1);
  std::string constant;
  for (int n = 7; n <= r.fieldCount; ++n) constant += C(r, n);
  const size_t width = constant.size();
  std::string work = kept.size() >= width ? kept.substr(kept.size() - width) : std::string(width - kept.size(), cPad(F(r, 1))) + kept;
  const int c = iCompareAligned(work, constant, cPad(F(r, 1)));
  g_oTrace.vPrint("STATE TYPE@H Compared buffer id: %c, buffer contents: %s \n", C(r, 5),
                  std::string(work.rbegin(), work.rend()).c_str());
  vNext(c < 0 ? F(r, 2) : c == 0 ? F(r, 3) : F(r, 4));
}

void OBufferStates::vProcStateType_aL(const tStateRecord& r) {
  char bytes[38];
  int n = 0;
  // At most 38 bytes, taken from fields 3 onward, replace buffer field 2.
  for (int f = 3; f <= r.fieldCount && n < 38; ++f) bytes[n++] = C(r, f);
  OBufferMgr::GetInstance().vClearBuffer(F(r, 2));
  OBufferMgr::GetInstance().vSetBuffer(F(r, 2), bytes, n);
  vNext(F(r, 1));
}

// Fields 6-11 form the six-character pattern. The match chooses the first of the two digits made
// from field 3, and a non-'F' digit is stored into the FIT entry at m_sFitIndex when the index is
// 0-1023.
void OBufferStates::vProcStateType_aM(const tStateRecord& r) {
  char digits[2] = {'F', 'F'};
  OGeneric::vLengthToHexChars(F(r, 3), digits);
  char pattern[7] = {};
  for (int i = 0; i < 6; ++i) pattern[i] = C(r, 6 + i);
  const bool match = g_oGeneric.iBuildTrackData(F(r, 4), F(r, 5), pattern, 6) != 0;
  const char digit = match ? digits[0] : digits[1];
  const int index = g_oGeneric.m_sFitIndex;
  if (digit != 'F' && index >= 0 && index < 1024) g_oConfiguration.m_aFit[index].aiByteFields[0] = digit - '0';
  vNext(match ? F(r, 1) : F(r, 2));
}

void OBufferStates::vProcStateType_aN(const tStateRecord& r) {
  OBufferMgr& b = OBufferMgr::GetInstance();
  bool ok = false;
  // Field 4 values 1 and 3 shift with the fill character from field 6, 2 and 4 rotate, and any
  // other value fails to field 2.
  switch (F(r, 4)) {
    case 1: ok = b.bShift(F(r, 3), F(r, 5), C(r, 6), 0); break;
    case 2: ok = b.bRotate(F(r, 3), F(r, 5), 0); break;
    case 3: ok = b.bShift(F(r, 3), F(r, 5), C(r, 6), 1); break;
    case 4: ok = b.bRotate(F(r, 3), F(r, 5), 1); break;
  }
  vNext(ok ? F(r, 1) : F(r, 2));
}

void OBufferStates::vProcStateType_aO(const tStateRecord& r) {
  OBufferMgr& b = OBufferMgr::GetInstance();
  bool ok = true;
  // Field 6 of 0 adds and ignores the result, 1 subtracts and uses its result, and any other value
  // succeeds without an operation.
  if (F(r, 6) == 0) b.bAdd(F(r, 3), F(r, 4), F(r, 5));
  else if (F(r, 6) == 1) ok = b.bSubTracted(F(r, 3), F(r, 4), F(r, 5));
  vNext(ok ? F(r, 1) : F(r, 2));
}

void OBufferStates::vProcStateType_aP(const tStateRecord& r) {
  OBufferMgr& b = OBufferMgr::GetInstance();
  // Keeps the destination's old text so that a failed replace with field 10 of 0 restores it;
  // field 10 of 1 treats the failure as success.
  const std::string kept = sText(F(r, 6));
  const int count = F(r, 9);
  bool ok = b.bReplace(F(r, 3), F(r, 4), F(r, 5), F(r, 6), F(r, 7), F(r, 8), count);
  if (!ok) {
    if (F(r, 10) == 0) b.vSetBufferStr(F(r, 6), kept.c_str());
    else if (F(r, 10) == 1) ok = true;
  }
  if (ok) {
    // Padding 1 or 3 fills the head with field 12, and 2 or 3 fills the tail with field 13.
    const int padding = F(r, 11);
    if (padding == 1 || padding == 3) b.bFillPadHead(F(r, 6), F(r, 7), F(r, 8), C(r, 12));
    if (padding == 2 || padding == 3) b.bFillPadTail(F(r, 6), F(r, 7), F(r, 8) + count - 1, C(r, 13));
  }
  vNext(ok ? F(r, 1) : F(r, 2));
}

void OBufferStates::vProcStateType_aQ(const tStateRecord& r) {
  // The replace result is ignored; the next state is always field 1.
  OBufferMgr::GetInstance().bReplace(F(r, 3), F(r, 2), F(r, 4));
  vNext(F(r, 1));
}
