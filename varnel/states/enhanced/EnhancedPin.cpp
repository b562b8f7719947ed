/*
 * Helpers for the PIN entry states, all built on CurrentFitEntry, which picks the FIT entry at
 * g_oGeneric.m_sFitIndex: the PIN block type digit, the PIN key pushed into the PIN pad, and the
 * camera overlay text with its picture point.
 */
#include "states/enhanced/EnhancedPin.h"

#include <windows.h>

#include <cctype>
#include <cstdio>

#include "DevReturn.h"
#include "app/DeviceGlobals.h"
#include "aux/OPicPoints.h"
#include "base/LOGMODULE/TLog.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "trans/TransUtil.h"

const tFitRecord& CurrentFitEntry() {
  // An index outside 0..1023 falls back to entry 0.
  const int index = g_oGeneric.m_sFitIndex >= 0 && g_oGeneric.m_sFitIndex < 1024 ? g_oGeneric.m_sFitIndex : 0;
  return g_oConfiguration.m_aFit[index];
}

char cFitPinBlockType() {
  char text[8];
  // Byte field 4 is written as two hex digits and only the first is kept: 0x3C gives '3'.
  snprintf(text, sizeof text, "%02X", CurrentFitEntry().aiByteFields[4] & 0xFF);
  return text[0];
}

int iImportFitPinKey() {
  // Returns 1 and imports nothing when there is no PIN pad or the keyboard type is not 2.
  if (!g_pEPPKey || g_oConfiguration.m_iKeyboardType != 2) return 1;
  unsigned char key[8] = {};
  const char* text = CurrentFitEntry().szPEKEY;
  // Packs up to 16 hex characters two per byte, high nibble first, so "1F" gives 0x1F; a shorter
  // text leaves the remaining key bytes zero.
  for (int i = 0; i < 16 && text[i]; ++i) {
    const char c = static_cast<char>(toupper(static_cast<unsigned char>(text[i])));
    const int nibble = (c >= '0' && c <= '9') ? c - '0' : c - 55;
    key[i / 2] = static_cast<unsigned char>(key[i / 2] | ((nibble & 0xF) << (i % 2 ? 0 : 4)));
  }
  char kcv[64] = {};
  tDevReturn ret[kDevReturnEntries] = {};
  const int rc = g_pEPPKey->iImportKey("W02", "MK1", 4, key, sizeof key, kcv, ret);
  // The clear key is wiped right after the import, whether or not it succeeded.
  vWipeMemory(key, sizeof key);
  if (rc != 0) g_oTrace.vPrintError("PIN KEY W02 IMPORT FAILED (%d).\n", rc);
  return rc;
}

void vCameraEvent(const char* event, int picPoint) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[160];
  // The camera overlay shows the masked card number only.
  snprintf(text, sizeof text, "###%s: PAN:%s %02d-%02d %02d:%02d", event, g_oGeneric.m_szDispCardNo, now.wMonth,
           now.wDay, now.wHour, now.wMinute);
  OPicPoints::GetInstance().iShowCameraText(0, text, g_oGeneric.getTxnId(0), 0);
  OPicPoints::GetInstance().iSendPicPoint(picPoint, 0, 0);
}
