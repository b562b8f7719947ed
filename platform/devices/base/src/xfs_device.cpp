/*
 * Implements the shared device base over the simulated terminal: every operation ends in iResult,
 * which reads the family's simulated state, appends "<family> <operation>" (plus " FAIL" when a
 * fault is set) to the device log and returns that fault as the result. The setters, OpenDevice
 * and CloseDevice only update members before recording, and GetStatus first copies the simulated
 * state into m_tStatus.
 */
#include "KIB_XfsDevice.h"

#include <cstdio>
#include <cstring>

KIB_XfsDevice::KIB_XfsDevice(const char* family) : m_strFamily(family) {
  sim::Devices::Instance().Record(m_strFamily + " create");
}

KIB_XfsDevice::~KIB_XfsDevice() { sim::Devices::Instance().Record(m_strFamily + " delete"); }

int KIB_XfsDevice::iResult(const char* operation, tDevReturn* ret) {
  const sim::DeviceState state = sim::Devices::Instance().State(m_strFamily);
  sim::Devices::Instance().Record(m_strFamily + " " + operation + (state.fault ? " FAIL" : ""));
  if (ret) {
    // ret must hold kDevReturnEntries records: all are cleared and only the first is filled, with
    // the fault as logical code, and physical code -1 and type 1 on a fault, otherwise 0 and 0.
    memset(ret, 0, sizeof(tDevReturn) * kDevReturnEntries);
    ret[0].iLogicCode = state.fault;
    ret[0].iPhyCode = state.fault ? -1 : 0;
    ret[0].iType = state.fault ? 1 : 0;
    snprintf(ret[0].acDescription, sizeof(ret[0].acDescription), "%s %s", m_strFamily.c_str(),
             state.fault ? "HARDWARE ERROR" : "OK");
  }
  return state.fault;
}

int KIB_XfsDevice::ExecuteCMD(int command, const void* in, int inLength, void*, int*, int) {
  if (command == 2 && in) m_strLogFolder = static_cast<const char*>(in);
  if (command == 3) m_iXfsVersion = inLength;
  char op[32];
  snprintf(op, sizeof(op), "ExecuteCMD %d", command);
  return iResult(op, nullptr);
}

int KIB_XfsDevice::InitXFS(int xfsVersion, void*, int, int flag, tDevReturn* ret) {
  char op[48];
  snprintf(op, sizeof(op), "InitXFS %d %d", xfsVersion, flag);
  return iResult(op, ret);
}

int KIB_XfsDevice::UninitXFS(int, tDevReturn* ret) { return iResult("UninitXFS", ret); }

int KIB_XfsDevice::SetProcFun(DevEventProc proc) {
  m_pProc = proc;
  return iResult("SetProcFun", nullptr);
}

int KIB_XfsDevice::SetLogInfo(const char* logName, int, int, int, void*) {
  m_strLogName = logName ? logName : "";
  return iResult(("SetLogInfo " + m_strLogName).c_str(), nullptr);
}

int KIB_XfsDevice::OpenDevice(int, tDevReturn* ret) {
  const int rc = iResult("OpenDevice", ret);
  // Open only when the call succeeded, whereas CloseDevice clears the flag first, so even a
  // failing close leaves the device closed.
  m_bOpen = rc == 0;
  return rc;
}

int KIB_XfsDevice::CloseDevice(int, tDevReturn* ret) {
  m_bOpen = false;
  return iResult("CloseDevice", ret);
}

int KIB_XfsDevice::Init(tDevReturn* ret, int) { return iResult("Init", ret); }

int KIB_XfsDevice::GetStatus(tDevReturn* ret, int) {
  m_tStatus = sim::Devices::Instance().State(m_strFamily);
  return iResult("GetStatus", ret);
}

int KIB_XfsDevice::GetCapabilities(tDevReturn* ret, int) { return iResult("GetCapabilities", ret); }

void KIB_XfsDevice::RaiseEvent(int event, void* data, int length) {
  if (m_pProc) m_pProc(event, data, length);
}
