// Making every line break of a text CR LF, fast: a page whose breaks are CR LF already is
// checked in one pass, and another has its breaks made CR LF where it lies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Appends s to out with every break (CR LF, lone CR, lone LF) made CR LF. When `starts` is
// given, the start (in out) of every line that follows a break is added to it.
void AppendWithCrLf(std::string& out, std::string_view s, std::vector<size_t>* starts = nullptr);

// Makes every break of `bytes` CR LF: in place where the buffer has room for the growth, and
// through one reallocation otherwise.
void MakeBreaksCrLf(std::string& bytes);

// Whether every break in s is CR LF: each LF comes right after a CR, and each CR right before
// an LF.
bool AllBreaksCrLf(std::string_view s);

// How many bytes s grows by when its breaks are made CR LF: one for each lone CR and LF.
size_t CrLfGrowth(std::string_view s);

}  // namespace text
