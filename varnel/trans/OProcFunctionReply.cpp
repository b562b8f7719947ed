// Reply intake: the reply record into the parsed reply block, the function
// command list and the print data list.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OCommonFunction.h"
#include "base/OConfiguration.h"
#include "cheque/CChequeImp.h"
#include "generic/OGeneric.h"
#include "states/CStateManager.h"
#include "states/OInService.h"
#include "states/enhanced/CEnhanceStates.h"
#include "trans/OProcFunction.h"
#include "trans/TransBuffers.h"
#include "trans/OTransaction.h"

namespace {

// FS ends the function text. In DDC mode, GS separates one command and its screen data from the
// next. Outside DDC, a GS inside screen data is kept as data.
constexpr char FS = 0x1C;
constexpr char GS = 0x1D;

// Reads a fixed-width field that may have no terminator, stopping at the first NUL or after width
// characters.
std::string sText(const char* p, size_t width) { return std::string(p, strnlen(p, width)); }

std::string sFontIni() {
  char path[400];
  snprintf(path, sizeof(path), "%s\\VARNEL\\FontCfg.ini", g_szInstallRoot);
  return path;
}

// Returns a zero-filled buffer of size bytes, or nullptr if allocation fails. At most size-1
// characters are copied, so the result is always terminated. For example, srcWidth 40 and size 41
// copy up to 40 characters.
char* pszCopy(const char* src, size_t srcWidth, size_t size) {
  char* p = new (std::nothrow) char[size]();
  if (p) memcpy(p, src, strnlen(src, srcWidth < size - 1 ? srcWidth : size - 1));
  return p;
}

bool bEndsWithCrLf(const std::string& s) { return s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0; }

}  // namespace

// The instance is created on the first call and held through a pointer, so no static destructor
// runs for it.
OProcFunction& OProcFunction::GetInstance() {
  static OProcFunction* instance = new OProcFunction();
  return *instance;
}

OProcFunction::OProcFunction() { InitializeCriticalSection(&m_csReceipt); }

// The print thread is joined first, so the reply lists are freed only after it has finished.
OProcFunction::~OProcFunction() {
  vJoinPrintThread();
  vFreeFuncCmdMsg();
  DeleteCriticalSection(&m_csReceipt);
}

void OProcFunction::vFreePrintData() {
  while (m_tReplyInfo.pPrintData) {
    tPRINTDATA* next = m_tReplyInfo.pPrintData->pNext;
    delete m_tReplyInfo.pPrintData;
    m_tReplyInfo.pPrintData = next;
  }
}

// Frees the print list, the four strings from pszCopy and the command list, and clears
// m_pCurFuncCmd so the cursor never points into freed nodes. Each pointer is reset to null, so a
// second call frees nothing twice.
void OProcFunction::vFreeFuncCmdMsg() {
  vFreePrintData();
  for (char** p : {&m_tReplyInfo.acTrack3, &m_tReplyInfo.acTrack2, &m_tReplyInfo.acTrack1, &m_tReplyInfo.acReserved}) {
    delete[] *p;
    *p = nullptr;
  }
  while (m_tReplyInfo.pFuncCmd) {
    tFUNCCMD* next = m_tReplyInfo.pFuncCmd->pNext;
    delete m_tReplyInfo.pFuncCmd;
    m_tReplyInfo.pFuncCmd = next;
  }
  m_pCurFuncCmd = nullptr;
}

// The function command list; 0, or 1 (first node) or 2 (a later node) when
// a node could not be allocated.
int OProcFunction::iBuildFuncCmdList(const char* source) {
  // Zero-padded beyond the 4096 characters so every look-ahead stays inside.
  char text[4096 + 8] = {};
  // Only the first 4096 characters of source are used; anything beyond is ignored.
  memcpy(text, source, strnlen(source, 4096));
  const bool ddc = g_oConfiguration.bIsDDC();
  OCommonFunction common;
  tFUNCCMD* node = new (std::nothrow) tFUNCCMD{0, -1, 0, nullptr};
  if (!node) return 1;
  // The head is stored before parsing, so a later allocation failure still leaves the earlier
  // nodes reachable for vFreeFuncCmdMsg.
  m_tReplyInfo.pFuncCmd = node;
  size_t p = 0;
  // Each pass parses one command: a one-character function type, optionally followed by a
  // three-character screen number and then screen data.
  while (p < 4096) {
    node->cFuncType = text[p];
    g_oGeneric.SetFuncType(text[p]);
    size_t e;
    const char after = text[p + 1];
    // A type followed directly by a separator or the end has no screen; e then points at that
    // separator.
    if (after == FS || after == GS || after == '\0') {
      e = p + 1;
    } else {
      node->iScreen = common.iAtoiN(text + p + 1, 3);
      const char c = text[p + 4];
      // Screen data runs to NUL or FS, or also to GS in DDC mode. e lands on that terminator.
      if (c != '\0' && c != FS && !(ddc && c == GS)) {
        size_t end = p + 4;
        while (end < 4096 && text[end] != '\0' && text[end] != FS && !(ddc && text[end] == GS)) ++end;
        const std::string data(text + p + 4, end - (p + 4));
        if (data.empty()) g_oTrace.vPrint("Can not process screen data: %s", text);
        e = end;
      } else {
        e = p + 4;
      }
    }
    // Parsing stops at FS, at NUL, or when the next command would start at or past 4096; otherwise
    // the character at e is skipped and a node is appended. In DDC mode, "A<GS>B123<FS>" gives two
    // nodes: 'A' with no screen, then 'B' with screen 123.
    if (e + 1 >= 4096 || text[e] == FS || text[e] == '\0') break;
    tFUNCCMD* next = new (std::nothrow) tFUNCCMD{0, -1, 0, nullptr};
    if (!next) return 2;
    node->pNext = next;
    node = next;
    p = e + 1;
  }
  return 0;
}

// Runs only in DDC mode with a dispenser present and at least one nonzero note count among the
// first m_iNoteTypeCount entries (at most 8). It finds the first 'B' command that follows the
// first 'E' command. If the dispenser has a shutter, the two nodes trade type and screen, and they
// trade iAux only when both values are nonzero. Only that one pair is ever swapped.
void OProcFunction::vReorderDispenseBeforeEject() {
  if (!g_oConfiguration.bIsDDC() || !g_pCDM) return;
  bool notes = false;
  for (int i = 0; i < m_iNoteTypeCount && i < 8; ++i) notes |= m_tReplyInfo.aiNotes[i] != 0;
  if (!notes) return;
  tFUNCCMD* eject = nullptr;
  for (tFUNCCMD* n = m_tReplyInfo.pFuncCmd; n; n = n->pNext) {
    if (n->cFuncType == 'E' && !eject) eject = n;
    if (n->cFuncType == 'B' && eject) {
      if (!g_pCDM->bHasShutter()) return;
      std::swap(eject->cFuncType, n->cFuncType);
      std::swap(eject->iScreen, n->iScreen);
      if (eject->iAux && n->iAux) std::swap(eject->iAux, n->iAux);
      return;
    }
  }
}

// The print data list: node '4', node '1', then the receipt blocks.
int OProcFunction::iBuildPrintData(const tTransReplyRecord* reply) {
  // The journal and second-printer texts are rebuilt from empty for each reply.
  memset(m_szJournalText, 0, sizeof(m_szJournalText));
  memset(m_szSecondText, 0, sizeof(m_szSecondText));
  const std::string fontIni = sFontIni();
  char resources[400];
  snprintf(resources, sizeof(resources), "%s\\Vistel\\resources.ini", g_szInstallRoot);
  // A MaxCharOneLine of 0 (the default) disables wrapping, because wrapping requires maxChars >=
  // 1.
  const int maxChars = static_cast<int>(
      GetPrivateProfileIntA("RPTR", "MaxCharOneLine", 0, g_oConfiguration.m_szCommonConfigPath));
  bool journal = false, second = false, receipt = false;
  std::vector<tPrintLine> open;
  std::vector<tPRINTDATA*> blocks;
  int totalLines = 0;
  // Deletes only blocks not yet linked into the list. The vector is cleared once its blocks are
  // linked, so later failures never delete a linked node twice.
  auto fail = [&](const char* what) {
    for (tPRINTDATA* b : blocks) delete b;
    g_oTrace.vPrintError("iSetFuncCmdMsg: NO ENOUGH MEMORY FOR %s.\n", what);
    return 1;
  };
  // Appends while keeping room for the terminator, and drops any text that does not fit. For
  // example, with size 10 and 7 characters used, only 2 more are copied.
  auto appendBounded = [](char* buffer, size_t size, const std::string& text) {
    const size_t used = strnlen(buffer, size);
    const size_t room = size - 1 - used;
    memcpy(buffer + used, text.data(), text.size() < room ? text.size() : room);
  };
  // A line is dropped, traced and left uncounted when the open block already holds
  // kMaxLinesPerBlock lines or the reply holds kMaxReplyLines in total.
  auto addLine = [&](tPrintLine line) {
    if (static_cast<int>(open.size()) >= kMaxLinesPerBlock || totalLines >= kMaxReplyLines) {
      g_oTrace.vPrintWarning("RECEIPT LINE DROPPED, BLOCK OR REPLY FULL: %s\n", line.sText.c_str());
      return;
    }
    ++totalLines;
    open.push_back(std::move(line));
  };
  // The cheque text is cleared first, then built by concatenating every non-empty 'b' and 'c'
  // entry in order.
  CChequeImp::GetInstance().SetPrintText("");
  for (int i = 0; i < kReplyPrintEntries; ++i) {
    const tReplyPrintEntry& entry = reply->aPrint[i];
    std::string text = sText(entry.szText, sizeof(entry.szText));
    switch (entry.cPrinter) {
      case '1':
        if (text.empty()) break;
        appendBounded(m_szJournalText, sizeof(m_szJournalText), text);
        journal = true;
        vGetTimeAccount(text.c_str(), '1');
        break;
      case '4':
      case '5':
      case '6':
        if (text.empty()) break;
        appendBounded(m_szSecondText, sizeof(m_szSecondText), text);
        second = true;
        vGetTimeAccount(text.c_str(), '4');
        break;
      case 'b':
      case 'c':
        // Text to print on the deposited cheques.
        if (text.empty()) break;
        CChequeImp::GetInstance().SetPrintText((CChequeImp::GetInstance().GetPrintText() + text).c_str());
        vGetTimeAccount(text.c_str(), 'b');
        break;
      case '>':
      case 'w':
        // ADA text is kept only for ADA transactions, and the last non-empty entry wins.
        if (g_oGeneric.bIsADATransaction() && !text.empty()) {
          m_iAdaTextState = 3;
          m_sAdaText = text;
        }
        break;
      case '2':
      case '8': {
        if (!text.empty()) receipt = true;
        // Receipt entries report under code '3' even when their text is empty.
        vGetTimeAccount(text.c_str(), '3');
        // With a receipt printer, a trailing CRLF on the previous line and a leading CRLF on this
        // text each become a separate "\r\n" line. So "TOTAL\r\n" becomes "TOTAL" plus a blank
        // line, and "\r\nNAME" becomes a blank line plus "NAME". A bare "\r\n" is not split,
        // because of the size > 2 checks.
        if (g_pReceiptPrinter) {
          if (!open.empty() && open.back().sText.size() > 2 && bEndsWithCrLf(open.back().sText)) {
            open.back().sText.resize(open.back().sText.size() - 2);
            tPrintLine blank{};
            blank.sText = "\r\n";
            addLine(blank);
          }
          if (text.size() > 2 && text.compare(0, 2, "\r\n") == 0) {
            text.erase(0, 2);
            tPrintLine blank{};
            blank.sText = "\r\n";
            addLine(blank);
          }
        }
        tPrintLine line{};
        // A cKind of 0 marks a picture line: its text is a key looked up in resources.ini rather
        // than printed.
        line.iPicture = entry.cKind == 0 ? 1 : 0;
        char face[48] = "";
        const char fontKey[2] = {entry.cFont, '\0'};
        // The face comes from RecptFontCharacter keyed by the font character, with "Verdana" as
        // the default. The metrics come from section "RecptFontCfg-<font>", and each defaults to
        // 0.
        GetPrivateProfileStringA("RecptFontCharacter", fontKey, "Verdana", face, sizeof(face), fontIni.c_str());
        line.sFace = face;
        char section[32];
        snprintf(section, sizeof(section), "RecptFontCfg-%c", entry.cFont);
        auto font = [&](const char* key) {
          return static_cast<int32_t>(GetPrivateProfileIntA(section, key, 0, fontIni.c_str()));
        };
        line.iCodePage = font("CodePage");
        line.iHeight = font("Height");
        line.iWidth = font("Width");
        line.iWeight = font("Weight");
        line.iDistance = font("Distance");
        line.iWordSpace = font("WordSpace");
        line.iCharSet = font("CharSet");
        line.iIsUtf8 = font("IsUtf8");
        line.iAttribute = entry.iAttribute;
        if (entry.cKind != 0) {
          if (maxChars >= 1 && static_cast<int>(text.size()) > maxChars) text = sWrapText(text, maxChars);
        } else {
          char value[512] = "";
          // For a resource value such as "name|x", the path becomes "<display folder>\logo\name",
          // and the '|' forces iWordSpace to 1, overriding the font value. If the key is missing,
          // the text stays the key itself.
          GetPrivateProfileStringA("resources", text.c_str(), "", value, sizeof(value), resources);
          const std::string v = value;
          if (!v.empty()) {
            const size_t bar = v.find('|');
            char path[800];
            snprintf(path, sizeof(path), "%s\\logo\\%s", g_szDisplayFolder, v.substr(0, bar).c_str());
            if (bar != std::string::npos) line.iWordSpace = 1;
            text = path;
          }
        }
        line.sText = text;
        g_oTrace.vPrint("Font '%c' = '%s (Ht%d, Wd%d, Wt%d, Cs%d, Ds%d, Ws%d, CodePage%d)', data='%s'\n", entry.cFont,
                        face, line.iHeight, line.iWidth, line.iWeight, line.iCharSet, line.iDistance, line.iWordSpace,
                        line.iCodePage, text.c_str());
        addLine(std::move(line));
        // An end-of-block mark closes the open lines into a block under this entry's printer code
        // with flag 1. The open list is then cleared, so the next block starts empty.
        if (entry.cEndBlock) {
          tPRINTDATA* block = new (std::nothrow) tPRINTDATA{entry.cPrinter, std::move(open), 1, nullptr};
          open.clear();
          if (!block) return fail("tPRINTDATA_1");
          blocks.push_back(block);
        }
        break;
      }
      case '3':
      default:
        break;
    }
  }
  (void)receipt;
  // tail always addresses the link to fill next, so appends need no walk and head stays null when
  // nothing is linked.
  tPRINTDATA* head = nullptr;
  tPRINTDATA** tail = &head;
  auto link = [&](tPRINTDATA* b) {
    *tail = b;
    tail = &b->pNext;
  };
  auto single = [](char printer, const char* text) {
    tPRINTDATA* b = new (std::nothrow) tPRINTDATA{printer, {}, 1, nullptr};
    if (b) {
      tPrintLine line{};
      line.sText = text;
      b->lines.push_back(std::move(line));
    }
    return b;
  };
  // The resulting order is: the second-printer block, the journal block, the closed receipt
  // blocks, and finally any lines never closed by an end-of-block mark.
  if (second) {
    tPRINTDATA* b = single('4', m_szSecondText);
    if (!b) return fail("tPRINTDATA_2");
    link(b);
  }
  if (journal) {
    tPRINTDATA* b = single('1', m_szJournalText);
    // Linked nodes are handed to pPrintData so the caller's vFreeFuncCmdMsg frees them, while fail
    // deletes only the unlinked blocks.
    if (!b) {
      vFreePrintData();
      m_tReplyInfo.pPrintData = head;
      return fail("tPRINTDATA_3");
    }
    link(b);
  }
  for (tPRINTDATA* b : blocks) link(b);
  blocks.clear();
  if (!open.empty()) {
    // Unclosed receipt lines form a final '2' block with flag 0 instead of 1.
    tPRINTDATA* b = new (std::nothrow) tPRINTDATA{'2', std::move(open), 0, nullptr};
    if (!b) {
      // blocks is already empty here, so fail deletes nothing and every linked node is left for
      // the caller to free.
      m_tReplyInfo.pPrintData = head;
      return fail("tPRINTDATA_4");
    }
    link(b);
  }
  m_tReplyInfo.pPrintData = head;
  return 0;
}

// Splits the text into CRLF-ended segments. A segment whose body fits the limit is copied
// unchanged; a longer one is cut into limit-character pieces, each followed by CRLF, and the
// remainder is kept whole once it is at most limit+2 characters. With limit 4, "ABCDEFGHIJ\r\n"
// becomes "ABCD\r\nEFGH\r\nIJ\r\n".
std::string OProcFunction::sWrapText(const std::string& text, int limit) {
  std::string out;
  size_t pos = 0;
  const size_t lim = static_cast<size_t>(limit);
  while (pos < text.size()) {
    const size_t crlf = text.find("\r\n", pos);
    const size_t end = crlf == std::string::npos ? text.size() : crlf + 2;
    const size_t body = (crlf == std::string::npos ? text.size() : crlf) - pos;
    std::string piece = text.substr(pos, end - pos);
    if (body <= lim) {
      out += piece;
    } else {
      while (piece.size() > lim + 2) {
        out += piece.substr(0, lim) + "\r\n";
        piece.erase(0, lim);
      }
      out += piece;
    }
    pos = end;
  }
  return out;
}

// Returns 102 for a null reply or any allocation failure, and 0 on success. The old lists are
// freed before m_tReplyInfo is reset, since the reset would otherwise drop their pointers unfreed.
int OProcFunction::iSetFuncCmdMsg(tTransReplyRecord* reply) {
  if (!reply) return 102;
  vJoinPrintThread();
  vFreeFuncCmdMsg();
  OBufferMgr& buffers = OBufferMgr::GetInstance();
  CStateManager& states = CStateManager::GetInstance();
  // The card-retain flag survives the reset: it is '1' when iCardReturn is 0, and once '1' it
  // stays '1' for later replies.
  const char remembered = m_tReplyInfo.cCardRetain;
  m_iAdaTextState = 0;
  m_iAdaFileState = 0;
  m_bNotesDispensed = m_bCoinsPaid = m_bDispenseFailed = m_bPrintFailed = m_bReceiptPrinted = 0;
  m_iCardScreen = m_iCashScreen = -1;
  m_tReplyInfo = tReplyInfo{};

  buffers.vSetFormatStr(kBufSerial, "%04d", reply->iSerial);
  // nextName is taken before the review, so the buffer and the journal show the state as received,
  // while iNextState below is read after the review.
  const std::string nextName = states.sStateNumToName(reply->iNextState);
  buffers.vSetBufferStr(kBufReplyNextState, nextName.c_str());
  buffers.vSetBufferStr(kBufScreenUpdateFile, "");
  // The control application may change the reply in the review.
  g_oGeneric.iReviewReplyWithApp(reply);
  g_oGeneric.vJournalMsg(36, "TRANSACTION REPLY NEXT %s\r\n", nextName.c_str());

  m_tReplyInfo.cCardRetain = reply->iCardReturn == 0 ? '1' : (remembered == '1' ? '1' : '0');
  // A forced close overrides the reply and sends next state 255.
  m_tReplyInfo.iNextState = OInService::GetInstance().m_iForcedClose == 1 ? 255 : reply->iNextState;
  char nextText[16];
  snprintf(nextText, sizeof(nextText), "%03d", m_tReplyInfo.iNextState);
  g_oGeneric.SetNextState(nextText);
  for (int i = 0; i < m_iNoteTypeCount && i < 8; ++i) m_tReplyInfo.aiNotes[i] = reply->aiNotes[i];
  for (int i = 0; i < m_iCoinTypeCount && i < 8; ++i) m_tReplyInfo.aiCoins[i] = reply->aiCoins[i];

  m_tReplyInfo.iSerial = reply->iSerial;
  g_oGeneric.vJournalMsg(8, "TRANSACTION SERIAL NUMBER:%04d\r\n", reply->iSerial);
  vRecordReplySerial(reply->iSerial);
  g_oGeneric.vClearLastDispenseRecord();

  auto outOfMemory = [&](const char* what) {
    vFreeFuncCmdMsg();
    g_oGeneric.vJournalError(0, "OUT OF MEMORY IN ISETFUNCCMDMSG.\n");
    g_oTrace.vPrintError("iSetFuncCmdMsg: NO ENOUGH MEMORY FOR %s.\n", what);
    return 102;
  };
  // Buffer sizes include the terminator, so the tracks hold at most 106, 78 and 40 characters. Any
  // failure frees everything and returns 102.
  if (!(m_tReplyInfo.acTrack3 = pszCopy(reply->szTrack3, sizeof(reply->szTrack3), 107))) return outOfMemory("acTrack3");
  if (!(m_tReplyInfo.acTrack1 = pszCopy(reply->szTrack1, sizeof(reply->szTrack1), 79))) return outOfMemory("acTrack1");
  if (!(m_tReplyInfo.acTrack2 = pszCopy(reply->acTrack2, sizeof(reply->acTrack2), 41))) return outOfMemory("acTrack2");
  // Only a track 2 of at least 16 characters is published, without a leading ';', and card info is
  // then read from it.
  if (strlen(m_tReplyInfo.acTrack2) >= 16) {
    const char* t2 = m_tReplyInfo.acTrack2[0] == ';' ? m_tReplyInfo.acTrack2 + 1 : m_tReplyInfo.acTrack2;
    buffers.vSetBufferStr(kBufTrack2, t2);
    g_oTransaction.iGetCardInfo(1000, 1);
  }

  // The length is two hexadecimal digits.
  char lengthText[4] = {reply->acBufferLength[0], reply->acBufferLength[1], reply->acBufferLength[2], '\0'};
  // Any nonzero length sends the first 32 characters of buffer data to buffer B, buffer C or the
  // amount, depending on the selector; other selectors store nothing. The stored value is read
  // back for the trace.
  if (strtol(lengthText, nullptr, 16) >= 1) {
    const std::string data = sText(reply->szBufferData, 32);
    static const struct {
      char selector;
      int id;
      const char* format;
    } kTargets[] = {{'1', kBufB, "Host Set BufferB: %s\n"},
                    {'2', kBufC, "Host Set BufferC: %s\n"},
                    {'3', kBufAmount, "Host Set Amount: %s\n"}};
    for (const auto& t : kTargets) {
      if (reply->cBufferSelector != t.selector) continue;
      buffers.vSetBufferStr(t.id, data.c_str());
      char back[64] = "";
      buffers.vGetBufferStr(t.id, back);
      g_oTrace.vPrint(t.format, back);
    }
  }

  // EMV response data.
  const std::string iad = sText(reply->szIAD, sizeof(reply->szIAD));
  const std::string script = sText(reply->szScript, sizeof(reply->szScript));
  const std::string auc = sText(reply->szAUC, sizeof(reply->szAUC));
  // In DDC mode the ARC is two raw characters. Otherwise iARC -3 gives "0000", and any other value
  // gives its low 16 bits as four uppercase hex digits; for example, 0x3030 gives "3030".
  char arc[16] = "";
  if (g_oConfiguration.bIsDDC()) {
    snprintf(arc, sizeof(arc), "%.2s", reply->szARC);
  } else if (reply->iARC == -3) {
    snprintf(arc, sizeof(arc), "0000");
  } else {
    snprintf(arc, sizeof(arc), "%04X", static_cast<unsigned>(reply->iARC) & 0xFFFF);
    const char first = reply->szFunction[0];
    if (reply->iARC >= -2 &&
        GetPrivateProfileIntA("CUSTOMIZE", "ConvertARC", 0, g_oConfiguration.m_szCommonConfigPath) == 1 &&
        !strchr("2ABC8", first ? first : 'x')) {
      char list[256] = "";
      GetPrivateProfileStringA("CUSTOMIZE", "NeedConvertARC", "3835,0000", list, sizeof(list),
                               g_oConfiguration.m_szCommonConfigPath);
      // Commas around both the list and the ARC make only whole entries match, so "0000" matches
      // ",3835,0000," but "000" does not.
      const std::string l = std::string(",") + list + ",";
      if (l.find(std::string(",") + arc + ",") != std::string::npos) {
        g_oTrace.vPrint("Convert EMV ARC from %s to %s", arc, "3030");
        snprintf(arc, sizeof(arc), "3030");
      }
    }
  }
  g_oTrace.vPrint("OProcFunction::iSetFuncCmdMsg->EMV RESP DATA:\n");
  g_oTrace.vPrint("\tARC: %s\n", arc);
  g_oTrace.vPrint("\tIAD: %s\n", iad.c_str());
  g_oTrace.vPrint("\tSCP: %s\n", script.c_str());
  g_oTrace.vPrint("\tAUC: %s\n", auc.c_str());
  snprintf(m_szAUC, sizeof(m_szAUC), "%s", auc.c_str());
  memset(m_acARC, 0, sizeof(m_acARC));
  memset(m_acIAD, 0, sizeof(m_acIAD));
  memset(m_acScript, 0, sizeof(m_acScript));
  // Converts whole digit pairs only, up to max bytes; an odd trailing digit is ignored. Returns
  // the byte count.
  auto hexBytes = [](const std::string& hex, unsigned char* out, size_t max) {
    OCommonFunction common;
    size_t n = hex.size() / 2 < max ? hex.size() / 2 : max;
    for (size_t i = 0; i < n; ++i)
      out[i] = static_cast<unsigned char>(common.iHexCharValue(hex[2 * i]) << 4 | common.iHexCharValue(hex[2 * i + 1]));
    return static_cast<int32_t>(n);
  };
  // The ARC is always two bytes: DDC copies the two characters raw, and otherwise the four hex
  // digits become two bytes.
  m_iARCLength = 2;
  if (g_oConfiguration.bIsDDC()) {
    memcpy(m_acARC, arc, 2);
    if (strnlen(reply->szDDCFunction, sizeof(reply->szDDCFunction)) >= 4)
      memcpy(m_tReplyInfo.acDDCFunction, reply->szDDCFunction, strnlen(reply->szDDCFunction, 1024));
  } else {
    hexBytes(arc, m_acARC, 2);
  }
  m_iIADLength = hexBytes(iad, m_acIAD, sizeof(m_acIAD));
  m_iScriptLength = hexBytes(script, m_acScript, sizeof(m_acScript));
  // A DDC reply's smart-card text runs its chip operation.
  if (g_oConfiguration.bIsDDC() && reply->szEnhanced[0]) CEnExSmartCardStateSC_9X::GetInstance().vFlowProcess(1, reply);

  // A build failure of 1 or 2 picks the failing node's label. The cursor is set to the head before
  // the reorder, and the reorder swaps node contents, not links, so the head stays valid.
  const int list = iBuildFuncCmdList(reply->szFunction);
  if (list) return outOfMemory(list == 1 ? "tFUNCCMD_1" : "tFUNCCMD_2");
  m_pCurFuncCmd = m_tReplyInfo.pFuncCmd;
  vReorderDispenseBeforeEject();

  // Without the flag, m_acExtra keeps its earlier content.
  if (reply->iExtraFlag == 1) memcpy(m_acExtra, reply->acExtra, sizeof(m_acExtra));
  if (iBuildPrintData(reply)) return outOfMemory("tPRINTDATA");
  // The executed count is reset only after every step has succeeded.
  m_iExecuted = 0;
  return 0;
}
