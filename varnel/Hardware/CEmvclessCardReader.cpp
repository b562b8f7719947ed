/*
 * Wraps one IIDC object for the contactless reader. pCreate builds it, sets its log and XFS
 * options and registers CRFReader's event handler, and every other method passes its arguments
 * straight to the inner IIDC. Without an inner object each call returns 0, and the setters return
 * 0 whatever the library reports. The object owns its IIDC and deletes it when it is destroyed.
 */
#include "Hardware/CEmvclessCardReader.h"

#include "Hardware/CRFReader.h"
#include "IIDC.h"
#include "base/LOGMODULE/TLog.h"
#include "base/NotAvailable.h"
#include "base/OConfiguration.h"

// Starts null; CRFReader's methods and the chip operations check it before they use it.
CEmvclessCardReader* g_pEmvclessCardReader = nullptr;

// Copying is deleted, so the inner IIDC has a single owner and is deleted exactly once.
CEmvclessCardReader::~CEmvclessCardReader() { delete m_pIDC; }

CEmvclessCardReader* CEmvclessCardReader::pCreate(int readerValue, const char* xfsLogFolder) {
  // Value 3 yields no object, only a not-available report; any other value builds the reader over
  // a new IIDC.
  if (readerValue == 3) {
    // No contactless kernel reader library here: no reader object either.
    vNotAvailable("IVKIDC");
    return nullptr;
  }
  auto* reader = new CEmvclessCardReader();
  reader->m_pIDC = new IIDC();
  OConfiguration& cfg = g_oConfiguration;
  char logName[257] = "";
  // [RFIDC] LogName from the XFS configuration, RFIDC by default; at most 256 characters fit in
  // the buffer.
  GetPrivateProfileStringA("RFIDC", "LogName", "RFIDC", logName, sizeof logName, cfg.m_szXFSConfigPath);
  reader->SetLogInfo(logName, 1, 0, 1, nullptr);
  // Command 3 is synchronous and takes, as its parameter, the RFIDC section's XFS version with the
  // global version as the default.
  reader->ExecuteCMD(3, nullptr, static_cast<unsigned long>(cfg.iGetXFSVersion("RFIDC", cfg.m_iXFSVersion)), nullptr,
                     nullptr, 0);
  // Command 2 runs asynchronously and takes the log folder, or an empty string when none is given.
  reader->ExecuteCMD(2, const_cast<char*>(xfsLogFolder ? xfsLogFolder : ""), 0, nullptr, nullptr, 1);
  // XFS start-up follows the log and command set-up and uses the global XFS version; after it, the
  // contactless events go to CRFReader::HandleDevEventFunc.
  reader->InitXFS(static_cast<WORD>(cfg.m_iXFSVersion), nullptr, 1, 0);
  reader->SetProcFun(&CRFReader::HandleDevEventFunc);
  return reader;
}

int CEmvclessCardReader::InitXFS(WORD version, _wfsversion_ex* versionOut, int createArg, int setLog) {
  return m_pIDC ? m_pIDC->InitXFS(version, versionOut, createArg, setLog) : 0;
}

int CEmvclessCardReader::OpenDevice(tDevReturn* ret, char* serviceName, int timeoutMs, int async, int registerEvents,
                                    _idc_status* status) {
  return m_pIDC ? m_pIDC->OpenDevice(ret, serviceName, timeoutMs, async, registerEvents, status) : 0;
}

int CEmvclessCardReader::CloseDevice(tDevReturn* ret, int timeoutMs, int async) {
  return m_pIDC ? m_pIDC->CloseDevice(ret, timeoutMs, async) : 0;
}

// Like the other setters, it drops the library's result and returns 0.
int CEmvclessCardReader::SetLogInfo(const char* logName, int detail, int console, int brief, HWND window) {
  if (m_pIDC) m_pIDC->SetLogInfo(logName, detail, console, brief, window);
  return 0;
}

int CEmvclessCardReader::SetMaskInfo(int mask, int frontLength, int backLength) {
  if (m_pIDC) m_pIDC->SetMaskInfo(mask, frontLength, backLength);
  return 0;
}

int CEmvclessCardReader::SetProcFun(void (*proc)(int event, uintptr_t data, int length)) {
  if (m_pIDC) m_pIDC->SetProcFun(proc);
  return 0;
}

int CEmvclessCardReader::GetStatus(tDevReturn* ret, _idc_status* status, int timeoutMs, int trace) {
  return m_pIDC ? m_pIDC->GetStatus(ret, status, timeoutMs, trace) : 0;
}

int CEmvclessCardReader::ReadRawData(tDevReturn* ret, WORD* sources, _idc_card_data* data, int* count, int timeoutMs,
                                     int async, _idc_status* status) {
  return m_pIDC ? m_pIDC->ReadRawData(ret, sources, data, count, timeoutMs, async, status) : 0;
}

int CEmvclessCardReader::Reset(tDevReturn* ret, WORD* action, int timeoutMs, int async, _idc_status* status) {
  return m_pIDC ? m_pIDC->Reset(ret, action, timeoutMs, async, status) : 0;
}

// Forwards to the library's CancleRequest; CRFReader passes a null request id.
int CEmvclessCardReader::CancelRequest(unsigned long* requestId, int timeoutMs) {
  return m_pIDC ? m_pIDC->CancleRequest(requestId, timeoutMs) : 0;
}

int CEmvclessCardReader::ExecuteCMD(unsigned long command, void* dataIn, unsigned long param, void* dataOut,
                                    void** devReturn, int async) {
  return m_pIDC ? m_pIDC->ExecuteCMD(command, dataIn, param, dataOut, devReturn, async) : 0;
}

// length is in-out: the answer buffer's size goes in and the bytes received come out, as
// iAutoICControl uses it.
int CEmvclessCardReader::ChipIO(tDevReturn* ret, WORD* protocolOut, unsigned long* length, BYTE* answer, WORD protocol,
                                unsigned long commandLength, BYTE* command, int timeoutMs, int async,
                                _idc_status* status) {
  return m_pIDC ? m_pIDC->ChipIO(ret, protocolOut, length, answer, protocol, commandLength, command, timeoutMs, async,
                                 status)
                : 0;
}
