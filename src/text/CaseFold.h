// Letter case beyond ASCII: the form in which two names are compared when case is ignored, and
// the lowercase form a name is renamed to.
#pragma once

#include <string>
#include <string_view>

namespace text {

// The form of `name` that two names share when they differ only in letter case. Well-formed
// UTF-8 gets Unicode's full case folding ("Straße" and "STRASSE" both give "strasse",
// "Новости" gives "новости"); anything else gets the ASCII rule, every other byte kept.
// No normalisation is applied: a file system compares the bytes of composed and decomposed
// forms as different names, and so does this.
std::string FoldCase(std::string_view name);

// `name` with its uppercase letters lowered: the ASCII letters only, or with `unicode` every
// letter of a well-formed UTF-8 name, each character by its own simple lowercase mapping.
// A name that is not well-formed UTF-8 gets the ASCII rule either way.
std::string LowerName(std::string_view name, bool unicode);

}  // namespace text
