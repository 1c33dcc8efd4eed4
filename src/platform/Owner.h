// Who owns what: the owner of a folder held open, and the user this process acts as.
#pragma once

#include <sys/types.h>

#include <optional>

namespace platform {

class Folder;

// The owner of the folder itself, asked on the descriptor it is held by; nothing when it
// cannot be asked.
std::optional<uid_t> OwnerOf(const Folder& folder);

// The user whose rights this process acts with (its effective user).
uid_t EffectiveUser();

}  // namespace platform
