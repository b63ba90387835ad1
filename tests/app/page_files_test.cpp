// The page's files as the program serves them: each under its path with its type and the
// page's content policy, and every file that one of them loads is in the table.
#include "app/page_files.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "support/app_server.h"

namespace tarnovid {
namespace {

using testing::appClient;

std::string contentOf(const app::PageFile& f) {
  return std::string(reinterpret_cast<const char*>(f.data), f.size);
}

TEST(PageFiles, EachIsServedWithItsTypeAndThePolicy) {
  const std::set<std::string> types = {"text/html; charset=utf-8", "text/css; charset=utf-8",
                                       "text/javascript; charset=utf-8"};
  ASSERT_GE(app::kPageFileCount, 3u);
  for (std::size_t i = 0; i < app::kPageFileCount; ++i) {
    const app::PageFile& f = app::kPageFiles[i];
    auto res = appClient()->Get(f.path);
    ASSERT_TRUE(res) << f.path;
    EXPECT_EQ(res->status, 200) << f.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), f.type) << f.path;
    EXPECT_TRUE(types.count(f.type)) << f.path << " " << f.type;
    EXPECT_EQ(res->body, contentOf(f)) << f.path;
    const std::string policy = res->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << f.path;
    EXPECT_EQ(policy.find("unsafe"), std::string::npos) << f.path;
  }
  auto res = appClient()->Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, contentOf(*app::pageFile("/index.html")));
}

// A module or style sheet left out of the table would load as the page itself.
TEST(PageFiles, EveryFileTheyLoadIsInTheTable) {
  const std::regex ref(R"re((?:src|href)="([^"]+)"|from '\./([^']+)')re");
  std::size_t refs = 0;
  for (std::size_t i = 0; i < app::kPageFileCount; ++i) {
    const std::string text = contentOf(app::kPageFiles[i]);
    for (std::sregex_iterator it(text.begin(), text.end(), ref), end; it != end; ++it) {
      std::string target = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
      if (target.rfind("./", 0) == 0) target.erase(0, 2);
      ++refs;
      EXPECT_NE(app::pageFile("/" + target), nullptr)
          << app::kPageFiles[i].path << " loads " << target;
    }
  }
  EXPECT_GE(refs, app::kPageFileCount - 1) << "each file but the page is loaded by another";
}

// Markup with a style attribute or an inline script would be refused by the policy.
TEST(PageFiles, ThePageHoldsNoInlineScriptOrStyle) {
  const std::string page = contentOf(*app::pageFile("/"));
  EXPECT_EQ(page.find("style="), std::string::npos);
  EXPECT_EQ(page.find("<style"), std::string::npos);
  EXPECT_FALSE(std::regex_search(page, std::regex(R"(\son[a-z]+=)"))) << "an onclick= or the like";
  for (std::size_t at = page.find("<script"); at != std::string::npos;
       at = page.find("<script", at + 1))
    EXPECT_NE(page.substr(at, page.find('>', at) - at).find(" src="), std::string::npos);
}

}  // namespace
}  // namespace tarnovid
