/*
 * Runs the simulator as a forked child whose standard output is a pipe, read by a thread of its
 * own. The constructor starts that thread before it waits for "ready", because the thread delivers
 * the event. Stop first ends and reaps the child, then joins the thread, which finishes when the
 * pipe does.
 */
#include "tests/support/machine_process.h"

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

CMachineProcess::CMachineProcess(std::vector<std::string> arguments)
    : m_process(-1)
    , m_bReady(false)
    , m_nExitStatus(-1)
{
    arguments.insert(arguments.begin(), TRV_MACHINE_SIM_PATH);
    arguments.push_back("--log");
    arguments.push_back("-");
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return;
    }
    const pid_t pid = fork();
    m_process = pid;
    if (pid == 0) {
        // A test that dies must not leave a machine serving the shared events behind it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The copy made by dup2 stays open across execv, while the close-on-exec originals go.
        dup2(pipeEnds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // While the parent held this end, read would never report the end and the join in Stop would
    // hang.
    close(pipeEnds[1]);
    m_reader = std::thread([this, fd = pipeEnds[0]] { ReadLog(fd); });
    m_bReady = m_process > 0 && WaitForEvents("ready", 1, kReadyTimeout);
}

int CMachineProcess::Stop()
{
    if (m_process > 0) {
        const auto pid = static_cast<pid_t>(m_process);
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by SIGTERM gives 128 + 15 = 143.
        m_nExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // A second Stop, such as the destructor's, then signals nothing and returns the stored
        // status.
        m_process = -1;
    }
    if (m_reader.joinable()) {
        m_reader.join();
    }
    return m_nExitStatus;
}

void CMachineProcess::ReadLog(std::intptr_t pipe)
{
    const auto fd = static_cast<int>(pipe);
    std::string pending;
    char chunk[4096];
    ssize_t count;
    while ((count = read(fd, chunk, sizeof chunk)) > 0) {
        pending.append(chunk, static_cast<std::size_t>(count));
        TakeLogLines(pending);
    }
    close(fd);
}
