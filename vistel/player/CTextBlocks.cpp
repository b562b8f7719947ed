// Text cells of the shown page.
#include "player/CTextBlocks.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "app/VistelLog.h"
#include "player/CScreenCoordinator.h"
#include "player/CScreenPlayer.h"
#include "player/PlayerText.h"
#include "view/CCommonView.h"

std::u16string sNewGuidText() {
  // The generator is seeded once from std::random_device and then shared by every later call, so
  // successive ids come from one sequence rather than from a new seed each time.
  static std::mt19937_64 generator{std::random_device{}()};
  const uint64_t high = generator(), low = generator();
  char text[40];
  // Version 4, variant 1, as a generated GUID.
  snprintf(text, sizeof(text), "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(high >> 32),
           static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>((high & 0x0FFF) | 0x4000),
           static_cast<unsigned>(((low >> 48) & 0x3FFF) | 0x8000),
           static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  return sWide(text);
}

// Each default-constructed cell gets a fresh id, including the row -1 cells that the finders
// return when nothing matches.
tTextCell::tTextCell() : m_strId(sNewGuidText()) {}

CTextBlocks* CTextBlocks::oGetInstance() {
  static CTextBlocks* instance = new CTextBlocks();
  return instance;
}

// The scan runs in insertion order, so with duplicates the earliest added cell wins; the result is
// a copy, so editing it leaves the registry unchanged.
tTextCell CTextBlocks::FindByRow(int row) const {
  for (const tTextCell& cell : m_vecCells)
    if (cell.m_iRow == row) return cell;
  tTextCell none;
  none.m_iRow = -1;
  return none;
}

tTextCell CTextBlocks::FindByCell(int col, int row) const {
  for (const tTextCell& cell : m_vecCells)
    if (cell.m_iCol == col && cell.m_iRow == row) return cell;
  tTextCell none;
  none.m_iRow = -1;
  return none;
}

// Erases only the first cell with the id; an id that is not present is ignored.
void CTextBlocks::vRemoveById(const std::u16string& id) {
  const auto it = std::find_if(m_vecCells.begin(), m_vecCells.end(), [&](const tTextCell& c) { return c.m_strId == id; });
  if (it != m_vecCells.end()) m_vecCells.erase(it);
}

template <typename Match>
int CTextBlocks::bRemoveFromPage(Match match) {
  CCommonView* view = nullptr;
  // With no free presenter nothing is removed from the page or the registry, yet the result is
  // still 1.
  if (!CScreenCoordinator::oGetInstance()->bFirstPresenter(&view)) return 1;
  // The search restarts from the beginning after each removal, because erasing from the vector
  // invalidates the iterator; the loop ends once no cell matches.
  for (;;) {
    const auto it = std::find_if(m_vecCells.begin(), m_vecCells.end(), match);
    if (it == m_vecCells.end()) return 1;
    // The id is copied first because vRemoveById erases the cell that holds it.
    const std::u16string id = it->m_strId;
    view->RemoveElement(id);
    vRemoveById(id);
  }
}

int CTextBlocks::bRemoveRowFromPage(int row) {
  return bRemoveFromPage([row](const tTextCell& c) { return c.m_iRow == row; });
}

int CTextBlocks::bRemoveCellFromPage(int col, int row) {
  return bRemoveFromPage([col, row](const tTextCell& c) { return c.m_iCol == col && c.m_iRow == row; });
}

int CScreenPlayer::iDeletePageElement(std::u16string id) {
  CCommonView* view = nullptr;
  if (!CScreenCoordinator::oGetInstance()->bFirstPresenter(&view)) {
    vLogMessage("System too busy, not free presenter");
    return 0;
  }
  // An empty id returns 0 without calling the view, but only after a presenter has been obtained.
  if (id.empty()) return 0;
  return view->DeleteDIVFromID(id);
}
