#pragma once
// A second user for tests of what one user leaves to another: a child process that runs as
// "nobody", without supplementary groups. Only a test run as root can become another user.

#include <functional>

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

struct SOtherUser {
    uid_t uid;
    gid_t gid;
};

// Nobody's ids; false when this process cannot become nobody (it is not root, or there is no such
// user).
inline bool FindOtherUser(SOtherUser& user)
{
    const passwd* entry = getpwnam("nobody");
    if (geteuid() != 0 || entry == nullptr || entry->pw_uid == 0) {
        return false;
    }
    user = {entry->pw_uid, entry->pw_gid};
    return true;
}

// Runs the body in a child process as the user; the body's result (0 to 253) as the child's exit
// status, or -1 when the child could not become the user, threw, or did not exit normally.
inline int RunAsUser(const SOtherUser& user, const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
            setresuid(user.uid, user.uid, user.uid) != 0) {
            _exit(255);
        }
        try {
            _exit(body());
        } catch (...) {
            _exit(255);
        }
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) {
        return -1;
    }
    return WEXITSTATUS(status);
}
