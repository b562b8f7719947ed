// Block handlers of the cheque fields of a deposit: pictures, code lines,
// amounts through a mask and the deposit's totals.
#include <vector>

#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "config/tScreenRes.h"
#include "html/CHtmlBuilder.h"
#include "player/CScreenPlayer.h"
#include "player/PlayerIncludes.h"
#include "player/PlayerText.h"

namespace {

CConfiguration* Conf() { return CConfiguration::oGetInstance(); }

void vReload() {
  CConfiguration* conf = Conf();
  // Reloads the cheque list from the file named in the configuration, so the counts and totals
  // read afterwards are current.
  vLoadScreenChequeInfo(&conf->m_tChequeInfo, conf->m_strChequeInfoFile.c_str());
}

// 0 when a cheque may be shown; -1 when the index is past the list.
int iSelectCheque(bool setFirst) {
  CConfiguration* conf = Conf();
  // The bound is checked before any reload, against the count already loaded.
  if (conf->m_nChequeIndex >= static_cast<int>(conf->m_tChequeInfo.wCount)) return -1;
  // A negative index means no cheque is chosen yet; the list is reloaded, and only with setFirst
  // does the index become 0, so the image handler can advance it itself.
  if (conf->m_nChequeIndex < 0) {
    vReload();
    if (setFirst) conf->m_nChequeIndex = 0;
  }
  return 0;
}

std::u16string sField(const char16_t* text, size_t capacity) {
  // Stops at the first NUL or at the capacity, so a field that fills its buffer is cut at the
  // capacity.
  size_t n = 0;
  while (n < capacity && text[n]) ++n;
  return std::u16string(text, n);
}

}  // namespace

// Value characters fill the mask's '0' and '*' slots from the right. Example, mask "**0.00": value
// "123" gives "  1.23" and value "5" gives "  0.05", which become "1.23" and "0.05" once blanks
// are removed.
std::u16string CScreenPlayer::sFillMask(std::u16string value, std::u16string mask, bool removeBlanks) {
  if (mask.empty()) return value;
  size_t place = mask.size();
  std::vector<bool> filled(mask.size(), false);
  for (size_t i = value.size(); i-- > 0;) {
    while (place > 0 && mask[place - 1] != u'0' && mask[place - 1] != u'*') --place;
    // With no slot left, the remaining leading value characters are dropped.
    if (place == 0) break;
    filled[--place] = true;
    mask[place] = value[i];
  }
  for (size_t i = 0; i < mask.size(); ++i)
    if (!filled[i] && mask[i] == u'*') mask[i] = u' ';
  // Unfilled '0' slots keep their zero, and other mask characters are kept as written.
  if (!removeBlanks) return mask;
  std::u16string out;
  for (char16_t c : mask)
    if (c != u' ') out += c;
  return out;
}

int CScreenPlayer::bLoadMaskText(std::u16string name, std::u16string& out) {
  const tScreenRes res = oLookUpScreen(name);
  if (!res.bFound) return 0;
  std::u16string text;
  if (!bPathExists(res.strFilePath) || !bReadTextFile(res.strFilePath, text)) return 0;
  // The text is capped at 1023 characters, and characters outside 0x20 to 0x80 other than \x0F and
  // \v are replaced by blanks.
  if (text.size() > 1023) text.resize(1023);
  for (char16_t& c : text)
    if ((c < 0x20 || c > 0x80) && c != u'\x0F' && c != u'\v') c = u' ';
  // A text that starts with \x0F and is longer than three characters gives a mask of up to 256
  // characters from offset 3.
  if (!text.empty() && text[0] == u'\x0F' && text.size() > 3) {
    out = text.substr(3, 256);
    return 1;
  }
  if (text.empty()) return 0;
  out = text;
  return 1;
}

int CScreenPlayer::iProcCHEQUE_IMAGE(tScriptBlock& block) {
  if (!bFrame(block, u"CHEQUE_IMAGE", 13)) return 0;
  vFlushRun();
  CConfiguration* conf = Conf();
  const std::u16string& t = block.m_strText;
  // A '1' at offset 3 selects the back image; any other value selects the front.
  const bool back = iDecimalValue(t.substr(3, 1)) == 1;
  const std::u16string fields = t.substr(5);
  const size_t s1 = fields.find(u';');
  const size_t s2 = s1 == std::u16string::npos ? s1 : fields.find(u';', s1 + 1);
  const size_t s3 = s2 == std::u16string::npos ? s2 : fields.find(u';', s2 + 1);
  // The block needs three semicolons after offset 5 and at least five characters after the third;
  // only the first two fields, width and height percent, are used.
  if (s3 == std::u16string::npos || fields.size() - s3 - 1 < 5) return 0;
  const int widthPercent = iDecimalValue(fields.substr(0, s1));
  const int heightPercent = iDecimalValue(fields.substr(s1 + 1, s2 - s1 - 1));
  if (iSelectCheque(false) != 0) return 0;
  // A front block advances to the next cheque before showing it, so after a reset to -1 it shows
  // cheque 0; a back block shows the current one, and at -1 nothing is shown.
  if (!back) ++conf->m_nChequeIndex;
  const int c = conf->m_nChequeIndex;
  if (c < 0 || c >= static_cast<int>(conf->m_tChequeInfo.wCount)) return 1;
  const tScreenCheque& cheque = conf->m_tChequeInfo.aCheques[c];
  const std::u16string file = back ? sField(cheque.szBackImage, 256) : sField(cheque.szFrontImage, 256);
  tScreenRes res(sWideToUtf8(file), 0);
  if (!res.bFound) return 1;
  const SIZE size = conf->GetScreenDataSize();
  // Sizes are percentages of the screen; for example, 50 on a width of 1920 gives 960.
  res.nWidth = widthPercent * static_cast<int>(size.cx) / 100;
  res.nHeight = heightPercent * static_cast<int>(size.cy) / 100;
  res.bExplicitSize = 1;
  res.bFullSize = res.bLoop = res.bOptionR = 0;
  vAppendFragment(CHtmlBuilder::oGetInstance()->sMediaHtml(res, m_oTextState, u""), u"", u"");
  return 1;
}

int CScreenPlayer::iProcCHEQUE_CODELINE(tScriptBlock& block) {
  if (!bFrame(block, u"CHEQUE_CODELINE", 8)) return 0;
  vFlushRun();
  // setFirst turns a negative index into 0, so a code line can be shown before any image block.
  if (iSelectCheque(true) != 0) return 0;
  CConfiguration* conf = Conf();
  const std::u16string sn = sField(conf->m_tChequeInfo.aCheques[conf->m_nChequeIndex].szSN, 64);
  vAppendFragment(CTextRun::oGetInstance()->sAdd(m_oTextState, sn), u"", u"");
  return 1;
}

int CScreenPlayer::iProcCHEQUE_AMOUNT(tScriptBlock& block) {
  if (!bFrame(block, u"CHEQUE_AMOUNT", 16)) return 0;
  vFlushRun();
  // The mask name is the three characters at offset 7, and the choice is the three digits at
  // offset 11.
  const std::u16string maskName = block.m_strText.substr(7, 3);
  const int choice = iDecimalValue(block.m_strText.substr(11, 3));
  if (!oLookUpScreen(maskName).bFound) return 0;
  if (iSelectCheque(true) != 0) return 0;
  CConfiguration* conf = Conf();
  std::u16string mask;
  // The load result is ignored; an unreadable mask leaves the mask empty, and sFillMask then
  // returns the amount unchanged.
  bLoadMaskText(maskName, mask);
  const tScreenCheque& cheque = conf->m_tChequeInfo.aCheques[conf->m_nChequeIndex];
  std::u16string value = sField(cheque.szEnteredAmount, 32);
  // Choice 0 always uses the derived amount; choice 2 uses it only when the entered amount reads
  // as zero; other choices keep the entered amount.
  if (choice == 0 || (choice == 2 && iDecimalValue(value) == 0)) value = sField(cheque.szDerivedAmount, 32);
  vAppendFragment(CTextRun::oGetInstance()->sAdd(m_oTextState, sFillMask(value, mask, true)), u"", u"");
  return 1;
}

int CScreenPlayer::iProcCHEQUE_VALUE(tScriptBlock& block) {
  if (!bFrame(block, u"CHEQUE_VALUE", 12)) return 0;
  vFlushRun();
  CConfiguration* conf = Conf();
  // The choice is the three digits at offset 3, and the mask name is at offset 7.
  const int choice = iDecimalValue(block.m_strText.substr(3, 3));
  const std::u16string maskName = block.m_strText.substr(7, 3);
  std::u16string text;
  switch (choice) {
    // Choice 0 reads the stored page text without reloading the list.
    case 0: text = sField(conf->m_tChequeInfo.szCurrentPageIndexString, 32); break;
    case 1:
    case 2:
      vReload();
      // Choices 1 and 2 both show the inserted count after a reload.
      text = sWide(std::to_string(conf->m_tChequeInfo.wTotalInserted));
      break;
    case 5: {
      vReload();
      std::u16string mask;
      // A mask number of zero leaves the mask empty, so the total is shown unchanged.
      if (iDecimalValue(maskName) != 0) bLoadMaskText(maskName, mask);
      text = sFillMask(sField(conf->m_tChequeInfo.szTotalAmount, 32), mask, true);
      break;
    }
    // Unknown choices add nothing but still count as handled.
    default: return 1;
  }
  vAppendFragment(CTextRun::oGetInstance()->sAdd(m_oTextState, text), u"", u"");
  return 1;
}
