// The card reader and PIN pad controls over the simulated terminal served in
// this process: card and key events by dispatch id through the control
// endpoint's commands, PIN digits masked, a control made before the devices
// are served, detaching, and a family without a stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_control.h"
#include "sim/card_slot.h"
#include "sim/control.h"
#include "sim/pin_pad.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct ControlRecorder {
  std::vector<std::string> events;  // "<dispid>" or "<dispid>:<text>"
  void Attach(platform::DeviceControl& control) {
    control.Advise([this](int dispid, const std::vector<platform::ControlArg>& args) {
      std::string e = std::to_string(dispid);
      for (const auto& a : args) e += ":" + std::string(a.text.begin(), a.text.end());
      events.push_back(e);
    });
  }
};

// Pumps the control until count events are recorded or 60 s have passed.
bool PumpUntil(platform::DeviceControl& control, ControlRecorder& r, size_t count) {
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (r.events.size() < count && Clock::now() < end) {
    control.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return r.events.size() >= count;
}

bool AwaitConnected(const platform::DeviceControl& control) {
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (!control.Connected() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return control.Connected();
}

struct ServedSim {
  ServedSim() {
    sim::Terminal::Instance().Reset();
    sim::PinPadKeys::Instance().Reset();
  }
  ~ServedSim() {
    sim::PinPadKeys::Instance().SetAccepting(false);
    sim::ControlEndpoint::Stop();
  }
};

TEST(DeviceControls, CardAndKeyEventsOfTheSimulatedTerminal) {
  ServedSim served;
  // Made before the devices are served: it connects once they are.
  auto card = platform::CreateDeviceControl("IDC", "IDC30");
  auto pin = platform::CreateDeviceControl("PIN", "PIN30");
  ASSERT_TRUE(card && pin);
  EXPECT_EQ(card->Name(), "IDC30");
  ControlRecorder cardEvents, keyEvents;
  cardEvents.Attach(*card);
  keyEvents.Attach(*pin);
  ASSERT_TRUE(sim::ControlEndpoint::Start());
  ASSERT_TRUE(AwaitConnected(*card) && AwaitConnected(*pin));

  ASSERT_EQ(sim::ControlEndpoint::Send("card insert 2=5622012345678904=2512"), "OK");
  ASSERT_TRUE(PumpUntil(*card, cardEvents, 1));
  ASSERT_EQ(sim::ControlEndpoint::Send("card take"), "OK");
  ASSERT_TRUE(PumpUntil(*card, cardEvents, 2));
  sim::CardSlot& slot = sim::Terminal::Instance().Card();
  ASSERT_TRUE(slot.InsertCard(sim::Card{}));
  ASSERT_EQ(slot.AcceptCard(), 1);
  ASSERT_EQ(slot.Capture(), 1);
  ASSERT_TRUE(PumpUntil(*card, cardEvents, 4));
  EXPECT_EQ(cardEvents.events, (std::vector<std::string>{"8", "9", "8", "12"}))
      << "inserted, removed, inserted, retained";
  EXPECT_TRUE(keyEvents.events.empty()) << "the PIN pad hears no card";

  // Keys of a plain entry by name; the digits of a PIN entry masked.
  sim::PinPadKeys::Instance().SetAccepting(true);
  ASSERT_EQ(sim::ControlEndpoint::Send("keys 1A!"), "OK");
  ASSERT_TRUE(PumpUntil(*pin, keyEvents, 3));
  sim::PinPadKeys::Instance().SetAccepting(true, true);
  ASSERT_EQ(sim::ControlEndpoint::Send("keys 59%"), "OK");
  ASSERT_TRUE(PumpUntil(*pin, keyEvents, 6));
  EXPECT_EQ(keyEvents.events, (std::vector<std::string>{"1:1", "1:A", "1:!", "1:*", "1:*", "1:%"}));

  // A detached sink hears nothing more.
  pin->Unadvise();
  ASSERT_EQ(sim::ControlEndpoint::Send("keys 2"), "OK");
  const auto end = Clock::now() + std::chrono::milliseconds(300);
  while (Clock::now() < end) pin->Pump();
  EXPECT_EQ(keyEvents.events.size(), 6u);
}

TEST(DeviceControls, AFamilyWithoutAStandInIsNotCreated) {
  EXPECT_EQ(platform::CreateDeviceControl("CDM", "CDM30"), nullptr);
  EXPECT_NE(atm_test::ReadWhole(atm_test::RuntimeDir() + "/platform.log").find("CDM CONTROL NOT AVAILABLE"),
            std::string::npos);
}

}  // namespace
