// Small text helpers of the class library that the program uses.
#pragma once

#include "platform/PathText.h"

namespace vcl {

// ASCII lowercasing: A to Z become a to z, every other byte stays (Cyrillic included).
using platform::LowerCase;
using platform::LowerChar;

}  // namespace vcl
