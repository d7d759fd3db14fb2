#pragma once
// Tests run as root in CI; root reads and writes any file. These take those rights
// away for a while, so that an unreadable file or a read-only folder is what it is.
#include <QtGlobal>
#include <array>
#include <vector>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/types.h>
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

// While it lives, this thread is the user uid with gid as its only group (real and
// effective IDs), as a program that user started would be: root's rights are gone
// with root. Without supplementary groups, gid is its group only as its effective
// one, as after "newgrp". Needs root; the saved IDs stay root's, which is the way back.
class ThreadUser {
public:
    ThreadUser(uid_t uid, gid_t gid, bool supplementary = true) {
        if (::getresuid(&m_uid[0], &m_uid[1], &m_uid[2]) != 0 ||
            ::getresgid(&m_gid[0], &m_gid[1], &m_gid[2]) != 0)
            qFatal("getresuid failed");
        m_groups.resize(static_cast<size_t>(::getgroups(0, nullptr)));
        if (::getgroups(static_cast<int>(m_groups.size()), m_groups.data()) < 0) qFatal("getgroups failed");
        // The system calls themselves: glibc's wrappers would change every thread.
        const auto keep = static_cast<uid_t>(-1);
        if (syscall(SYS_setgroups, supplementary ? 1 : 0, &gid) != 0 ||
            syscall(SYS_setresgid, gid, gid, keep) != 0 || syscall(SYS_setresuid, uid, uid, keep) != 0)
            qFatal("becoming another user failed");
    }
    ~ThreadUser() {
        if (syscall(SYS_setresuid, m_uid[0], m_uid[1], m_uid[2]) != 0 ||
            syscall(SYS_setresgid, m_gid[0], m_gid[1], m_gid[2]) != 0 ||
            syscall(SYS_setgroups, m_groups.size(), m_groups.data()) != 0)
            qFatal("becoming root again failed");
    }
    ThreadUser(const ThreadUser&) = delete;
    ThreadUser& operator=(const ThreadUser&) = delete;

private:
    std::array<uid_t, 3> m_uid{};
    std::array<gid_t, 3> m_gid{};
    std::vector<gid_t> m_groups;
};
