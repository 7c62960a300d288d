// AddressSanitizer asks the kernel where the thread's signal stack lies
// before every throw (its hook before a call that does not return), to clean
// up after a jump between stacks. The extraction fuzzer throws on most
// malformed frames, and on this virtual machine that one system call took a
// fifth of its time (a system call costs more under a hypervisor). The
// answer changes only when the thread sets its signal stack, so each thread
// keeps it here and asks the kernel only then.
//
// Linked into the libFuzzer programs only. Defining sigaltstack in the
// program takes the place of the C library's function and of the
// sanitizer's wrapper, which only forwards to it.

#include <csignal>
#include <cstdint>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

thread_local bool signalStackKnown = false;
thread_local stack_t signalStack{}; // without SS_ONSTACK: that depends on the caller

bool onSignalStack(const void* here) {
    const auto address = reinterpret_cast<std::uintptr_t>(here);
    const auto bottom = reinterpret_cast<std::uintptr_t>(signalStack.ss_sp);
    return (signalStack.ss_flags & SS_DISABLE) == 0 && address - bottom < signalStack.ss_size;
}

} // namespace

extern "C" int sigaltstack(const stack_t* replacement, stack_t* previous) {
    if (replacement != nullptr || !signalStackKnown) {
        if (syscall(SYS_sigaltstack, replacement, previous) != 0 ||
            syscall(SYS_sigaltstack, nullptr, &signalStack) != 0) {
            signalStackKnown = false;
            return -1;
        }
        signalStack.ss_flags &= ~SS_ONSTACK;
        signalStackKnown = true;
        if (replacement != nullptr) {
            return 0;
        }
    }
    if (previous != nullptr) {
        *previous = signalStack;
        if (onSignalStack(__builtin_frame_address(0))) {
            previous->ss_flags |= SS_ONSTACK;
        }
    }
    return 0;
}
