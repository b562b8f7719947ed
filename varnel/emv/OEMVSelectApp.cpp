// The cardholder's application choice: the pages of FDK-labelled names, the
// names fitted into the host's template screens and the time-out dialogue.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <strings.h>
#include <windows.h>

#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "emv/OEMVHandler.h"
#include "platform/path.h"
#include "screen/OScreen.h"
#include "states/OInService.h"
#include "states/OKey.h"

namespace {

// Action codes stored in aiAction next to the application indices: free slot, next page and
// previous page.
constexpr int kFreeSlot = '_';
constexpr int kNextPage = '>';
constexpr int kPreviousPage = '<';
// Page j's screen number is this plus the language screen offset plus j.
constexpr int kFirstPageScreen = 6888;
// Names keep at most 63 printable characters.
constexpr size_t kNameRoom = 64;
// Room for one screen's text; the buffer holds one extra byte so the text is always terminated.
constexpr size_t kScreenText = 64 * 1024;
constexpr std::streamoff kLogTail = 0x3000;  // the kernel's log is read from this far before its end
// At most 64 candidates, the size of m_atLogApps; the log reader clears that many records.
constexpr int kLogApps = 64;

// A = 0 ... D = 3, F = 4 ... I = 7; -1 for any other letter.
int iLetterPosition(char letter) {
  if (letter >= 'A' && letter <= 'D') return letter - 'A';
  if (letter >= 'F' && letter <= 'I') return letter - 'F' + 4;
  return -1;
}

bool bWincorMode(int mode) { return mode == 1 || mode == 2; }

// The FDK position an FDK number names; -1 when none.
int iFdkPosition(int number, int mode) {
  // Keys 1–4 are positions 0–3. The upper block starts at 6 in modes 1 and 2 and at 5 otherwise:
  // in mode 0 key 5 is position 4 and key 8 is position 7, in mode 1 key 6 is 4 and key 9 is 7.
  if (number >= 1 && number <= 4) return number - 1;
  const int first = bWincorMode(mode) ? 6 : 5;
  if (number >= first && number < first + 4) return number - first + 4;
  return -1;
}

// The slot of an FDK number in the "IAHBGCFD" order; -1 when none.
int iFdkSlot(int number, int mode) {
  // Indexes the page's "IAHBGCFD" letters: key 1 is slot 1 ('A') and key 4 slot 7 ('D'); in mode 0
  // key 5 is slot 6 ('F') and key 8 slot 0 ('I'); in mode 1 keys 6 and 9 give the same slots.
  if (number >= 1 && number <= 4) return 2 * number - 1;
  const int slot = (bWincorMode(mode) ? 18 : 16) - 2 * number;
  return iFdkPosition(number, mode) < 0 || slot < 0 || slot > 7 ? -1 : slot;
}

tEmvAppPage tNewPage() {
  tEmvAppPage page{};
  // Nine bytes copy the terminator too, so acLetters stays a string.
  memcpy(page.acLetters, "IAHBGCFD", 9);
  // Every slot starts free; only free slots take names or navigation.
  for (int32_t& action : page.aiAction) action = kFreeSlot;
  page.iScreen = kFirstPageScreen;
  return page;
}

std::string strUpper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// A card-supplied name cut to printable characters and the name room.
std::string strPrintableName(const char* name) {
  std::string out;
  // Non-printable bytes are dropped, not replaced, and a null name gives an empty string.
  for (const char* p = name; p && *p && out.size() < kNameRoom - 1; ++p)
    if (*p >= 0x20 && *p < 0x7F) out += *p;
  return out;
}

std::string strScreenText(int number) {
  std::vector<char> buffer(kScreenText + 1, '\0');
  // A non-positive number or a failed read gives empty text, which FormatAppName treats as no
  // usable template.
  if (number <= 0 || OScreen::GetInstance().iGetScreenData(number, buffer.data()) != 0) return "";
  return std::string(buffer.data(), strnlen(buffer.data(), kScreenText));
}

std::string strTrim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  // Only spaces are trimmed; text made only of spaces becomes empty.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void vRemoveAll(std::string& text, const char* marker) {
  const size_t length = strlen(marker);
  // The search resumes at the erase point, so back-to-back markers such as "&&S&&S" are all
  // removed.
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) text.erase(at, length);
}

// One run of '*' in a template: where it starts, how wide it is and how the text is aligned within
// it.
struct tNameField {
  size_t position;
  size_t width;
  char alignment;  // 'L', 'R' or 'C'
};

}  // namespace

void OEMVHandler::SetAppsMenu(int screen, const int32_t* fdkMenu, const int32_t* navMenu) {
  g_oTrace.vPrint("OEMVHandler::SetAppsMenu() ->.\n");
  // The menus count as set only when both are given; a null menu leaves the earlier contents of
  // its array.
  m_bHaveAppsMenu = fdkMenu && navMenu;
  if (fdkMenu) memcpy(m_aiAppsMenu, fdkMenu, sizeof m_aiAppsMenu);
  if (navMenu) memcpy(m_aiAppsMenuNav, navMenu, sizeof m_aiAppsMenuNav);
  // The screen is stored with the current language offset already added.
  m_iAppsMenuScreen = screen + OInService::GetInstance().m_iLanguageScreenOffset;
}

int OEMVHandler::bGetAPPIDStructFromLog(tEmvLogApp* records, int* count) {
  try {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char name[64];
    // The log of the local date; when the file is missing, 0 is returned and count and
    // m_iLogAppCount are left as they were, so a -1 means the next call tries again.
    snprintf(name, sizeof name, "\\log\\EMVKernel%d-%02d-%02d.log", now.wYear, now.wMonth, now.wDay);
    std::ifstream in(platform::MapPath(g_oConfiguration.strRunFolder() + name), std::ios::binary);
    if (!in) return 0;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // Only the last 0x3000 bytes are read, so the first line kept may be partial; a list that
    // starts before that point is missed.
    in.seekg(size > kLogTail ? size - kLogTail : 0);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      lines.push_back(line);
    }
    int n = 0;
    // Detail values start at column 58 of their lines; a shorter line gives an empty value.
    auto field = [](const std::string& line) { return line.size() > 58 ? line.substr(58) : std::string(); };
    auto text = [](char* to, const std::string& from) { snprintf(to, 128, "%s", from.c_str()); };
    // A name or label logged as "none" is stored empty; the others are upper-cased.
    auto nameText = [](const std::string& from) { return from == "none" ? std::string() : strUpper(from); };
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find("COMMON APPLICATION LIST") == std::string::npos) continue;
      // Each list header starts over with cleared records, so the last list in the tail wins; an
      // empty list leaves the count at 0.
      n = 0;
      memset(records, 0, sizeof(tEmvLogApp) * kLogApps);
      if (lines[i].find("COMMON APPLICATION LIST: empty") != std::string::npos) continue;
      // Each "- AID:" line is followed by six detail lines: name, label, text, priority, code
      // table and a last field, in that order.
      while (i + 1 < lines.size() && lines[i + 1].find("- AID:") != std::string::npos && n < kLogApps) {
        tEmvLogApp& r = records[n++];
        text(r.acAidLine, lines[++i]);
        std::string detail[6];
        for (std::string& d : detail)
          if (i + 1 < lines.size()) d = field(lines[++i]);
        text(r.acName, nameText(detail[0]));
        text(r.acLabel, nameText(detail[1]));
        text(r.acText, detail[2]);
        r.iPriority = atoi(detail[3].c_str());
        text(r.acCodeTable, detail[4]);
        text(r.acLast, detail[5]);
      }
    }
    m_iLogAppCount = n;
    if (count) *count = n;
  } catch (...) {
    g_oTrace.vPrintError("OEMVHandler::bGetAPPIDStructFromLog\n");
  }
  return 0;
}

int OEMVHandler::iSelectByCommonAID(const tEmvLogApp* records, int* chosen, int count) {
  // Works only when EMVCommAID is 1 or automatic selection is on.
  if (!records || !chosen || (g_oConfiguration.EMVCommAID != 1 && !m_bAutoSelect)) return 0;
  for (int i = 0; i < count && i < kLogApps; ++i) {
    const std::string line = records[i].acAidLine;
    // The AID is the text from column 31 of the logged AID line, trimmed of spaces, and is
    // compared without case against each configured common AID.
    const std::string aid = strTrim(line.size() > 31 ? line.substr(31) : std::string());
    const auto& common = g_oConfiguration.m_vecCommAID;
    if (aid.empty() || std::none_of(common.begin(), common.end(), [&](const std::string& c) {
          return strcasecmp(c.c_str(), aid.c_str()) == 0;
        }))
      continue;
    g_oTrace.vPrint("EMV Test!p_iSelectedIndex = %d", i);
    *chosen = m_iSelectedAPPID = i;
    return 1;
  }
  // With no match, automatic selection takes the first candidate and clears the selected name for
  // the caller to fill.
  if (count > 0 && m_bAutoSelect) {
    g_oTrace.vPrint("EMV Test!p_iSelectedIndex = %d", 0);
    *chosen = m_iSelectedAPPID = 0;
    m_szSelectedAppName[0] = '\0';
    return 1;
  }
  return 0;
}

int OEMVHandler::bMatchAppName(const char* name, const char* filter) {
  // A null or empty filter, or IsSelectSpecificApp being 0, lets every name through; otherwise the
  // name must contain the filter, case-sensitively.
  if (!filter || !*filter || g_oConfiguration.IsSelectSpecificApp == 0) return 1;
  return name && strstr(name, filter) ? 1 : 0;
}

int OEMVHandler::FormatAppName(const char* name, int templateScreen, std::string* out) {
  if (!out) return 0;
  // Modes 1 and 2 report success without writing out.
  if (m_iEmvMode != 0 && m_iEmvMode != 3) return 1;  // the Wincor-style formatter is not used here
  std::string text = strScreenText(templateScreen);
  // The name fields lie between "&&S" and "&&E"; a template that lacks either, or has them in the
  // wrong order, is unusable.
  const size_t start = text.find("&&S");
  const size_t end = text.find("&&E");
  if (text.empty() || start == std::string::npos || end == std::string::npos || start > end) return 0;
  std::vector<tNameField> fields;
  char alignment = 'L';
  // Scans up to "&&E", skipping 0x0F with its two following bytes and the three-byte ESC '(' 'a'
  // or '`' sequences. An alignment marker applies to the star runs after it, and only runs after
  // "&&S" become fields.
  for (size_t i = 0; i < end;) {
    if (text[i] == 0x0F) {
      i += 3;
    } else if (text[i] == 0x1B && i + 2 < text.size() && text[i + 1] == '(' && (text[i + 2] == 'a' || text[i + 2] == '`')) {
      i += 3;
    } else if (i >= start && text.compare(i, 3, "&&S") == 0) {
      i += 3;
    } else if (i > start && (text.compare(i, 4, "&&LJ") == 0 || text.compare(i, 4, "&&RJ") == 0 || text.compare(i, 4, "&&CD") == 0)) {
      alignment = text[i + 2] == 'L' ? 'L' : text[i + 2] == 'R' ? 'R' : 'C';
      i += 4;
    } else if (i > start && text[i] == '*') {
      size_t width = 0;
      while (i + width < end && text[i + width] == '*') ++width;
      fields.push_back({i, width, alignment});
      i += width;
    } else {
      ++i;
    }
  }
  std::vector<std::string> parts(fields.size());
  // The whole name starts in the first field; later fields get only what overflows.
  if (!parts.empty()) parts[0] = name ? name : "";
  for (size_t f = 0; f < fields.size(); ++f) {
    const size_t width = fields[f].width;
    std::string& part = parts[f];
    // An overflow that is not in the last field is cut at width - 1 with a '-' and the rest goes
    // to the next field. With "VISA CREDIT" and widths 6 and 10, the first field shows "VISA -"
    // and the second "CREDIT". The last field is simply cut.
    if (part.size() > width) {
      if (f + 1 == fields.size()) {
        part.resize(width);
      } else {
        parts[f + 1] = strTrim(part.substr(width - 1) + " " + parts[f + 1]);
        part = part.substr(0, width - 1) + "-";
      }
    }
    std::string placed(width, ' ');
    const size_t length = part.size();
    // Right alignment pads on the left; centring puts the smaller half of the padding on the left.
    const size_t at = fields[f].alignment == 'R' ? width - length : fields[f].alignment == 'C' ? (width - length) / 2 : 0;
    placed.replace(at, length, part);
    // Each placed text has the field's width, so the recorded positions stay valid; the markers
    // are removed only after all fields are filled for the same reason.
    text.replace(fields[f].position, width, placed);
  }
  for (const char* marker : {"&&S", "&&E", "&&LJ", "&&RJ", "&&CD"}) vRemoveAll(text, marker);
  *out = text;
  return 1;
}

int OEMVHandler::GenerateEmvScr_HLXSpec(char** names, unsigned count, std::vector<tEmvAppPage>* pages) {
  pages->clear();
  const int mode = m_iEmvMode;
  // A position is usable when its FDK template screen number is non-zero.
  auto usable = [this](int position) { return position >= 0 && position < 8 && m_aiAppsMenu[position] != 0; };
  int positions = 0;
  for (int p = 0; p < 8; ++p) positions += usable(p) ? 1 : 0;
  const bool wincor = bWincorMode(mode);
  const int nextNumber = m_aiAppsMenuNav[1];
  const int nextTemplate = wincor ? m_aiAppsMenuNav[2] : m_aiAppsMenuNav[0];
  const int previousNumber = m_aiAppsMenuNav[3];
  const int previousTemplate = wincor ? m_aiAppsMenuNav[4] : m_aiAppsMenuNav[2];
  // A navigation key numbered 1–127 whose FDK position has no template takes no name slot; any
  // other number, 0 included, is counted as taking one.
  auto takesSlot = [&](int number) { return !(number >= 1 && number <= 127 && !usable(iFdkPosition(number, mode))); };
  const int nextTakes = takesSlot(nextNumber) ? 1 : 0;
  const int previousTakes = takesSlot(previousNumber) ? 1 : 0;

  int remaining = static_cast<int>(count);
  int pageCount = 1;
  // Counts the pages. With 4 usable positions, 9 names and both navigation keys taking a slot:
  // 9-4+1 = 6 gives a second page, and 6-4+1+1 = 4 gives a third. With no usable position there is
  // only one page.
  while (remaining > positions && positions > 0) {
    if (pageCount == 1) {
      remaining = remaining - positions + nextTakes;
    } else {
      remaining = remaining - positions + previousTakes;
      if (remaining != 0) remaining += nextTakes;
    }
    ++pageCount;
  }
  pages->assign(static_cast<size_t>(pageCount), tNewPage());

  auto place = [&](tEmvAppPage& page, int slot, int action, const std::string& text) {
    page.aiAction[slot] = action;
    snprintf(page.acText[slot], sizeof page.acText[slot], "%s", text.c_str());
  };
  unsigned nextName = 0;
  auto fill = [&](tEmvAppPage& page, bool upper) {
    // A name the filter rejects still uses up its index and a round, so it never appears. When
    // FormatAppName finds no usable template the slot still takes the name, with empty text.
    for (int round = 0; round < 8 && nextName < count; ++round) {
      int slot = -1;
      for (int s = 0; s < 8 && slot < 0; ++s)
        if (usable(iLetterPosition(page.acLetters[s])) && page.aiAction[s] == kFreeSlot) slot = s;
      if (slot < 0) return;
      const unsigned index = nextName++;
      const std::string name = upper ? strUpper(names[index]) : std::string(names[index]);
      if (!bMatchAppName(name.c_str(), g_oConfiguration.SpecifiedAppName)) continue;
      std::string text;
      FormatAppName(name.c_str(), m_aiAppsMenu[iLetterPosition(page.acLetters[slot])], &text);
      if (!upper) g_oTrace.vPrint("FormatAppName(%d - %s)->.\n", m_aiAppsMenu[iLetterPosition(page.acLetters[slot])], text.c_str());
      // A slot's action is the name's index in names, which the key loop later returns as the
      // choice.
      place(page, slot, static_cast<int>(index), text);
    }
  };

  if (pageCount > 1) {
    // Navigation is placed before the names so they fill around it: next on every page but the
    // last, previous on every page but the first, and only when the key maps to a slot.
    const bool navigation = wincor || m_aiAppsMenuNav[0] || m_aiAppsMenuNav[1] || m_aiAppsMenuNav[2] || m_aiAppsMenuNav[3];
    for (int j = 0; j < pageCount; ++j) {
      tEmvAppPage& page = (*pages)[static_cast<size_t>(j)];
      if (navigation) {
        const int nextSlot = iFdkSlot(nextNumber, mode);
        const int previousSlot = iFdkSlot(previousNumber, mode);
        std::string text;
        if (j + 1 < pageCount && nextSlot >= 0) {
          FormatAppName("", nextTemplate, &text);
          place(page, nextSlot, kNextPage, text);
        }
        if (j > 0 && previousSlot >= 0) {
          FormatAppName("", previousTemplate, &text);
          place(page, previousSlot, kPreviousPage, text);
        }
      }
      fill(page, true);
    }
  } else {
    tEmvAppPage& page = (*pages)[0];
    if (mode != 0) {
      // A single page reorders its letters outside mode 0; its names are upper-cased only in mode
      // 0, while multi-page names always are.
      memcpy(page.acLetters, mode == 3 ? "FAGBHCID" : "ABCDFGHI", 9);
      g_oTrace.vPrint("GenerateEmvScr_HLXSpec(%d - %s)->.\n", count, page.acLetters);
    }
    fill(page, mode == 0);
  }

  const int offset = OInService::GetInstance().m_iLanguageScreenOffset;
  for (int j = 0; j < pageCount; ++j) {
    tEmvAppPage& page = (*pages)[static_cast<size_t>(j)];
    std::string text;
    // A page's screen text is its eight slot texts joined in slot order; free slots add nothing.
    for (const auto& slot : page.acText) text += slot;
    page.iScreen = kFirstPageScreen + offset + j;
    OScreen::GetInstance().iWriteScreenFile(page.iScreen, text.c_str());
  }
  return 1;
}

int OEMVHandler::iTimeoutDialogue() {
  g_oTrace.vPrint("ENTER TIMEOUT STATE.\n");
  OScreen::GetInstance().iShowScreen(0, -1, 0);
  const int seconds = g_oConfiguration.iGetTimer(1);
  // Waits with timer 1, or 30 seconds when that is not positive. '%' cancels (101), 'A' asks for
  // more time (103), and 'B' or any other result is a time-out (102).
  const char key = OKey::cUserGetKey(seconds > 0 ? seconds : 30, 0, "%AB", 0);
  if (key == '%') return 101;
  return key == 'A' ? 103 : 102;
}

int OEMVHandler::iSelectApp_HLXSpec(char** names, unsigned count, int* chosen) {
  if (!chosen) return 1;
  std::vector<std::string> copies;
  // The kernel's names are copied as printable text, and all later steps work on these copies.
  for (unsigned i = 0; names && i < count; ++i) copies.push_back(strPrintableName(names[i]));
  int logged = m_iLogAppCount;
  // The kernel's log is read only once per card transaction, while m_iLogAppCount is still -1.
  if (m_iLogAppCount == -1) bGetAPPIDStructFromLog(m_atLogApps, &logged);
  if (iSelectByCommonAID(m_atLogApps, chosen, logged > 0 ? logged : 0) == 1) {
    g_oTrace.vPrint("EMV Select with EMVCommAID!p_iSelectedIndex = %d", *chosen);
    // The common-AID choice takes its name from the kernel's copy at that index, if there is one.
    if (*chosen >= 0 && static_cast<size_t>(*chosen) < copies.size())
      snprintf(m_szSelectedAppName, sizeof m_szSelectedAppName, "%s", copies[static_cast<size_t>(*chosen)].c_str());
    g_oTrace.vPrint("EMV Select with EMVCommAID!SelectedAppName = %s", m_szSelectedAppName);
    return 0;
  }
  // The names as the kernel logged them; a record without a name leaves the kernel's.
  for (size_t i = 0; i < copies.size() && static_cast<int>(i) < logged && i < 64; ++i) {
    if (!m_atLogApps[i].acName[0]) continue;
    copies[i] = strPrintableName(m_atLogApps[i].acName);
    g_oTrace.vPrint("read from log %d is %s", static_cast<int>(i), copies[i].c_str());
  }
  std::vector<char*> pointers;
  // The pointers stay valid because the copies are not changed again after this point.
  for (std::string& c : copies) pointers.push_back(c.data());

  if (g_oConfiguration.IsSelectSpecificApp == 1) {
    std::vector<unsigned> matches;
    for (unsigned i = 0; i < copies.size(); ++i) {
      g_oTrace.vPrint("APPLICATION NAME %d is %s", i, copies[i].c_str());
      if (bMatchAppName(copies[i].c_str(), g_oConfiguration.SpecifiedAppName)) {
        g_oTrace.vPrint("MATCH APP NAME IS %s", copies[i].c_str());
        matches.push_back(i);
      }
    }
    // Exactly one matching name is chosen with no menu shown; m_iSelectedAPPID and the selected
    // name are left unchanged on this path. No match, or more than one, goes on to the menu.
    if (matches.size() == 1) {
      *chosen = static_cast<int>(matches[0]);
      return 0;
    }
  }
  // A missing menu is checked before the empty list, so with no menu the result is 4 even when
  // there are no names.
  if (!m_bHaveAppsMenu) {
    g_oTrace.vPrint("EMV State's flow Error!");
    return 4;
  }
  if (copies.empty()) return 1044;
  if (std::none_of(std::begin(m_aiAppsMenu), std::end(m_aiAppsMenu), [](int32_t v) { return v != 0; })) {
    g_oTrace.vPrint("CANNOT FIND FDK TMPLATE SCREEN \n");
    return 4;
  }

  std::vector<tEmvAppPage> pages;
  GenerateEmvScr_HLXSpec(pointers.data(), static_cast<unsigned>(pointers.size()), &pages);
  g_oTrace.vPrint("OEMVHandler::iSelectApp_HLXSpec() ->.\n");
  OScreen& screen = OScreen::GetInstance();
  // Mode 0 overwrites the menu screen's file for each page, so its own text is saved here and
  // written back before returning.
  const std::string ownText = strScreenText(m_iAppsMenuScreen);

  int result = 102;
  size_t current = 0;
  for (bool done = false; !done;) {
    const tEmvAppPage& page = pages[current];
    if (m_iEmvMode == 0) {
      screen.iWriteScreenFile(m_iAppsMenuScreen, (ownText + strScreenText(page.iScreen)).c_str());
      screen.iShowScreen(m_iAppsMenuScreen, -1, 0);
    } else {
      // Outside mode 0 the page screen is shown over the menu screen instead of being merged into
      // its file.
      screen.iShowScreen(m_iAppsMenuScreen, -1, 0);
      screen.iShowScreen(page.iScreen, -1, 0);
    }
    std::string keys = "%";
    // The accepted keys are '%' and the letters of every occupied slot, navigation included.
    for (int s = 0; s < 8; ++s)
      if (page.aiAction[s] != kFreeSlot) keys += page.acLetters[s];
    g_oTrace.vPrint("iSelectApp_HLXSpec and wait for key to Input: %s\n", keys.c_str());
    const int seconds = g_oConfiguration.iGetTimer(0);
    const char key = OKey::cUserGetKey(seconds > 0 ? seconds : 30, 0, keys.c_str(), 0);
    g_oTrace.vPrint("iSelectApp_HLXSpec Key input: %c -> .\n", key);
    if (key == '%') {
      result = 101;
      break;
    }
    // A '?' key result goes to the time-out dialogue; 103 shows the same page again, and 101 or
    // 102 ends the selection.
    if (key == '?') {
      result = iTimeoutDialogue();
      if (result != 103) break;
      continue;
    }
    // Only the first slot with the pressed letter counts. A navigation key at the first or last
    // page, or an action outside the names, changes nothing and the page is shown again.
    for (int s = 0; s < 8; ++s) {
      if (page.acLetters[s] != key) continue;
      const int action = page.aiAction[s];
      if (action == kNextPage && current + 1 < pages.size()) {
        ++current;
      } else if (action == kPreviousPage && current > 0) {
        --current;
      } else if (action >= 0 && action < static_cast<int>(copies.size())) {
        *chosen = action;
        m_iSelectedAPPID = action;
        snprintf(m_szSelectedAppName, sizeof m_szSelectedAppName, "%s", copies[static_cast<size_t>(action)].c_str());
        result = 0;
        done = true;
      }
      break;
    }
  }
  screen.iWriteScreenFile(m_iAppsMenuScreen, ownText.c_str());
  return result;
}
