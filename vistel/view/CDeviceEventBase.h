// The event record of a device control's sink: it turns one event into the
// page's JSON event text and hands it to the page, as a web message or
// through the page's ProcessAllDeviceEvent function.
#pragma once

#include <windows.h>

#include <string>

class CEdgeView;

class CDeviceEventBase {
 public:
  CDeviceEventBase() = default;
  virtual ~CDeviceEventBase() = default;
  // Posts the JSON text to the page; the web message's result (S_OK), 0
  // without a view.
  virtual int iPostEventMessage();
  // Runs the page's ProcessAllDeviceEvent with the JSON text and waits; the
  // page host's result, 0 without a view.
  virtual int iCallEventScript();

  void vClearEventData();
  // Two upper-case hexadecimal digits per byte; false for no bytes.
  static bool bHexEncode(std::u16string& target, const unsigned char* bytes, int count);
  // Turns the messages into their hexadecimal form and writes the JSON text.
  bool bBuildEventJson(std::u16string& out);

  CEdgeView* m_pView = nullptr;
  std::u16string m_strDeviceType;
  std::u16string m_strDeviceName;
  std::u16string m_strEventName;
  int32_t m_nRetValue = 0;
  std::u16string m_strEventMsg[7];
  std::u16string m_strEventJson;
};
