#include "platform/device_control.h"

#include "platform/log.h"
#include "sim/watch.h"

namespace platform {

namespace {

// Dispatch ids of the controls' event interfaces.
constexpr int kIdcMediaInserted = 8;
constexpr int kIdcMediaRemoved = 9;
constexpr int kIdcMediaRetained = 12;
constexpr int kPinKey = 1;
constexpr size_t kMaxQueued = 256;

// The card reader: the card at the mouth, taken and captured.
class CardReaderControl : public DeviceControl {
 public:
  explicit CardReaderControl(const std::string& name) : DeviceControl("IDC", name) {
    watch_ = std::make_unique<sim::WatchClient>([this](const std::string& line) {
      if (line == "card inserted") Fire(kIdcMediaInserted, {});
      else if (line == "card removed") Fire(kIdcMediaRemoved, {});
      else if (line == "card captured") Fire(kIdcMediaRetained, {});
    });
  }
};

// The PIN pad: each key pressed, as the one character that names it.
class PinPadControl : public DeviceControl {
 public:
  explicit PinPadControl(const std::string& name) : DeviceControl("PIN", name) {
    watch_ = std::make_unique<sim::WatchClient>([this](const std::string& line) {
      if (line.size() == 5 && line.compare(0, 4, "key ") == 0) {
        ControlArg key;
        key.text = std::u16string(1, static_cast<char16_t>(static_cast<unsigned char>(line[4])));
        Fire(kPinKey, {key});
      }
    });
  }
};

}  // namespace

DeviceControl::DeviceControl(std::string family, std::string name)
    : family_(std::move(family)), name_(std::move(name)) {}

// The watch thread ends before the queue it fills goes.
DeviceControl::~DeviceControl() { watch_.reset(); }

void DeviceControl::Advise(Sink sink) {
  std::lock_guard<std::mutex> lock(m_);
  sink_ = std::move(sink);
  queue_.clear();
}

void DeviceControl::Unadvise() {
  std::lock_guard<std::mutex> lock(m_);
  sink_ = nullptr;
  queue_.clear();
}

void DeviceControl::Fire(int dispid, std::vector<ControlArg> args) {
  std::lock_guard<std::mutex> lock(m_);
  if (!sink_) return;
  if (queue_.size() >= kMaxQueued) queue_.erase(queue_.begin());
  queue_.push_back(Event{dispid, std::move(args)});
}

int DeviceControl::Pump() {
  std::vector<Event> events;
  {
    std::lock_guard<std::mutex> lock(m_);
    events.swap(queue_);
  }
  // The sink runs without the lock: it may pump again inside its own wait,
  // or be detached there.
  for (const Event& e : events) {
    Sink sink;
    {
      std::lock_guard<std::mutex> lock(m_);
      sink = sink_;
    }
    if (sink) sink(e.dispid, e.args);
  }
  return static_cast<int>(events.size());
}

bool DeviceControl::Connected() const { return watch_ && watch_->Connected(); }

std::unique_ptr<DeviceControl> CreateDeviceControl(const std::string& family, const std::string& name) {
  if (family == "IDC") return std::make_unique<CardReaderControl>(name);
  if (family == "PIN") return std::make_unique<PinPadControl>(name);
  LayerLog("%s CONTROL NOT AVAILABLE", family.c_str());
  return nullptr;
}

}  // namespace platform
