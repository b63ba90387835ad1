// The device's own XML answers (channel lists, clock). The general helpers
// (xmlEscape, isapiDocument, responseStatus) are declared in sim.h for the extensions.
#pragma once

#include <string>
#include <vector>

#include "sim.h"

namespace tarnovid::sim {

std::string proxyChannelList(const std::vector<Channel>& channels);
// One InputProxyChannel element; `n` picks its made-up camera address.
std::string proxyChannel(const Channel& c, int n);
std::string videoInputList(const std::vector<Channel>& channels);
std::string timeDocument(const std::string& localTime, const std::string& timeZone);
// The clock of DeviceConfig::liveClockZone: now in that zone.
std::string liveTimeDocument(int zoneMinutes);
std::string deviceInfoDocument(const std::string& model, const std::string& serialNumber);

}  // namespace tarnovid::sim
