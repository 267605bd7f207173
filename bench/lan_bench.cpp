// The LAN port's two costs on loopback: a vendor read outside any lock level, which is a whole
// connection (connect, request, reply, orderly close) to the simulated machine running as its own
// process; and a 1 MiB file on the data port, measured against the same bytes sent by socat to the
// same listener in the same run, so the ratio says what the port's own streaming costs.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/file.h"
#include "platform/socket.h"
#include "protocol/remote_request.h"
#include "tests/support/access_lock_file.h"
#include "tests/support/bytes.h"
#include "tests/support/machine_process.h"
#include "transport/lan_one_shot_remote_control_port.h"

extern char** environ;

namespace {

constexpr std::size_t kFileSize = 1 << 20;
constexpr std::uint32_t kTimeoutMilliseconds = 5000;
constexpr const char* kSinkAddress = "127.0.40.1";
constexpr const char* kMachineAddress = "127.0.40.2";

// A listener that reads every connection to its end and counts the streams it has taken whole.
class CStreamSink {
public:
    CStreamSink()
    {
        SIpv4Endpoint endpoint;
        m_listener = CSocket::CreateTcp();
        if (ResolveIpv4(kSinkAddress, 0, endpoint) && m_listener.Listen(endpoint, 4) &&
            m_listener.GetLocalEndpoint(endpoint)) {
            m_nPort = endpoint.port;
            m_thread = std::thread(&CStreamSink::Serve, this);
        }
    }
    ~CStreamSink()
    {
        m_bStopping = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    std::uint16_t GetPort() const { return m_nPort; }

    // Waits until count streams of size bytes each have ended; false when one was short.
    bool WaitForStreams(std::size_t count, std::size_t size)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ended.wait_for(lock, std::chrono::seconds(10), [&] { return m_sizes.size() >= count; });
        return m_sizes.size() >= count && m_sizes[count - 1] == size;
    }

private:
    void Serve()
    {
        std::vector<char> buffer(65536);
        while (!m_bStopping) {
            if (m_listener.WaitReadable(100) != 1) {
                continue;
            }
            CSocket connection = m_listener.Accept();
            std::size_t size = 0;
            long count;
            while ((count = connection.Receive(buffer.data(), buffer.size())) > 0) {
                size += static_cast<std::size_t>(count);
            }
            std::lock_guard<std::mutex> guard(m_mutex);
            m_sizes.push_back(size);
            m_ended.notify_all();
        }
    }

    CSocket m_listener;
    std::uint16_t m_nPort = 0;
    std::atomic<bool> m_bStopping{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::vector<std::size_t> m_sizes;
};

bool RunSocat(const std::string& path, std::uint16_t port)
{
    const std::string source = "OPEN:" + path;
    const std::string target = "TCP:" + std::string(kSinkAddress) + ":" + std::to_string(port);
    const char* argv[] = {"socat", "-u", source.c_str(), target.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "socat", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

void BM_SendFileAgainstSocat(benchmark::State& state)
{
    CStreamSink sink;
    const Bytes content = Pattern(kFileSize);
    char path[] = "/tmp/lan-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (sink.GetPort() == 0 || fd < 0 || write(fd, content.data(), content.size()) != static_cast<ssize_t>(kFileSize)) {
        state.SkipWithError("no listener or no file to send");
        return;
    }
    close(fd);
    CMemFile file;
    file.Write(content.data(), content.size());
    CLANOneShotRemoteControlPort port(kTimeoutMilliseconds, kLanControlPort, sink.GetPort());
    port.SetAddress(L"127.0.40.1");

    double portSeconds = 0;
    double socatSeconds = 0;
    // socat's own start and connection, measured with an empty file and taken off its time.
    double socatStartSeconds = 0;
    std::size_t streams = 0;
    for (auto _ : state) {
        file.SeekToBegin();
        auto start = std::chrono::steady_clock::now();
        const bool portSent = port.SendFile(file, nullptr) && sink.WaitForStreams(++streams, kFileSize);
        portSeconds += Seconds(std::chrono::steady_clock::now() - start);
        start = std::chrono::steady_clock::now();
        const bool socatSent = RunSocat(path, sink.GetPort()) && sink.WaitForStreams(++streams, kFileSize);
        socatSeconds += Seconds(std::chrono::steady_clock::now() - start);
        start = std::chrono::steady_clock::now();
        const bool socatStarted = RunSocat("/dev/null", sink.GetPort()) && sink.WaitForStreams(++streams, 0);
        socatStartSeconds += Seconds(std::chrono::steady_clock::now() - start);
        if (!portSent || !socatSent || !socatStarted) {
            state.SkipWithError(portSent ? "socat did not deliver the file" : "the port did not deliver the file");
            break;
        }
    }
    std::remove(path);
    const double mebibytes = static_cast<double>(state.iterations()) * kFileSize / (1 << 20);
    state.counters["port_MiB_per_s"] = mebibytes / portSeconds;
    state.counters["socat_MiB_per_s"] = mebibytes / socatSeconds;
    state.counters["socat_streaming_MiB_per_s"] = mebibytes / (socatSeconds - socatStartSeconds);
    // The port's throughput against socat's streaming alone: above 1, the port is faster.
    state.counters["port_to_socat"] = (socatSeconds - socatStartSeconds) / portSeconds;
}

void BM_VendorReadOutsideAnyLevel(benchmark::State& state)
{
    CMachineProcess machine(LanEndOptions(kMachineAddress));
    const std::uint16_t controlPort = ReadyLanPorts(machine).control;
    CLANOneShotRemoteControlPort port(kTimeoutMilliseconds, controlPort, kLanDataPort);
    port.SetAddress(L"127.0.40.2");
    if (controlPort == 0 || !port.Open()) {
        state.SkipWithError("the simulated machine did not start or answer");
        return;
    }
    std::uint8_t status[8];
    for (auto _ : state) {
        if (port.VendorRead(kRequestStatus, status, sizeof status) != sizeof status) {
            state.SkipWithError("a status read failed");
            break;
        }
    }
    port.Close();
    RemoveAccessLockFile(LanAccessLockName(kMachineAddress));
}

BENCHMARK(BM_VendorReadOutsideAnyLevel)->Iterations(2000)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_SendFileAgainstSocat)->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace
