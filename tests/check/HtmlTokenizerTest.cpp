// The tokenizer's walk, which jumps from one "<" to the next and through quoted values, against
// a plain reader written byte by byte from the same rules, over a table of tricky pages, every
// cut of them (a tag cut off by the end of the page) and every pair of them one after the
// other (markup that begins in one and ends in the other).
#include "check/HtmlTokenizer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TestHelpers.h"

namespace {

using testing_support::PrintableAscii;

// What a visitor is told, one line a call: a tag with each attribute's name, value and places,
// or the places of a style element's text.
class Recorder : public check::TagVisitor {
 public:
  explicit Recorder(std::string_view page) : page_(page) {}
  void StartTag(std::string_view tag, const std::vector<check::Attribute>& attributes) override {
    // Appended piece by piece: g++ 12 at -O3 takes "text" + std::string for an overlapping copy.
    std::string line = "<";
    line.append(tag);
    for (const check::Attribute& a : attributes) {
      line.append(" ").append(a.name).append("@").append(std::to_string(a.name_at));
      if (a.has_value) {
        line.append("=");
        if (a.quote != '\0')
          line += a.quote;
        line.append(page_.substr(a.value_at, a.value_size));
        line.append("@").append(std::to_string(a.value_at));
      }
    }
    calls.push_back(line + ">");
  }
  void StyleText(size_t from, size_t to) override {
    calls.push_back("style " + std::to_string(from) + "-" + std::to_string(to));
  }
  std::vector<std::string> calls;

 private:
  std::string_view page_;
};

bool Space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool Letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The plain reader: one byte at a time, no search functions, no tables.
class PlainReader {
 public:
  PlainReader(std::string_view s, check::TagVisitor& visitor) : s_(s), v_(visitor) {}

  void Run() {
    const size_t n = s_.size();
    size_t i = 0;
    while (i < n) {
      if (s_[i] != '<') {
        ++i;
        continue;
      }
      if (i + 1 >= n)
        return;
      const char c = s_[i + 1];
      if (c == '!' && i + 3 < n && s_[i + 2] == '-' && s_[i + 3] == '-') {
        i = CommentEnd(i + 4);
      } else if (c == '!' || c == '?' || (c == '/' && !(i + 2 < n && Letter(s_[i + 2])))) {
        i = AfterByte(i + 1, '>');
      } else if (c == '/') {
        const std::optional<size_t> end = Tag(i + 2);
        if (!end)
          return;
        i = *end;
      } else if (!Letter(c)) {
        i = i + 1;
      } else {
        const std::optional<size_t> end = Tag(i + 1);
        if (!end)
          return;
        v_.StartTag(name_, attributes_);
        if (name_ == "plaintext")
          return;
        if (name_ == "script" || name_ == "style" || name_ == "xmp" || name_ == "iframe" ||
            name_ == "noembed" || name_ == "noframes" || name_ == "textarea" || name_ == "title") {
          const std::string element = name_;
          size_t text_end = n;
          i = RawTextEnd(*end, element, text_end);
          if (element == "style")
            v_.StyleText(*end, text_end);
        } else {
          i = *end;
        }
      }
    }
  }

 private:
  size_t AfterByte(size_t from, char c) const {
    for (size_t p = from; p < s_.size(); ++p) {
      if (s_[p] == c)
        return p + 1;
    }
    return s_.size();
  }

  // From the byte after "<!--": "<!-->" and "<!--->" end at once; else the comment ends at
  // "--" (with any more dashes) followed by ">" or "!>".
  size_t CommentEnd(size_t p) const {
    const size_t n = s_.size();
    if (p < n && s_[p] == '>')
      return p + 1;
    if (p + 1 < n && s_[p] == '-' && s_[p + 1] == '>')
      return p + 2;
    while (p + 1 < n) {
      if (s_[p] == '-' && s_[p + 1] == '-') {
        size_t k = p + 2;
        while (k < n && s_[k] == '-')
          ++k;
        if (k < n && s_[k] == '>')
          return k + 1;
        if (k + 1 < n && s_[k] == '!' && s_[k + 1] == '>')
          return k + 2;
        p = k;
      } else {
        ++p;
      }
    }
    return n;
  }

  // A tag from its name's first byte: the offset after its ">", or nothing when the page ends
  // first.
  std::optional<size_t> Tag(size_t p) {
    const size_t n = s_.size();
    name_.clear();
    attributes_.clear();
    while (p < n && !Space(s_[p]) && s_[p] != '/' && s_[p] != '>')
      name_ += Lower(s_[p++]);
    while (p < n) {
      if (Space(s_[p]) || s_[p] == '/') {
        ++p;
        continue;
      }
      if (s_[p] == '>')
        return p + 1;
      check::Attribute a;
      a.name_at = p++;
      while (p < n && !Space(s_[p]) && s_[p] != '/' && s_[p] != '>' && s_[p] != '=')
        ++p;
      a.name = s_.substr(a.name_at, p - a.name_at);
      while (p < n && Space(s_[p]))
        ++p;
      if (p < n && s_[p] == '=') {
        ++p;
        while (p < n && Space(s_[p]))
          ++p;
        a.has_value = true;
        if (p < n && (s_[p] == '"' || s_[p] == '\'')) {
          a.quote = s_[p++];
          a.value_at = p;
          while (p < n && s_[p] != a.quote)
            ++p;
          if (p == n)
            return std::nullopt;
          a.value_size = p - a.value_at;
          ++p;
        } else {
          a.value_at = p;
          while (p < n && !Space(s_[p]) && s_[p] != '>')
            ++p;
          a.value_size = p - a.value_at;
        }
      }
      attributes_.push_back(a);
    }
    return std::nullopt;
  }

  // The offset after the end tag of `element`'s text, which begins at `p`.
  size_t RawTextEnd(size_t p, const std::string& element, size_t& text_end) {
    const size_t n = s_.size();
    for (; p + 1 < n; ++p) {
      if (s_[p] != '<' || s_[p + 1] != '/')
        continue;
      size_t k = 0;
      while (k < element.size() && p + 2 + k < n && Lower(s_[p + 2 + k]) == element[k])
        ++k;
      const size_t after = p + 2 + k;
      if (k == element.size() &&
          (after == n || Space(s_[after]) || s_[after] == '/' || s_[after] == '>')) {
        text_end = p;
        const std::optional<size_t> end = Tag(p + 2);
        return end ? *end : n;
      }
    }
    return n;
  }

  std::string_view s_;
  check::TagVisitor& v_;
  std::string name_;
  std::vector<check::Attribute> attributes_;
};

std::vector<std::string> Walked(std::string_view page) {
  Recorder r(page);
  check::ReadStartTags(page, r);
  return r.calls;
}

std::vector<std::string> Plain(std::string_view page) {
  Recorder r(page);
  PlainReader(page, r).Run();
  return r.calls;
}

using namespace std::string_literals;

const std::vector<std::string> kPages = {
    "<a href=x.htm>",
    "<A HREF = 'X.HTM' Title=\"a > b\">",
    "<a href=\"x\" href='y' data=z/>",
    "<a/href=x/ >",
    "<a =x ==y>",
    "<img\r\nsrc=p.gif\r\nalt='a\r\nb'>",
    "<a title='<b>' href=\"</a>\">",
    "<a href='never closed>",
    "<a href=\"x",
    "<a href=",
    "<a",
    "<",
    "a < b <1> <@x> <>",
    "<a\0href=x>\0<b\0>"s,
    "<a href=\"x\0y\">"s,
    "\xff\xfe<p class=\xe9t\xe9>\x80<"s,
    "<!-- <a href=c> -->",
    "<!--><a href=d>",
    "<!---><a href=e>",
    "<!-- x --!><a href=f>",
    "<!-- - -- -> ---><a href=g>",
    "<!-- never closed <a href=h>",
    "<!-",
    "<!DOCTYPE html><?xml version='1.0'?><a href=i>",
    "</a href='>'><b>",
    "</ a><c>",
    "</",
    "<script>if (a<b) document.write('<a href=j>')</scriptx></script ><a href=k>",
    "<SCRIPT src=s.js></Script",
    "<script>never ended <a href=l>",
    "<style>a{background:url(m.gif)}</STYLE><p>",
    "<style media='x>y'>@import 'n.css';</style",
    "<title><a href=o></title><a href=p>",
    "<textarea><img src=q></textarea/><img src=r>",
    "<xmp><a></xmp><noembed><b></noembed><noframes></noframes><iframe><c></iframe>",
    "<noscript><a href=s></noscript>",
    "<plaintext><a href=t>",
    "\r\n<p>\r\n</p>\r\n",
};

// Every cut and every pair: a failure names the page as printable ASCII.
void ExpectSameWalk(const std::string& page) {
  ASSERT_EQ(Walked(page), Plain(page)) << PrintableAscii(page);
}

TEST(HtmlTokenizerTest, WalksEachTrickyPageAsThePlainReaderDoes) {
  for (const std::string& page : kPages)
    ExpectSameWalk(page);
}

TEST(HtmlTokenizerTest, WalksEveryCutOfEachPageAsThePlainReaderDoes) {
  for (const std::string& page : kPages) {
    for (size_t cut = 0; cut < page.size(); ++cut)
      ExpectSameWalk(page.substr(0, cut));
  }
}

TEST(HtmlTokenizerTest, WalksEveryPairOfPagesAsThePlainReaderDoes) {
  for (const std::string& first : kPages) {
    for (const std::string& second : kPages)
      ExpectSameWalk(first + second);
  }
}

// The plain reader is only worth comparing with if it reads what a browser reads.
TEST(HtmlTokenizerTest, ThePlainReaderReadsTheRulesItIsMeantTo) {
  EXPECT_EQ(Plain("<!-- <a href=c> --><A HREF='x>y'>"),
            (std::vector<std::string>{"<a HREF@22='x>y@28>"}));
  EXPECT_EQ(Plain("<style>b{}</style><script><a></script>"),
            (std::vector<std::string>{"<style>", "style 7-10", "<script>"}));
  EXPECT_EQ(Plain("<a href=x"), (std::vector<std::string>{}));
}

}  // namespace
