#pragma once
// A test's script run on a fiber of the UI thread. Resumed from inside a window's modal loop (a timer
// of the thread), the script acts there as a user would; when it waits it hands the thread back to
// the loop that resumed it, so that the loop goes on handling the window's messages and can end the
// window itself, as it would for a user.
#include <functional>

class CScriptFiber {
public:
    explicit CScriptFiber(std::function<void()> script);
    // A script that has not ended is left where it waits: resume it to its end first.
    ~CScriptFiber();
    CScriptFiber(const CScriptFiber&) = delete;
    CScriptFiber& operator=(const CScriptFiber&) = delete;

    bool HasStarted() const { return m_bStarted; }
    bool HasEnded() const { return m_bEnded; }
    // True while the script runs, that is, the caller is the script.
    bool IsRunning() const { return m_bRunning; }
    // Runs the script from where it waits until it waits again or ends. Not from the script.
    void Resume();
    // From the script: back to where it was resumed.
    void HandBack();

private:
    static void __stdcall Start(void* fiber);

    std::function<void()> m_script;
    void* m_pFiber;
    void* m_pResumer;  // the thread's own fiber, once it is one
    bool m_bRunning;
    bool m_bStarted;
    bool m_bEnded;
};
