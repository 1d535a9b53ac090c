#include "platform/lookup_cache.h"

namespace platform::dos {

namespace {

unsigned generations_begun = 0;
unsigned current_generation = 0;
int cache_depth = 0;  // a LookupCache within another belongs to the outer one's generation
unsigned changes = 0;

}  // namespace

void begin_caching()
{
    if (cache_depth++ == 0) current_generation = ++generations_begun;
}

void end_caching()
{
    if (--cache_depth == 0) current_generation = 0;
}

unsigned cache_generation() { return current_generation; }
unsigned own_changes() { return changes; }
void count_own_change() { ++changes; }

}  // namespace platform::dos
