/*
 * Keeps one status holder per configured device type in a map that owns the holders. A subclass
 * chosen from configuration fills that map in its constructor. vInsertMsg marks a holder pending
 * with a message code. vProcessPendingMsg then refreshes the pending holders and reports only
 * those whose status changed. After vRequestSendAll, the next call refreshes every holder, reports
 * each one that is not normal, and clears the request. Each report first calls the subclass's
 * vSendDevStatus and then iSendDevFaultMsg for the same type.
 */
#include "cash/OHostUMsgMgr.h"

#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "trans/OTransTools.h"
#include "Hardware/CDevManager.h"

// Created on the first oGetInstance call and reset to null by vDelInstance.
OHostUMsgMgr* OHostUMsgMgr::s_pInstance = nullptr;

namespace {

// Used only for the trace text in vInsertMsg; an unknown type gives an empty section name.
const char* pszSectionName(int type) {
  switch (type) {
    case 1: return "CardReader";
    case 2: return "JournalPrinter";
    case 3: return "ReceiptPrinter";
    case 4: return "CashHandler";
    case 11: return "COINDISPENSER";
    default: return "";
  }
}

// The card reader's fitness: '0' when its device state is not 0, '5' when it is.
char cCardFitness(const ODevicStatus* holder) {
  uint16_t state = 0;
  // The first two bytes of the current status are copied byte by byte, so the status buffer need
  // not be aligned for uint16_t.
  std::memcpy(&state, holder->pGetCurStatus(), sizeof state);
  return state != 0 ? '0' : '5';
}

}  // namespace

// The variant is fixed by the configuration at the first call; later changes to bIsHLX take effect
// only after vDelInstance.
OHostUMsgMgr* OHostUMsgMgr::oGetInstance() {
  if (!s_pInstance) {
    if (g_oConfiguration.bIsHLX()) s_pInstance = new OHostUMsgMgrHLX();
    else s_pInstance = new OHostUMsgMgrDDC();
  }
  return s_pInstance;
}

// The next oGetInstance builds a new manager, which re-reads the device configuration in its
// constructor.
void OHostUMsgMgr::vDelInstance() {
  delete s_pInstance;
  s_pInstance = nullptr;
}

OHostUMsgMgr::~OHostUMsgMgr() {
  // Holders belong to the manager, so each one is deleted here.
  for (auto& [type, holder] : m_mapDevStatus) delete holder;
  m_mapDevStatus.clear();
}

void OHostUMsgMgr::vAddHolder(ODevicStatus* holder) {
  // The map holds at most one holder per device type. A second holder of a type already present is
  // deleted at once, so callers must not keep the pointer they pass in.
  if (!m_mapDevStatus.emplace(holder->iGetDevType(), holder).second) delete holder;
}

ODevicStatus* OHostUMsgMgr::pGetHolder(int type) const {
  const auto it = m_mapDevStatus.find(type);
  return it == m_mapDevStatus.end() ? nullptr : it->second;
}

// The text argument is ignored, and types without a holder are dropped. A later call before
// processing overwrites the code, so only the latest code is kept.
void OHostUMsgMgr::vInsertMsg(int type, int code, const char*) {
  ODevicStatus* holder = pGetHolder(type);
  if (!holder) return;
  g_oTrace.vPrint("OHostUMsgMgr::vInsertMsg.Section:%s\n", pszSectionName(type));
  holder->vSetPending(1);
  holder->vSetMsgCode(code);
}

void OHostUMsgMgr::vProcessPendingMsg() {
  // The send-all pass ignores the pending flags and change detection and does not clear those
  // flags, so holders marked earlier are still handled on the following call.
  if (m_bSendAll) {
    for (auto& [type, holder] : m_mapDevStatus) {
      holder->vRefreshStatus();
      if (holder->bIsNormal()) continue;
      vSendDevStatus(holder);
      iSendDevFaultMsg(type);
    }
    m_bSendAll = 0;
    return;
  }
  for (auto& [type, holder] : m_mapDevStatus) {
    // Clearing the flag means each mark leads to at most one refresh, and the device is reported
    // only when that refresh changed its status.
    if (!holder->iGetPending()) continue;
    holder->vSetPending(0);
    holder->vRefreshStatus();
    if (!holder->bIsChanged()) continue;
    vSendDevStatus(holder);
    iSendDevFaultMsg(type);
  }
}

int OHostUMsgMgr::iSendDevFaultMsg(int type) {
  // On HLX with a card reader present, the fault message carries 'D', the reader's fitness and
  // '1'. Every other case sends the type's device id from CDevManager with '0'.
  if (g_oConfiguration.bIsHLX() && type == 1 && g_pCardReader) {
    const ODevicStatus* holder = pGetHolder(1);
    // Without a card-reader holder, fitness defaults to '0'.
    const char fitness = holder ? cCardFitness(holder) : '0';
    return g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, 'D', fitness, '1');
  }
  return g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, CDevManager::GetInstance()->cGetDevIdByType(type), '0');
}

OHostUMsgMgrHLX::OHostUMsgMgrHLX() {
  if (g_oConfiguration.m_iCashDispenser) vAddHolder(new ODevicStatusCDM());
  if (g_oConfiguration.m_iCoinDispenser) vAddHolder(new ODevicStatusCoinCDM());
  if (g_oConfiguration.m_iJournalPrinterType) vAddHolder(new ODevicStatusPrt(2));
  if (g_oConfiguration.m_iReceiptPrinterType) vAddHolder(new ODevicStatusPrt(3));
  if (g_oConfiguration.m_iCardReaderType) vAddHolder(new ODevicStatusIDC());
}

void OHostUMsgMgrHLX::vSendDevStatus(ODevicStatus* holder) {
  // Device types map to the letters of the fitness file. Any other type returns without writing.
  // Only the card reader gets a computed fitness; the others are written as '0'.
  char id = 0;
  char fitness = '0';
  switch (holder->iGetDevType()) {
    case 4: id = 'E'; break;
    case 11: id = 'Y'; break;
    case 2: id = 'H'; break;
    case 3: id = 'G'; break;
    case 1:
      id = 'D';
      fitness = cCardFitness(holder);
      break;
    default: return;
  }
  g_oGeneric.bUpdateDevFitnessToFile(id, fitness, nullptr, nullptr, 0);
}

OHostUMsgMgrDDC::OHostUMsgMgrDDC() {
  if (g_oConfiguration.m_iJournalPrinterType) vAddHolder(new ODevicStatusPrt(2));
  if (g_oConfiguration.m_iReceiptPrinterType) vAddHolder(new ODevicStatusPrt(3));
  if (g_oConfiguration.m_iCardReaderType) vAddHolder(new ODevicStatusIDC());
}

void OHostUMsgMgrDDC::vSendDevStatus(ODevicStatus* holder) {
  if (!holder) return;
  // The holder's raw current status is passed as uint16_t words, keyed by its device type.
  g_oTransTools.vSetUnsolicitedStatus(holder->iGetDevType(), static_cast<const uint16_t*>(holder->pGetCurStatus()));
}
