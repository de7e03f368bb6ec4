// The generator's calls into the operating system: the walk of the tree, the
// outputs, and the facts of the process. Everything that differs between
// POSIX and Windows lives behind these functions (posix.cpp, windows.cpp).
// Paths are UTF-8 on every system.
#ifndef BUILTIN_TREE_WALK_PLATFORM_PLATFORM_HPP
#define BUILTIN_TREE_WALK_PLATFORM_PLATFORM_HPP

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "walk/failure.hpp"

namespace builtin_tree::gen::platform {

// An open directory or file, closed when destroyed.
class handle {
 public:
  handle() noexcept = default;
  handle(const handle&) = delete;
  handle& operator=(const handle&) = delete;
  handle(handle&& other) noexcept;
  handle& operator=(handle&& other) noexcept;
  ~handle();

  [[nodiscard]] bool is_open() const noexcept;

 private:
  friend struct access;
  std::intptr_t native_ = -1;  // a descriptor, or a Windows HANDLE
};

// What a directory entry is.
enum class kind { directory, file, symbolic_link, fifo, socket, device, other, unknown };

struct dir_item {
  std::string name;
  kind type;             // unknown where the system does not say while listing
  std::uint64_t number;  // which file it is on its device; 0 where not said
};

// What `k` is, in a message: "a FIFO".
[[nodiscard]] std::string kind_name(kind k);

// A time as files carry it, in nanoseconds since 1970.
using file_time = std::int64_t;

// Now, by a clock that no file changed before now is later than. A file
// changed from now on may carry a time up to file_clock_lag() earlier, where
// the system times files by a coarser clock.
[[nodiscard]] file_time file_clock();
[[nodiscard]] file_time file_clock_lag();

// Which file a path leads to, told apart from any other on the system.
struct file_id {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  bool operator==(const file_id&) const = default;
};

// What a run checks an input against when it reads it and once it is done:
// a file replaced, written or touched, or a directory whose entries changed,
// differs in one of these. The time of the last change of status is the
// system's own, which no program sets, so its precision is the file
// system's.
struct file_info {
  std::uint64_t size = 0;
  file_time modified_ns = 0;
  file_time changed_ns = 0;
  file_id id;
  bool operator==(const file_info&) const = default;
};

// The longest path the build tools that read a depfile can take.
[[nodiscard]] std::size_t longest_path();

// The size of the drive that starts the absolute `path` on Windows, 2 for
// "C:/x"; 0 on POSIX. Depfile readers take it as written, and "C:/" is a
// root, whose '/' stays.
[[nodiscard]] std::size_t drive_size(std::string_view path);

// Opens the directory at `path`, following links: it is named by the caller.
[[nodiscard]] status open_directory(const std::string& path, handle& out);

// The entries of `dir`, "." and ".." left out, in no particular order.
[[nodiscard]] status list_directory(const handle& dir, const std::string& path,
                                    std::vector<dir_item>& out);

// What `name` in `dir` is, not following a link, and its facts.
[[nodiscard]] status look_at(const handle& dir, const std::string& name, const std::string& path,
                             kind& out, file_info& info);

// The facts of the open directory or file `h`, found at `path`.
[[nodiscard]] status info_of(const handle& h, const std::string& path, file_info& out);

// The facts of what `path` leads to, following links; none when nothing is
// there or it cannot be looked at.
[[nodiscard]] std::optional<file_info> info_at(const std::string& path);

// Opens the directory `name` in `dir`, or the regular file, without
// following a link and without blocking. Where `name` is something else,
// the handle stays closed and `found` says what it is.
[[nodiscard]] status open_subdirectory(const handle& dir, const std::string& name,
                                       const std::string& path, handle& out, kind& found);
[[nodiscard]] status open_file(const handle& dir, const std::string& name, const std::string& path,
                               handle& out, file_info& info, kind& found);

// Opens what `name` in `dir` leads to, following links, without blocking: a
// directory always, a regular file where `open_a_file`; the handle stays
// closed for anything else, and `found` and `info` say what it is either
// way. Fails, naming `path`, where a link leads nowhere or into a loop of
// links.
[[nodiscard]] status open_followed(const handle& dir, const std::string& name,
                                   const std::string& path, bool open_a_file, handle& out,
                                   file_info& info, kind& found);

// For the live mode, which looks at one entry below an open directory `dir`
// without walking to it: `name` is its path relative to `dir` and `path` its
// whole path. The facts of what it leads to, following links, or none when
// nothing is there or it cannot be looked at; and the regular file opened as
// open_file() opens an entry of a directory, or, where `follow`, as
// open_followed() opens a file.
[[nodiscard]] std::optional<file_info> info_in(const handle& dir, const std::string& name,
                                               const std::string& path);
[[nodiscard]] status open_file_in(const handle& dir, const std::string& name,
                                  const std::string& path, bool follow, handle& out,
                                  file_info& info, kind& found);

// A file written whole: into a temporary file of a unique name beside
// `path`, put in its place by commit(); removed unless committed. Only a
// regular file is replaced: create() and commit() refuse anything else at
// `path`, by name, and leave it as it is.
class output_file {
 public:
  output_file() = default;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  ~output_file();

  [[nodiscard]] status create(const std::string& path);
  [[nodiscard]] std::uint64_t position() const noexcept { return position_; }
  [[nodiscard]] status write(std::string_view bytes);
  // Writes `bytes` at `offset`, leaving the position as it is.
  [[nodiscard]] status write_at(std::uint64_t offset, std::string_view bytes);
  // Appends the `info.size` bytes of `file`, opened by open_file(); fails
  // when the file turns out to have changed meanwhile, as far as its size
  // and, for a large one, its times tell (the run looks at every input
  // again once it is done), and refuses a file of a pseudo file system
  // whose bytes are not what its size says. `seen`, if set, is called with
  // the bytes in order as they pass.
  [[nodiscard]] status copy(const handle& file, const std::string& source, const file_info& info,
                            const std::function<void(std::string_view)>& seen = {});
  // Reads `size` bytes of what was written so far, from `offset`, into
  // `into`: what is pending from memory, the rest from the file.
  [[nodiscard]] status read(std::uint64_t offset, char* into, std::size_t size);
  // Writes what is pending, so that a failure to write shows before what a
  // run writes next, its depfile; commit() does it too.
  [[nodiscard]] status flush();
  // Puts the file in place, with `modified` as its time of last write.
  [[nodiscard]] status commit(file_time modified);
  // Whether the regular file at the output's path holds the bytes written
  // so far, and no more.
  [[nodiscard]] status same_as_there(bool& same);

 private:
  [[nodiscard]] failure cannot_write(int error_number) const;
  // Room for the next at most 1 MiB of `left` bytes to pass through this
  // process. Kept from file to file: it is made, and zeroed, once a run.
  [[nodiscard]] std::string& buffer_for(std::uint64_t left);
  // copy(), but for the pseudo file systems.
  [[nodiscard]] status copy_bytes(const handle& file, const std::string& source,
                                  const file_info& info,
                                  const std::function<void(std::string_view)>& seen);
  // The system's side of write_at(), copy() and commit(), with nothing
  // pending.
  [[nodiscard]] status write_through(std::uint64_t offset, std::string_view bytes);
  [[nodiscard]] status copy_through(const handle& file, const std::string& source,
                                    const file_info& info,
                                    const std::function<void(std::string_view)>& seen);
  [[nodiscard]] status put_in_place(file_time modified);

  handle file_;
  std::string path_;
  std::string temporary_;
  std::uint64_t position_ = 0;
  std::string buffer_;
  // The bytes that end at position_, not yet written: small writes and
  // small files go to the system together.
  std::string pending_;
};

// Writes `contents` to `path` through an output_file.
[[nodiscard]] status write_whole(const std::string& path, std::string_view contents,
                                 file_time modified);
// write_whole() only where `path` does not hold `contents` already, so that
// nothing that depends on it is made again for nothing; `changed` is set
// where it is written.
[[nodiscard]] status write_changed(const std::string& path, std::string_view contents,
                                   file_time modified, bool& changed);

[[nodiscard]] status read_whole(const std::string& path, std::string& out);

// The `info.size` bytes of `file`, opened by open_file(), into `out`, with
// the checks of output_file::copy(): for one that has changed meanwhile or
// lies on a pseudo file system.
[[nodiscard]] status read_content(const handle& file, const std::string& source,
                                  const file_info& info, std::string& out);

// Reads up to `size` bytes of `file` from `offset` into `into`, fewer only at
// its end; `got` says how many.
[[nodiscard]] status read_at(const handle& file, const std::string& path, char* into,
                             std::size_t size, std::uint64_t offset, std::size_t& got);

// The regular file at `path`, not following a link; none when there is
// nothing there, or something other than a regular file.
[[nodiscard]] std::optional<file_id> regular_file(const std::string& path);

// Removes the regular file at `path` if it is still `id`, and never one
// that another run has put there since.
void remove_file(const std::string& path, const file_id& id);

// The absolute form of `path`, resolved against the current directory.
[[nodiscard]] status absolute(const std::string& path, std::string& out);

// What `path` leads to, as an absolute path with every link, "." and ".."
// resolved: two paths to one directory give one. False where nothing is
// there, or it cannot be told.
[[nodiscard]] bool real_path(const std::string& path, std::string& out);

// The name of the file system that `file` lies on, where that is one that
// makes its files up as they are read (/proc, /sys), whose sizes then are
// not what they hold; empty for any other.
[[nodiscard]] std::string pseudo_file_system(const handle& file);

// For the depfile's directory of links: makes `dir` if missing; refuses it
// when it is not a directory (a link to one too). Where `emptied`, removes
// the links that it made there, whose names are digits, leaving anything
// else; otherwise `kept` is one more than the highest of their numbers, 0
// for none.
[[nodiscard]] status link_directory(const std::string& dir, bool emptied, std::size_t& kept);
// Whether `name` is one of the links' names.
[[nodiscard]] bool link_name(std::string_view name);
// Makes a link at `link` to `target`, or takes the one there that leads to
// `target` already, as a run at the same time makes.
[[nodiscard]] status make_link(const std::string& target, const std::string& link);
// Makes a link at `link` to `target` in place of any link there, at once:
// a reader finds the old link or the new, never none.
[[nodiscard]] status point_link(const std::string& target, const std::string& link);

// Makes the directory `dir` where there is nothing; takes one there, and
// refuses anything else, by name.
[[nodiscard]] status make_directory(const std::string& dir);

// For taking a tree out: makes the directory `name` in `dir` and opens it,
// or creates the regular file `name` in `dir` holding `bytes`, only where
// nothing is there, a link included, and never through a link that one puts
// there meanwhile. `path` names it in a failure.
[[nodiscard]] status make_subdirectory(const handle& dir, const std::string& name,
                                       const std::string& path, handle& out);
[[nodiscard]] status create_file(const handle& dir, const std::string& name,
                                 const std::string& path, std::string_view bytes);

// Writes `bytes` to standard output as they are, on Windows too, where a
// stream would turn each line feed into two bytes.
[[nodiscard]] status write_standard_output(std::string_view bytes);

// The generator's own executable, which tells the machine it runs on.
[[nodiscard]] status own_executable(std::string& path);

// The command line's arguments after the program's name, in UTF-8.
[[nodiscard]] std::vector<std::string> arguments(int argc, char** argv);

// The processors that this process may run on: those of its affinity
// (taskset, a container's share) where the system says, else the machine's.
[[nodiscard]] unsigned cores();

// Sets up the process: a write past a file size limit fails rather than
// ends the process, and a deep tree may keep a descriptor open per level.
void prepare_process();

}  // namespace builtin_tree::gen::platform

#endif  // BUILTIN_TREE_WALK_PLATFORM_PLATFORM_HPP
