#include "platform/dos_faults.h"

#include "platform/dos_dates.h"
#include "platform/lookup_cache.h"

namespace platform::dos {
namespace {

int operation_count = 0;
int failing_operation = 0;  // 0: none pending
int failing_error = 0;

CrashStep crash_step = CrashStep::none;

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

bool injected_failure(int& error)
{
    ++operation_count;
    if (failing_operation == 0 || operation_count != failing_operation) return false;
    failing_operation = 0;
    error = failing_error;
    return true;
}

void crash_if_asked(CrashStep step)
{
    if (crash_step == CrashStep::none || step != crash_step) return;
    crash_step = CrashStep::none;
    // Read back, so that no compiler can tell the address or leave the store out.
    volatile std::uintptr_t nowhere = 16;
    *reinterpret_cast<volatile int*>(nowhere) = 0;
}

void crash_at(CrashStep step) { crash_step = step; }

std::uint16_t packed_date(int year, int month, int day)
{
    if (year < 1980) return (0 << 9) | (1 << 5) | 1;
    if (year > 2107) return static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

void fail_operation(int n, int error)
{
    failing_operation = n > 0 ? operation_count + n : 0;
    failing_error = error;
}

void clear_failures()
{
    failing_operation = 0;
    failing_error = 0;
    operation_count = 0;
    crash_step = CrashStep::none;
}

int operations_done() { return operation_count; }

}  // namespace platform::dos
