// dump, built live and embedded over one tree: without arguments, prints the
// tree whole (see dump.hpp); given paths, what find(), read_dir() and
// read_file() answer for each; given "keep PATH SOURCE", writes "first" to
// the file SOURCE, reads PATH, writes "FIRST" over it, reads PATH again, and
// prints the first content, the second, and the first once more, which
// stays as it was, then "same" where a third read, with nothing changed,
// gives the second's bytes where they lie; given "threads PATH SOURCE",
// reads PATH from several threads while SOURCE is replaced by a rename
// ("threads-in-place": rewritten where it is); given "refuse PATH FIFO",
// reads PATH, makes a FIFO at FIFO, which the build would refuse, and reads
// PATH again, printing what each read gave; given "change HOW FROM TO PATH
// PATH...", answers for the first PATH, then renames the directory FROM to
// TO ("rename"), writes a file at FROM ("add"), puts a file in the place
// of FROM ("to-file"), or rewrites the file FROM so that its time does not
// show it: renamed over by one with an older time ("older"), or written in
// place with its size kept and an older time ("in-place-older") or its own
// time put back ("in-place-kept"); then prints "after" and what it answers
// for each PATH.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data_tree.hpp"  // declares the tree data
#include "dump.hpp"

namespace {

void answer(std::string_view path) {
  std::cout << "find " << escaped(path) << ": ";
  if (const auto [found, err] = data.find(path); err) {
    std::cout << *err << " (" << err->error_code().message() << ")\n";
  } else {
    std::cout << (found->is_dir() ? "directory " : "file ") << escaped(found->name()) << " "
              << found->size() << "\n";
  }
  std::cout << "read_dir: ";
  if (const auto [entries, err] = data.read_dir(path); err) {
    std::cout << *err << "\n";
  } else {
    for (const builtin_tree::entry& e : entries) std::cout << escaped(e.name()) << " ";
    std::cout << "\n";
  }
  std::cout << "read_file: ";
  if (const auto [bytes, err] = data.read_file(path); err) {
    std::cout << *err << "\n";
  } else {
    // The 0 byte after the content, which every file has.
    std::cout << escaped(bytes) << (bytes.data()[bytes.size()] == '\0' ? "" : " unended") << "\n";
  }
}

int keep(std::string_view path, const std::string& source) {
  const auto rewrite = [&](const char* bytes) {
    std::ofstream(source, std::ios::binary | std::ios::trunc) << bytes;
  };
  rewrite("first");
  const std::string_view first = data.read_file(path).bytes;
  const std::string copy(first);
  // At once, and of the same size: the file's times may not have moved.
  rewrite("FIRST");
  const std::string_view second = data.read_file(path).bytes;
  const std::string_view third = data.read_file(path).bytes;
  std::cout << escaped(copy) << " " << escaped(second) << " " << escaped(first)
            << (third.data() == second.data() ? " same" : " copied") << "\n";
  return 0;
}

// Reads PATH on several threads while SOURCE is replaced by turns with
// "aaaa" and "bbbbbbbb", each whole by a rename, or rewritten in place,
// where a read may find it empty too; every content read must be one of
// them, and stay as it was read. Prints what was read otherwise.
int threads(std::string_view path, const std::string& source, bool in_place) {
  constexpr int readers = 8;
  constexpr int reads = 200;
  std::vector<std::vector<std::string_view>> seen(readers);
  // Read once whole first: a tree that changes throughout a call reads as
  // the last one read whole.
  static_cast<void>(data.read_file(path));
  std::atomic<bool> done = false;
  std::vector<std::thread> running;
  for (auto& views : seen) {
    running.emplace_back([&] {
      for (int i = 0; i < reads; ++i) views.push_back(data.read_file(path).bytes);
    });
  }
  std::thread writer([&] {
    const std::string written = in_place ? source : source + ".new";
    for (int i = 0; !done; ++i) {
      std::ofstream(written, std::ios::binary | std::ios::trunc) << (i % 2 ? "bbbbbbbb" : "aaaa");
      if (!in_place) std::rename(written.c_str(), source.c_str());
    }
  });
  for (std::thread& t : running) t.join();
  done = true;
  writer.join();
  for (const auto& views : seen) {
    for (const std::string_view bytes : views) {
      if (bytes != "aaaa" && bytes != "bbbbbbbb" && !(in_place && bytes.empty())) {
        std::cout << escaped(bytes) << "\n";
      }
    }
  }
  return 0;
}

// Gives `file` the time `modified`.
bool set_time(const std::string& file, const timespec& modified) {
  const timespec times[2] = {modified, modified};
  return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
}

// A time long before any build: 2001-01-01.
constexpr timespec long_ago{978307200, 0};

// Rewrites `file` as a copy that keeps times, or an edit whose time is put
// back, does: `how` as change() names it.
bool rewrite_unseen(std::string_view how, const std::string& file) {
  struct stat before {};
  if (::stat(file.c_str(), &before) != 0) return false;
  if (how == "older") {
    const std::string replacement = file + ".new";
    std::ofstream(replacement, std::ios::binary) << "replaced, older";
    return set_time(replacement, long_ago) && std::rename(replacement.c_str(), file.c_str()) == 0;
  }
  // Each byte changed, so that the size stays.
  std::string bytes(static_cast<std::size_t>(before.st_size), '\0');
  std::ifstream(file, std::ios::binary).read(bytes.data(), before.st_size);
  for (char& b : bytes) b = static_cast<char>(b ^ 1);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  return set_time(file, how == "in-place-older" ? long_ago : before.st_mtim);
}

int change(std::string_view how, const std::string& from, const std::string& to,
           const std::vector<std::string_view>& paths) {
  answer(paths.front());
  if (how == "rename") {
    std::filesystem::rename(from, to);
  } else if (how == "add") {
    std::ofstream(from, std::ios::binary) << "added";
  } else if (how == "to-file") {
    std::filesystem::remove_all(from);
    std::ofstream(from, std::ios::binary) << "now a file";
  } else if (how == "older" || how == "in-place-older" || how == "in-place-kept") {
    if (!rewrite_unseen(how, from)) return 1;
  } else {
    return 2;
  }
  std::cout << "after\n";
  for (const std::string_view path : paths) answer(path);
  return 0;
}

int refuse(std::string_view path, const std::string& fifo) {
  const auto read = [&] {
    const auto [bytes, err] = data.read_file(path);
    if (err) {
      std::cout << *err << "\n";
    } else {
      std::cout << escaped(bytes) << "\n";
    }
  };
  read();
  if (::mkfifo(fifo.c_str(), 0644) != 0) return 1;
  read();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return dump_whole(data);
  const std::string_view command = argv[1];
  if (command == "keep" && argc == 4) return keep(argv[2], argv[3]);
  if (command == "threads" && argc == 4) return threads(argv[2], argv[3], false);
  if (command == "threads-in-place" && argc == 4) return threads(argv[2], argv[3], true);
  if (command == "change" && argc >= 6) {
    return change(argv[2], argv[3], argv[4], std::vector<std::string_view>(argv + 5, argv + argc));
  }
  if (command == "refuse" && argc == 4) return refuse(argv[2], argv[3]);
  for (int i = 1; i < argc; ++i) answer(argv[i]);
  return std::cout ? 0 : 1;
}
