// Kernel functions that print: the receipt blocks ('4'), the journal data
// ('f'), the form print, the background receipt print and the plain print.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/AppGlobals.h"
#include "app/DeviceGlobals.h"
#include "Hardware/OJournalDev.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "base/OConfiguration.h"
#include "cheque/CChequeImp.h"
#include "deposit/CashDepositImp.h"
#include "generic/OGeneric.h"
#include "trans/OProcFunction.h"

namespace {

// Journal receipt text is capped at 2047 characters and sent in pieces of at least 150. Head text
// may be 1023 characters, and tail text 1022.
constexpr size_t kJournalTextSize = 2048;
constexpr size_t kJournalPiece = 150;
constexpr size_t kCustomizationLimit = 1023;

// Builds the path of screen.ini under the install root's Vistel folder.
std::string sScreenIni() {
  char path[400];
  snprintf(path, sizeof(path), "%s\\Vistel\\screen.ini", g_szInstallRoot);
  return path;
}

// Text of 150 characters or less is printed in one call. Longer text is cut after the first
// newline at or past start+150. For example, 400 characters with newlines at 160 and 330 go out as
// 161, 170 and 69 characters.
void vPrintJournalText(const std::string& text) {
  if (!g_pJournalDev) return;
  tDevReturn ret[kDevReturnEntries] = {};
  if (text.size() <= kJournalPiece) {
    g_pJournalDev->iPrintStr(0, text.c_str(), ret);
    return;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start + kJournalPiece);
    const size_t end = lf == std::string::npos ? text.size() : lf + 1;
    g_pJournalDev->iPrintStr(0, text.substr(start, end - start).c_str(), ret);
    start = end;
  }
}

// The customization head or tail: none when empty, refused when too long.
bool bCustomization(const char* key, size_t limit, std::string& out) {
  // Reads from screen.ini into a 4096-byte buffer. Text over the limit is journaled as an error
  // and treated like an empty value.
  char value[4096] = "";
  GetPrivateProfileStringA("ReceiptCustomization", key, "", value, sizeof(value), sScreenIni().c_str());
  out = value;
  if (out.empty()) return false;
  if (out.size() > limit) {
    g_oGeneric.vJournalError(0, "***ERROR:CUSTOMIZATION RECEIPT DATA IS TOO LONG\n");
    out.clear();
    return false;
  }
  return true;
}

}  // namespace

// Each '@' becomes CRLF; for example, "A@B" becomes "A\r\nB".
std::string OProcFunction::sExpandLineBreaks(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '@')
      out += "\r\n";
    else
      out += c;
  }
  return out;
}

// Escapes quotes and backslashes for the form's quoted strings and drops bytes below 0x20,
// including CR, LF and tab. The unsigned compare keeps bytes of 0x80 and above.
std::string OProcFunction::sEscapeFormText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      out += c;
    }
  }
  return out;
}

// Collects receipt blocks for printers '2', '3' and '8' whose first line has text. With
// `withComplete`, blocks flagged `iComplete` are kept even without text. The pointers point into
// the reply's list.
std::vector<const tPRINTDATA*> OProcFunction::vReceiptBlocks(bool withComplete) const {
  std::vector<const tPRINTDATA*> out;
  for (const tPRINTDATA* b = m_tReplyInfo.pPrintData; b; b = b->pNext) {
    if (b->cPrinter != '2' && b->cPrinter != '3' && b->cPrinter != '8') continue;
    const bool hasText = !b->lines.empty() && !b->lines[0].sText.empty();
    if (hasText || (withComplete && b->iComplete)) out.push_back(b);
  }
  return out;
}

// Printer '1' journals the text and prints it on the journal device. Any other printer prints on
// the receipt printer, and a status error, or rcpttype 0 with `iHardware` 1, sets `m_bPrintFailed`
// and returns 1.
int OProcFunction::iPrintByType(char printer, const tPRINTDATA& block, int useAttributes) {
  (void)useAttributes;
  if (printer == '1') {
    std::string text;
    // Only a line whose whole text is "\r\n" becomes "\n"; CRLF inside longer lines is kept.
    for (const tPrintLine& line : block.lines) text += line.sText == "\r\n" ? std::string("\n") : line.sText;
    if (text.size() > kJournalTextSize - 1) text.resize(kJournalTextSize - 1);
    g_oGeneric.vJournalMsg(8, "TRANSACTION RECEIPT DATA\r\n%s\n", text.c_str());
    vPrintJournalText(text);
    return 0;
  }
  // With no receipt printer the block counts as printed.
  if (!g_pReceiptPrinter) return 0;
  tDevReturn ret[kDevReturnEntries] = {};
  const int rcpttype = static_cast<int>(
      GetPrivateProfileIntA("cutreceipt", "rcpttype", 1, g_oConfiguration.m_szZEPConfigPath));
  if (g_pReceiptPrinter->iGetStatus(ret) != 0 || (rcpttype == 0 && ret[0].iHardware == 1)) {
    g_oGeneric.vJournalError(0, "RECEIPT PRINTER | (%d/%d/%s)\n", ret[0].iLogicCode, ret[0].iPhyCode,
                             ret[0].acDescription);
    m_bPrintFailed = 1;
    return 1;
  }
  std::string text;
  for (const tPrintLine& line : block.lines) text += line.sText;
  if (g_pReceiptPrinter->iPrintStr(0, text.c_str(), ret, 0, 0) != 0) {
    g_oGeneric.vJournalError(0, "RECEIPT PRINTER | PRINT(%d/%d/%s)\n", ret[0].iLogicCode, ret[0].iPhyCode,
                             ret[0].acDescription);
    m_bPrintFailed = 1;
    return 1;
  }
  // Cut after the receipt. Cheque images print next, and a second cut follows only when cheques
  // are held and buffer 8940 holds a nonzero number.
  g_pReceiptPrinter->iCut(ret);
  // The deposited cheques follow the receipt, cut once more.
  const CChequeImp& cheques = CChequeImp::GetInstance();
  const bool chequesHeld = cheques.HasAcceptedCheques() || !cheques.m_oBunchCheque.m_vecDepositedCheques.empty() ||
                           !cheques.m_oIpmBunchCheque.m_vecDepositedCheques.empty();
  const bool chequeImages = atoi(OBufferMgr::GetInstance().pszGetBuffer(8940)) != 0;
  g_pReceiptPrinter->iPrintChkImage();
  if (chequesHeld && chequeImages) g_pReceiptPrinter->iCut(ret);
  return 0;
}

// Prints the receipt blocks with the customization head and tail.
int OProcFunction::iPrintReceiptBlocks(const std::vector<tPRINTDATA>& blocks, bool extended) {
  (void)extended;
  // Each block is copied, so inserting head and tail leaves the caller's blocks unchanged. The
  // tail is looked up only when a head exists. Each is added only while the block is under
  // `kMaxLinesPerBlock` lines, and takes its neighbour line's attributes.
  for (tPRINTDATA block : blocks) {
    g_oTrace.vPrint("iProcFuncType01, CASE 2:3:\n");
    std::string head, tail;
    if (bCustomization("Head", kCustomizationLimit, head)) {
      if (static_cast<int>(block.lines.size()) < kMaxLinesPerBlock) {
        tPrintLine first = block.lines.empty() ? tPrintLine{} : block.lines.front();
        first.sText = sExpandLineBreaks(head + "\r\n");
        block.lines.insert(block.lines.begin(), first);
      }
      if (bCustomization("Tail", kCustomizationLimit - 1, tail) &&
          static_cast<int>(block.lines.size()) < kMaxLinesPerBlock) {
        tPrintLine last = block.lines.back();
        last.sText = sExpandLineBreaks("\r\n" + tail);
        block.lines.push_back(last);
      }
    }
    // The print result is not checked: the receipt is marked printed and NEXT_CMD returned even
    // when `iPrintByType` fails.
    iPrintByType('2', block, 0);
    m_bReceiptPrinted = 1;
  }
  return NEXT_CMD;
}

// Copies are made with `pNext` set to null, so they do not point into the reply's list.
static std::vector<tPRINTDATA> vCopyBlocks(const std::vector<const tPRINTDATA*>& blocks) {
  std::vector<tPRINTDATA> copy;
  for (const tPRINTDATA* b : blocks) copy.push_back(tPRINTDATA{b->cPrinter, b->lines, b->iComplete, nullptr});
  return copy;
}

// Adds the OCR text to the last receipt block ('2' or '3') that has text, when it has at most
// `kMaxLinesPerBlock`-2 lines. Font sizes come from the OCRPONT section and default to 0.
void OProcFunction::vAppendOcrLine() {
  const std::string& ocr = CashDepositImp::GetOcrText();
  if (ocr.empty()) return;
  tPRINTDATA* last = nullptr;
  for (tPRINTDATA* b = m_tReplyInfo.pPrintData; b; b = b->pNext)
    if ((b->cPrinter == '2' || b->cPrinter == '3') && !b->lines.empty() && !b->lines[0].sText.empty()) last = b;
  if (!last || last->lines.size() > static_cast<size_t>(kMaxLinesPerBlock - 2)) return;
  // Once per block: a second print function of the reply adds nothing.
  if (last->lines.back().sText == ocr) return;
  const char* common = g_oConfiguration.m_szCommonConfigPath;
  auto font = [common](const char* key) { return static_cast<int32_t>(GetPrivateProfileIntA("OCRPONT", key, 0, common)); };
  // Copies the block's last line so the OCR line keeps its other attributes, then overrides the
  // font fields.
  tPrintLine line = last->lines.back();
  line.sText = ocr;
  line.iDistance = font("FontDistance");
  line.iWeight = font("FontWeigth");
  line.iHeight = font("FontHeight");
  line.iWidth = font("FontWidth");
  line.iWordSpace = font("WordSpace");
  line.iLineSpace = font("LineSpace");
  line.sFace = "Verdana";
  line.iCodePage = 0;
  last->lines.push_back(line);
  g_oTrace.vPrint("OCR:\n");
  g_oTrace.vPrint("%s\n", ocr.c_str());
}

// The plain print takes only blocks with text, while the extended print below also takes blocks
// flagged complete.
int OProcFunction::iProcFuncType01() { return iPrintReceiptBlocks(vCopyBlocks(vReceiptBlocks(false)), false); }

int OProcFunction::iProcFuncType01_Ex() { return iPrintReceiptBlocks(vCopyBlocks(vReceiptBlocks(true)), true); }

// Builds an XFS form with one static field per receipt row, writes it to `m_szFormFile`, then
// prints it by name. Form print mode is set only around the print call.
int OProcFunction::iProcFuncType01_Form() {
  g_oTrace.vPrint("OProcFunction::iProcFuncType01_Form >> Start receipt processing and generation..");
  const char* common = g_oConfiguration.m_szCommonConfigPath;
  const int points = static_cast<int>(GetPrivateProfileIntA("RPTR", "Pointsize", 9, common));
  const int language = static_cast<int>(GetPrivateProfileIntA("RPTR", "LanguageID", 0, common));
  char font[64] = "";
  GetPrivateProfileStringA("RPTR", "FontName", "Arial", font, sizeof(font), common);
  std::vector<std::string> rows;
  for (const tPRINTDATA* b : vReceiptBlocks(false)) {
    for (const tPrintLine& line : b->lines) {
      size_t start = 0;
      const std::string& t = line.sText;
      // Splits at CR, LF or CRLF; for example, "AB\r\nCD" gives rows "AB" and "CD". An empty piece
      // is kept only when the text starts with a break, so blank lines in the middle are dropped.
      while (start <= t.size()) {
        size_t br = t.find_first_of("\r\n", start);
        if (br == std::string::npos) br = t.size();
        if (br > start || (br < t.size() && start == 0)) rows.push_back(t.substr(start, br - start));
        if (br < t.size() && t[br] == '\r' && br + 1 < t.size() && t[br + 1] == '\n') ++br;
        start = br + 1;
      }
    }
  }
  std::string form;
  char line[512];
  form += "XFSFORM \"ZEPReceiptForm\"\r\nBEGIN\r\n";
  // The form is 40 columns wide and one row per receipt row.
  snprintf(line, sizeof(line), "    UNIT ROWCOLUMN, 1,1\r\n    SIZE 40, %zu\r\n    ALIGNMENT TOPLEFT, 0, 0\r\n", rows.size());
  form += line;
  snprintf(line, sizeof(line), "    ORIENTATION PORTRAIT\r\n    LANGUAGE %d\r\n    COMMENT \"GENERATED FORM FILE\"\r\n", language);
  form += line;
  form += "    VERSION 1, 0, \"0\", \"KIB ZEP\"\r\n";
  // Row i is placed at row i, and its width is the row's length before escaping.
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string text = sEscapeFormText(rows[i]);
    form += "    XFSFIELD \"ROW" + std::to_string(i) + "\"\r\n    BEGIN\r\n";
    form += "        POSITION 0, " + std::to_string(i) + "\r\n        SIDE FRONT\r\n";
    form += "        SIZE " + std::to_string(rows[i].size()) + ", 1\r\n        CLASS STATIC\r\n";
    form += "        INITIALVALUE \"" + text + "\"\r\n        POINTSIZE " + std::to_string(points) + "\r\n";
    form += "        STYLE NORMAL\r\n        FONT \"" + sEscapeFormText(font) + "\"\r\n        OVERFLOW TRUNCATE\r\n";
    form += "    END\r\n";
  }
  form += "END\r\n";
  // UTF-16LE with a byte-order mark.
  std::string bytes = "\xFF\xFE";
  // Each byte becomes one UTF-16 unit with a zero high byte.
  for (unsigned char c : form) {
    bytes += static_cast<char>(c);
    bytes += '\0';
  }
  // The file is replaced on each print; the print command below is sent even if the file could not
  // be opened.
  HANDLE h = CreateFileA(m_szFormFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
  }
  g_oTrace.vPrint("\tOProcFunction::iProcFuncType01_Form >> Command to print receipt ...");
  g_oGeneric.vSetFormPrinting(1);
  if (g_pReceiptPrinter) g_pReceiptPrinter->iPrintForm("ZEPReceiptForm", "ReceiptMedia", 0, 0, 0, 0, 0, 0, 0, 0, 1);
  g_oGeneric.vSetFormPrinting(0);
  m_bReceiptPrinted = 1;
  g_oTrace.vPrint("\tOProcFunction::iProcFuncType01_Form >> Command executed.");
  g_oTrace.vPrint("OProcFunction::iProcFuncType01_Form >> End of receipt processing");
  return NEXT_CMD;
}

// Sends blocks with text for printers '1', '3' and '5' to the journal path.
int OProcFunction::iProcFuncPrintJournal() {
  for (const tPRINTDATA* b = m_tReplyInfo.pPrintData; b; b = b->pNext) {
    if (b->lines.empty() || b->lines[0].sText.empty()) continue;
    if (b->cPrinter == '1' || b->cPrinter == '3' || b->cPrinter == '5') iPrintByType('1', *b, 0);
  }
  return NEXT_CMD;
}

// Wraps the text in a single-line block; printer '1' goes to the journal, and any other printer to
// the receipt printer.
void OProcFunction::vPrintProc(char printer, const char* text, int flag) {
  (void)flag;
  if (!text) {
    g_oTrace.vPrintWarning("vPrintProc:PrintData NULL, RETURN.\n");
    return;
  }
  tPRINTDATA block{printer, {}, 1, nullptr};
  tPrintLine line{};
  line.sText = text;
  block.lines.push_back(line);
  iPrintByType(printer == '1' ? '1' : '2', block, 0);
}

// Copies the blocks before joining, then starts a new thread. Any earlier print thread is joined
// first, so at most one runs. The print holds `m_csReceipt` throughout.
void OProcFunction::vStartPrintThread() {
  // The thread owns its copy: the reply's lists may be freed while it prints.
  std::vector<tPRINTDATA> copy = vCopyBlocks(vReceiptBlocks(g_oConfiguration.m_iReceiptPrinterType == 2));
  vJoinPrintThread();
  const bool extended = g_oConfiguration.m_iReceiptPrinterType == 2;
  m_printThread = std::thread([this, copy = std::move(copy), extended] {
    EnterCriticalSection(&m_csReceipt);
    iPrintReceiptBlocks(copy, extended);
    LeaveCriticalSection(&m_csReceipt);
  });
}

// Waits for a running print thread; does nothing when none was started or it was already joined.
void OProcFunction::vJoinPrintThread() {
  if (m_printThread.joinable()) m_printThread.join();
}
