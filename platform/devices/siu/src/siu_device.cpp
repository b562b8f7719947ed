/*
 * Provides the SIU views on top of KIB_XfsDevice. Setter calls send an operation text with their
 * arguments to iResult. State getters run GetStatus and copy one word of m_tStatus, ignoring which
 * door, sensor or auxiliary is asked for and writing 0 when the status call fails.
 */
#include "KIB_SIU.h"

#include <cstdio>

int KIB_SIU_Base::UnInit() { return iResult("UnInit", nullptr); }

int KIB_SIU_Light::iSetLight(int light, int state, tDevReturn* ret) {
  char op[48];
  // Produces an operation text such as "SetLight 2 1".
  snprintf(op, sizeof(op), "SetLight %d %d", light, state);
  return iResult(op, ret);
}

int KIB_SIU_Auxiliary::SetSiuAuxiliaryState(int auxiliary, int state, int option, int flag, tDevReturn* ret) {
  char op[64];
  snprintf(op, sizeof(op), "SetSiuAuxiliaryState %d %d %d %d", auxiliary, state, option, flag);
  return iResult(op, ret);
}

int KIB_SIU_Auxiliary::GetSiuAuxiliaryState(int, int* state, int timeoutMs, tDevReturn* ret) {
  const int rc = GetStatus(ret, timeoutMs);
  if (state) *state = rc == 0 ? m_tStatus.supply : 0;
  return rc;
}

int KIB_SIU_Door::GetSiuDoorState(int, int* state, int timeoutMs, tDevReturn* ret) {
  const int rc = GetStatus(ret, timeoutMs);
  if (state) *state = rc == 0 ? m_tStatus.media : 0;
  return rc;
}

int KIB_SIU_Sensor::GetSiuSensorState(int, int* state, int timeoutMs, tDevReturn* ret) {
  const int rc = GetStatus(ret, timeoutMs);
  if (state) *state = rc == 0 ? m_tStatus.media : 0;
  return rc;
}
