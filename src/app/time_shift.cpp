/*
 * Parses the text, adds with a range check and formats the result again.
 */
#include "app/time_shift.h"

namespace tarnovid::app {

std::string shift(const std::string& text, Nanos d) {
  const auto t = parseIsapiTime(text);
  if (!t) return text;
  const auto moved = addChecked(*t, d);
  return moved ? isapiTime(*moved) : text;
}

}  // namespace tarnovid::app
