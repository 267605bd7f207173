/*
 * A test fixture that records the three variables before the test body runs and writes them back
 * after it, so the body may change them freely through SetLocaleVariables. The saved values sit in
 * an array parallel to the list of names: index i means the same variable in both. A derived
 * fixture that overrides SetUp or TearDown has to call these as well.
 */
#pragma once
// The variables that name the user's locale, set for one test and put back as they were afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

class CLocaleVariablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            const char* value = std::getenv(kVariables[i]);
            // An unset variable is kept apart from an empty one. The value is copied because a
            // later setenv may invalidate getenv's pointer.
            m_saved[i] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            Set(kVariables[i], m_saved[i] ? m_saved[i]->c_str() : nullptr);
        }
    }
    // nullptr unsets a variable.
    static void SetLocaleVariables(const char* lcAll, const char* lcMessages, const char* lang)
    {
        Set("LC_ALL", lcAll);
        Set("LC_MESSAGES", lcMessages);
        Set("LANG", lang);
    }

private:
    static constexpr const char* kVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    static void Set(const char* variable, const char* value)
    {
        if (value != nullptr) {
            setenv(variable, value, 1);
        } else {
            unsetenv(variable);
        }
    }
    std::optional<std::string> m_saved[std::size(kVariables)];
};
