// The keyboard of the simulated PIN pad: the keys the customer presses, in
// the characters the terminal uses ('0'-'9', '!' Enter, '%' Cancel, '@'
// Clear, 'A'-'D' and 'F'-'I' the function keys), and the device key values
// that a key loader put into it. The PIN pad library stand-in listens to the
// keys; key values never leave this object except into its ciphers.
// Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class PinPadKeys {
 public:
  static PinPadKeys& Instance();

  // Presses each key of text in order, each once the PIN pad takes keys
  // (waiting up to waitMs of real time for it); false when a character is
  // no key or the PIN pad did not take keys in time. A data entry stays
  // open for several reads, so its keys come as a person presses them: the
  // next key once the entry was started again since the last key, or
  // kKeyPaceMs after it while the same entry stays open.
  bool Press(const std::string& text, int waitMs = 5000);
  static constexpr int kKeyPaceMs = 800;
  // The PIN pad library starts an entry (or starts it again): a PIN entry,
  // whose digits no watcher may learn, or a data entry, whose keys the
  // terminal reads one by one.
  void EntryStarted(bool secure, bool dataEntry);
  // The PIN pad library marks whether it takes keys now (an entry runs) and
  // whether that entry is a PIN entry.
  void SetAccepting(bool accepting, bool secure = false);
  bool IsAccepting();
  bool IsSecureEntry();
  // Observers of key presses (called on the pressing thread, without the
  // object's lock held).
  int Subscribe(std::function<void(char key)> observer);
  void Unsubscribe(int id);

  // The key store: a DES key value of 8, 16 or 24 bytes under a name.
  bool SetKey(const std::string& name, const std::vector<unsigned char>& value);
  bool HasKey(const std::string& name) const;
  // Runs fn with the key value under the lock; false when the key is missing.
  bool UseKey(const std::string& name, const std::function<void(const std::vector<unsigned char>&)>& fn) const;
  void DeleteAllKeys();
  // The "name=value" entries of the PIN pad's capabilities extra list
  // (by default the remote key scheme by signature, the one it offers); Reset restores it.
  void SetCapsExtra(const std::vector<std::string>& entries);
  std::vector<std::string> CapsExtra() const;
  void Reset();

 private:
  PinPadKeys() = default;
  mutable std::mutex m_;
  std::mutex acceptMutex_;
  std::condition_variable acceptChanged_;
  bool accepting_ = false;
  bool secure_ = false;
  bool dataEntry_ = false;
  // Entries started so far, and the one that took the last key and when.
  unsigned entries_ = 0;
  unsigned keyedEntry_ = 0;
  std::chrono::steady_clock::time_point keyedAt_{};
  std::map<std::string, std::vector<unsigned char>> keys_;
  std::vector<std::string> capsExtra_{"REMOTE_KEY_SCHEME=0x1"};
  std::mutex observersMutex_;
  std::map<int, std::function<void(char)>> observers_;
  int nextObserver_ = 1;
};

// True for a character that names a PIN pad key.
bool IsPinPadKey(char key);

}  // namespace sim
