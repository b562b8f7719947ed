// The card reader adapter's chip operations: power and activation with the
// answer to reset, and one APDU; in a contactless transaction they go to
// the contactless reader.
#include <cstring>

#include "Hardware/CCardReader.h"
#include "Hardware/CEmvclessCardReader.h"
#include "OCardDev.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OBufferMgr.h"
#include "emv/OEMVHandler.h"
#include "generic/OGeneric.h"

namespace {

constexpr int kEvtChipPowered = 3194;
constexpr int kStatusWaitMs = 180000;
constexpr uint16_t kChipOnline = 0;  // the library status's chip power: online

bool bContactless() { return OBufferMgr::GetInstance().bIsRFCardTrans() && g_pEmvclessCardReader; }

void vSendChipEvent(int event, const tDevReturn* ret) {
  g_oGeneric.iSendCommonIPCBuffer(IPC_PIPE_NAME_KIB_APP_FOR_VARNEL, event, ret,
                                  static_cast<int>(sizeof(tDevReturn) * DEV_RETURN_COUNT));
}

}  // namespace

int CCardReader::iICCPressAndAct(char* atr, unsigned& length, tDevReturn* ret) {
  if (bContactless()) return 0;
  tDevReturn local[DEV_RETURN_COUNT];
  memset(local, 0, sizeof local);
  tDevReturn* r = ret ? ret : local;
  _idc_status status;
  if (m_pDev->GetStatus(r, &status, kStatusWaitMs, 1) == 0 && status.fwChipPower == kChipOnline) return 0;
  const int rc = m_pDev->iICCPressAndAct(atr, length, r);
  vKeep(r);
  OEMVHandler& emv = OEMVHandler::GetInstance();
  emv.vSetChipReadFlag(rc == 0 ? 1 : 0);
  if (rc == 0) emv.vSetChipActiveFlag(1);
  if (rc != 0) g_oTrace.vPrint("CardReader::iICCPressAndAct return:%d\n", rc);
  vSendChipEvent(kEvtChipPowered, r);
  return rc;
}

int CCardReader::iAutoICControl(const char* command, unsigned length, char* answer, unsigned& answerLength,
                                tDevReturn* ret) {
  tDevReturn local[DEV_RETURN_COUNT];
  memset(local, 0, sizeof local);
  tDevReturn* r = ret ? ret : local;
  if (bContactless()) {
    // The contactless reader's chip exchange: protocol 1 in, the answer length in as the buffer's size.
    WORD protocolOut = 0;
    unsigned long received = answerLength;
    const int rc = g_pEmvclessCardReader->ChipIO(r, &protocolOut, &received, reinterpret_cast<BYTE*>(answer), 1,
                                                 length, reinterpret_cast<BYTE*>(const_cast<char*>(command)),
                                                 kStatusWaitMs, 0, nullptr);
    answerLength = static_cast<unsigned>(received < answerLength ? received : answerLength);
    return rc;
  }
  const int rc = m_pDev->iAutoICControl(command, length, answer, answerLength, r);
  vKeep(r);
  return rc;
}
