#include "platform/lookup_cache.h"

namespace platform::dos {

// Nothing is cached on Windows: each cache's generation is only counted.
LookupCache::LookupCache() { begin_caching(); }
LookupCache::~LookupCache() { end_caching(); }

}  // namespace platform::dos
