/*
 * Keeps per-family device states for the simulator. States set in this process live in an
 * in-memory map, and a family that was never set falls back to its section of an INI state file
 * under the runtime folder. A shared log file collects one line per Record call, prefixed with the
 * writing process id, and Log reads the lines back without that prefix.
 */
#include "sim/devices.h"

#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace sim {

namespace {

std::mutex g_lock;
std::map<std::string, DeviceState> g_set;

std::string RuntimeFolder() {
  const char* dir = getenv("ATM_RUNTIME_DIR");
  // An unset or empty ATM_RUNTIME_DIR falls back to the relative folder "run".
  return dir && *dir ? dir : "run";
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads the [family] section of the state file (keys without regard to case).
bool ReadFromFile(const std::string& family, DeviceState* state) {
  std::ifstream in(Devices::StatePath());
  if (!in) return false;
  std::string line;
  bool inSection = false;
  bool found = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Section names compare without regard to case, so [Printer] matches family "printer".
      inSection = Lower(line.substr(1, line.find(']') - 1)) == Lower(family);
      continue;
    }
    const auto eq = line.find('=');
    if (!inSection || eq == std::string::npos) continue;
    const std::string key = Lower(line.substr(0, eq));
    // atoi yields 0 for a value that is not a number, so fault=abc stores 0.
    const int value = atoi(line.c_str() + eq + 1);
    // Any key=value line in the section counts as found, even one with an unknown key.
    found = true;
    if (key == "fault") state->fault = value;
    else if (key == "devicestate") state->deviceState = value;
    else if (key == "media") state->media = value;
    else if (key == "bin") state->bin = value;
    else if (key == "supply") state->supply = value;
  }
  return found;
}

}  // namespace

Devices& Devices::Instance() {
  static Devices devices;
  return devices;
}

std::string Devices::LogPath() { return RuntimeFolder() + "/sim/devices.log"; }
std::string Devices::StatePath() { return RuntimeFolder() + "/sim/devices.ini"; }

DeviceState Devices::State(const std::string& family) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_set.find(family);
  // A state set in this process fully shadows the file. For families that were never set, the file
  // is read again on every call.
  if (it != g_set.end()) return it->second;
  DeviceState state;
  ReadFromFile(family, &state);
  return state;
}

void Devices::SetFault(const std::string& family, int logicalCode) {
  // Starts from the current state, in memory or from the file, so only the fault changes. The read
  // and the write each take the lock separately.
  DeviceState state = State(family);
  state.fault = logicalCode;
  SetState(family, state);
}

void Devices::SetState(const std::string& family, const DeviceState& state) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_set[family] = state;
}

void Devices::Reset() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_set.clear();
}

void Devices::Record(const std::string& line) {
  const std::string path = LogPath();
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  FILE* f = fopen(path.c_str(), "a");
  if (!f) return;
  // The exclusive flock stops lines from concurrent processes from interleaving.
  flock(fileno(f), LOCK_EX);
  fprintf(f, "%d %s\n", static_cast<int>(getpid()), line.c_str());
  fflush(f);
  flock(fileno(f), LOCK_UN);
  fclose(f);
}

std::vector<std::string> Devices::Log() {
  std::vector<std::string> lines;
  std::ifstream in(LogPath());
  std::string line;
  while (std::getline(in, line)) {
    const auto space = line.find(' ');
    // Drops the leading pid and space that Record writes.
    lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return lines;
}

}  // namespace sim
