// What the command protocol costs on the computer's side, apart from the machine: the monitor
// polls the status every 300 ms for as long as the program runs, so a status read must stay far
// below a microsecond and allocate nothing; an update request allocates only the first time. And
// what recording a status read into a trace file adds: its three lines (lock, read, unlock).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <unistd.h>

#include "tests/support/fake_clock.h"
#include "tests/support/test_controller.h"
#include "trace/trace_log.h"

namespace {

std::atomic<long> g_allocations{0};

// Answers every request at once: the status "idle", every command accepted.
class CInstantPort final : public IRemoteControlPort {
public:
    bool Open() override { return true; }
    bool Close() override { return true; }
    bool IsConnected() override { return true; }
    bool EnsureConnected() override { return true; }
    bool SendFile(CFile&, const wchar_t*) override { return true; }
    bool VendorWrite(std::uint16_t, const void*, int) override { return true; }
    int VendorRead(std::uint16_t, void* buffer, int length) override
    {
        std::memset(buffer, 0, static_cast<std::size_t>(length));
        return length;
    }
    bool BulkWrite(const void*, int) override { return true; }
    int BulkRead(void*, int) override { return 0; }
    const wchar_t* GetName() override { return L"Instant"; }
    bool Lock(std::uint32_t) override { return true; }
    void Unlock() override {}
    FailureCause GetLastFailureCause() override { return FailureCause::kNone; }
    SendState GetLastSendState() override { return SendState::kUnknown; }
    bool CancelLastSend() override { return false; }
};

void ReportAllocations(benchmark::State& state, long before)
{
    state.counters["allocations/op"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_ReadStatus(benchmark::State& state)
{
    CInstantPort port;
    CTestController controller(&port);
    const long before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(controller.ReadStatus());
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_ReadStatus);

void BM_ReadStatusRecorded(benchmark::State& state)
{
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("trv-protocol-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    std::string error;
    if (!StartTraceFile((directory / "trace.jsonl").wstring(), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    CInstantPort port;
    CTestController controller(&port);
    controller.OpenPort();
    const long before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(controller.ReadStatus());
    }
    ReportAllocations(state, before);
    StopTracing();
    std::filesystem::remove_all(directory);
}
BENCHMARK(BM_ReadStatusRecorded);

void BM_ContinueImageUpdate(benchmark::State& state)
{
    CFakeClock clock;  // the completion wait's pauses are the machine's time, not ours
    CInstantPort port;
    CTestController controller(&port);
    controller.ReserveBuffer(8);
    const long before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(controller.ContinueImageUpdate(0x80000001));
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_ContinueImageUpdate);

} // namespace

// Every allocation of the program is counted; these pair with each other, not with the library's.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    ++g_allocations;
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
