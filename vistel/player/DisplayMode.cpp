// The switch between the service screens and the maintenance screen, and the
// button-row layout of the text rows.
#include "app/VistelLog.h"
#include "config/CConfiguration.h"
#include "player/CScreenCoordinator.h"
#include "player/CScreenPlayer.h"

namespace {

// The service text state while the maintenance screen is shown.
tTextState& SavedTextState() {
  // Holds one saved state for the whole process; vSetDisplayMode writes it on entering mode 1 and
  // reads it back on any other mode.
  static tTextState saved;
  return saved;
}

void vQueueResolution(const std::u16string& code) {
  tScreenCommand c;
  c.vFromBytes(nullptr, 0);
  c.iCommand = SCREENCMD_SHOWSCRIPT;
  c.iParam = CMDMODE_NESTED;
  bPutCommandText(c, 0, 4097, u"\x1BM" + code);
  CScreenCoordinator::oGetInstance()->vQueueCommand(c);
}

}  // namespace

// Only mode 1 takes the maintenance branch; every other value restores the saved state. The early
// return keeps a repeated mode 1 from overwriting the saved service state with the maintenance
// one.
void CScreenPlayer::vSetDisplayMode(int mode) {
  if (mode == m_iDisplayMode) return;
  CConfiguration* conf = CConfiguration::oGetInstance();
  m_iDisplayMode = mode;
  if (mode == 1) {
    vLogMessage("SM_Maintenance");
    // The copy is taken before m_bMaintenance is set, so the later restore brings back the service
    // values.
    SavedTextState() = m_oTextState;
    m_iColumns = conf->m_nMaintColumns;
    m_iRows = conf->m_nMaintRows;
    m_oTextState.m_bMaintenance = 1;
    if (m_bDelay || m_bWaitMovie) vResetScriptState();
    vQueueResolution(u"05");
    return;
  }
  vLogMessage("SM_Service");
  m_oTextState = SavedTextState();
  // With protocol 1 the resolution saved at entry is queued again, while the live state records
  // u"05", the code queued on entering maintenance.
  if (conf->m_nProtocol == 1) {
    m_oTextState.m_strResolution = u"05";
    vQueueResolution(SavedTextState().m_strResolution);
  }
  const bool hlx = conf->m_nProtocol == 0;
  // Protocol 0 uses a 32 by 16 grid; any other protocol uses 40 by 20.
  m_iColumns = hlx ? 32 : 40;
  m_iRows = hlx ? 16 : 20;
  // Runs after m_iRows is set because vSetupButtonRows reads it for the third band.
  if (conf->m_nIsUseBTNPercent == 1) vSetupButtonRows();
}

void CScreenPlayer::vSetupButtonRows() {
  CConfiguration* conf = CConfiguration::oGetInstance();
  const bool hlx = conf->m_nProtocol == 0;
  m_iBandRow1 = hlx ? 6 : 9;
  m_iBandRow2 = hlx ? 16 : 19;
  // Each step is that band's share of the height divided by its row count; for example, protocol 0
  // with a before-percentage of 0.3 gives 0.3 / 6 = 0.05 per row for rows 0 to 5.
  m_dBandStep1 = conf->m_dBeforBTNPercent / m_iBandRow1;
  m_dBandStep2 = conf->m_dBetweenBTNPercent / (m_iBandRow2 - m_iBandRow1);
  // The HLX grid has no row in the third band.
  m_dBandStep3 = m_iRows > m_iBandRow2 ? conf->m_dAfterBTNPercent / (m_iRows - m_iBandRow2) : 0.0;
}

// Reads the band fields set by vSetupButtonRows. Example, protocol 0, before 0.3, between 0.5,
// height 600: row 3 gives 600*0.05*3 = 90; row 11 gives 5*600*0.05 + 0.3*600 = 330.
int CScreenPlayer::iButtonRowY(int row, int height) const {
  CConfiguration* conf = CConfiguration::oGetInstance();
  if (row < m_iBandRow1) return static_cast<int>(height * m_dBandStep1 * row);
  if (row <= m_iBandRow2)
    return static_cast<int>((row - m_iBandRow1) * height * m_dBandStep2 + conf->m_dBeforBTNPercent * height);
  return static_cast<int>((row - m_iBandRow2) * height * m_dBandStep3 +
                          (conf->m_dBeforBTNPercent + conf->m_dBetweenBTNPercent) * height);
}
