// A simulated recorder on 127.0.0.1 for one test, and connection records pointed at it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "nvr/nvr.h"
#include "sim.h"

namespace tarnovid::testing {

class SimTest : public ::testing::Test {
 protected:
  // Starts the device with `cfg` (the default configuration when none is given).
  void startDevice(sim::DeviceConfig cfg = {}) {
    device = std::make_unique<sim::Device>(std::move(cfg));
    std::string err = device->start();
    ASSERT_EQ(err, "");
  }
  void TearDown() override {
    if (device) device->stop();
  }
  // A record with the device's credentials (or the given password).
  std::shared_ptr<Nvr> connect(const std::string& pass = "") {
    auto cfg = device->config();
    return newNvr(sim::Device::host(), device->portText(), cfg->user,
                  pass.empty() ? cfg->pass : pass, cfg->https);
  }
  std::shared_ptr<Nvr> connectWith(const http::ClientOptions& options) {
    auto cfg = device->config();
    return newNvr(sim::Device::host(), device->portText(), cfg->user, cfg->pass, cfg->https,
                  options);
  }

  std::unique_ptr<sim::Device> device;
};

}  // namespace tarnovid::testing
