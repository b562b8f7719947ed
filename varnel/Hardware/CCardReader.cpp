// The card reader adapter. Only this file includes the card reader
// library's headers: its result record has the layout of the device
// libraries' record (8 entries of 272 bytes), checked below.
#include "Hardware/CCardReader.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "OCardDev.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "cash/CashUnits.h"

static_assert(sizeof(tDevReturn) == CCardReader::kResultBytes);
static_assert(DEV_RETURN_COUNT == CCardReader::kResultEntries);


CCardReader::CCardReader() : m_iIntakeFlag(0), m_iCardStatusFlag(0), m_pDev(new OCardDev()) {
  memset(m_abRet, 0, sizeof(m_abRet));
}

CCardReader::~CCardReader() {
  delete m_pDev;
  m_pDev = nullptr;
}

IIDC* CCardReader::pGetDev() { return m_pDev; }

void CCardReader::vKeep(const void* ret) { memcpy(m_abRet, ret, sizeof(m_abRet)); }

int CCardReader::iGetStatus(tDevReturn* ret) {
  if (ret) memcpy(ret, m_abRet, sizeof(m_abRet));
  int32_t logical = 0;
  memcpy(&logical, m_abRet, sizeof(logical));
  return logical;
}

int CCardReader::iReadStatus(tDevReturn* ret, tCardReaderState* state) {
  tDevReturn local[DEV_RETURN_COUNT];
  memset(local, 0, sizeof(local));
  _idc_status status;
  const int rc = m_pDev->GetStatus(local, &status, 180000, 1);
  vKeep(local);
  if (ret) memcpy(ret, local, sizeof(local));
  if (state) {
    state->iDevice = rc == 0 ? status.fwDevice : 4;
    state->iMedia = status.fwMedia;
    state->iRetainBin = status.fwRetainBin;
  }
  return rc;
}

int CCardReader::iGetCardReaderType() { return m_pDev->iGetCardReaderType(); }

int CCardReader::iReturn() {
  tDevReturn local[DEV_RETURN_COUNT];
  memset(local, 0, sizeof(local));
  const int rc = m_pDev->iReturn(local);
  vKeep(local);
  return rc == -201 ? 0 : rc;
}

int CCardReader::iClose() { return m_pDev->iCloseDev(0); }

int CCardReader::iStopIntakeCard() {
  tDevReturn local[DEV_RETURN_COUNT];
  memset(local, 0, sizeof(local));
  const int rc = m_pDev->iStopIntakeCard(local);
  m_iIntakeFlag = 0;
  return rc == -39 ? 0 : rc;
}

namespace {
template <typename Call>
int iRunKept(Call call, tDevReturn* ret, void (CCardReader::*keep)(const void*), CCardReader* self) {
  tDevReturn local[DEV_RETURN_COUNT];
  memset(local, 0, sizeof(local));
  const int rc = call(local);
  (self->*keep)(local);
  if (ret) memcpy(ret, local, sizeof(local));
  return rc;
}
}  // namespace

int CCardReader::iCaptureExtCard(int option, tDevReturn* ret) {
  return iRunKept([&](tDevReturn* r) { return m_pDev->iCaptureExtCard(option, r); }, ret, &CCardReader::vKeep, this);
}

int CCardReader::iICCDeactAndRelease(tDevReturn* ret) {
  return iRunKept([&](tDevReturn* r) { return m_pDev->iICCDeactAndRelease(r); }, ret, &CCardReader::vKeep, this);
}

int CCardReader::iResetDevice(tDevReturn* ret) {
  return iRunKept(
      [&](tDevReturn* r) {
        unsigned short action = 1;
        _idc_status status;
        return m_pDev->Reset(r, &action, 180000, 0, &status);
      },
      ret, &CCardReader::vKeep, this);
}

int CCardReader::iResetCount(tDevReturn* ret) {
  return iRunKept(
      [&](tDevReturn* r) {
        _idc_status status;
        return m_pDev->ResetCount(r, 180000, 0, &status);
      },
      ret, &CCardReader::vKeep, this);
}

int CCardReader::iUpdateMDSStatus(int mdsCode, const char* text) {
  if (GetPrivateProfileIntA("HLXENPARAM", "misc15", 0, g_oConfiguration.m_szZEPConfigPath) == 0) return 0;
  // CR01 carries the MDS code as its fault class.
  char status[64];
  snprintf(status, sizeof(status), "000CR01:%02d:00:00", mdsCode);
  char code[16];
  snprintf(code, sizeof(code), "%03d", deviceStatusCode);
  const char* file = g_oConfiguration.m_szDevicePath;
  WritePrivateProfileStringA("CARDREADER", "StatusCodes", code, file);
  WritePrivateProfileStringA("CARDREADER", "MDSStatus", text && *text ? text : status, file);
  return 0;
}

void CCardReader::HandleDevEventFunc(int event, void*, int) { g_oTrace.vPrint("CARD READER EVENT %d\n", event); }
