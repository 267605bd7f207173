// Windows: the namespace is put into the environment before main, as on Linux. Named kernel objects
// go when their last handle closes, so nothing is left to remove at the end.
#include "tests/support/simulator_namespace.h"

#include <cstdlib>
#include <process.h>

#include "simulation/simulator_block.h"

namespace {

[[maybe_unused]] const bool g_bTakenBeforeMain = !TestSimulatorNamespace().empty();

} // namespace

const std::wstring& TestSimulatorNamespace()
{
    static const std::wstring nameSpace = [] {
        const std::string text = "test-" + std::to_string(_getpid());
        _putenv_s(kSimulatorNamespaceVariable, text.c_str());
        return std::wstring(text.begin(), text.end());
    }();
    return nameSpace;
}

std::wstring TestSimulatorNamespace(const std::wstring& inner)
{
    return TestSimulatorNamespace() + L"/" + inner;
}
