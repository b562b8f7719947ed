// The simulated terminal's devices as the device library stand-ins see them:
// per family its state words (device, media, bins, supplies) and a fault on
// request, and a log of every library operation in the runtime folder, so a
// test of a whole program can read what was created and called, in order.
// State and faults come from "<runtime>/sim/devices.ini" ([<family>] keys
// Fault, DeviceState, Media, Bin, Supply) and from the calls below.
// Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace sim {

struct DeviceState {
  int fault = 0;        // logical code the next operations report (0 = fine)
  int deviceState = 0;  // 0 online, 6 busy, other: fault / offline
  int media = 0;        // printers: paper 0 full, 1 low, 2 out
  int bin = 0;          // retain / retract bin state
  int supply = 0;       // envelopes, cash units ...
};

class Devices {
 public:
  static Devices& Instance();
  // The state of a family ("ICIM", "KIB_SIU_Light" ...): the file's values,
  // overridden by what was set here.
  DeviceState State(const std::string& family);
  void SetFault(const std::string& family, int logicalCode);
  void SetState(const std::string& family, const DeviceState& state);
  void Reset();
  // Appends one line to "<runtime>/sim/devices.log".
  void Record(const std::string& line);
  // The lines recorded so far by every program of this runtime folder.
  std::vector<std::string> Log();
  static std::string LogPath();
  static std::string StatePath();
};

}  // namespace sim
