// The simulated device's recording search (POST /ISAPI/ContentMgmt/search).
#pragma once

namespace tarnovid::sim {

class Device;

// How the device answers searches; part of DeviceConfig.
struct SearchConfig {};

// Adds the search route to the device; called once while the device sets up its routes.
void installSearch(Device& device);

}  // namespace tarnovid::sim
