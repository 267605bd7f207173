#pragma once
// Ctrl+C (SIGINT) and SIGTERM counted instead of ending the process, for as long as the object
// lives: work that must not be left half-way reads the counts and stops at a safe point, or ends
// the process where nothing is left half-way. Calls in progress when a signal arrives go on. The
// previous handling comes back with the destruction. One object at a time.

#include <memory>

enum class InterruptKind { kCtrlC, kTerminate };

class CInterruptSignal {
public:
    CInterruptSignal();
    ~CInterruptSignal();
    CInterruptSignal(const CInterruptSignal&) = delete;
    CInterruptSignal& operator=(const CInterruptSignal&) = delete;

    // The signals of the kind received since the object was made.
    int GetCount(InterruptKind kind) const;

private:
    struct SPreviousActions;
    std::unique_ptr<SPreviousActions> m_pPrevious;
};

// From now on, a write to a pipe whose reader has gone fails instead of ending the process: for a
// process whose work must not be cut off when the one reading its output dies.
void IgnoreBrokenPipe();
