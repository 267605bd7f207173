#pragma once
// A private CUPS scheduler for one test (scripts/private-cupsd), in a temporary directory of its
// own. Its backends "usb" and "socket" write every job they are given to files this class reads
// back. Constructing it points libcups and the process environment (CUPS_SERVER) at it: construct
// it before the test starts a thread, since libcups reads the variable once per thread.

#include <cups/cups.h>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The make-and-model of the queues set up with the machine's own PPD.
inline constexpr const char* kMachineDriverName = "KOVALTA TRV-61KZ";

// A queue as CUPS reports it.
struct SQueueState {
    std::string deviceUri;
    std::string makeAndModel;
    ipp_pstate_t state;  // IPP_PSTATE_IDLE when enabled and without a job
    bool acceptingJobs;
};

// A job as CUPS reports it.
struct SCupsJob {
    int id;
    std::string printer;
    std::string name;  // job-name
    ipp_jstate_t state;
};

// A job as the backend received it.
struct SDeliveredJob {
    int id;
    std::string printer;
    std::string title;  // the job name the backend was given
    std::string data;
};

// Who may administer the scheduler: whoever reaches its socket (only the test's user), or, as on a
// computer, root alone while every user reaches the socket (scripts/private-cupsd --restricted).
enum class CupsdPolicy { kPermissive, kRestricted };

class CPrivateCupsd {
public:
    explicit CPrivateCupsd(CupsdPolicy policy = CupsdPolicy::kPermissive);
    // Stops the scheduler and removes its directory.
    ~CPrivateCupsd();
    CPrivateCupsd(const CPrivateCupsd&) = delete;
    CPrivateCupsd& operator=(const CPrivateCupsd&) = delete;

    bool IsRunning() const { return !m_strServer.empty(); }
    // Stops the scheduler while CUPS_SERVER still names its socket, as a computer whose scheduler
    // has stopped.
    void Stop();
    // The socket the scheduler listens on: the value of CUPS_SERVER.
    const std::string& GetServer() const { return m_strServer; }
    const std::filesystem::path& GetDirectory() const { return m_directory; }

    // Adds an enabled queue that accepts jobs, set up with a PPD whose NickName is makeAndModel
    // (the machine's own PPD for kMachineDriverName; an empty one gives a queue with an empty
    // make-and-model).
    bool AddQueue(const std::string& name, const std::string& deviceUri,
                  const std::string& makeAndModel = kMachineDriverName);
    bool RemoveQueue(const std::string& name);
    // Makes the queue refuse new jobs.
    bool RejectJobs(const std::string& name);
    // Stops the queue: it still takes jobs, and they wait in it.
    bool StopQueue(const std::string& name);

    // Every job CUPS holds, finished or not, in the order of their ids.
    std::vector<SCupsJob> GetJobs() const;
    // Waits until no job is pending, held or processing; false after the timeout.
    bool WaitUntilIdle(std::uint32_t timeoutMilliseconds = 10000) const;
    // Every job the backends received, in the order of their ids.
    std::vector<SDeliveredJob> GetDeliveredJobs() const;
    // What the scheduler reports of the queue; nothing when it has no such queue.
    std::optional<SQueueState> GetQueueState(const std::string& name) const;
    // The ids of those jobs, in order, and one of them.
    std::vector<int> GetDeliveredJobIds() const;
    SDeliveredJob GetDeliveredJob(int id) const;

private:
    std::filesystem::path WritePpd(const std::string& name, const std::string& makeAndModel) const;

    std::filesystem::path m_directory;
    std::string m_strServer;
};

// Points libcups (in this thread) and the processes started from now on at the server: a socket
// path, or host[:port].
void UseCupsServer(const std::string& server);
