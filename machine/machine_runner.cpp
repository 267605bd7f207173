#include "machine/machine_runner.h"

#include <chrono>

CMachineRunner::CMachineRunner(CMachineModel& model) : m_model(model)
{
    m_clockThread = std::thread(&CMachineRunner::RunClock, this);
}

CMachineRunner::~CMachineRunner()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStopping = true;
    }
    m_wake.notify_all();
    m_clockThread.join();
}

unsigned CMachineRunner::AddObserver(Observer observer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_model.Update();
    observer(m_model);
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
        observer(m_model);
    }
}

void CMachineRunner::RunClock()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_bStopping) {
        m_model.Update();
        TellObservers();
        const std::optional<std::uint32_t> next = m_model.MillisecondsToNextChange();
        if (next) {
            m_wake.wait_for(lock, std::chrono::milliseconds(*next));
        } else {
            m_wake.wait(lock);
        }
    }
}
