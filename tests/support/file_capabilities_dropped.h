#pragma once
// The calling thread without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH in its effective set for the
// object's lifetime; threads it starts meanwhile inherit that. So root, still uid 0 (and still able
// to reach a umockdev testbed it made), meets file modes as any other user does. A process that
// has neither capability is left as it is. They come back from the permitted set afterwards.

#include <linux/capability.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <unistd.h>

class CFileCapabilitiesDropped {
public:
    CFileCapabilitiesDropped()
    {
        if (syscall(SYS_capget, &m_header, m_saved) != 0) {
            throw std::runtime_error("capget failed");
        }
        __user_cap_data_struct dropped[_LINUX_CAPABILITY_U32S_3] = {m_saved[0], m_saved[1]};
        dropped[0].effective &= ~(1U << CAP_DAC_OVERRIDE | 1U << CAP_DAC_READ_SEARCH);
        if (syscall(SYS_capset, &m_header, dropped) != 0) {
            throw std::runtime_error("capset failed");
        }
    }
    ~CFileCapabilitiesDropped() { syscall(SYS_capset, &m_header, m_saved); }
    CFileCapabilitiesDropped(const CFileCapabilitiesDropped&) = delete;
    CFileCapabilitiesDropped& operator=(const CFileCapabilitiesDropped&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[_LINUX_CAPABILITY_U32S_3] = {};
};
