#pragma once

// Counts how often a file is opened, by anyone, through inotify: tests that
// hold a reader to reading a file once use it.
#include <QFile>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>

namespace orv::test {

class FileOpenCounter {
public:
  explicit FileOpenCounter(const QString& AFile) : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Closes too: the kernel folds an event into an equal one still queued
    // before it, so opens alone would count as one.
    if (FFd >= 0) ::inotify_add_watch(FFd, QFile::encodeName(AFile).constData(), IN_OPEN | IN_CLOSE);
  }
  ~FileOpenCounter() {
    if (FFd >= 0) ::close(FFd);
  }
  FileOpenCounter(const FileOpenCounter&) = delete;
  FileOpenCounter& operator=(const FileOpenCounter&) = delete;

  bool Watching() const { return FFd >= 0; }
  // The opens since the last call. The kernel queues each event before the
  // open returns, so nothing the caller did is still on its way.
  int Opens() {
    int opens = 0;
    std::array<char, 4096> buffer{};
    for (;;) {
      const ssize_t got = ::read(FFd, buffer.data(), buffer.size());
      if (got <= 0) return opens;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        if (event->mask & IN_OPEN) ++opens;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

private:
  int FFd;
};

}  // namespace orv::test
