#pragma once

// Every system call that this program makes directly, in one place.
//
// Most are for the code between a fork and an exec (and the keeper, a fork
// that never executes anything else) of a multi-threaded process. The C
// library's wrappers of many of them are a sanitizer's hooks, which may wait
// for a lock that another thread held at the fork: a forked keeper once spun
// for ever in ThreadSanitizer's sigaction. The rest (pidfd_open, openat2)
// have no wrapper in the C library at all.

#include <cerrno>
#include <csignal>
#include <cstddef>

#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace orv::raw {

// The kernel's signal set is one word; glibc's sigset_t is larger (its
// first word is the kernel's).
constexpr long kKernelSigsetSize = _NSIG / 8;

inline long Call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
  return ::syscall(number, a, b, c, d, e);
}
template <class T>
long Arg(T* pointer) {
  return reinterpret_cast<long>(pointer);
}

// Back to the default action (the kernel's own struct sigaction).
inline long DefaultAction(int signal) {
  struct {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
  } action{SIG_DFL, 0, nullptr, 0};
  return Call(SYS_rt_sigaction, signal, Arg(&action), 0, kKernelSigsetSize);
}
inline long SignalMask(int how, const sigset_t& set) {
  return Call(SYS_rt_sigprocmask, how, Arg(&set), 0, kKernelSigsetSize);
}
inline long Prctl(int option, unsigned long value) { return Call(SYS_prctl, option, static_cast<long>(value)); }
inline pid_t ProcessId() { return static_cast<pid_t>(Call(SYS_getpid)); }
inline pid_t ParentId() { return static_cast<pid_t>(Call(SYS_getppid)); }
inline long Kill(pid_t pid, int signal) { return Call(SYS_kill, pid, signal); }
// Any child's end.
inline pid_t WaitAny(int& status, int options) {
  return static_cast<pid_t>(Call(SYS_wait4, -1, Arg(&status), options));
}
inline long NewGroup() { return Call(SYS_setpgid, 0, 0); }
inline long NewSession() { return Call(SYS_setsid); }
inline long NoCoreFile() {
  const rlimit none{0, 0};
  return Call(SYS_prlimit64, 0, RLIMIT_CORE, Arg(&none), 0);
}
// fd onto target (dup3: the two always differ here).
inline long Duplicate(int fd, int target, int flags) { return Call(SYS_dup3, fd, target, flags); }
inline long CloseFrom(int first) { return Call(SYS_close_range, first, ~0U, 0); }
inline long ChangeFolder(const char* path) { return Call(SYS_chdir, Arg(path)); }
inline long Execute(const char* path, char* const* argv, char* const* envp) {
  return Call(SYS_execve, Arg(path), Arg(argv), Arg(envp));
}
inline long Write(int fd, const void* data, std::size_t size) {
  return Call(SYS_write, fd, Arg(data), static_cast<long>(size));
}
inline long Read(int fd, void* data, std::size_t size) {
  return Call(SYS_read, fd, Arg(data), static_cast<long>(size));
}
inline int OpenAt(int folder, const char* path, int flags) {
  return static_cast<int>(Call(SYS_openat, folder, Arg(path), flags, 0));
}
inline long Close(int fd) { return Call(SYS_close, fd); }
// Entries of an open folder as the kernel's struct dirent64 records; 0 at
// the end.
inline long FolderEntries(int fd, void* entries, std::size_t size) {
  return Call(SYS_getdents64, fd, Arg(entries), static_cast<long>(size));
}
// Waits without a time limit for one of the signals, which must be blocked.
inline long WaitSignal(const sigset_t& awaited, siginfo_t& info) {
  return Call(SYS_rt_sigtimedwait, Arg(&awaited), Arg(&info), 0, kKernelSigsetSize);
}

// A fork without the C library's wrapper or a sanitizer's, which take locks
// that another thread may have held at our fork. The copy makes system
// calls only.
inline pid_t Fork() { return static_cast<pid_t>(Call(SYS_clone, SIGCHLD, 0, 0, 0, 0)); }
// Ends the whole process at once: no exit handlers, no flushing.
[[noreturn]] inline void ExitGroup(int code) {
  Call(SYS_exit_group, code);
  __builtin_unreachable();
}

// A descriptor that becomes readable when the process ends; -1 (ENOSYS)
// where the system headers know no such call.
inline int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(Call(SYS_pidfd_open, pid, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}
// -1 and errno on failure.
inline int OpenAt2(int folder, const char* path, const open_how& how) {
  return static_cast<int>(Call(SYS_openat2, folder, Arg(path), Arg(&how), static_cast<long>(sizeof how)));
}

}  // namespace orv::raw
