/*
 * Copies the part of the progress board a polling caller lacks, then writes that copy as JSON
 * without touching the board again.
 */
#include "job/report.h"

namespace tarnovid {

BoardTail boardTail(const Progress& p, std::size_t have) {
  BoardTail t;
  t.msg = p.msg;
  t.percent = p.percent;
  t.running = p.running;
  t.logTotal = p.log.size();
  // With 8 lines on the board, have = 5 copies the last 3, have = 8 copies none, and have = 9
  // restarts at 0 with all 8.
  t.logFrom = have <= t.logTotal ? have : 0;
  t.log.assign(p.log.begin() + static_cast<std::ptrdiff_t>(t.logFrom), p.log.end());
  t.transfers = p.transfers;
  return t;
}

void writeJson(JsonWriter& w, const BoardTail& t) {
  w.beginObject().key("msg").str(t.msg).key("percent").integer(t.percent);
  w.key("running").boolean(t.running).key("log").strList(t.log);
  w.key("logFrom").integer(static_cast<std::int64_t>(t.logFrom));
  w.key("logTotal").integer(static_cast<std::int64_t>(t.logTotal));
  w.key("transfers").beginArray();
  for (const Transfer& x : t.transfers) {
    w.beginObject().key("label").str(x.label).key("bytes").integer(x.bytes);
    w.key("size").integer(x.size).key("speed").integer(x.speed).key("eta").integer(x.eta);
    w.endObject();
  }
  w.endArray().endObject();
}

}  // namespace tarnovid
