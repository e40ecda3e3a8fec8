#pragma once
// This process (and every program it starts) from here on works as on a folder that
// cannot do everything, as FAT or some shared folders: every call of the kind the
// kernel is asked for fails. Without links, a hard link fails with EPERM; without
// cuts, exchanging two names at once fails with EINVAL and cutting a file short to
// less than 4096 bytes with EPERM. The kernel cannot tell the log's folder from the
// system's own folder, where the working copy lies and files can be cut: every file
// of the lock is that small, and a database file never is (SQLite cuts the working
// copy back to whole pages when it rolls back a transaction a kill cut short).
// True when the filter is in place and a probe of each refused call is refused.
#include <cerrno>
#include <cstddef>

#if defined(__x86_64__)
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace testsupport {

inline bool ActAsOnAFolderThatCannot(bool links, bool cuts) {
#if defined(__x86_64__)
    struct sock_filter filter[20];
    unsigned short n = 0;
    filter[n++] = sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch));
    filter[n++] = sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0);
    filter[n++] = sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    filter[n++] = sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
    const auto refuse = [&](unsigned call, unsigned error) {
        filter[n++] = sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1);
        filter[n++] = sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | error);
    };
    if (!links) {
        refuse(SYS_link, EPERM);
        refuse(SYS_linkat, EPERM);
    }
    if (!cuts) {
        refuse(SYS_renameat2, EINVAL);
        // ftruncate(fd, length) with length < 4096 (its high word 0, its low word below).
        filter[n++] = sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ftruncate, 0, 5);
        filter[n++] = sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1]) + 4);
        filter[n++] = sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 3);
        filter[n++] = sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1]));
        filter[n++] = sock_filter BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 4096, 1, 0);
        filter[n++] = sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM);
    }
    filter[n++] = sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    struct sock_fprog program = {n, filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) return false;
    if (!cuts) {
        const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        const bool refused = ::ftruncate(fd, 0) != 0 && errno == EPERM;
        ::close(fd);
        if (!refused) return false;
    }
    if (!links) return ::link("/proc/self/exe", "/tmp/.tydra-link-probe") != 0 && errno == EPERM;
    return true;
#else
    (void)links;
    (void)cuts;
    return false;
#endif
}

}  // namespace testsupport
