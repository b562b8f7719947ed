/*
 * Holds two raw status records for one device, the current one and the previous one.
 * vRefreshStatus first copies the current record over the previous one, then reads the device into
 * the current one. bIsChanged compares the two byte for byte, and bIsNormal looks at the current
 * record's first 16-bit word. The subclasses read the note dispenser, the coin dispenser and the
 * printers (journal type 2, receipt type 3) through global device pointers.
 */
#include "cash/ODevicStatus.h"

#include "app/DeviceGlobals.h"

namespace {
// memcpy reads the first two bytes without depending on the record's alignment.
uint16_t wFirstWord(const void* record) {
  uint16_t w = 0;
  std::memcpy(&w, record, sizeof w);
  return w;
}
}  // namespace

bool ODevicStatus::bIsNormal() const { return m_pCurStatus && wFirstWord(m_pCurStatus) == 0; }

bool ODevicStatus::bIsChanged() const {
  // Device type 4 with message code 304 always counts as changed.
  if (m_iDevType == 4 && m_iMsgCode == 304) return true;
  return m_pCurStatus && std::memcmp(m_pCurStatus, m_pPrevStatus, static_cast<size_t>(m_iStatusLen)) != 0;
}

void ODevicStatus::vKeepPrevious() {
  if (m_pCurStatus) std::memcpy(m_pPrevStatus, m_pCurStatus, static_cast<size_t>(m_iStatusLen));
}

ODevicStatusCDM::ODevicStatusCDM() {
  m_iDevType = 4;
  m_pCurStatus = &m_aStatus[0];
  m_pPrevStatus = &m_aStatus[1];
  m_iStatusLen = kCdmStatusBytes;
}

void ODevicStatusCDM::vRefreshStatus() {
  vKeepPrevious();
  if (!g_pCDM) return;
  tDevReturn ret[kDevReturnEntries] = {};
  // Reads straight into the current record. Without a device it stays equal to the previous one,
  // so bIsChanged is false.
  g_pCDM->pGetDev()->GetStatus(ret, reinterpret_cast<_CDM_STATUS_EX*>(m_aStatus[0]), 180000, 0);
}

ODevicStatusCoinCDM::ODevicStatusCoinCDM() {
  m_iDevType = 11;
  m_pCurStatus = &m_aStatus[0];
  m_pPrevStatus = &m_aStatus[1];
  m_iStatusLen = kCdmStatusBytes;
}

void ODevicStatusCoinCDM::vRefreshStatus() {
  vKeepPrevious();
  if (!g_pCoinCDM) return;
  tDevReturn ret[kDevReturnEntries] = {};
  g_pCoinCDM->GetStatus(ret, reinterpret_cast<_CDM_STATUS_EX*>(m_aStatus[0]), 180000, 0);
}

ODevicStatusPrt::ODevicStatusPrt(int type) {
  m_iDevType = type;
  m_pCurStatus = &m_aStatus[0];
  m_pPrevStatus = &m_aStatus[1];
  m_iStatusLen = sizeof(tPtrStatusCopy);
}

void ODevicStatusPrt::vRefreshStatus() {
  vKeepPrevious();
  tDevReturn ret[kDevReturnEntries] = {};
  if (m_iDevType == 2 && g_pJournalDev) {
    const int rc = g_pJournalDev->iGetStatus(ret);
    // The journal reports only success (0) or failure (4); its paper state is not updated.
    m_aStatus[0].fwDevice = static_cast<uint16_t>(rc == 0 ? 0 : 4);
  } else if (m_iDevType == 3 && g_pReceiptPrinter) {
    OConsumerPrnDev* printer = g_pReceiptPrinter->pGetDev();
    const int rc = printer->GetStatus(ret, 180000);
    // Uses the printer's own device state when the read succeeds and 4 when it fails. The media
    // value is stored in fwPaper.
    m_aStatus[0].fwDevice = static_cast<uint16_t>(rc == 0 ? printer->m_tStatus.deviceState : 4);
    m_aStatus[0].fwPaper = static_cast<uint16_t>(printer->m_tStatus.media);
  }
}

bool ODevicStatusPrt::bIsNormal() const {
  // For example, device state 0 with paper 1 is not normal.
  return m_aStatus[0].fwDevice == 0 && m_aStatus[0].fwPaper != 1 && m_aStatus[0].fwPaper != 2;
}

// The raw 1204-byte buffers must match the record that GetStatus writes.
static_assert(sizeof(_CDM_STATUS_EX) == kCdmStatusBytes);
