#pragma once

// System calls made directly, for the code between a fork and an exec (and
// the keeper, a fork that never executes anything else) of a multi-threaded
// process. The C library's wrappers of many of them are a sanitizer's hooks,
// which may wait for a lock that another thread held at the fork: a forked
// keeper once spun for ever in ThreadSanitizer's sigaction.

#include <csignal>
#include <cstddef>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace orv::child_launch::raw {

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

}  // namespace orv::child_launch::raw
