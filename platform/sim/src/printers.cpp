/*
 * Keeps the simulated printers' paper state and writes their output files. Paper() first consults
 * a per-family roll count set by SetRoll. If no count is kept, it falls back to the device state
 * from Devices. UsePaper checks Paper() and then deducts lines from that count. Text output is
 * appended to one file per output name, and NextPicturePath reserves a fresh numbered picture
 * name, both in a folder under ATM_RUNTIME_DIR, or under "run" when that variable is unset or
 * empty. g_rolls is shared under g_lock and is emptied by Reset.
 */
#include "sim/printers.h"

#include <sys/file.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "sim/devices.h"

namespace sim {

namespace {

// A lines value of -1 means no count is kept for the family, so Paper reports the device state
// instead.
struct Roll {
  int lines = -1;
  int lowMark = 20;
};

std::mutex g_lock;
std::map<std::string, Roll> g_rolls;

}  // namespace

Printers& Printers::Instance() {
  static Printers printers;
  return printers;
}

std::string Printers::Folder() {
  const char* dir = getenv("ATM_RUNTIME_DIR");
  return std::string(dir && *dir ? dir : "run") + "/printers";
}

std::string Printers::OutputPath(const std::string& outputName) { return Folder() + "/" + outputName + ".txt"; }

int Printers::Paper(const std::string& family) {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_rolls.find(family);
    if (it != g_rolls.end() && it->second.lines >= 0) {
      if (it->second.lines == 0) return 2;
      return it->second.lines <= it->second.lowMark ? 1 : 0;
    }
  }
  const int media = Devices::Instance().State(family).media;
  // Only media values 1 and 2 are passed through; any other value reads as 0.
  return media == 1 || media == 2 ? media : 0;
}

void Printers::SetRoll(const std::string& family, int lines, int lowMark) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_rolls[family] = Roll{lines, lowMark};
}

int Printers::LinesLeft(const std::string& family) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_rolls.find(family);
  return it == g_rolls.end() ? -1 : it->second.lines;
}

bool Printers::UsePaper(const std::string& family, int lines) {
  // Paper is called before g_lock is taken here because Paper locks g_lock itself and std::mutex
  // is not recursive.
  if (Paper(family) == 2) return false;
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_rolls.find(family);
  if (it != g_rolls.end() && it->second.lines >= 0) {
    // Clamps at zero, so 5 lines left with 8 used gives 0 rather than a negative count.
    it->second.lines = it->second.lines > lines ? it->second.lines - lines : 0;
  }
  return true;
}

void Printers::Append(const std::string& outputName, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(Folder(), ec);
  FILE* f = fopen(OutputPath(outputName).c_str(), "ab");
  if (!f) return;
  // The exclusive flock keeps writers in other processes from interleaving their text in the same
  // file.
  flock(fileno(f), LOCK_EX);
  fwrite(text.data(), 1, text.size(), f);
  fflush(f);
  flock(fileno(f), LOCK_UN);
  fclose(f);
}

std::string Printers::NextPicturePath(const std::string& outputName) {
  std::lock_guard<std::mutex> lock(g_lock);
  std::error_code ec;
  std::filesystem::create_directories(Folder(), ec);
  for (int n = 1;; ++n) {
    char name[32];
    // For output "slip", the first try is "slip_0001.png", then "slip_0002.png", and so on.
    snprintf(name, sizeof name, "_%04d.png", n);
    const std::string path = Folder() + "/" + outputName + name;
    // Claim the name: several programs may print at once.
    FILE* f = fopen(path.c_str(), "wbx");
    if (f) {
      fclose(f);
      return path;
    }
    // When the open fails but nothing exists at the path, that name is returned unclaimed.
    if (!std::filesystem::exists(path, ec)) return path;
  }
}

void Printers::Reset() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_rolls.clear();
}

}  // namespace sim
