// Service providers backed by the simulated terminal (platform/sim).
#pragma once

#include <memory>
#include <string>

#include "provider.h"

namespace sim {
class CardSlot;
}

namespace xfs {

// A card reader service (motorised or dip, as the slot is configured) over a
// card slot of the simulated terminal.
std::shared_ptr<ServiceProvider> MakeSimulatedCardReader(sim::CardSlot& slot);

// Registers the simulated card reader of the terminal under a logical name.
void InstallSimulatedCardReader(const std::string& logicalName, sim::CardSlot& slot);

// Registers the terminal's default services ("IDC30") when none is registered
// under their names; WFSStartUp calls it.
void InstallDefaultServices();

}  // namespace xfs
