// Stand-ins of the maker's device controls that the display program's page
// host creates in its process: a control reports the events of its device to
// the one sink attached to it (the connection point's advise), by dispatch id
// with the event's arguments. The card reader and PIN pad controls watch the
// simulated terminal of the program that holds the devices (sim/watch.h);
// the other families have no stand-in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {
class WatchClient;
}

namespace platform {

// One argument of an event: an integer or a text.
struct ControlArg {
  int32_t value = 0;
  std::u16string text;
};

class DeviceControl {
 public:
  using Sink = std::function<void(int dispid, const std::vector<ControlArg>& args)>;
  virtual ~DeviceControl();
  DeviceControl(const DeviceControl&) = delete;
  DeviceControl& operator=(const DeviceControl&) = delete;

  // Attaches the sink; events that came before it are dropped. Unadvise
  // detaches it: no call reaches it afterwards.
  void Advise(Sink sink);
  void Unadvise();
  // Hands the events that arrived since the last call to the sink, on the
  // calling thread (the display program's user-interface thread); how many.
  int Pump();
  // Whether the control reaches its device now.
  bool Connected() const;

  const std::string& Family() const { return family_; }
  const std::string& Name() const { return name_; }

 protected:
  DeviceControl(std::string family, std::string name);
  // Queues an event (any thread).
  void Fire(int dispid, std::vector<ControlArg> args);
  std::unique_ptr<sim::WatchClient> watch_;

 private:
  struct Event {
    int dispid;
    std::vector<ControlArg> args;
  };
  std::string family_, name_;
  mutable std::mutex m_;
  Sink sink_;
  std::vector<Event> queue_;
};

// The in-process creation of a family's control ("IDC", "PIN", ... as in the
// control list) under its service name: null, with "<family> CONTROL NOT
// AVAILABLE" in the layer log, for a family without a stand-in.
std::unique_ptr<DeviceControl> CreateDeviceControl(const std::string& family, const std::string& name);

}  // namespace platform
