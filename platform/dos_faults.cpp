/*
 * Counts operations and makes a chosen one fail, or a chosen step crash or raise a signal.
 * Requests are armed first and met later in injected_failure and crash_if_asked, which disarm
 * before acting, so each fires once. The state is static and shared by all callers, without
 * locking.
 */
#include "platform/dos_faults.h"

#include <csignal>
#include <cstdint>

namespace platform::dos {
namespace {

int operation_count = 0;
int failing_operation = 0;  // 0: none pending
int failing_error = 0;

CrashStep crash_step = CrashStep::none;
int crash_signal = 0;  // 0: a fault

}  // namespace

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
    // Cleared first, as a handler run by the signal may reach this step again.
    crash_step = CrashStep::none;
    if (crash_signal != 0) {
        std::raise(crash_signal);
        return;
    }
    // Read back, so that no compiler can tell the address or leave the store out.
    volatile std::uintptr_t nowhere = 16;
    *reinterpret_cast<volatile int*>(nowhere) = 0;
}

void crash_at(CrashStep step)
{
    crash_step = step;
    crash_signal = 0;
}

void signal_at(CrashStep step, int signal_number)
{
    crash_step = step;
    crash_signal = signal_number;
}

void fail_operation(int n, int error)
{
    // With 5 operations counted, n = 2 sets 7; zero or less cancels.
    failing_operation = n > 0 ? operation_count + n : 0;
    failing_error = error;
}

void clear_failures()
{
    failing_operation = 0;
    failing_error = 0;
    operation_count = 0;
    crash_step = CrashStep::none;
    crash_signal = 0;
}

int operations_done() { return operation_count; }

}  // namespace platform::dos
