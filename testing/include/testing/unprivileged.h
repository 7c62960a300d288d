#pragma once
// Runs a check as an ordinary user although the suite runs as root, as it does
// on every machine here: root passes every permission check, so a test of
// what a denied permission does must drop root first.
//
// The check runs in a forked child (see run_in_child.h: fork before any Qt
// object or thread exists) that gives up all supplementary groups and takes
// the group and user of `nobody`. Whatever the test wants that user to meet
// (a folder it owns, a file it cannot read) is prepared as root before.

#include "testing/run_in_child.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace brevant::testing {

struct UnprivilegedUser {
    uid_t uid;
    gid_t gid;
};

// `nobody`, or 65534 (its usual number) where the user database has no such
// entry.
inline UnprivilegedUser unprivilegedUser() {
    if (const passwd* entry = ::getpwnam("nobody")) {
        return {entry->pw_uid, entry->pw_gid};
    }
    return {65534, 65534};
}

inline bool runningAsRoot() {
    return ::geteuid() == 0;
}

// Makes this process, a child forked by the test as root, unprivilegedUser()
// for the rest of its life, all supplementary groups given up. Raises when
// root cannot be given up, or could be taken back: a check that passes then
// really ran without root's rights.
inline void becomeUnprivileged() {
    const UnprivilegedUser user = unprivilegedUser();
    // Groups first: once the user is no longer root, it may not change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) {
        throw std::runtime_error("cannot take the user " + std::to_string(user.uid) + ": " +
                                 std::strerror(errno));
    }
    if (::setuid(0) == 0 || ::geteuid() != user.uid) {
        throw std::runtime_error("root's rights were not given up");
    }
}

// Runs `check` in a child as unprivilegedUser(); only for a process that runs
// as root (runningAsRoot()). The child fails, and the result says so, when
// `check` fails or when root cannot be given up (becomeUnprivileged()).
inline ChildResult
runAsUnprivilegedChild(const std::function<void()>& check,
                       std::chrono::seconds timeLimit = std::chrono::seconds::zero()) {
    return runInChild(
        [&] {
            becomeUnprivileged();
            check();
        },
        timeLimit);
}

} // namespace brevant::testing
