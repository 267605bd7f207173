/*
 * Gives a test its own CUPS scheduler in a temporary directory. A script starts and stops it, the
 * CUPS command line tools change its queues, and the CUPS library reads jobs and queue states. The
 * constructor hands the directory and this process's id to the script, finds the server in the
 * script's output and makes it the default, which the later library calls depend on. Delivered
 * jobs are read from folders below the directory, without asking the scheduler.
 */
#include "tests/support/private_cupsd.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/spawn_program.h"

namespace {

constexpr auto kIdlePollInterval = std::chrono::milliseconds(10);
constexpr const char* kServerLinePrefix = "CUPS_SERVER=";
// Has to match the line in TRV_MACHINE_PPD character for character, since WritePpd searches for it
// to replace it.
constexpr const char* kMachineNickNameLine = "*NickName: \"KOVALTA TRV-61KZ\"";

// Runs the program with the arguments and waits for it: its exit status, or -1 when it could not
// run or was killed. Its standard output and error go to output.
int RunProgram(const std::vector<std::string>& arguments, std::string& output)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t pid = SpawnProgram(arguments, pipeEnds[1], pipeEnds[1]);
    // With this end open here, the loop below would never see the end of the output. A program
    // that leaves a background process holding its output keeps the loop reading too.
    close(pipeEnds[1]);
    char chunk[4096];
    ssize_t count;
    // The output is drained before waitpid: a child blocked on a full pipe would never exit.
    while ((count = read(pipeEnds[0], chunk, sizeof chunk)) > 0) {
        output.append(chunk, static_cast<std::size_t>(count));
    }
    close(pipeEnds[0]);
    // Checked only now so that the pipe is closed on this path too; without a child the loop ends
    // at once.
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program; true when it succeeds. A failure is told on standard error with the program's
// output, so that the test log shows why.
bool Run(const std::vector<std::string>& arguments)
{
    std::string output;
    if (RunProgram(arguments, output) == 0) {
        return true;
    }
    // Needs at least two arguments, as at(1) throws otherwise.
    std::cerr << arguments.front() << " " << arguments.at(1) << " failed:\n" << output;
    return false;
}

// The rest of the first line that begins with the prefix, empty when there is none:
// "CUPS_SERVER=abc" gives "abc".
std::string ValueOfLine(const std::string& output, const std::string& prefix)
{
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with(prefix)) {
            return line.substr(prefix.size());
        }
    }
    return {};
}

// A file that cannot be opened reads as empty.
std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

CPrivateCupsd::CPrivateCupsd(CupsdPolicy policy)
{
    std::string directory = (std::filesystem::temp_directory_path() / "trv-cupsd-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place. When it fails, m_directory stays empty
    // and the destructor has nothing to undo.
    if (!mkdtemp(directory.data())) {
        return;
    }
    m_directory = directory;
    std::string output;
    std::vector<std::string> start = {TRV_PRIVATE_CUPSD_SCRIPT, "start", directory, std::to_string(getpid())};
    if (policy == CupsdPolicy::kRestricted) {
        // Places the option right behind "start", before the directory and the process id.
        start.insert(start.begin() + 2, "--restricted");
    }
    if (RunProgram(start, output) != 0) {
        std::cerr << "private cupsd did not start:\n" << output;
        return;
    }
    m_strServer = ValueOfLine(output, kServerLinePrefix);
    if (IsRunning()) {
        UseCupsServer(m_strServer);
    }
}

CPrivateCupsd::~CPrivateCupsd()
{
    if (m_directory.empty()) {
        return;
    }
    // Depends on the directory alone, so it also runs after a failed start or an earlier Stop.
    Run({TRV_PRIVATE_CUPSD_SCRIPT, "stop", m_directory.string()});
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
}

void CPrivateCupsd::Stop()
{
    if (IsRunning()) {
        Run({TRV_PRIVATE_CUPSD_SCRIPT, "stop", m_directory.string()});
        m_strServer.clear();
    }
}

bool CPrivateCupsd::AddQueue(const std::string& name, const std::string& deviceUri, const std::string& makeAndModel)
{
    if (makeAndModel == kMachineDriverName) {
        // -E has to follow -p: there it enables the queue and lets it accept jobs, while before it
        // lpadmin takes it as a request for encryption.
        return Run({TRV_LPADMIN, "-p", name, "-E", "-v", deviceUri, "-P", TRV_MACHINE_PPD});
    }
    // lpadmin hands the scheduler a copy, so the PPD is not kept: a test that dies leaves nothing.
    const std::filesystem::path ppd = WritePpd(name, makeAndModel);
    const bool added = Run({TRV_LPADMIN, "-p", name, "-E", "-v", deviceUri, "-P", ppd.string()});
    std::filesystem::remove(ppd);
    return added;
}

bool CPrivateCupsd::RemoveQueue(const std::string& name)
{
    return Run({TRV_LPADMIN, "-x", name});
}

bool CPrivateCupsd::RejectJobs(const std::string& name)
{
    return Run({TRV_CUPSREJECT, name});
}

bool CPrivateCupsd::StopQueue(const std::string& name)
{
    return Run({TRV_CUPSDISABLE, name});
}

std::vector<SCupsJob> CPrivateCupsd::GetJobs() const
{
    cups_job_t* jobs = nullptr;
    // Includes finished jobs and those of all users. A failed query gives -1, so the result is
    // empty as if there were no jobs.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    std::vector<SCupsJob> result;
    for (int i = 0; i < count; ++i) {
        result.push_back({jobs[i].id, jobs[i].dest, jobs[i].title, jobs[i].state});
    }
    cupsFreeJobs(count, jobs);
    std::sort(result.begin(), result.end(), [](const SCupsJob& a, const SCupsJob& b) { return a.id < b.id; });
    return result;
}

bool CPrivateCupsd::WaitUntilIdle(std::uint32_t timeoutMilliseconds) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    for (;;) {
        cups_job_t* jobs = nullptr;
        const int active = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
        // A failed query gives -1, which is not idle: it is repeated until the deadline, and max
        // keeps the negative count from cupsFreeJobs.
        cupsFreeJobs(std::max(active, 0), jobs);
        if (active == 0) {
            return true;
        }
        // Tested after the query, so a timeout of 0 still asks once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kIdlePollInterval);
    }
}

std::optional<SQueueState> CPrivateCupsd::GetQueueState(const std::string& name) const
{
    char uri[HTTP_MAX_URI];
    // Escapes the name for the URI, so "a b" ends in /printers/a%20b.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    // cupsDoRequest frees the request itself, so only the response is deleted below.
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    std::optional<SQueueState> queue;
    if (response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) {
        const auto text = [response](const char* attribute) {
            // IPP_TAG_ZERO accepts any value type, as one attribute is a URI and the other a text.
            // The string belongs to the response, hence the copy.
            const char* value = ippGetString(ippFindAttribute(response, attribute, IPP_TAG_ZERO), 0, nullptr);
            return std::string(value ? value : "");
        };
        queue = SQueueState{text("device-uri"), text("printer-make-and-model"),
                            static_cast<ipp_pstate_t>(
                                ippGetInteger(ippFindAttribute(response, "printer-state", IPP_TAG_ENUM), 0)),
                            ippGetBoolean(ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN),
                                          0) != 0};
    }
    ippDelete(response);
    return queue;
}

std::vector<SDeliveredJob> CPrivateCupsd::GetDeliveredJobs() const
{
    std::vector<SDeliveredJob> jobs;
    for (const int id : GetDeliveredJobIds()) {
        jobs.push_back(GetDeliveredJob(id));
    }
    return jobs;
}

std::vector<int> CPrivateCupsd::GetDeliveredJobIds() const
{
    std::vector<int> ids;
    std::error_code noFolder;
    // With the error code a folder that does not exist yet means no jobs instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(m_directory / "jobs", noFolder)) {
        const std::string id = entry.path().filename().string();
        // A hidden folder is a job the backend is still writing.
        if (!id.starts_with(".")) {
            // Visible entries must be named by their job number, because stoi throws on a name
            // that does not start with one.
            ids.push_back(std::stoi(id));
        }
    }
    // Directory order is unspecified; sorting numbers puts 9 before 10, which sorting names would
    // not.
    std::sort(ids.begin(), ids.end());
    return ids;
}

SDeliveredJob CPrivateCupsd::GetDeliveredJob(int id) const
{
    const std::filesystem::path folder = m_directory / "jobs" / std::to_string(id);
    return {id, ReadWholeFile(folder / "printer"), ReadWholeFile(folder / "title"), ReadWholeFile(folder / "data")};
}

std::filesystem::path CPrivateCupsd::WritePpd(const std::string& name, const std::string& makeAndModel) const
{
    std::string ppd = ReadWholeFile(TRV_MACHINE_PPD);
    const std::string nickNameLine = "*NickName: \"" + makeAndModel + "\"";
    // Only the nickname changes, so the queue keeps the machine's options under another make and
    // model.
    ppd.replace(ppd.find(kMachineNickNameLine), std::string_view(kMachineNickNameLine).size(), nickNameLine);
    const std::filesystem::path path = m_directory / (name + ".ppd");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // lpadmin reads it.
    std::ofstream(path, std::ios::binary) << ppd;
    return path;
}

void UseCupsServer(const std::string& server)
{
    // The variable serves programs that inherit this environment; cupsSetServer switches the
    // library within this process.
    setenv("CUPS_SERVER", server.c_str(), 1);
    cupsSetServer(server.c_str());
}
