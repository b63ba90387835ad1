// The XML decoding of the recorder's answers: the channel lists and the clock through a
// connection record to the loopback recorder (the input's pieces are its answers, see
// answerOf), and the path helpers on the first piece. Any answer decodes without a
// fault; a channel list that succeeds (empty for a recorder without cameras) is ordered by
// channel id without repeats.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "loopback_recorder.h"
#include "nvr/clock.h"
#include "nvr/xml_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnovid;
  const std::vector<std::string> in = fuzz::pieces(fuzz::asText(data, size));

  if (auto doc = XmlDoc::parse(in[0])) {
    for (const char* path : {"id", "a>b>c", "", ">", "matchList>searchMatchItem>timeSpan"}) {
      const auto all = xmlAll(doc->root(), path);
      const std::string text = xmlText(doc->root(), path);
      FUZZ_CHECK(!all.empty() || text.empty(), path);
      (void)xmlInt(doc->root(), path);
    }
  }

  std::vector<fuzz::Answer> script;
  for (const std::string& p : in) script.push_back(fuzz::answerOf(p));
  fuzz::LoopbackRecorder::get().script(script, fuzz::Answer{404, {}, ""});
  Nvr& nvr = fuzz::loopbackNvr();
  auto cams = nvr.cameras();
  FUZZ_CHECK(cams || !cams.error().empty(), "an error without text");
  if (cams)
    for (std::size_t i = 1; i < cams->size(); ++i)
      FUZZ_CHECK((*cams)[i - 1].id < (*cams)[i].id, std::to_string((*cams)[i].id));
  (void)nvr.timeInfo();
  if (in.size() > 1) (void)clockDisplay(in[0], in[1]);
  return 0;
}
