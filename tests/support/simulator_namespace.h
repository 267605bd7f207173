#pragma once
// Every test program takes a simulator namespace of its own, "test-PID", put into its environment
// before main: its installer ends read it there, and the simulated machines it starts inherit it,
// so test programs running side by side never meet each other's machines or events. When the
// program ends, the objects left under its namespace (the events stay behind by design) go.

#include <string>

const std::wstring& TestSimulatorNamespace();

// A namespace of its own inside the program's, for a test that needs more than one.
std::wstring TestSimulatorNamespace(const std::wstring& inner);
