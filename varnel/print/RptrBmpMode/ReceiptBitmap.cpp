// The bitmap receipt builder of the receipt printer.
#include <platform/path.h>
#include <windows.h>

#include <cstring>
#include <filesystem>

#include "Hardware/OAdditionalDevHandle.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "print/ReceiptPrinter.h"
#include "print/RptrBmpMode/CTextImage.h"

namespace {

// Message numbers passed to the review call and to the notification sent after the picture is
// saved; the review waits at most kReviewTimeoutMs, 300000 ms or five minutes.
constexpr int kMsgTableReview = 3143;
constexpr int kMsgBitmapBuilt = 3157;
constexpr DWORD kReviewTimeoutMs = 300000;

// Reads an integer key of the RPTR section of the common config file, giving def when the key is
// absent; the unsigned result of GetPrivateProfileIntA is cast back to int.
int iRptr(const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA("RPTR", key, def, g_oConfiguration.m_szCommonConfigPath));
}

// The value is read into a MAX_PATH buffer, so a longer value comes back cut to fit; def is
// returned when the key is absent.
std::string strIni(const char* section, const char* key, const char* def) {
  char value[MAX_PATH] = {0};
  GetPrivateProfileStringA(section, key, def, value, sizeof value, g_oConfiguration.m_szCommonConfigPath);
  return value;
}

// A null or empty path is false without touching the file system; a file system error is caught in
// ec and also gives false instead of throwing.
bool bFileExists(const char* path) {
  std::error_code ec;
  return path && *path && std::filesystem::is_regular_file(platform::MapPath(path), ec);
}

bool bSameNoCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

// Appends one text item; when the table is full or its count is negative, the item is dropped
// without notice. Kind 99 marks text already converted from UTF-8 to the code page, and kind 0
// marks raw text. A null text is stored as empty, and longer text is cut to szText.
void ReceiptPrinter::vAddTextItem(const char* text, const tTextStyle& style, tRptBmpItemTable& table, int codePage,
                                  int utf8) {
  if (table.iCount >= kRptBmpItems || table.iCount < 0) return;
  tRptBmpItem& item = table.atItem[table.iCount];
  // The whole slot is cleared so fields not set below, such as the rest of the face name, are
  // zero.
  memset(&item, 0, sizeof item);
  item.tStyle = style;
  item.iCodePage = codePage;
  item.iKind = utf8 == 1 ? 99 : 0;
  snprintf(item.szText, sizeof item.szText, "%s", text ? text : "");
  ++table.iCount;
}

// A picture item keeps its space in tStyle.nLineSpace and its newLine flag in tStyle.nWordSpace;
// vRenderItems reads them back from the same two fields.
void ReceiptPrinter::vAddPictureItem(const char* path, int space, tRptBmpItemTable& table, int newLine) {
  if (table.iCount >= kRptBmpItems || table.iCount < 0) return;
  tRptBmpItem& item = table.atItem[table.iCount];
  memset(&item, 0, sizeof item);
  item.iKind = 1;
  item.tStyle.nLineSpace = space;
  item.tStyle.nWordSpace = newLine;
  snprintf(item.szText, sizeof item.szText, "%s", path ? path : "");
  ++table.iCount;
}

void ReceiptPrinter::vRenderItems(CTextImage& canvas, const tRptBmpItemTable& table) {
  // The count is clamped to 0..kRptBmpItems, and strnlen stops at the buffer end, so a count or
  // text that comes back from the review cannot run past the table.
  const int count = table.iCount < 0 ? 0 : table.iCount > kRptBmpItems ? kRptBmpItems : table.iCount;
  for (int i = 0; i < count; ++i) {
    const tRptBmpItem& item = table.atItem[i];
    const std::string text(item.szText, strnlen(item.szText, sizeof item.szText));
    // Kind 0 with a code page other than 0 or 255 is widened to UTF-16 and drawn with iDrawTextW.
    // Kind 0 with 0 or 255, and kind 99, go to iDrawText as narrow text. Any other kind is treated
    // as a picture path.
    if (item.iKind == 0 && item.iCodePage != 0 && item.iCodePage != 255) {
      canvas.iDrawTextW(platform::ToWide(text, static_cast<UINT>(item.iCodePage)), &item.tStyle, item.iCodePage);
    } else if (item.iKind == 0 || item.iKind == 99) {
      canvas.iDrawText(text, item.tStyle);
    } else {
      canvas.iAddPicture(text.c_str(), item.tStyle.nLineSpace, item.tStyle.nWordSpace);
    }
  }
}

// Both entry points share iBuildRptBmp, and a null code page array selects the narrow path.
int ReceiptPrinter::CreateRptBmp(const tRptBmpLine* lines, int count) { return iBuildRptBmp(lines, count, nullptr); }

int ReceiptPrinter::CreateRptBmpW(const tRptBmpLine* lines, int count, const int* codePages) {
  return iBuildRptBmp(lines, count, codePages);
}

// codePages null: CreateRptBmp; else CreateRptBmpW.
int ReceiptPrinter::iBuildRptBmp(const tRptBmpLine* lines, int count, const int* codePages) {
  const bool wide = codePages != nullptr;
  // The style is made once and never reset, so a line's font settings carry over to every later
  // line that does not set its own.
  tTextStyle style = tPictureStyle("RPTR", g_oConfiguration.m_szCommonConfigPath);
  // Missing keys give a 576 x 676 dot canvas with no minimum height and no text offset.
  m_iMediaWidth = iRptr("MediaWidth", 576);
  m_iMediaHeight = iRptr("MediaHeigth", 676);
  const int minHeight = iRptr("MinMediaHeigth", 0);
  m_iTextOffsetX = iRptr("TextOffsetX", 0);
  // The logo path is capped at 255 characters.
  const std::string logo = strIni("RPTR", "LogoPath", "C:\\logo.bmp").substr(0, 255);
  const int pictureSpace = iRptr(wide ? "CreateRptBmpWSpace" : "CreateRptBmpSpace", 0);

  // The table is allocated on the first build and reused, and the memset drops the previous
  // build's items.
  if (!m_pItemTable) m_pItemTable = std::make_unique<tRptBmpItemTable>();
  tRptBmpItemTable& table = *m_pItemTable;
  memset(&table, 0, sizeof table);
  CTextImage canvas;
  canvas.iCreate(m_iMediaWidth, m_iMediaHeight, 1, 1, minHeight);
  // When enabled and present, the logo is the first item, with space 0 and newLine 1.
  if (iRptr("Logo", 0) == 1 && bFileExists(logo.c_str())) vAddPictureItem(logo.c_str(), 0, table, 1);

  for (int i = 0; lines && i < count; ++i) {
    const tRptBmpLine& line = lines[i];
    if (!line.pszText) continue;
    // In wide mode codePages is indexed like lines, so it must hold count entries.
    const int codePage = wide ? codePages[i] : line.iCodePage;
    // A line that is exactly CR LF becomes a single newline item with code page 0, which
    // vRenderItems draws through iDrawText.
    if (bSameNoCase(line.pszText, "\r\n")) {
      vAddTextItem("\n", style, table, 0, 0);
      continue;
    }
    // A kind 1 line whose file does not exist is not skipped: it falls through and its path is
    // added as text.
    if (line.iKind == 1 && bFileExists(line.pszText)) {
      // Wide builds always set newLine to 1, while narrow builds take it from the line's
      // iWordSpace.
      vAddPictureItem(line.pszText, pictureSpace, table, wide ? 1 : line.iWordSpace);
      g_oTrace.vPrint("CreateRptBmp image = %s", line.pszText);
      continue;
    }
    if (line.pszFaceName && *line.pszFaceName) vSetFaceName(style, line.pszFaceName);
    if (wide) {
      // In wide mode an RPTR key named by the code page number, for example key 1252 for code page
      // 1252, overrides the line's face name.
      const std::string face = strIni("RPTR", std::to_string(codePage).c_str(), "");
      if (!face.empty()) vSetFaceName(style, face.c_str());
    }
    // Only positive sizes, weights and widths override the style. A word space of 0 is applied, so
    // it clears extra spacing. The character set is applied only in narrow mode.
    if (line.iFontHeight > 0) style.lf.lfHeight = line.iFontHeight;
    if (line.iFontWidth > 0) style.lf.lfWidth = line.iFontWidth;
    if (line.iFontWeight > 0) style.lf.lfWeight = line.iFontWeight;
    if (line.iMaxWidth > 0) style.nMaxWidth = line.iMaxWidth;
    if (line.iWordSpace >= 0) style.nWordSpace = line.iWordSpace;
    if (!wide && line.iCharSet >= 0) style.lf.lfCharSet = static_cast<uint8_t>(line.iCharSet);
    // An empty text adds no item but still changes the style for later lines and is still traced.
    if (*line.pszText) {
      if (line.iUtf8 == 1) {
        // UTF-8 text goes through UTF-16 to the line's code page and is stored as kind 99, so
        // rendering draws these bytes as they are and does not convert them again.
        const std::string text = platform::FromWide(platform::ToWide(line.pszText, CP_UTF8), static_cast<UINT>(codePage));
        vAddTextItem(text.c_str(), style, table, codePage, 1);
      } else {
        vAddTextItem(line.pszText, style, table, codePage, 0);
      }
    }
    g_oTrace.vPrint(wide ? "CreateRptBmpW text = %s (Ht%d, Wd%d, Wt%d, Cs%d, Ds%d, Ws%d, Ls%d, Cp%d, IsUtf8=%d, Data: %s)"
                         : "CreateRptBmp text = %s (Ht%d, Wd%d, Wt%d, Cs%d, Ds%d, Ws%d, Ls%d, CodePage=%d, IsUtf8=%d, "
                           "Data=%s)",
                    style.lf.lfFaceName, style.lf.lfHeight, style.lf.lfWidth, style.lf.lfWeight, style.lf.lfCharSet,
                    style.nMaxWidth, style.nWordSpace, style.nLineSpace, codePage, line.iUtf8, line.pszText);
  }
  if (g_oGeneric.iReviewRecordWithApp(kMsgTableReview, &table, sizeof table, kReviewTimeoutMs) == 0) {
    // The reviewed table comes from outside: keep its count and texts within bounds.
    if (table.iCount < 0 || table.iCount > kRptBmpItems) table.iCount = 0;
    // Every slot is terminated, not just the first iCount, so later reuse also finds bounded
    // strings.
    for (tRptBmpItem& item : table.atItem) {
      item.szText[sizeof item.szText - 1] = 0;
      item.tStyle.lf.lfFaceName[LF_FACESIZE - 1] = 0;
    }
  }
  // The rendering uses the canvas made above; a font or picture of the table
  // that cannot be drawn leaves its place empty.
  vRenderItems(canvas, table);
  const std::string picture = strPictureName();
  // The picture is saved shifted right by the text offset.
  canvas.iSaveToFile(picture.c_str(), m_iTextOffsetX);
  g_oGeneric.iSendCommonIPCString(IPC_PIPE_NAME_KIB_APP_FOR_VARNEL, kMsgBitmapBuilt, "");
  // A copy of the receipt picture is kept only for wide builds while the rear state is nonzero and
  // SaveImageInRearSettlement is set.
  if (wide && OAdditionalDevHandle::GetInstance().iGetRearSetState() != 0 &&
      GetPrivateProfileIntA("CUSTOMIZE", "SaveImageInRearSettlement", 0, g_oConfiguration.m_szCommonConfigPath) != 0) {
    const std::string folder =
        strIni("CUSTOMIZE", "RearSettlementImagePath", "C:\\xfs\\Form\\RPTR\\RearSettlement\\");
    std::error_code ec;
    // Errors from creating the folder or copying the file land in ec and do not change the result.
    std::filesystem::create_directories(platform::MapPath(folder), ec);
    SYSTEMTIME st;
    GetLocalTime(&st);
    char copy[MAX_PATH + 64];
    // The copy is named from local time as year-month-day-hour-minute-second-millisecond joined by
    // dashes, plus .bmp; the folder is prefixed as is, so it must end with a separator.
    snprintf(copy, sizeof copy, "%s%02d-%02d-%02d-%02d-%02d-%02d-%03d%s", folder.c_str(), st.wYear, st.wMonth, st.wDay,
             st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, ".bmp");
    // A copy made in the same millisecond replaces the earlier one.
    std::filesystem::copy_file(platform::MapPath(picture), platform::MapPath(copy),
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
  // The build reports 0 whatever the save or the copy did.
  return 0;
}
