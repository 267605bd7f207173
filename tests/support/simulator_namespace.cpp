#include "tests/support/simulator_namespace.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "platform/shared_memory.h"
#include "simulation/simulator_block.h"

namespace {

// Where the shared-memory objects live, named without the leading '/' of their object names.
constexpr const char* kSharedMemoryDirectory = "/dev/shm";

const pid_t g_owner = getpid();

// Every object whose name begins "NAMESPACE/": the program's own and those of the namespaces inside
// it. Not in a forked child that exits: its parent still uses them.
void RemoveNamespaceObjects()
{
    if (getpid() != g_owner) {
        return;
    }
    const std::string prefix = SharedMemoryObjectName(TestSimulatorNamespace() + L"/");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kSharedMemoryDirectory, error)) {
        if (("/" + entry.path().filename().string()).starts_with(prefix)) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

// Registered once the namespace is made, so that it runs before the namespace is destroyed.
[[maybe_unused]] const bool g_bTakenBeforeMain = !TestSimulatorNamespace().empty() &&
                                                 std::atexit(RemoveNamespaceObjects) == 0;

} // namespace

const std::wstring& TestSimulatorNamespace()
{
    static const std::wstring nameSpace = [] {
        const std::string text = "test-" + std::to_string(getpid());
        setenv(kSimulatorNamespaceVariable, text.c_str(), 1);
        return std::wstring(text.begin(), text.end());
    }();
    return nameSpace;
}

std::wstring TestSimulatorNamespace(const std::wstring& inner)
{
    return TestSimulatorNamespace() + L"/" + inner;
}
