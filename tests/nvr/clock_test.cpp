// The recorder's clock as shown beside its connection.
#include "nvr/clock.h"

#include <gtest/gtest.h>

#include <optional>

#include "sim_fixture.h"

namespace tarnovid {
namespace {

TEST(ClockDisplay, Cases) {
  struct Case {
    const char* localTime;
    const char* timeZone;
    const char* shown;
  } cases[] = {
      {"2024-03-05T07:08:09Z", "", "05.03.2024 07:08"},
      {"2024-03-05T07:08:09+02:00", "CST-2:00:00", "05.03.2024 07:08"},
      {"2024-03-05T23:59:59.9+05:30", "", "05.03.2024 23:59"},  // dropped, not rounded
      {"2024-12-31T23:59:59-12:00", "", "31.12.2024 23:59"},
      {"2024-02-29T00:00:00Z", "", "29.02.2024 00:00"},
      // Not RFC 3339: the first T becomes a space, a final Z goes when the zone has an offset.
      {"2024-03-05T07:08:09", "CST-2:00:00", "2024-03-05 07:08:09"},
      {"2024-03-05T07:08Z", "CST-2:00:00", "2024-03-05 07:08"},
      {"2024-03-05T07:08Z", "CST", "2024-03-05 07:08Z"},
      {"2024-03-05T07:08Z", "CSTX", "2024-03-05 07:08Z"},  // nothing numeric after the name
      {"2024-03-05T07:08Z", "UTC+8", "2024-03-05 07:08"},
      {"2023-02-29T07:08:09Z", "", "2023-02-29 07:08:09Z"},  // no such day
      {"2024-03-05T24:00:00Z", "", "2024-03-05 24:00:00Z"},
      {"2024-03-05T07:08:09.Z", "", "2024-03-05 07:08:09.Z"},
      {"2024-03-05T07:08:09+0200", "", "2024-03-05 07:08:09+0200"},
      {"2024-03-05TT07:08", "", "2024-03-05 T07:08"},
      {"", "CST-2:00:00", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clockDisplay(c.localTime, c.timeZone), c.shown) << c.localTime << " / " << c.timeZone;
  }
}

TEST(RecorderZone, FromTheClockElseThePosixZone) {
  struct Case {
    const char* localTime;
    const char* timeZone;
    std::optional<int> minutes;
  } cases[] = {
      {"2024-03-05T07:08:09+02:00", "CST-8:00:00", 120},  // the clock's own offset wins
      {"2024-03-05T07:08:09-03:30", "", -210},
      {"2024-03-05T07:08:09Z", "CST-2:00:00", 120},  // a Z says nothing
      {"2024-03-05T07:08:09", "CST-5:30:00", 330},
      {"2024-03-05T07:08:09", "EST+5", -300},
      {"2024-03-05T07:08:09", "CST-2:00:00DST01:00:00,M3.5.0/02:00:00,M10.5.0/03:00:00", 120},
      {"2024-03-05T07:08:09", "UTC", std::nullopt},
      {"2024-03-05T07:08:09Z", "", std::nullopt},
      {"2024-03-05T07:08:09", "CST-25", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zoneMinutes(c.localTime, c.timeZone), c.minutes) << c.localTime << " " << c.timeZone;
  EXPECT_EQ(zoneText(330), "UTC+05:30");
  EXPECT_EQ(zoneText(-210), "UTC-03:30");
  EXPECT_EQ(zoneText(0), "UTC+00:00");
}

class TimeInfoTest : public testing::SimTest {};

TEST_F(TimeInfoTest, ReadsTheDeviceClockAndIsEmptyOnAnyFailure) {
  startDevice();
  auto nvr = connect();
  EXPECT_EQ(nvr->timeInfo(), "05.03.2024 07:08");
  device->configure([](sim::DeviceConfig& c) {
    c.localTime = "2024-03-05T07:08:09";
    c.timeZone = "CST-2:00:00";
  });
  EXPECT_EQ(nvr->timeInfo(), "2024-03-05 07:08:09");
  // Line breaks and blanks around the texts are not the recorder's time.
  device->configure([](sim::DeviceConfig& c) {
    c.localTime = "\r\n 2024-03-05T07:08:09+02:00\n";
    c.timeZone = " CST-2:00:00\n";
  });
  EXPECT_EQ(nvr->timeInfo(), "05.03.2024 07:08");
  device->configure([](sim::DeviceConfig& c) { c.answers["/ISAPI/System/time"] = {403, ""}; });
  EXPECT_EQ(nvr->timeInfo(), "");
  // The camera list is not affected by the clock failing.
  EXPECT_TRUE(nvr->cameras());
  EXPECT_EQ(connect("gresita")->timeInfo(), "");
}

TEST_F(TimeInfoTest, IdentityIsModelAndSerialOrEmpty) {
  startDevice();
  device->configure([](sim::DeviceConfig& c) {
    c.model = "\n  DS-9632NI-I8 ";
    c.serialNumber = "SN0042";
  });
  DeviceInfo info = connect()->identity();
  EXPECT_EQ(info.model, "DS-9632NI-I8");
  EXPECT_EQ(info.serialNumber, "SN0042");
  // A device without the path, and a refused login: empty, no error.
  device->configure([](sim::DeviceConfig& c) {
    c.answers["/ISAPI/System/deviceInfo"] = sim::deviceError(404, "Invalid Operation", "x");
  });
  info = connect()->identity();
  EXPECT_EQ(info.model + info.serialNumber, "");
  info = connect("gresita")->identity();
  EXPECT_EQ(info.model + info.serialNumber, "");
}

}  // namespace
}  // namespace tarnovid
