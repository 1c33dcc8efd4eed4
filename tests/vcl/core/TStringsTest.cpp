#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "TempDir.h"
#include "vcl/core/Classes.h"

namespace {

using vcl::TStrings;

TStrings FromText(std::string_view text) {
  TStrings s;
  s.SetText(text);
  return s;
}

TEST(TStringsTest, SaveWritesTheTextByteForByteAndLoadReadsItBack) {
  testing_support::TempDir dir;
  const std::string bytes("head\r\n\xcf\xf0\xe8\0x\rtail", 16);
  TStrings s = FromText(bytes);
  s.SaveToFile(dir / "page.htm");
  EXPECT_EQ(testing_support::ReadFile(dir / "page.htm"), s.Text());

  TStrings loaded;
  loaded.Add("stale");
  loaded.LoadFromFile(dir / "page.htm");
  EXPECT_EQ(loaded.Text(), s.Text());
  EXPECT_EQ(loaded.Count(), 3);
}

TEST(TStringsTest, LoadOfAMissingFileRaisesCannotOpenAndKeepsTheText) {
  testing_support::TempDir dir;
  TStrings s = FromText("kept");
  try {
    s.LoadFromFile(dir / "missing.htm");
    FAIL() << "no error";
  } catch (const vcl::EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + (dir / "missing.htm"));
    EXPECT_EQ(e.Reason(), "No such file or directory");
  }
  EXPECT_EQ(s.Text(), "kept");
}

}  // namespace
