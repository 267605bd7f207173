#include "tests/windows/wizard/script_fiber.h"

#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <exception>

namespace {

// The script's stack: enough for the pages' handlers it may run beneath its own frames.
constexpr SIZE_T kScriptStackSize = 1024 * 1024;

} // namespace

CScriptFiber::CScriptFiber(std::function<void()> script)
    : m_script(std::move(script))
    , m_pFiber(CreateFiber(kScriptStackSize, &CScriptFiber::Start, this))
    , m_pResumer(nullptr)
    , m_bRunning(false)
    , m_bStarted(false)
    , m_bEnded(m_pFiber == nullptr)
{
    EXPECT_NE(m_pFiber, nullptr) << "CreateFiber failed: " << GetLastError();
}

CScriptFiber::~CScriptFiber()
{
    if (m_pFiber != nullptr) {
        DeleteFiber(m_pFiber);
    }
    if (m_pResumer != nullptr) {
        ConvertFiberToThread();
    }
}

void CScriptFiber::Resume()
{
    if (m_bEnded || m_bRunning) {
        return;
    }
    if (m_pResumer == nullptr) {
        // The thread becomes a fiber itself, so that the script can switch back to it.
        m_pResumer = ConvertThreadToFiber(nullptr);
        if (m_pResumer == nullptr) {
            ADD_FAILURE() << "ConvertThreadToFiber failed: " << GetLastError();
            m_bEnded = true;
            return;
        }
    }
    m_bStarted = true;
    m_bRunning = true;
    SwitchToFiber(m_pFiber);
    m_bRunning = false;
}

void CScriptFiber::HandBack()
{
    if (m_bRunning) {
        SwitchToFiber(m_pResumer);
    }
}

// A fiber's function must never return: that would end the thread.
void __stdcall CScriptFiber::Start(void* fiber)
{
    auto* self = static_cast<CScriptFiber*>(fiber);
    try {
        self->m_script();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the script threw: " << error.what();
    } catch (...) {
        ADD_FAILURE() << "the script threw";
    }
    self->m_bEnded = true;
    for (;;) {
        SwitchToFiber(self->m_pResumer);
    }
}
