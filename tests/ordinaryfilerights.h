#pragma once
// Tests run as root in CI; root reads and writes any file. This takes those rights
// away for a while, so that an unreadable file or a read-only folder is what it is.
#include <QtGlobal>
#include <array>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// While it lives, this thread meets the rights of files and folders as an ordinary
// user does: root's rights to write anywhere (CAP_DAC_OVERRIDE) and to read anything
// (CAP_DAC_READ_SEARCH) are off. Without them it does nothing.
class OrdinaryFileRights {
public:
    OrdinaryFileRights() {
        if (syscall(SYS_capget, &m_header, m_saved.data()) != 0) qFatal("capget failed");
        auto reduced = m_saved;
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        if (syscall(SYS_capset, &m_header, reduced.data()) != 0) qFatal("capset failed");
    }
    ~OrdinaryFileRights() {
        if (syscall(SYS_capset, &m_header, m_saved.data()) != 0) qFatal("restoring the capabilities failed");
    }
    OrdinaryFileRights(const OrdinaryFileRights&) = delete;
    OrdinaryFileRights& operator=(const OrdinaryFileRights&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> m_saved{};
};
