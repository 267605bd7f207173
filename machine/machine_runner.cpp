/*
 * Guards the machine with one lock shared by callers and a clock thread, which applies timed
 * changes, tells the observers with the lock held, and sleeps until the next change or a
 * notification.
 */
#include "machine/machine_runner.h"

#include <chrono>

CMachineRunner::CMachineRunner(IMachine& machine) : m_machine(machine)
{
    m_clockThread = std::thread(&CMachineRunner::RunClock, this);
}

CMachineRunner::~CMachineRunner()
{
    {
        // Setting the flag under the lock keeps the notification from falling between the clock
        // thread's check and its wait.
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStopping = true;
    }
    m_wake.notify_all();
    m_clockThread.join();
}

unsigned CMachineRunner::AddObserver(Observer observer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_machine.Update();
    observer(m_machine);
    const unsigned id = m_nNextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void CMachineRunner::RemoveObserver(unsigned id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_observers.erase(id);
}

void CMachineRunner::AfterChange()
{
    TellObservers();
    m_wake.notify_all();
}

void CMachineRunner::TellObservers()
{
    for (const auto& [id, observer] : m_observers) {
        observer(m_machine);
    }
}

void CMachineRunner::RunClock()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_bStopping) {
        m_machine.Update();
        TellObservers();
        const std::optional<std::uint32_t> next = m_machine.MillisecondsToNextChange();
        if (next) {
            // An early or spurious wake-up only makes the loop update again and work out a fresh
            // wait.
            m_wake.wait_for(lock, std::chrono::milliseconds(*next));
        } else {
            m_wake.wait(lock);
        }
    }
}
