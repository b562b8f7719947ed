// The device service pipes as one group, and the ready status to the host.
#include "cash/CLogicalCassetteMgr.h"
#include "ipc/CIPCService.h"
#include "states/OInService.h"

void OInService::vSendReadyToHost() { CLogicalCassetteMgr::GetInstance().vSendReady(); }

void OInService::vNotifyDeviceServices(int value) {
  CIConduix* const services[] = {
      &g_oIPCEpp,          &g_oIPCSensor,       &g_oIPCItemModule,     &g_oIPCCashDispenser, &g_oIPCCoinDispenser,
      &g_oIPCReceipt,      &g_oIPCFingerVein,   &g_oIPCJournal,        &g_oIPCStatement,     &g_oIPCChequePrinter,
      &g_oIPCCashDeposit,  &g_oIPCCoinDeposit,  &g_oIPCBarcode,        &g_oIPCCheckReader,   &g_oIPCCardDispenser,
      &g_oIPCCardReader,   &g_oIPCRFReader,     &g_oIPCEnvelope,       &g_oIPCBunchCheque,   &g_oIPCCamera,
  };
  // The extra devices' pipes (CDynamicDevice) would follow; none is built.
  for (CIConduix* service : services) service->ExecuteCMD(CONDUIX_CMD_ENABLE, nullptr, value, nullptr, nullptr, 0);
}
