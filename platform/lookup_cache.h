// The DOS file layer's cache of lookups, kept through a run of file steps
// that nothing changes from outside.
#pragma once

#include "platform/backend.h"

namespace platform::dos {

// While a LookupCache lives (kova's start-up), the layer asks the system for
// the current directory once, caches the answers of its last lookups for the
// same path, or a path below the same directory, and the size of each file
// it opened, instead of asking again at every step. The cache is
// dropped as soon as the program changes directory, makes, writes, renames
// or removes a file, maps a drive, or waits for anything (a key, a delay, a
// frame shown: platform::waits_begun): the user or another program may
// have moved things meanwhile. Between two steps with no wait, another
// program's change could as well have come just after the system's answer,
// so what the cache holds tells nothing that asking again could not have told.
class LookupCache {
  public:
    LookupCache();
    // Pre: on the main line of the program, one at a time; one made while
    // another lives joins the outer one's cache.
    ~LookupCache();
    LookupCache(const LookupCache&) = delete;
    LookupCache& operator=(const LookupCache&) = delete;
};

// For the file layers. The generation of the lookup cache (one
// LookupCache's life), 0 while none lives; a new number for each. A
// LookupCache within another belongs to the outer one's generation.
void begin_caching();
void end_caching();
unsigned cache_generation();
// Counts the program's own steps that may change what a lookup finds: a
// change of directory, a file made, written, renamed or removed, a drive
// mapped.
unsigned own_changes();
void count_own_change();

// When something was learnt: it holds while the same cache lives, the
// program has not waited, and this layer has changed nothing since.
struct CacheStamp {
    unsigned generation = 0;
    unsigned waits = 0;
    unsigned changes = 0;
    bool operator==(const CacheStamp&) const = default;
};

inline CacheStamp cache_stamp() { return {cache_generation(), platform::waits_begun, own_changes()}; }

inline bool cache_holds(const CacheStamp& taken) { return taken.generation != 0 && taken == cache_stamp(); }

// Counts, when it goes out of scope, a step of this layer that may change
// what a lookup finds: lookups kept from before it no longer hold after it.
struct OwnChange {
    bool counts = true;
    OwnChange() = default;
    explicit OwnChange(bool c) : counts(c) {}
    OwnChange(const OwnChange&) = delete;
    OwnChange& operator=(const OwnChange&) = delete;
    ~OwnChange()
    {
        if (counts) count_own_change();
    }
};

}  // namespace platform::dos
