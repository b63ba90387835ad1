#include "job/report.h"

namespace tarnovid {

BoardTail boardTail(const Progress& p, std::size_t have) {
  BoardTail t;
  t.Msg = p.Msg;
  t.Percent = p.Percent;
  t.Running = p.Running;
  t.LogTotal = p.Log.size();
  t.LogFrom = have <= t.LogTotal ? have : 0;
  t.Log.assign(p.Log.begin() + static_cast<std::ptrdiff_t>(t.LogFrom), p.Log.end());
  t.Transfers = p.Transfers;
  return t;
}

void writeJson(JsonWriter& w, const BoardTail& t) {
  w.beginObject().key("msg").str(t.Msg).key("percent").integer(t.Percent);
  w.key("running").boolean(t.Running).key("log").strList(t.Log);
  w.key("logFrom").integer(static_cast<std::int64_t>(t.LogFrom));
  w.key("logTotal").integer(static_cast<std::int64_t>(t.LogTotal));
  w.key("transfers").beginArray();
  for (const Transfer& x : t.Transfers) {
    w.beginObject().key("label").str(x.label).key("bytes").integer(x.bytes);
    w.key("size").integer(x.size).key("speed").integer(x.speed).key("eta").integer(x.eta);
    w.endObject();
  }
  w.endArray().endObject();
}

}  // namespace tarnovid
