/*
 * Keeps copies of a dispense table taken before and after a dispense in one global object and
 * checks whether it completed. bIsDispenseComplete compares each requested count in the first copy
 * with the dispensed count in the second, unless the bypass is set (it starts set).
 * iHandleDispenseResult turns a failed or incomplete dispense into a fitness update and a
 * device-fault message to the host link window. DDC and other host setups take different paths,
 * and every failure path ends by setting the last-send-ready value to 2.
 */
#include "cash/ODispenseMgr.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/DeviceGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "cash/CLogicalCassetteMgr.h"
#include "cash/ODDCMsgDI01.h"
#include "cash/OCashBox.h"
#include "generic/OGeneric.h"
#include "Hardware/OCDM.h"

ODispenseMgr g_oDispenseMgr;

void ODispenseMgr::vSaveDispenseTable(const tDispense* table, int which) {
  if (!table) return;
  // which 0 fills the first copy; any other value fills the second.
  tDispense& out = which == 0 ? m_before : m_after;
  // The copy is zeroed first, so only ids, requested and dispensed counts carry over.
  std::memset(&out, 0, sizeof out);
  for (int i = 0; i < 32; ++i) {
    std::memcpy(out.aNotes[i].szId, table->aNotes[i].szId, 6);
    out.aNotes[i].iRequested = table->aNotes[i].iRequested;
    out.aNotes[i].iDispensed = table->aNotes[i].iDispensed;
  }
}

bool ODispenseMgr::bIsDispenseComplete() const {
  // m_iBypass starts at 1, so the check is skipped until vSetCheckBypass(0) is called.
  if (m_iBypass) return true;
  for (int i = 0; i < 32; ++i) {
    // Stops at the first mismatch, e.g. 5 requested but 3 dispensed gives false.
    if (m_before.aNotes[i].iRequested != m_after.aNotes[i].iDispensed) {
      g_oTrace.vPrint("CASSETTE TYPE:%02d,Requested: %03d,Finished:%03d\n", i, m_before.aNotes[i].iRequested,
                      m_after.aNotes[i].iDispensed);
      return false;
    }
  }
  return true;
}

int32_t ODispenseMgr::iHandleDispenseResult(int32_t failed, char* text) {
  // A dispense reported as successful but found incomplete is handled as failed.
  if (!failed && !bIsDispenseComplete()) failed = 1;
  if (!failed) {
    m_bRecyclerReady = 1;
    return 1;
  }
  bool paid = false;
  // The fault is '1' when the cash box allot shows any note dispensed, '2' when none was.
  for (const tNotesAllot& n : OCashBox::GetInstance().pGetDispenseAllot()->aNotes) paid = paid || n.iDispensed > 0;
  const char fault = paid ? '1' : '2';
  if (g_oConfiguration.bIsDDC()) {
    g_oGeneric.bUpdateDevFitnessToFile('?', fault, text, nullptr, 0);
    ODDCMsgDI01::GetInstance()->vSetSolicitedMsg(0, 0, "");
    g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, '?', fault);
  } else {
    _CDM_CAPS caps{};
    if (g_pCDM) g_pCDM->pGetDev()->GetCDMCaps(&caps);
    // Only a dispenser without shutter and intermediate stacker whose last logic and status codes
    // are -14 and 12192 takes this path. With no dispenser the zeroed caps are never read.
    if (g_pCDM && caps.bShutter == 0 && caps.bIntermediateStacker == 0 && g_pCDM->iGetLastLogicCode() == -14 &&
        g_pCDM->iGetLastStatusCode() == 12192) {
      std::string status = "3";
      char field[8];
      const CLogicalCassetteMgr& cassettes = CLogicalCassetteMgr::GetInstance();
      for (int n = 1; n <= cassettes.iGetNoteCassetteCount(); ++n) {
        // Appends two digits per logical cassette, so dispensed counts 5 and 12 give "30512".
        std::snprintf(field, sizeof field, "%02d", cassettes.iGetLogicalDispensed(n) % 100);
        status += field;
      }
      WritePrivateProfileStringA("CashHandler", "transstatus", status.c_str(), g_oConfiguration.m_szDevicePath);
      g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, 'E', '3');
      g_oGeneric.iSetLastSendReady(2);
      return 0;
    }
    g_oGeneric.bUpdateDevFitnessToFile('E', fault, text, nullptr, 0);
    g_oGeneric.iSendDeviceFaultMsg(HOST_LINK_WINDOW, 'E', '2');
  }
  g_oGeneric.iSetLastSendReady(2);
  return 0;
}
