#include "view/CDeviceEventBase.h"

#include <nlohmann/json.hpp>

#include "app/VistelLog.h"
#include "view/CEdgeView.h"

namespace {

// A name as a JSON string literal: a quote or backslash in a control's name
// cannot break the text the page parses.
std::string Quoted(const std::u16string& text) {
  return nlohmann::json(sWideToUtf8(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Json(const CDeviceEventBase& e, bool withMessages) {
  std::string out = "{\"DeviceType\":" + Quoted(e.m_strDeviceType) + ",\"DeviceName\":" + Quoted(e.m_strDeviceName) +
                    ",\"EventName\":" + Quoted(e.m_strEventName) + ",\"RetValue\":" + std::to_string(e.m_nRetValue);
  for (int i = 0; i < 7; ++i) {
    // The hexadecimal forms need no escaping.
    out += ",\"EventMsg" + std::to_string(i + 1) + "\":\"" + (withMessages ? sWideToUtf8(e.m_strEventMsg[i]) : "") + "\"";
  }
  return out + "}";
}

}  // namespace

void CDeviceEventBase::vClearEventData() {
  m_strEventName.clear();
  for (auto& m : m_strEventMsg) m.clear();
  m_strEventJson.clear();
  m_nRetValue = 0;
}

bool CDeviceEventBase::bHexEncode(std::u16string& target, const unsigned char* bytes, int count) {
  target.clear();
  if (!bytes || count <= 0) return false;
  static const char16_t* digits = u"0123456789ABCDEF";
  for (int i = 0; i < count; ++i) {
    target += digits[bytes[i] >> 4];
    target += digits[bytes[i] & 15];
  }
  return true;
}

bool CDeviceEventBase::bBuildEventJson(std::u16string& out) {
  for (auto& m : m_strEventMsg) {
    if (m.empty()) continue;
    std::string ansi = sWideToAnsi(m);
    ansi = ansi.substr(0, ansi.find('\0'));
    bHexEncode(m, reinterpret_cast<const unsigned char*>(ansi.data()), static_cast<int>(ansi.size()));
  }
  out = sUtf8ToWide(Json(*this, true));
  return true;
}

int CDeviceEventBase::iPostEventMessage() {
  if (!m_pView) return 0;
  m_strEventJson.clear();
  bBuildEventJson(m_strEventJson);
  // The card's track texts stay out of the logs.
  bool secret = m_strEventName == u"OnExeeInvalidTrackData";
  std::string text = sWideToUtf8(m_strEventJson);
  vLogMessage("%s", secret ? Json(*this, false).c_str() : text.c_str());
  // The page receives the text as a string message.
  return m_pView->Host().PostWebMessage(nlohmann::json(text).dump()) ? S_OK : E_FAIL;
}

int CDeviceEventBase::iCallEventScript() {
  if (!m_pView) return 0;
  m_strEventJson.clear();
  bBuildEventJson(m_strEventJson);
  return m_pView->ProcessAllDeviceEvent(TRUE, TRUE, sWideToUtf8(m_strEventJson));
}
