#pragma once
// The calling thread's locale (its LC_CTYPE), set for the lifetime of the object, so a test can
// run a conversion under a Japanese or any other locale without touching other threads.

#include <locale.h>

class CThreadLocale {
public:
    explicit CThreadLocale(const char* name)
        : m_locale(newlocale(LC_CTYPE_MASK, name, nullptr))
    {
        if (m_locale != nullptr) {
            m_previous = uselocale(m_locale);
        }
    }
    ~CThreadLocale()
    {
        if (m_locale != nullptr) {
            uselocale(m_previous);
            freelocale(m_locale);
        }
    }
    CThreadLocale(const CThreadLocale&) = delete;
    CThreadLocale& operator=(const CThreadLocale&) = delete;

    // False when the locale is not installed; nothing was changed then.
    bool IsValid() const { return m_locale != nullptr; }

private:
    locale_t m_locale;
    locale_t m_previous = LC_GLOBAL_LOCALE;
};
