// Audio-guidance settings: the timer extensions of guided transactions.
#pragma once

#include <cstddef>
#include <vector>

struct tTimerExtension {
  int iTimer;
  int iPercentage;
};

class CADATextSpeech {
 public:
  static CADATextSpeech& GetInstance();
  virtual ~CADATextSpeech() = default;
  int iGetTimerExtensionCount() const { return static_cast<int>(m_vecExtensions.size()); }
  const tTimerExtension* pGetTimerExtension(int index) const {
    return index >= 0 && index < iGetTimerExtensionCount() ? &m_vecExtensions[static_cast<size_t>(index)] : nullptr;
  }
  void vSetTimerExtensions(std::vector<tTimerExtension> list) { m_vecExtensions = std::move(list); }

 private:
  std::vector<tTimerExtension> m_vecExtensions;
};
