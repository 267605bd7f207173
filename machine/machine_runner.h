#pragma once
// Runs a machine (the simulated one or a replay) for its link ends: it owns the one lock around
// the machine, applies the machine's timed changes when they are due (a thread of its own sleeps
// until the next one), and tells the ends after every change so that they can show the machine's
// state (publish the shared block, stop or start listening).

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>

#include "machine/machine.h"

class CMachineRunner {
public:
    // Told after a change, with the machine locked; it must not call Run.
    using Observer = std::function<void(const IMachine&)>;

    // Starts applying the machine's timed changes.
    explicit CMachineRunner(IMachine& machine);
    ~CMachineRunner();
    CMachineRunner(const CMachineRunner&) = delete;
    CMachineRunner& operator=(const CMachineRunner&) = delete;

    // Calls the function with the machine locked and brought up to date, then tells the observers
    // and lets the timing thread see any change due sooner. Returns what the function returns.
    template <typename Function>
    auto Run(Function&& function)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_machine.Update();
        if constexpr (std::is_void_v<std::invoke_result_t<Function&, IMachine&>>) {
            function(m_machine);
            AfterChange();
        } else {
            auto result = function(m_machine);
            AfterChange();
            return result;
        }
    }

    // Calls the observer at once and after every change from then on; the id removes it.
    unsigned AddObserver(Observer observer);
    // The observer is not called any more once this returns.
    void RemoveObserver(unsigned id);

private:
    void AfterChange();
    void TellObservers();
    void RunClock();

    IMachine& m_machine;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bStopping = false;
    std::map<unsigned, Observer> m_observers;
    unsigned m_nNextObserver = 1;
    std::thread m_clockThread;
};
