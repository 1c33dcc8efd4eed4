// Pages made to make a parser take quadratic time. Each must be read in time linear in its
// size; the test's CTest TIMEOUT (generous, see CMakeLists.txt) catches a reader that stalls.
#include "check/PageLinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Values(const std::string& page) {
  std::vector<check::PageLink> links;
  check::ReadPageLinks(page, links);
  std::vector<std::string> values;
  for (const check::PageLink& l : links)
    values.push_back(l.value);
  return values;
}

std::string Repeated(const std::string& piece, size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes)
    out += piece;
  return out;
}

struct Hostile {
  const char* name;
  std::string body;
};

TEST(HostilePagesTest, AreReadWithoutStalling) {
  const size_t kSize = 2'400'000;
  std::string attributes = "<img";
  for (int i = 0; i < 300'000; ++i)
    attributes += " a" + std::to_string(i) + "=x";
  attributes += " src=in-the-tag.gif>";
  const std::vector<Hostile> pages = {
      {"mismatched end tags", Repeated("<b><i></b></i><p></div></span>", kSize)},
      {"stray end tags", Repeated("</div>", kSize)},
      {"deep nesting", Repeated("<div><span>", kSize)},
      {"unclosed comments and tags", Repeated("<!-- <a <!x -", kSize) + "-->"},
      {"a tag with 300,000 attributes", attributes},
  };
  for (const Hostile& h : pages) {
    const std::string page = "<a href=before.htm>" + h.body + "<a href=after.htm>";
    std::vector<std::string> expected = {"before.htm", "after.htm"};
    if (h.body == attributes)
      expected.insert(expected.begin() + 1, "in-the-tag.gif");
    EXPECT_EQ(Values(page), expected) << h.name;
  }
}

}  // namespace
