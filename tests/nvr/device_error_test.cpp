// A recorder's error bodies in words: the ResponseStatus of a refused request and the
// lock of a refused login.
#include "nvr/device_error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sim.h"

namespace tarnovid {
namespace {

TEST(DeviceError, WordsOfTheDevicesDocuments) {
  // Elements are recognised by their local name: the cases use this default namespace, a prefix,
  // or none, and all must read the same.
  const std::string ns = " xmlns=\"http://www.isapi.org/ver20/XMLSchema\"";
  struct Case {
    const char* name;
    std::string body;
    // The text is "statusString (subStatusCode)", or whichever of the two is there alone. nullopt
    // means the body offers no words, which also holds for a statusString under a foreign root
    // such as html. For a locked account the time is added only if it is a number above zero: 1795
    // is shown, while "soon" and 0 leave the bare message. An unlocked account gives nullopt even
    // with 4 tries left.
    std::optional<std::string> words;
  } cases[] = {
      {"ResponseStatus", sim::responseStatus(6, "Invalid XML Content", "badXmlContent"),
       "Invalid XML Content (badXmlContent)"},
      {"white space around the texts, a prefixed root",
       "<x:ResponseStatus xmlns:x=\"urn:x\"><x:statusString> Device Busy\n</x:statusString>"
       "<x:subStatusCode>\tdeviceBusy </x:subStatusCode></x:ResponseStatus>",
       "Device Busy (deviceBusy)"},
      {"no subStatusCode",
       "<ResponseStatus" + ns + "><statusString>OK</statusString></ResponseStatus>", "OK"},
      {"no statusString",
       "<ResponseStatus><subStatusCode>notSupport</subStatusCode></ResponseStatus>", "notSupport"},
      {"neither", "<ResponseStatus><statusCode>4</statusCode></ResponseStatus>", std::nullopt},
      {"another document", "<html><statusString>x</statusString></html>", std::nullopt},
      {"no XML", "Service Unavailable", std::nullopt},
      {"empty", "", std::nullopt},
      {"locked account", sim::userCheck(sim::LockStatus::lock, 1795, 0),
       "contul e blocat de NVR (se deblocheaza in 1795 s)"},
      {"locked without a usable time",
       "<userCheck><lockStatus> lock </lockStatus><unlockTime>soon</unlockTime></userCheck>",
       "contul e blocat de NVR"},
      {"locked, time zero",
       "<userCheck><lockStatus>lock</lockStatus><unlockTime>0</unlockTime></userCheck>",
       "contul e blocat de NVR"},
      {"tries left, not locked", sim::userCheck(sim::LockStatus::unlock, 0, 4), std::nullopt},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the name printed tells which one
  // failed.
  for (const Case& c : cases) EXPECT_EQ(deviceErrorWords(c.body), c.words) << c.name;
}

}  // namespace
}  // namespace tarnovid
