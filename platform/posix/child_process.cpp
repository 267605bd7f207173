/*
 * Starts programs with posix_spawn and follows one through a pipe on its standard output.
 * SpawnProcess prepares arguments, environment, descriptors and signals; CChildProcess adds an
 * empty input and the pipe. ReadOutput and TryWait track the end of output and the exit
 * separately, so output may remain to be read after the exit status has been collected.
 */
#include "platform/child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <type_traits>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// This process's environment with the entries given set in it.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& entries)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // The '=' stays in the name, so that a given "PATHX=1" does not replace "PATH=...".
        const std::string name = text.substr(0, text.find('=') + 1);
        const bool replaced = std::any_of(entries.begin(), entries.end(),
                                          [&name](const std::string& given) { return given.starts_with(name); });
        if (!replaced) {
            environment.push_back(text);
        }
    }
    environment.insert(environment.end(), entries.begin(), entries.end());
    return environment;
}

// The pointers lead into the strings, so texts must outlive them and stay unmodified. The closing
// null marks the end of the list for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

void AddDescriptors(posix_spawn_file_actions_t& actions, const SSpawnOptions& options)
{
    const int targets[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    const int sources[] = {options.inputFd, options.outputFd, options.errorFd};
    for (int i = 0; i < 3; ++i) {
        if (sources[i] >= 0) {
            // The duplicate does not inherit close-on-exec, so a source opened with O_CLOEXEC
            // still reaches the program under its new number.
            posix_spawn_file_actions_adddup2(&actions, sources[i], targets[i]);
        }
    }
    // Last, so that no standard descriptor's source is overwritten before it is taken.
    if (options.passedFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.passedFd, options.passedFdNumber);
    }
}

// Interrupts as the program would have them by default, whatever this process does with them.
void SetDefaultSignals(posix_spawnattr_t& attributes, bool ownProcessGroup)
{
    // Ignored signals and the blocked mask survive an exec, so both are reset explicitly.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownProcessGroup) {
        // Group 0 puts the child in a new group of its own, so a Ctrl+C at the terminal for this
        // process's group does not reach it.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);
}

} // namespace

static_assert(std::is_same_v<pid_t, ProcessId>);

ProcessId SpawnProcess(const std::vector<std::string>& arguments, const SSpawnOptions& options)
{
    std::vector<std::string> argumentTexts = arguments;
    std::vector<std::string> environment = ChildEnvironment(options.environment);
    const std::vector<char*> argv = Pointers(argumentTexts);
    const std::vector<char*> envp = Pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    AddDescriptors(actions, options);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    SetDefaultSignals(attributes, options.ownProcessGroup);
    pid_t pid = -1;
    // The first argument must be a path, since posix_spawn does not search PATH. Failure comes
    // back as the return value, not in errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

CChildProcess::CChildProcess(const std::vector<std::string>& arguments, SSpawnOptions options)
    : m_pid(-1), m_nOutputFd(-1)
{
    int pipeEnds[2];
    // Close-on-exec keeps other children from inheriting the write end, which would hold back the
    // end of output. If no pipe can be made, the object behaves as one whose program failed to
    // start.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return;
    }
    const int empty = open("/dev/null", O_RDONLY | O_CLOEXEC);
    options.inputFd = empty;
    options.outputFd = pipeEnds[1];
    m_pid = SpawnProcess(arguments, options);
    // While this process held a write end, the reader would never see the end of output.
    close(pipeEnds[1]);
    if (empty >= 0) {
        close(empty);
    }
    if (m_pid > 0) {
        // Only the reading end becomes non-blocking; the child's writes still wait when the pipe
        // is full.
        fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
        m_nOutputFd = pipeEnds[0];
    } else {
        close(pipeEnds[0]);
    }
}

CChildProcess::~CChildProcess()
{
    if (m_nOutputFd >= 0) {
        // Blocking again, so the loop runs to the end of output. Reading must come before waitpid:
        // a child stuck on a full pipe would never exit. Destruction can therefore last as long as
        // the child does.
        fcntl(m_nOutputFd, F_SETFL, 0);
        char discarded[4096];
        while (read(m_nOutputFd, discarded, sizeof discarded) > 0) {
        }
        close(m_nOutputFd);
    }
    if (m_pid > 0) {
        waitpid(m_pid, nullptr, 0);
    }
}

bool CChildProcess::ReadOutput(std::string& text)
{
    if (m_nOutputFd < 0) {
        return false;
    }
    char chunk[4096];
    for (;;) {
        const ssize_t count = read(m_nOutputFd, chunk, sizeof chunk);
        if (count > 0) {
            text.append(chunk, static_cast<std::size_t>(count));
        } else if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
            // Nothing more for now, but the pipe is still open, so the caller should come back.
            return true;
        } else {
            // End of output or a read error. The reset descriptor makes later calls return false
            // and keeps the destructor from closing it twice.
            close(m_nOutputFd);
            m_nOutputFd = -1;
            return false;
        }
    }
}

void CChildProcess::Signal(InterruptKind kind) const
{
    // TryWait clears the id once the child is collected, so a signal cannot hit an unrelated
    // process that reuses the number.
    if (m_pid > 0) {
        kill(m_pid, kind == InterruptKind::kTerminate ? SIGTERM : SIGINT);
    }
}

bool CChildProcess::TryWait(int& exitStatus)
{
    if (m_pid <= 0) {
        // The status shells give a command they cannot find. Calls after the real status was
        // collected also get it, so the first result must be kept.
        exitStatus = 127;
        return true;
    }
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) != m_pid) {
        return false;
    }
    m_pid = -1;
    // A death by signal is reported as shells do: SIGTERM (15) gives 143.
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

void CChildProcess::WaitForOutput(const std::vector<CChildProcess*>& children, std::uint32_t timeoutMilliseconds)
{
    std::vector<pollfd> watched;
    for (const CChildProcess* child : children) {
        // Children whose output has ended are left out; with none left, poll simply sleeps for the
        // timeout.
        if (child->m_nOutputFd >= 0) {
            watched.push_back({child->m_nOutputFd, POLLIN, 0});
        }
    }
    poll(watched.data(), watched.size(), static_cast<int>(timeoutMilliseconds));
}
