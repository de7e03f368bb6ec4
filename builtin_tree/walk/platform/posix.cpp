// The platform layer on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sched.h>
#include <sys/vfs.h>
#endif
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "platform.hpp"

namespace builtin_tree::gen::platform {

// Implements the generator's file access with POSIX calls that work relative to open directory
// descriptors and turn a failed call's errno into a `failure` naming the path. Entries are opened
// through open_entry(), which takes kind and facts from the descriptor it opened, so that they
// belong to the file later read. An output goes from create(), which makes and locks a temporary
// file, through write_through() and copy_through() to put_in_place(), which renames it over its
// path. That lock is what tells a live run's temporary file from an abandoned one. `access` lets
// the functions here reach the descriptor inside a handle.
struct access {
  static int fd(const handle& h) { return static_cast<int>(h.native_); }
  // Closes nothing: a handle given a new descriptor must be closed already, or the old descriptor
  // leaks. Storing -1 after a close() by hand keeps the destructor from closing the same number
  // twice.
  static void set(handle& h, int fd) { h.native_ = fd; }
};

// The source is left at -1, so that one handle alone closes the descriptor.
handle::handle(handle&& other) noexcept : native_(other.native_) { other.native_ = -1; }

// Closes what this handle held before taking over the other's descriptor; without the self-check,
// moving a handle onto itself would close the descriptor it keeps.
handle& handle::operator=(handle&& other) noexcept {
  if (this != &other) {
    if (native_ >= 0) ::close(static_cast<int>(native_));
    native_ = other.native_;
    other.native_ = -1;
  }
  return *this;
}

handle::~handle() {
  if (native_ >= 0) ::close(static_cast<int>(native_));
}

// Descriptor 0 is a valid one, so that only negative values stand for closed.
bool handle::is_open() const noexcept { return native_ >= 0; }

namespace {

// The reason make_subdirectory() and create_file() give for EEXIST, which the system reports for a
// link at the name too, even one that leads nowhere.
const std::string already_there = "is there already: nothing is written over";

std::string unreadable(int error_number) {
  return "cannot be read: " + system_reason(error_number);
}

// The reason an entry that could not be opened gives: its absence as it
// is, any other failure as one to read it.
failure open_failure(const std::string& path, int error_number) {
  if (error_number == ENOENT) return failure{path, system_reason(error_number)};
  return failure{path, unreadable(error_number)};
}

// Tells a symbolic link only for a mode from a call that does not follow links, lstat() or
// fstatat() with AT_SYMLINK_NOFOLLOW; a mode from stat() is that of the link's target.
kind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return kind::directory;
  if (S_ISREG(mode)) return kind::file;
  if (S_ISLNK(mode)) return kind::symbolic_link;
  if (S_ISFIFO(mode)) return kind::fifo;
  if (S_ISSOCK(mode)) return kind::socket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return kind::device;
  return kind::other;
}

kind kind_of_type(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return kind::directory;
    case DT_REG:
      return kind::file;
    case DT_LNK:
      return kind::symbolic_link;
    case DT_FIFO:
      return kind::fifo;
    case DT_SOCK:
      return kind::socket;
    case DT_CHR:
    case DT_BLK:
      return kind::device;
    // Some file systems leave the type out of a listing. It is kept apart from `other`, so that a
    // caller knows to ask look_at(), as link_directory() does.
    case DT_UNKNOWN:
      return kind::unknown;
    default:
      return kind::other;
  }
}

file_time nanoseconds(const timespec& t) {
  return static_cast<file_time>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Fills file_info in the order of its members. Two of these are compared whole to see a change, so
// both must come through here, with the same units and the same two times.
file_info info_of_stat(const struct stat& st) {
#if defined(__APPLE__)
  const timespec& modified = st.st_mtimespec;
  const timespec& changed = st.st_ctimespec;
#else
  const timespec& modified = st.st_mtim;
  const timespec& changed = st.st_ctim;
#endif
  return {static_cast<std::uint64_t>(st.st_size),
          nanoseconds(modified),
          nanoseconds(changed),
          {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}};
}

// Opens `name` in `dir` with `flags`, not following a link unless they
// leave out O_NOFOLLOW, and tells what it is when it is not what `wanted`
// asks for.
status open_entry(const handle& dir, const std::string& name, const std::string& path, int flags,
                  kind wanted, handle& out, file_info& info, kind& found) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
  // from becoming the process's own. What was opened is judged only afterwards, from its
  // descriptor.
  const int fd =
      ::openat(access::fd(dir), name.c_str(), flags | O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error_number = errno;
    // A link, or something that cannot be opened for reading (a socket).
    if (error_number == ELOOP || error_number == EMLINK || error_number == ENXIO ||
        error_number == ENOTDIR || error_number == EOPNOTSUPP) {
      // With O_NOFOLLOW a link fails to open, so that its kind has to be asked by name. For a link
      // where a file is wanted, `found` becomes symbolic_link and the call succeeds with `out`
      // closed: callers must test is_open(), not the status alone.
      if (status s = look_at(dir, name, path, found, info)) return s;
      if (found != wanted) return std::nullopt;
    }
    // Reached for other errors, and also where look_at() finds the wanted kind after all, as when
    // the entry was replaced between the two calls; the open's own error is then given, not the
    // look's.
    return open_failure(path, error_number);
  }
  // Owns the descriptor from here, so that a failed fstat() or an unwanted kind closes it on
  // return.
  handle opened;
  access::set(opened, fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return open_failure(path, errno);
  found = kind_of_mode(st.st_mode);
  info = info_of_stat(st);
  // Only now is `out` touched; for another kind it stays as the caller passed it, with `found` and
  // `info` filled in.
  if (found == wanted) out = std::move(opened);
  return std::nullopt;
}

// Refuses `path` when something other than a regular file is there.
status replaceable(const std::string& path) {
  // lstat() judges a link itself, not its target, so that an output never replaces a link. Any
  // failure to look counts as nothing there; making the temporary file or renaming it then meets
  // the real error.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
  return failure{path, "is " + kind_name(kind_of_mode(st.st_mode)) +
                           ", not a regular file that an output may replace"};
}

}  // namespace

std::size_t longest_path() { return PATH_MAX; }

// The fine clock: no file changed before has a later time. Linux times
// files by a coarser clock, which may lag this one by a tick.
file_time file_clock() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

// The coarse clock's resolution is the length of one tick: 4,000,000 ns where the kernel ticks 250
// times a second. Zero means that no lag is known.
file_time file_clock_lag() {
#if defined(__linux__)
  timespec tick{};
  if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) == 0) return nanoseconds(tick);
#endif
  return 0;
}

std::size_t drive_size(std::string_view /*path*/) { return 0; }

status open_directory(const std::string& path, handle& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error_number = errno;
    // O_DIRECTORY makes the open itself fail for anything else, so that no file or FIFO is opened
    // by mistake here.
    if (error_number == ENOTDIR) return failure{path, "not a directory"};
    if (error_number == EACCES) return failure{path, unreadable(error_number)};
    return failure{path, system_reason(error_number)};
  }
  access::set(out, fd);
  return std::nullopt;
}

status list_directory(const handle& dir, const std::string& path, std::vector<dir_item>& out) {
  // fdopendir() takes the descriptor over: give it a copy.
  const int copy = ::dup(access::fd(dir));
  if (copy < 0) return failure{path, unreadable(errno)};
  // The copy shares its read position with the original descriptor, so the listing is rewound
  // before use; otherwise a directory listed before would seem empty or cut short.
  DIR* listing = ::fdopendir(copy);
  // A failed fdopendir() has not taken the copy, which must then be closed here; errno is saved
  // first, since close() may change it.
  if (listing == nullptr) {
    const int error_number = errno;
    ::close(copy);
    return failure{path, unreadable(error_number)};
  }
  ::rewinddir(listing);
  status s;
  while (true) {
    // readdir() returns null both at the end and on a failure, and sets errno only for the latter.
    // It is cleared before each call so that an older error is not taken for one of the listing.
    errno = 0;
    const dirent* item = ::readdir(listing);  // NOLINT(concurrency-mt-unsafe)
    if (item == nullptr) {
      if (errno != 0) s = failure{path, unreadable(errno)};
      break;
    }
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    out.push_back({std::string(name), kind_of_type(item->d_type), item->d_ino});
  }
  ::closedir(listing);
  return s;
}

status look_at(const handle& dir, const std::string& name, const std::string& path, kind& out,
               file_info& info) {
  struct stat st {};
  if (::fstatat(access::fd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return open_failure(path, errno);
  }
  out = kind_of_mode(st.st_mode);
  info = info_of_stat(st);
  return std::nullopt;
}

// Asks the descriptor, not the path, so that the facts are those of the open file even if `path`
// leads to another by now. read_content() compares them with the earlier ones.
status info_of(const handle& h, const std::string& path, file_info& out) {
  struct stat st {};
  if (::fstat(access::fd(h), &st) != 0) return failure{path, unreadable(errno)};
  out = info_of_stat(st);
  return std::nullopt;
}

std::optional<file_info> info_at(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return info_of_stat(st);
}

status open_subdirectory(const handle& dir, const std::string& name, const std::string& path,
                         handle& out, kind& found) {
  file_info info;
  // For a file or link at `name`, O_DIRECTORY gives ENOTDIR, one of the errors for which
  // open_entry() looks at the entry instead of failing.
  return open_entry(dir, name, path, O_DIRECTORY | O_NOFOLLOW, kind::directory, out, info, found);
}

status open_file(const handle& dir, const std::string& name, const std::string& path, handle& out,
                 file_info& info, kind& found) {
  return open_entry(dir, name, path, O_NOFOLLOW, kind::file, out, info, found);
}

status open_followed(const handle& dir, const std::string& name, const std::string& path,
                     bool open_a_file, handle& out, file_info& info, kind& found) {
  // Told first, so that nothing but a directory or file is opened.
  struct stat st {};
  // Flags of 0 follow links, so the kind and facts are the target's, and a broken chain of links
  // shows here, before an open.
  if (::fstatat(access::fd(dir), name.c_str(), &st, 0) != 0) {
    const int error_number = errno;
    if (error_number == ENOENT) return failure{path, "is a symbolic link that leads nowhere"};
    if (error_number == ELOOP) return failure{path, "is a symbolic link in a loop of links"};
    return open_failure(path, error_number);
  }
  found = kind_of_mode(st.st_mode);
  info = info_of_stat(st);
  if (found == kind::directory) {
    // O_NOFOLLOW is left out here on purpose. open_entry() sets `found` and `info` anew from the
    // descriptor, so that they hold for what was opened even if the link was turned elsewhere
    // since the look above.
    return open_entry(dir, name, path, O_DIRECTORY, kind::directory, out, info, found);
  }
  if (found == kind::file && open_a_file) {
    return open_entry(dir, name, path, 0, kind::file, out, info, found);
  }
  return std::nullopt;
}

std::optional<file_info> info_in(const handle& dir, const std::string& name,
                                 const std::string& /*path*/) {
  struct stat st {};
  if (::fstatat(access::fd(dir), name.c_str(), &st, 0) != 0) return std::nullopt;
  return info_of_stat(st);
}

status open_file_in(const handle& dir, const std::string& name, const std::string& path,
                    bool follow, handle& out, file_info& info, kind& found) {
  return follow ? open_followed(dir, name, path, true, out, info, found)
                : open_file(dir, name, path, out, info, found);
}

output_file::~output_file() {
  // An open file_ marks an output not yet in place. put_in_place() sets it to -1 after the rename,
  // so that a committed output is left alone; closing it is what releases the lock.
  if (file_.is_open()) {
    ::unlink(temporary_.c_str());  // while its lock is held, as no other run's can be then
    file_ = handle();
  }
}

// Names the output that was asked for, not its temporary file, whose name would tell the user
// nothing.
failure output_file::cannot_write(int error_number) const {
  return failure{path_, "cannot be written: " + system_reason(error_number)};
}

namespace {

// A temporary file's name is its output's and this, the X's made unique.
constexpr std::string_view temporary_suffix = ".tmp.XXXXXX";

// The names in `dir` that look like temporary files, listed once in a run:
// a run writes many outputs to one directory, the shard lists among them,
// and what another run leaves there after the listing is that run's.
const std::vector<std::string>& temporary_names(const std::string& dir) {
  // Shared by the whole process and not locked, so calls must not overlap between threads.
  // References into a std::map stay valid as other directories are added, which lets the result be
  // returned by reference.
  static std::map<std::string, std::vector<std::string>> listed;
  const auto [it, first] = listed.try_emplace(dir);
  if (!first) return it->second;
  handle opened;
  std::vector<dir_item> items;
  // A directory that cannot be listed keeps its empty entry and is not tried again: clean-up is
  // left out, and the output itself is still attempted.
  if (open_directory(dir, opened) || list_directory(opened, dir, items)) return it->second;
  // The suffix splits into the 5 characters ".tmp." and 6 unique ones. For "t.o.tmp.a1B2c3", 14
  // characters long, `at` is 14 - 11 = 3, the marker matches there, and 14 - 3 - 5 = 6 characters
  // remain.
  const std::string_view marker = temporary_suffix.substr(0, temporary_suffix.find('X'));
  const std::size_t unique = temporary_suffix.size() - marker.size();
  for (dir_item& item : items) {
    // A name no longer than the suffix has no room for an output's name before it; subtracting
    // anyway would wrap below zero for a shorter one.
    const std::size_t at = item.name.size() > temporary_suffix.size()
                               ? item.name.size() - temporary_suffix.size()
                               : std::string::npos;
    if (at != std::string::npos &&
        std::string_view(item.name).substr(at, marker.size()) == marker &&
        item.name.size() - at - marker.size() == unique) {
      it->second.push_back(std::move(item.name));
    }
  }
  return it->second;
}

// Removes the temporary files that runs killed before they were done left
// beside `path`: those of its name that are regular files and whose lock no
// live run holds. A run holds the lock of its own from the moment it makes
// it until it has put it in place.
void remove_abandoned(const std::string& path) {
  // The slash stays with the directory: "out/t.o" gives "out/" and "t.o", and "/t.o" gives "/"
  // rather than an empty path.
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::vector<std::string>& candidates = temporary_names(dir);
  handle opened;
  for (const std::string& candidate : candidates) {
    // The exact length keeps one output from taking another's file: for "t.o" a candidate has 3 +
    // 11 = 14 characters, so "t.o.d.tmp.a1B2c3", with 16, is left to "t.o.d".
    if (candidate.size() != name.size() + temporary_suffix.size() || !candidate.starts_with(name)) {
      continue;
    }
    // Opened at the first match only, as many outputs have nothing to clean up.
    if (!opened.is_open() && open_directory(dir, opened)) return;
    const int fd = ::openat(access::fd(opened), candidate.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    // Closes the descriptor at the end of each round, and with it gives up the lock if it was had.
    handle temporary;
    access::set(temporary, fd);
    struct stat st {};
    struct stat there {};
    // Still the file opened, when its lock is had: another run may have
    // removed it meanwhile, and made a new one of the same name.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(access::fd(opened), candidate.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        there.st_dev == st.st_dev && there.st_ino == st.st_ino) {
      ::unlinkat(access::fd(opened), candidate.c_str(), 0);
    }
  }
}

}  // namespace

status output_file::create(const std::string& path) {
  path_ = path;
  // Asked before anything is made, so that a refused path leaves no temporary file behind.
  if (status s = replaceable(path)) return s;
  remove_abandoned(path);
  // Locked as soon as made; one that another run's clean-up took first, in
  // the moment between, is gone, and another is made.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Built anew for each attempt, since mkostemp() has written over the X's of the last one.
    temporary_ = path + std::string(temporary_suffix);
    const int fd = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd < 0) return cannot_write(errno);
    handle made;
    access::set(made, fd);
    struct stat st {};
    // A lock that is taken means another run's clean-up has the file right now; a link count of 0
    // means it has already removed the name. Either way `made` is closed on the next round.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
      continue;
    }
    // mkostemp() makes the file private; give it the mode any new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // Handed over before the mode is set, so that the destructor removes the temporary file if
    // fchmod() fails. `fd` still names the same open file after the move.
    file_ = std::move(made);
    // The mask can be read only by setting it, hence the two calls above. With a mask of 022 the
    // mode is 0666 & ~022 = 0644.
    if (::fchmod(fd, 0666 & ~mask) != 0) return cannot_write(errno);
    position_ = 0;
    return std::nullopt;
  }
  return cannot_write(EEXIST);
}

status output_file::write_through(std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    // pwrite() takes the offset explicitly and may write less than asked, so the loop drops what
    // was written and moves on by as much. The descriptor's own position is not used.
    const ssize_t n =
        ::pwrite(access::fd(file_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes with bytes still left sets no errno; it is reported as EIO, as trying
    // again could loop forever.
    if (n <= 0) return cannot_write(n < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

status output_file::copy_through(const handle& file, const std::string& source,
                                 const file_info& info,
                                 const std::function<void(std::string_view)>& seen) {
  const int in = access::fd(file);
  const int out = access::fd(file_);
  const failure changed{source, std::string(changed_while_read)};
  off_t from = 0;
  // Copying starts at position_, which is the end of the file only when nothing is pending:
  // copy_bytes() flushes first. position_ moves only after the last check, so a failed copy leaves
  // it where it was.
  auto to = static_cast<off_t>(position_);
  std::uint64_t left = info.size;
#if defined(__linux__)
  // In the kernel, without a round trip through this process, unless the
  // bytes are to be seen.
  while (left > 0 && !seen) {
    // Both offsets are advanced by the call, so that a later fall back to the buffer goes on from
    // where the kernel stopped instead of starting over.
    const ssize_t n = ::copy_file_range(in, &from, out, &to, left, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                  errno == EPERM)) {
      break;  // not between these two files: copy through a buffer
    }
    if (n < 0) return cannot_write(errno);
    // The source ended with bytes of its stated size still to come, so it has shrunk since `info`
    // was taken.
    if (n == 0) return changed;
    left -= static_cast<std::uint64_t>(n);
  }
#endif
  std::string& buffer = buffer_for(left);
  while (left > 0) {
    // The buffer may be larger than this file needs, kept from an earlier one, so a chunk is held
    // to what is left. With a buffer of 1 MiB, 2.5 MiB pass as 1, 1 and 0.5 MiB if no read falls
    // short.
    const std::size_t chunk = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
    const ssize_t n = ::pread(in, buffer.data(), chunk, from);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure{source, unreadable(errno)};
    if (n == 0) return changed;
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(n));
    if (seen) seen(bytes);
    if (status s = write_through(static_cast<std::uint64_t>(to), bytes)) return s;
    from += n;
    to += n;
    left -= static_cast<std::uint64_t>(n);
  }
  // Grown, or written to, while it was copied.
  char more = 0;
  // `from` is now at the stated size, so one byte more there means that the source has grown.
  if (::pread(in, &more, 1, from) > 0) return changed;
  struct stat st {};
  if (::fstat(in, &st) != 0) return failure{source, unreadable(errno)};
  const file_info now = info_of_stat(st);
  // A rewrite that keeps the size passes the checks above; it shows here in the times.
  if (now != info) return changed;
  position_ += info.size;
  return std::nullopt;
}

status output_file::put_in_place(file_time modified) {
  // The access time is left as it is. The time is set on the descriptor before the rename, so that
  // the output never appears at its path with another one: 1,500,000,000 ns becomes 1 s and
  // 500,000,000 ns.
  const timespec times[2] = {{0, UTIME_OMIT},
                             {static_cast<time_t>(modified / 1000000000), modified % 1000000000}};
  if (::futimens(access::fd(file_), times) != 0) return cannot_write(errno);
  // Checked again just before: something else may have been put there
  // while the output was written.
  if (status s = replaceable(path_)) return s;
  // Put in place while its lock is held, so that no other run's clean-up
  // takes it for one that a killed run left.
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) return cannot_write(errno);
  struct stat st {};
  // Taken while the file is open: if close() fails, this is what tells whether the file at the
  // path is still this one.
  const bool known = ::fstat(access::fd(file_), &st) == 0;
  // Closed by hand because a late write error, as on a network file system, may show only here,
  // and the handle's destructor ignores the result.
  if (::close(access::fd(file_)) != 0) {
    const int error_number = errno;
    // Given up even though close() failed, since the number may already belong to another file. It
    // also keeps the destructor from unlinking the temporary name, which the rename has used up.
    access::set(file_, -1);
    if (known)
      remove_file(path_,
                  {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
    return cannot_write(error_number);
  }
  access::set(file_, -1);
  return std::nullopt;
}

// Reads until the end without asking the size first, so that it also works for files whose size is
// not what they hold. On a failure `out` may hold a part, so the status must be looked at before
// it.
status read_whole(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure{path, unreadable(errno)};
  handle h;
  access::set(h, fd);
  out.clear();
  std::string buffer(std::size_t{1} << 16U, '\0');
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure{path, unreadable(errno)};
    if (n == 0) return std::nullopt;
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

// A caller can tell a file that grew by asking for one byte too many: of 100 bytes, a request for
// 101 ends with `got` at 100, and at 101 if it has grown. Reaching the end is no failure, so `got`
// must be checked.
status read_at(const handle& file, const std::string& path, char* into, std::size_t size,
               std::uint64_t offset, std::size_t& got) {
  got = 0;
  while (got < size) {
    const std::size_t wanted = size - got;
    const ssize_t n =
        ::pread(access::fd(file), into + got, wanted, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure{path, unreadable(errno)};
    got += static_cast<std::size_t>(n);
    // A regular file gives less than asked only at its end.
    if (static_cast<std::size_t>(n) < wanted) break;
  }
  return std::nullopt;
}

std::optional<file_id> regular_file(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return file_id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

void remove_file(const std::string& path, const file_id& id) {
  // An empty optional equals no id, so that a missing file, a link or a different file at the path
  // is left alone.
  if (regular_file(path) == id) ::unlink(path.c_str());
}

status absolute(const std::string& path, std::string& out) {
  // Taken as it is: links, "." and ".." are not resolved, which is real_path()'s work.
  if (path.starts_with('/')) {
    out = path;
    return std::nullopt;
  }
  std::string cwd(PATH_MAX, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    return failure{path, "cannot resolve against the current directory: " + system_reason(errno)};
  }
  cwd.resize(cwd.find('\0'));
  // In "/w", "a/b" becomes "/w/a/b", and "." becomes "/w" rather than "/w/.".
  out = path == "." ? cwd : cwd + "/" + path;
  return std::nullopt;
}

bool real_path(const std::string& path, std::string& out) {
  // Given no buffer, realpath() allocates one that the caller must free. `out` is changed only on
  // success.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  out = resolved;
  std::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc): realpath() gives malloc()'s memory
  return true;
}

std::string pseudo_file_system(const handle& file) {
#if defined(__linux__)
  struct statfs fs {};
  // A file system that cannot be told counts as an ordinary one, so that told_of_pseudo() leaves
  // the failure as it was.
  if (::fstatfs(access::fd(file), &fs) != 0) return {};
  switch (fs.f_type) {
    case PROC_SUPER_MAGIC:
      return "/proc";
    case SYSFS_MAGIC:
      return "/sys";
    case DEBUGFS_MAGIC:
      return "debugfs";
    case TRACEFS_MAGIC:
      return "tracefs";
    case SECURITYFS_MAGIC:
      return "securityfs";
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
      return "cgroup";
    default:
      return {};
  }
#else
  static_cast<void>(file);
  return {};
#endif
}

status make_directory(const std::string& dir) {
  // Made first and looked at only on failure, so that two runs making the same directory at once
  // both succeed.
  if (::mkdir(dir.c_str(), 0777) == 0) return std::nullopt;
  const int error_number = errno;
  struct stat st {};
  // With nothing at `dir`, mkdir()'s own error tells why, such as a missing parent; it was saved
  // because lstat() sets errno too.
  if (::lstat(dir.c_str(), &st) != 0) return failure{dir, system_reason(error_number)};
  // lstat() does not follow links, so a link to a directory is refused with the rest.
  if (S_ISDIR(st.st_mode)) return std::nullopt;
  return failure{dir, "is " + kind_name(kind_of_mode(st.st_mode)) + ", not a directory"};
}

status make_subdirectory(const handle& dir, const std::string& name, const std::string& path,
                         handle& out) {
  if (::mkdirat(access::fd(dir), name.c_str(), 0777) != 0) {
    return failure{path, errno == EEXIST ? already_there : system_reason(errno)};
  }
  const int fd =
      ::openat(access::fd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failure{path, system_reason(errno)};
  access::set(out, fd);
  return std::nullopt;
}

status create_file(const handle& dir, const std::string& name, const std::string& path,
                   std::string_view bytes) {
  handle file;
  const int fd = ::openat(access::fd(dir), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return failure{path, errno == EEXIST ? already_there : system_reason(errno)};
  access::set(file, fd);
  while (!bytes.empty()) {
    // At most 1 GiB a call, since some systems refuse a count beyond what an int holds; 3 GiB take
    // three calls if none falls short.
    const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), 1U << 30U));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failure{path, "cannot be written: " + system_reason(n < 0 ? errno : EIO)};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Closed by hand to see a late write error; setting the handle to -1 does not touch errno, which
  // is still close()'s below.
  const int closed = ::close(access::fd(file));
  access::set(file, -1);
  if (closed != 0) return failure{path, "cannot be written: " + system_reason(errno)};
  return std::nullopt;
}

status write_standard_output(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n =
        ::write(STDOUT_FILENO, bytes.data(), std::min<std::size_t>(bytes.size(), 1U << 30U));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failure{"standard output", system_reason(n < 0 ? errno : EIO)};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

status link_directory(const std::string& dir, bool emptied, std::size_t& kept) {
  kept = 0;
  // A directory just made holds no links, so `kept` stays 0 and nothing needs listing.
  if (::mkdir(dir.c_str(), 0777) == 0) return std::nullopt;
  if (errno != EEXIST) return failure{dir, system_reason(errno)};
  // Never through a link in place of the directory.
  handle opened;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error_number = errno;
    struct stat st {};
    // Asked only for the message: a link or file in the directory's place is named as such, and
    // anything else gets the open's error.
    if (::lstat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      return failure{dir, "is " + kind_name(kind_of_mode(st.st_mode)) +
                              ", not the directory of the depfile's links"};
    }
    return failure{dir, system_reason(error_number)};
  }
  access::set(opened, fd);
  std::vector<dir_item> items;
  if (status s = list_directory(opened, dir, items)) return s;
  for (const dir_item& item : items) {
    if (!link_name(item.name)) continue;
    kind k = item.type;
    // Where the listing does not give the type it must be asked, or links would be passed over on
    // such file systems.
    if (k == kind::unknown) {
      file_info ignored;
      if (status s = look_at(opened, item.name, dir + "/" + item.name, k, ignored)) return s;
    }
    // A file or directory whose name happens to be digits was not made as a link here, and is left
    // alone.
    if (k != kind::symbolic_link) continue;
    if (!emptied) {
      // Links "0" and "7" give 8, the next free number. Names of at most 9 digits, up to
      // 999,999,999, fit an unsigned long of 32 bits, so std::stoul() cannot throw; longer ones
      // are not counted.
      if (item.name.size() < 10) kept = std::max<std::size_t>(kept, std::stoul(item.name) + 1);
      continue;
    }
    // A link that another run removed first is as good as removed here.
    if (::unlinkat(fd, item.name.c_str(), 0) != 0 && errno != ENOENT) {
      return failure{dir + "/" + item.name, system_reason(errno)};
    }
  }
  return std::nullopt;
}

status make_link(const std::string& target, const std::string& link) {
  // Another run may remove the link found there before it is read: then
  // make it again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::symlink(target.c_str(), link.c_str()) == 0) return std::nullopt;
    if (errno != EEXIST) break;
    // One byte longer than the target, as readlink() cuts off without saying so. For "/a/b" the
    // buffer is 5 long: a link to "/a/bc" fills all 5, which is not 4, and is not taken for the
    // same.
    std::string there(target.size() + 1, '\0');
    const ssize_t n = ::readlink(link.c_str(), there.data(), there.size());
    if (n < 0 && errno == ENOENT) continue;
    if (n >= 0 && static_cast<std::size_t>(n) == target.size() && there.starts_with(target)) {
      return std::nullopt;
    }
    // readlink() may have changed errno; the failure should say that something is there.
    errno = EEXIST;
    break;
  }
  return failure{link, system_reason(errno)};
}

status point_link(const std::string& target, const std::string& link) {
  struct stat st {};
  if (::lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    return failure{link,
                   "is " + kind_name(kind_of_mode(st.st_mode)) + ", not a link of the depfile's"};
  }
  // Made under a name of its own, then renamed over the old one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The process number keeps runs apart, as in "0.new.4242.0"; the attempt steps past a name
    // left by an earlier process of the same number.
    const std::string made =
        link + ".new." + std::to_string(::getpid()) + "." + std::to_string(attempt);
    if (::symlink(target.c_str(), made.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return failure{link, system_reason(errno)};
    }
    if (::rename(made.c_str(), link.c_str()) != 0) {
      // Saved before the unlink, which cleans up the new link and may set errno itself.
      const int error_number = errno;
      ::unlink(made.c_str());
      return failure{link, system_reason(error_number)};
    }
    return std::nullopt;
  }
  return failure{link, system_reason(EEXIST)};
}

status own_executable(std::string& path) {
#if defined(__APPLE__)
  // With a size of 0 the first call only tells the size needed, which the second then gets as its
  // buffer.
  std::uint32_t size = 0;
  ::_NSGetExecutablePath(nullptr, &size);
  path.assign(size, '\0');
  if (::_NSGetExecutablePath(path.data(), &size) != 0) {
    return failure{"builtin-tree-gen", "cannot find its own executable"};
  }
  path.resize(path.find('\0'));
#else
  path = "/proc/self/exe";
#endif
  return std::nullopt;
}

std::vector<std::string> arguments(int argc, char** argv) {
  // Skips the program's name: an argc of 3 gives two arguments. For an argc of 0 both ends are
  // argv, and the list is empty instead of running backwards.
  return {argv + std::min(argc, 1), argv + argc};
}

unsigned cores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  // The call fails where the kernel's mask is larger than cpu_set_t; the count below then serves.
  if (::sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  // hardware_concurrency() may give 0 where it cannot tell; at least 1 is returned.
  return std::max(std::thread::hardware_concurrency(), 1U);
}

void prepare_process() {
  // With the signal ignored, a write past the limit fails with EFBIG, which cannot_write() reports
  // like any other error.
  static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    // An unprivileged process may raise its soft limit up to the hard one. The result is ignored
    // below: if it is refused, the run goes on with the old limit.
    files.rlim_cur = files.rlim_max;
#if defined(__APPLE__)
    // macOS refuses a soft limit above OPEN_MAX, even where the hard one is unlimited.
    files.rlim_cur = files.rlim_max < OPEN_MAX ? files.rlim_max : OPEN_MAX;
#endif
    static_cast<void>(::setrlimit(RLIMIT_NOFILE, &files));
  }
}

}  // namespace builtin_tree::gen::platform
