/*
 * Builds HTML from screen scripts and fills marker regions in page files. A screen's script is
 * found through tScreenRes, with a fallback to the default language, and parsed into items whose
 * block ids mark text, includes, sections and line breaks; includes are expanded recursively up to
 * kIncludeDepth. FillHtmlFile fills unnamed marker pairs with rendered fragments in order, and
 * iFillNamedHtmlFile fills named markers with sBuildNamedText. Both keep the page's encoding and
 * write through bWriteFileAtomically.
 */
#include "view/PageFill.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/CAtmcApp.h"
#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "config/tScreenRes.h"
#include "html/CHtmlBuilder.h"
#include "host/CReplaceKeys.h"
#include "platform/path.h"
#include "player/CScreenPlayer.h"
#include "player/PlayerText.h"
#include "player/ScriptGrammar.h"

namespace {

// Block ids of the parser that the composition reads.
constexpr int kTextBlock = 1;
constexpr int kIncludeBlock = 3;
constexpr int kSectionBlock = 4;
constexpr int kLineBlock = 8;
// Includes nest at most this deep; a cycle among screens stops there.
constexpr int kIncludeDepth = 8;

// An all-blank text gives empty, e.g. " a b\n" gives "a b".
std::u16string sTrimWide(const std::u16string& text) {
  const std::u16string set = u" \t\r\n";
  const size_t from = text.find_first_not_of(set);
  if (from == std::u16string::npos) return u"";
  return text.substr(from, text.find_last_not_of(set) - from + 1);
}

// Empty fields are kept and the result is never empty: "a,,b" gives {"a", "", "b"} and "" gives
// {""}.
std::vector<std::u16string> vSplitWide(const std::u16string& text, char16_t at) {
  std::vector<std::u16string> out;
  size_t from = 0;
  for (;;) {
    const size_t next = text.find(at, from);
    out.push_back(text.substr(from, next == std::u16string::npos ? std::u16string::npos : next - from));
    if (next == std::u16string::npos) return out;
    from = next + 1;
  }
}

// The script file of a screen, with the language fall-back; empty when none.
bool bScreenScript(const std::string& name, std::u16string& content) {
  // The name is checked before any lookup; a rejected name reads as no script.
  if (!bIsSafeResourceName(name)) return false;
  CConfiguration* conf = CConfiguration::oGetInstance();
  const int language = CAtmcApp::oGetInstance()->m_iLanguageBase;
  tScreenRes res(name, language, 1);
  // The default language is tried only when so configured and the current language is not already
  // 0.
  if (!res.bFound && conf->m_nGoDefaultByLangeFirst == 1 && language != 0) {
    tScreenRes fallback(name, 0, 1);
    if (fallback.bFound) res = fallback;
  }
  // A resource that is found but is not a script counts as none.
  if (!res.bFound || res.nKind != tScreenRes::kScript) return false;
  content.clear();
  std::u16string text;
  if (!bPathExists(res.strFilePath)) return false;
  bReadTextFile(res.strFilePath, text);
  content = text;
  return true;
}

void vParse(const std::u16string& content, std::vector<tParsedItem>& out) {
  CParseBlock parser;
  // A nonzero protocol selects parse mode 2, otherwise 1.
  parser.Parse(out, CConfiguration::oGetInstance()->m_nProtocol != 0 ? 2 : 1, content);
}

// Expands the include blocks in place, to kIncludeDepth levels.
void vExpandIncludes(std::vector<tParsedItem>& items, const std::string& self, int depth) {
  // depth starts at 0, so a cycle such as A including B including A stops after eight levels, with
  // a log line.
  if (depth >= kIncludeDepth) {
    vLogMessage("Includes of %s nest deeper than %d: the rest is left out.", self.c_str(), kIncludeDepth);
    return;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].m_oDef.iId != kIncludeBlock || items[i].m_strText.size() <= 1) continue;
    // The block's text is the control character and the screen name.
    const std::string name = sWideToUtf8(sTrimWide(items[i].m_strText.substr(1)));
    // Direct self-inclusion is skipped here; longer cycles end at the depth limit.
    if (name.empty() || name == self) continue;
    std::u16string content;
    if (!bScreenScript(name, content)) continue;
    std::vector<tParsedItem> inner;
    vParse(content, inner);
    vExpandIncludes(inner, name, depth + 1);
    // The expanded items go right after the include block, which stays, and i moves past them
    // because the recursive call has already expanded them.
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(i) + 1, inner.begin(), inner.end());
    i += inner.size();
  }
}

std::u16string sToText(const std::u16string& s) { return s; }
std::string sToText8(const std::u16string& s) { return sWideToUtf8(s); }

// The fill of unnamed markers over either text form.
template <class Text>
Text tFillUnnamed(const Text& text, const std::vector<Text>& fragments, const Text& open, const Text& close) {
  // Each open and close pair, in order, gets the next fragment in place of its content, and the
  // markers stay; pairs beyond the fragments are emptied. Example: "x<!--fill begin-->old<!--fill
  // end-->y" with {"N"} gives "x<!--fill begin-->N<!--fill end-->y".
  Text result;
  size_t rest = 0;
  size_t index = 0;
  for (;;) {
    const size_t b = text.find(open, rest);
    if (b == Text::npos) break;
    const size_t e = text.find(close, b);
    // An open marker with no close stops filling, and the rest is copied unchanged.
    if (e == Text::npos) break;
    result += text.substr(rest, b - rest);
    result += open;
    if (index < fragments.size()) result += fragments[index++];
    result += close;
    rest = e + close.size();
  }
  return result + text.substr(rest);
}

template <class Text, class Convert, class Back>
Text tFillNamed(const Text& text, const Text& head, const Text& tail, const Text& closing, Convert toText,
                Back toWide) {
  // Head, name and tail are kept; the text up to closing becomes sBuildNamedText(name). E.g.
  // "<!--fill [S,1] begin-->old<!--fill end-->" keeps everything through "] begin-->" and then
  // holds section 1 of screen S.
  Text result;
  size_t rest = 0;
  for (;;) {
    const size_t b = text.find(head, rest);
    if (b == Text::npos) break;
    const size_t t = text.find(tail, b);
    const size_t e = text.find(closing, b);
    if (t == Text::npos || e == Text::npos) break;
    // An empty name stops filling, and the rest of the text stays as it was.
    if (t == b + head.size()) break;
    const Text name = text.substr(b + head.size(), t - b - head.size());
    result += text.substr(rest, t + tail.size() - rest);
    result += toText(sBuildNamedText(toWide(name)));
    result += closing;
    rest = e + closing.size();
  }
  return result + text.substr(rest);
}

// When the fill list is empty, the include list is rendered into it, copied out and cleared; an
// existing list is copied and left in place.
std::vector<std::u16string> vFragments(const std::u16string& includeList) {
  CReplaceKeys* keys = CReplaceKeys::oGetInstance();
  std::vector<std::u16string> out;
  if (keys->m_vecFillList.empty()) {
    CScreenPlayer::oGetInstance()->vRenderIncludeList(includeList);
    for (const tFillEntry& e : keys->m_vecFillList) out.push_back(e.strFragment);
    keys->m_vecFillList.clear();
  } else {
    for (const tFillEntry& e : keys->m_vecFillList) out.push_back(e.strFragment);
  }
  return out;
}

struct tPageText {
  bool wide = false;
  std::string narrow;
  std::u16string text;  // the wide text, its mark included
};

bool bReadPage(const std::u16string& path, tPageText& page) {
  const std::string p = sWideToAnsi(path);
  if (!bPathExists(p)) return false;
  // wide is set whenever the wide text is non-empty; the read's own result alone decides the
  // return.
  return bReadTextFileAuto(p, page.narrow, page.text) && ((page.wide = !page.text.empty()) || true);
}

// Wide text is written low byte first, so u'A' becomes 0x41, 0x00 and the mark kept in the text is
// written as well.
std::string sPageBytes(const tPageText& page) {
  if (!page.wide) return page.narrow;
  std::string bytes;
  bytes.reserve(page.text.size() * 2);
  for (char16_t c : page.text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

}  // namespace

// Writes target plus ".part" and then renames it onto the target, so the target holds either the
// old file or the complete new one. A failed directory creation shows up when the file is opened,
// and every failure removes the temporary file and returns false.
bool bWriteFileAtomically(const std::string& windowsPath, const std::string& bytes) {
  const std::filesystem::path target = platform::MapPath(windowsPath);
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  const std::filesystem::path temporary = target.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      out.close();
      std::filesystem::remove(temporary, ec);
      return false;
    }
  }
  std::filesystem::rename(temporary, target, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
}

std::u16string sBuildNamedText(const std::u16string& name) {
  // "S.x" returns the whole script of S with double quotes made single and a space added, so the
  // text fits between the double quotes of the script markers. "S,section,includes" returns the
  // text blocks of that section, with includes expanded first when the third field is 1.
  const bool dotted = name.find(u'.') != std::u16string::npos;
  std::vector<std::u16string> fields = vSplitWide(name, dotted ? u'.' : u',');
  for (std::u16string& f : fields) f = sTrimWide(f);
  if (fields.empty() || fields[0].empty()) return u"";
  const std::string screen = sWideToUtf8(fields[0]);
  std::u16string content;
  if (!bScreenScript(screen, content)) return u"";
  if (dotted) return sReplaceAllW(content, u"\"", u"'") + u" ";
  // Missing fields count as 0, so "S" alone gives section 0 without includes.
  const int section = fields.size() > 1 ? iDecimalValue(fields[1]) : 0;
  const int includes = fields.size() > 2 ? iDecimalValue(fields[2]) : 0;
  std::vector<tParsedItem> items;
  vParse(content, items);
  if (includes == 1) vExpandIncludes(items, screen, 0);
  std::u16string out;
  int counter = 0;
  for (const tParsedItem& item : items) {
    switch (item.m_oDef.iId) {
      case kTextBlock:
        if (counter == section) out += item.m_strText;
        // Reading stops at the first text block after the chosen section.
        if (counter > section) return out;
        break;
      // Sections count from 0: "S,1" gives the text between the first and second section blocks.
      case kSectionBlock: ++counter; break;
      // A line block adds "<br>" in whatever section is current, up to the point where reading
      // stops.
      case kLineBlock: out += u"<br>"; break;
      default: break;
    }
  }
  return out;
}

std::u16string sRenderScreenFragment(const std::u16string& name) {
  const std::string screen = sWideToUtf8(sTrimWide(name));
  std::u16string content;
  if (screen.empty() || !bScreenScript(screen, content)) return u"";
  std::vector<tParsedItem> items;
  vParse(content, items);
  vExpandIncludes(items, screen, 0);
  // A copy of the player's text state, moved to row 0 and column 0, so the player's own position
  // does not change.
  tTextState state = CScreenPlayer::oGetInstance()->m_oTextState;
  state.m_iCol = state.m_iRow = 0;
  std::u16string out;
  for (const tParsedItem& item : items) {
    if (item.m_oDef.iId == kTextBlock && !item.m_strText.empty()) {
      out += CHtmlBuilder::oGetInstance()->sTextRunHtml(item.m_strText, state, 0);
      // The column moves by the text's length unless the configuration advances the cursor itself;
      // a line block moves to the next row at column 0.
      if (!CConfiguration::oGetInstance()->m_bAdvanceCursor) state.m_iCol += static_cast<int>(item.m_strText.size());
    } else if (item.m_oDef.iId == kLineBlock) {
      ++state.m_iRow;
      state.m_iCol = 0;
    }
  }
  return out;
}

std::u16string sFillUnnamedMarkers(const std::u16string& text, const std::u16string& includeList) {
  return tFillUnnamed<std::u16string>(text, vFragments(includeList), u"<!--fill begin-->", u"<!--fill end-->");
}

std::u16string sFillNamedMarkers(const std::u16string& text, const std::u16string& head, const std::u16string& tail,
                                 const std::u16string& closing) {
  // The wide form needs no conversion in either direction.
  return tFillNamed<std::u16string>(text, head, tail, closing, sToText, sToText);
}

// Returns 0 when the file is missing or unreadable or the write fails; the file is rewritten even
// when it has no markers. Narrow pages get the fragments as UTF-8.
int FillHtmlFile(const std::u16string& path, const std::u16string& includeList) {
  tPageText page;
  if (!bReadPage(path, page)) return 0;
  if (page.wide) {
    page.text = sFillUnnamedMarkers(page.text, includeList);
  } else {
    std::vector<std::string> fragments;
    for (const std::u16string& f : vFragments(includeList)) fragments.push_back(sWideToUtf8(f));
    page.narrow = tFillUnnamed<std::string>(page.narrow, fragments, "<!--fill begin-->", "<!--fill end-->");
  }
  return bWriteFileAtomically(sWideToAnsi(path), sPageBytes(page)) ? 1 : 0;
}

int iFillNamedHtmlFile(const std::u16string& path) {
  tPageText page;
  if (!bReadPage(path, page)) return 0;
  static const char kHead[] = "<!--fill [", kTail[] = "] begin-->", kClose[] = "<!--fill end-->";
  static const char kJsHead[] = "/*<!--js fill [", kJsTail[] = "] begin js-->*/\"", kJsClose[] = "\"/*<!--js fill end js-->*/";
  auto wide = [](const char* s) { return sWide(s); };
  if (page.wide) {
    const bool script = page.text.find(wide(kJsHead)) != std::u16string::npos;
    // With neither kind of marker the function returns 0 and writes nothing; script markers are
    // filled only when present, after the plain ones.
    if (page.text.find(wide(kHead)) == std::u16string::npos && !script) return 0;
    page.text = sFillNamedMarkers(page.text, wide(kHead), wide(kTail), wide(kClose));
    if (script) page.text = sFillNamedMarkers(page.text, wide(kJsHead), wide(kJsTail), wide(kJsClose));
  } else {
    const bool script = page.narrow.find(kJsHead) != std::string::npos;
    if (page.narrow.find(kHead) == std::string::npos && !script) return 0;
    // Narrow names are widened for the lookup, and the result is turned back into UTF-8.
    page.narrow = tFillNamed<std::string>(page.narrow, kHead, kTail, kClose, sToText8, sUtf8ToWide);
    if (script) page.narrow = tFillNamed<std::string>(page.narrow, kJsHead, kJsTail, kJsClose, sToText8, sUtf8ToWide);
  }
  return bWriteFileAtomically(sWideToAnsi(path), sPageBytes(page)) ? 1 : 0;
}
