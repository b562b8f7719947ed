// Service providers backed by the simulated terminal (platform/sim).
#pragma once

#include <memory>
#include <string>

#include "provider.h"

namespace sim {
class CardSlot;
class ContactlessField;
}

namespace xfs {

// A card reader service (motorised or dip, as the slot is configured) over a
// card slot of the simulated terminal.
std::shared_ptr<ServiceProvider> MakeSimulatedCardReader(sim::CardSlot& slot);

// Registers the simulated card reader of the terminal under a logical name.
void InstallSimulatedCardReader(const std::string& logicalName, sim::CardSlot& slot);

// A contactless card reader service (the EMV contactless commands, status and
// capabilities) over the contactless field of the simulated terminal.
std::shared_ptr<ServiceProvider> MakeSimulatedContactlessReader(sim::ContactlessField& field);
void InstallSimulatedContactlessReader(const std::string& logicalName, sim::ContactlessField& field);

// Registers the terminal's default services ("IDC30", the contactless reader
// "CLIDC30") when none is registered under their names; WFSStartUp calls it.
void InstallDefaultServices();

}  // namespace xfs
