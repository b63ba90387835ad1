// The names this process will give its next temporary files, for tests that plant
// something under such a name before the code under test makes it. tempTag() counts up
// by one per name, and a test thread is the only one making names.
#pragma once

#include <string>
#include <vector>

#include "job/naming.h"

namespace tarnovid::testing {

// The tags of the next `count` temporary names, in the order they will be given.
inline std::vector<std::string> nextTags(int count) {
  const std::string now = tempTag();
  const unsigned long long n = std::stoull(now.substr(now.rfind('-') + 1));
  std::vector<std::string> tags;
  for (int k = 1; k <= count; ++k)
    tags.push_back(runId() + "-" + std::to_string(n + static_cast<unsigned long long>(k)));
  return tags;
}

}  // namespace tarnovid::testing
