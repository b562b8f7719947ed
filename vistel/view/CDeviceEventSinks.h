// The event sinks of the device controls: each turns the events of its
// control, by dispatch id, into the page's JSON event text. The application
// sink hands it to the page's ProcessAllDeviceEvent and waits; the device
// sinks post it as a web message.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "view/CDeviceEventBase.h"

// One argument of a control's event: an integer or a text (null text: empty).
struct tEventArg {
  int32_t iValue = 0;
  std::u16string strText;
  static tEventArg Int(int32_t value) { return tEventArg{value, {}}; }
  static tEventArg Text(std::u16string text) { return tEventArg{0, std::move(text)}; }
};

// One row of a sink's table, dispatch ids from 1 in row order. pszArgs has
// one letter per argument: 'R' an integer that is the RetValue, 't' a text
// and 'd' an integer in decimal for the next EventMsg, 'u' an argument not
// read. A null name sends nothing.
struct tSinkEvent {
  const char* pszName;
  const char* pszArgs;
};

class CDeviceEventSink : public CDeviceEventBase {
 public:
  // The event of the dispatch id: fills the record and hands it to the page.
  // S_OK always; a dispid outside the table, or with too few arguments, sends nothing.
  HRESULT Invoke(int dispid, const std::vector<tEventArg>& args);
  const tSinkEvent* pFind(int dispid) const;

 protected:
  CDeviceEventSink(const char16_t* type, const std::u16string& name, const tSinkEvent* table, size_t count,
                   bool callScript);

 private:
  const tSinkEvent* m_pTable;
  size_t m_nCount;
  bool m_bCallScript;
};

class CDeviceEventAPP : public CDeviceEventSink {
 public:
  explicit CDeviceEventAPP(const std::u16string& ignored = u"");
};

#define VISTEL_DEVICE_SINK(Class)                   \
  class Class : public CDeviceEventSink {           \
   public:                                          \
    explicit Class(const std::u16string& name = u""); \
  };
VISTEL_DEVICE_SINK(CDeviceEventBCR)
VISTEL_DEVICE_SINK(CDeviceEventCAM)
VISTEL_DEVICE_SINK(CDeviceEventCDM)
VISTEL_DEVICE_SINK(CDeviceEventCheque)
VISTEL_DEVICE_SINK(CDeviceEventCHK)
VISTEL_DEVICE_SINK(CDeviceEventCIM)
VISTEL_DEVICE_SINK(CDeviceEventDEP)
VISTEL_DEVICE_SINK(CDeviceEventIDC)
VISTEL_DEVICE_SINK(CDeviceEventIPM)
VISTEL_DEVICE_SINK(CDeviceEventNetwork)
VISTEL_DEVICE_SINK(CDeviceEventPIN)
VISTEL_DEVICE_SINK(CDeviceEventPTR)
VISTEL_DEVICE_SINK(CDeviceEventSIU)
#undef VISTEL_DEVICE_SINK
