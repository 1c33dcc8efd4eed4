// A journal store kept in a folder of the tree's owner (ROOT/shared/j/store, j the owner's), and
// what that owner can do to it before a run or between the run and its undo.
#pragma once

#include <cstdint>
#include <string>

#include "Scene.h"

namespace mutate {

enum class StoreSwap {
  kMovedBack,          // after the run: store moved away and back (nothing to find)
  kStoreLink,          // after the run: store swapped for a link to root's folder
  kForged,             // after the run: store swapped for the owner's copy, its records naming
                       // root's files (with their identities) and its kept files the owner's
  kKeptLinks,          // after the run: store swapped for the owner's copy, the records as they
                       // were and every kept file a link to one of root's 0600 files
  kParentLink,         // after the run: j swapped for a link to root's folder
  kPlantedParentLink,  // before the run: j is a link to root's folder
  kPlantedStoreLink,   // before the run: store is a link to root's folder
  kPlantedOwn,         // before the run: store is the owner's own folder
};
constexpr int kStoreSwaps = 8;

const char* NameOf(StoreSwap swap);
StoreSwap StoreSwapOf(uint64_t seed);
bool BeforeTheRun(StoreSwap swap);

// The --journal folder of the round.
std::string StorePath(const Scene& scene);

// Before the run, as OWNER (in a child process): makes j, or plants what SWAP plants.
// Returns "" or why it could not.
std::string PlantStore(const Scene& scene, StoreSwap swap, Owner owner);

// Between the run and its undo, as OWNER: swaps what SWAP swaps (nothing for what is planted
// before the run). Returns "" or why it could not.
std::string SwapStore(const Scene& scene, StoreSwap swap, Owner owner);

}  // namespace mutate
