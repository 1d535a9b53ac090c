// Failures and crashes that tests inject into the DOS file layer.
#pragma once

#include <cstdint>

namespace platform::dos {

// --- Fault injection for tests ------------------------------------------
// Every operation of the layer that can report an error counts as one
// (current_directory, abandon and abandon_all do not). The operation
// numbered n (1 = the next one) fails with the given error, as if the system
// had failed it; one failure is pending at a time.
void fail_operation(int n, int error);
// The steps of a rewrite where a test may have the program crash as a stray
// pointer would (a store to an address nothing maps: SIGSEGV), the next time
// one is reached: between the making of its new file and its first write
// (the owner, the mode), and between the close of the new file and its
// rename over the old one. At making_new_file, as the new file is made and
// before it has its place in the list of open files, only a signal.
enum class CrashStep : std::uint8_t { none, making_new_file, giving_owner, giving_mode, putting_in_place };
void crash_at(CrashStep step);
// At that step the program raises the signal instead, as if another process
// had sent it just then.
void signal_at(CrashStep step, int signal_number);
// Drops the pending failure and crash, and starts counting operations from 0.
void clear_failures();
// Operations since the last clear_failures.
int operations_done();

// For the file layers. Counts one operation; true when this one is to
// fail, with its error.
bool injected_failure(int& error);
// Crashes the program when a test asked for a crash at this step.
void crash_if_asked(CrashStep step);

}  // namespace platform::dos
