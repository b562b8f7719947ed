// The text cells of the shown page: one element per character, each with an
// id of its own, so that a cell written again or a cleared row can be removed
// from the page that is already shown.
#pragma once

#include <string>
#include <vector>

struct tTextCell {
  tTextCell();
  int m_iCol = 0;
  int m_iRow = 0;
  std::u16string m_strId;
  std::u16string m_strText;
};

class CTextBlocks {
 public:
  static CTextBlocks* oGetInstance();
  virtual ~CTextBlocks() = default;
  // The first cell of the row (of the column and row); a new cell of row -1 when there is none.
  tTextCell FindByRow(int row) const;
  tTextCell FindByCell(int col, int row) const;
  void vRemoveById(const std::u16string& id);
  // Removes the cells from the current presenter's page and from the registry; always 1.
  int bRemoveRowFromPage(int row);
  int bRemoveCellFromPage(int col, int row);
  void vAdd(const tTextCell& cell) { m_vecCells.push_back(cell); }
  void vClear() { m_vecCells.clear(); }
  const std::vector<tTextCell>& Cells() const { return m_vecCells; }

 private:
  template <typename Match>
  int bRemoveFromPage(Match match);
  std::vector<tTextCell> m_vecCells;
};

// A new GUID in registry form, braces included (38 characters).
std::u16string sNewGuidText();
