/*
 * Keeps the simulated PIN pad's process-wide state in one heap instance that is never deleted.
 * This state covers whether entry accepts keys, the observers that receive pressed keys, and named
 * symmetric keys. EntryStarted and SetAccepting wake any Press waiting on acceptChanged_. Press
 * then hands each character to a snapshot of the observers. Key storage uses its own mutex m_ and
 * wipes any key bytes it replaces or deletes.
 */
#include "sim/pin_pad.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace sim {

bool IsPinPadKey(char key) {
  return (key >= '0' && key <= '9') || strchr("!%@ABCDFGHI", key) != nullptr;
}

PinPadKeys& PinPadKeys::Instance() {
  static PinPadKeys* keys = new PinPadKeys();
  return *keys;
}

void PinPadKeys::EntryStarted(bool secure, bool dataEntry) {
  {
    std::lock_guard<std::mutex> lock(acceptMutex_);
    accepting_ = true;
    secure_ = secure;
    dataEntry_ = dataEntry;
    ++entries_;
  }
  acceptChanged_.notify_all();
}

void PinPadKeys::SetAccepting(bool accepting, bool secure) {
  {
    std::lock_guard<std::mutex> lock(acceptMutex_);
    accepting_ = accepting;
    secure_ = accepting && secure;
  }
  acceptChanged_.notify_all();
}

bool PinPadKeys::IsAccepting() {
  std::lock_guard<std::mutex> lock(acceptMutex_);
  return accepting_;
}

bool PinPadKeys::IsSecureEntry() {
  std::lock_guard<std::mutex> lock(acceptMutex_);
  return secure_;
}

bool PinPadKeys::Press(const std::string& text, int waitMs) {
  // The whole text is checked first, so no key is delivered from a string that later proves
  // invalid.
  for (char c : text)
    if (!IsPinPadKey(c)) return false;
  using Clock = std::chrono::steady_clock;
  for (char c : text) {
    {
      std::unique_lock<std::mutex> lock(acceptMutex_);
      // Each character gets its own waitMs budget, not the string as a whole.
      const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
      for (;;) {
        const Clock::time_point paced = keyedAt_ + std::chrono::milliseconds(kKeyPaceMs);
        // After the first key of the current data entry, each later key waits until kKeyPaceMs
        // past the previous one. EntryStarted bumps entries_, so the first key of a new entry is
        // not delayed.
        const bool keyed = dataEntry_ && keyedEntry_ == entries_;
        if (accepting_ && (!keyed || Clock::now() >= paced)) break;
        if (Clock::now() >= deadline) return false;
        // When pacing alone blocks, the wait ends at the earlier of the deadline and the pace
        // time; the loop rechecks because wakes can be spurious.
        acceptChanged_.wait_until(lock, accepting_ && keyed ? std::min(deadline, paced) : deadline);
      }
      keyedEntry_ = entries_;
      keyedAt_ = Clock::now();
    }
    // Observers are copied and called outside the lock, so an observer can subscribe or
    // unsubscribe without deadlock.
    std::vector<std::function<void(char)>> targets;
    {
      std::lock_guard<std::mutex> lock(observersMutex_);
      for (auto& entry : observers_) targets.push_back(entry.second);
    }
    for (auto& fn : targets) fn(c);
  }
  return true;
}

int PinPadKeys::Subscribe(std::function<void(char)> observer) {
  std::lock_guard<std::mutex> lock(observersMutex_);
  const int id = nextObserver_++;
  observers_[id] = std::move(observer);
  return id;
}

void PinPadKeys::Unsubscribe(int id) {
  std::lock_guard<std::mutex> lock(observersMutex_);
  observers_.erase(id);
}

bool PinPadKeys::SetKey(const std::string& name, const std::vector<unsigned char>& value) {
  if (name.empty() || (value.size() != 8 && value.size() != 16 && value.size() != 24)) return false;
  std::lock_guard<std::mutex> lock(m_);
  auto it = keys_.find(name);
  if (it != keys_.end()) OPENSSL_cleanse(it->second.data(), it->second.size());
  keys_[name] = value;
  return true;
}

bool PinPadKeys::HasKey(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_);
  return keys_.count(name) != 0;
}

// fn runs while m_ is held, so it must not call any method of this class that locks m_.
bool PinPadKeys::UseKey(const std::string& name,
                        const std::function<void(const std::vector<unsigned char>&)>& fn) const {
  std::lock_guard<std::mutex> lock(m_);
  auto it = keys_.find(name);
  if (it == keys_.end()) return false;
  fn(it->second);
  return true;
}

void PinPadKeys::DeleteAllKeys() {
  std::lock_guard<std::mutex> lock(m_);
  for (auto& entry : keys_) OPENSSL_cleanse(entry.second.data(), entry.second.size());
  keys_.clear();
}

void PinPadKeys::SetCapsExtra(const std::vector<std::string>& entries) {
  std::lock_guard<std::mutex> lock(m_);
  capsExtra_ = entries;
}

std::vector<std::string> PinPadKeys::CapsExtra() const {
  std::lock_guard<std::mutex> lock(m_);
  return capsExtra_;
}

void PinPadKeys::Reset() {
  DeleteAllKeys();
  SetCapsExtra({"REMOTE_KEY_SCHEME=0x1"});
}

}  // namespace sim
