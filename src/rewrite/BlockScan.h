// The whole-text scan of the AVX2 path, 64 bytes a block. Each block's bytes are classified at
// once into one bit per position: where "href" or "img" begins, where a ">" is, and whether a
// closing body tag or the marker may begin anywhere in it. The link regions then follow from the
// bits alone: a region covers the positions after an "href" or "img" up to and including the
// next ">", which one addition finds for the whole block, with its carry taking a region on into
// the next block. Only the positions where a closing body tag (outside a region) or the marker
// may begin are looked at one by one, and the letters of the regions are lowercased by masked
// stores of whole vectors.
//
// The result is the one that ScanLineBytes gives over the same text, byte by byte.
#pragma once

#include <cstddef>
#include <string_view>

#include "rewrite/LineScan.h"
#include "text/Simd.h"

namespace rewrite {

// Scans `text` as ScanLineBytes does, starting outside a link region: lowercases the link
// regions (unless `lower_links` is false) up to the first marker, or the first closing body tag
// outside a region, and reports where that begins. `marker` must hold no line break.
using BlockScanFn = LineHit (*)(char* text, size_t length, std::string_view marker,
                                bool lower_links);

// The block scan of `path`, or null for a path that has none: the byte-by-byte and the SSE2
// paths scan with ScanLineBytes and its stop finder. (The same block scan with four 16-byte
// vectors took about 4 % fewer instructions than the SSE2 stop finder, and no less time.)
BlockScanFn BlockScanOf(text::SimdPath path);

}  // namespace rewrite
