// Calls the generator's Windows platform layer as a script says, for
// windows_layer_test.cpp, which runs it under wine; the build makes it with
// MinGW. Each line of the script is a call and its arguments, and gives one
// line of output: "= " and what came back, or "! ", the failure's path and its
// reason. Text goes both ways in hex, so that neither the console's code page
// nor the layer's own conversions come between the test and what it checks.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hex.hpp"
#include "walk/platform/platform.hpp"

namespace {

namespace platform = builtin_tree::gen::platform;
using builtin_tree::gen::failure;
using builtin_tree::gen::status;
using builtin_tree::testing::hex;
using builtin_tree::testing::unhex;

// What a call gave, or how it failed.
std::string gave(std::string_view value) { return "= " + hex(value); }
std::string failed(const failure& f) { return "! " + hex(f.path) + " " + hex(f.reason); }

std::string call(const std::string& op, const std::vector<std::string>& a) {
  const auto arg = [&](std::size_t i) { return unhex(i < a.size() ? a[i] : "-"); };
  if (op == "drive_size") return gave(std::to_string(platform::drive_size(arg(0))));
  if (op == "absolute") {
    std::string out;
    if (status s = platform::absolute(arg(0), out)) return failed(*s);
    return gave(out);
  }
  if (op == "open_directory") {
    platform::handle dir;
    if (status s = platform::open_directory(arg(0), dir)) return failed(*s);
    return gave(dir.is_open() ? "open" : "closed");
  }
  if (op == "list_directory") {
    platform::handle dir;
    if (status s = platform::open_directory(arg(0), dir)) return failed(*s);
    std::vector<platform::dir_item> items;
    if (status s = platform::list_directory(dir, arg(0), items)) return failed(*s);
    std::sort(
        items.begin(), items.end(),
        [](const platform::dir_item& x, const platform::dir_item& y) { return x.name < y.name; });
    std::string out;
    for (const platform::dir_item& item : items) {
      out += item.name + ": " + platform::kind_name(item.type) + "\n";
    }
    return gave(out);
  }
  if (op == "look_at" || op == "open_file" || op == "open_subdirectory") {
    const std::string path = arg(0) + "/" + arg(1);
    platform::handle dir;
    if (status s = platform::open_directory(arg(0), dir)) return failed(*s);
    platform::kind found = platform::kind::unknown;
    platform::handle opened;
    platform::file_info info;
    if (op == "look_at") {
      if (status s = platform::look_at(dir, arg(1), path, found, info)) return failed(*s);
      return gave(platform::kind_name(found));
    }
    const status s = op == "open_file"
                         ? platform::open_file(dir, arg(1), path, opened, info, found)
                         : platform::open_subdirectory(dir, arg(1), path, opened, found);
    if (s) return failed(*s);
    if (!opened.is_open()) return gave("not opened: " + platform::kind_name(found));
    if (op == "open_subdirectory") return gave("opened " + platform::kind_name(found));
    return gave("opened " + platform::kind_name(found) + " of " + std::to_string(info.size));
  }
  if (op == "open_followed") {
    platform::handle dir;
    if (status s = platform::open_directory(arg(0), dir)) return failed(*s);
    platform::kind found = platform::kind::unknown;
    platform::handle opened;
    platform::file_info info;
    if (status s = platform::open_followed(dir, arg(1), arg(0) + "/" + arg(1), true, opened, info,
                                           found)) {
      return failed(*s);
    }
    return gave(opened.is_open() ? "opened" : "not opened");
  }
  // Whether an output of the bytes `bytes` at `path` would leave it as it is.
  if (op == "same_as_there") {
    platform::output_file out;
    if (status s = out.create(arg(0))) return failed(*s);
    if (status s = out.write(arg(1))) return failed(*s);
    bool same = false;
    if (status s = out.same_as_there(same)) return failed(*s);
    return gave(same ? "same" : "differs");
  }
  if (op == "write_whole") {
    if (status s = platform::write_whole(arg(0), arg(1), platform::file_clock())) {
      return failed(*s);
    }
    return gave("written");
  }
  // The file `name` in the directory `dir`, copied into a new output.
  if (op == "copy_file") {
    platform::handle dir;
    if (status s = platform::open_directory(arg(0), dir)) return failed(*s);
    const std::string path = arg(0) + "/" + arg(1);
    platform::handle file;
    platform::file_info info;
    platform::kind found = platform::kind::unknown;
    if (status s = platform::open_file(dir, arg(1), path, file, info, found)) return failed(*s);
    platform::output_file out;
    if (status s = out.create(arg(2))) return failed(*s);
    if (status s = out.write("head:")) return failed(*s);
    if (status s = out.copy(file, path, info)) return failed(*s);
    if (status s = out.commit(platform::file_clock())) return failed(*s);
    return gave("copied " + std::to_string(out.position()));
  }
  if (op == "read_whole") {
    std::string out;
    if (status s = platform::read_whole(arg(0), out)) return failed(*s);
    return gave(out);
  }
  if (op == "regular_file") return gave(platform::regular_file(arg(0)) ? "regular file" : "none");
  if (op == "own_executable") {
    std::string path;
    if (status s = platform::own_executable(path)) return failed(*s);
    return gave(path);
  }
  // The arguments that the layer takes from a command line of UTF-16 units
  // (the first argument, in UTF-16LE): the probe starts a copy of itself
  // with that command line, which prints them.
  if (op == "arguments_of") {
    const std::string bytes = arg(0);
    std::wstring units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      units += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                    static_cast<unsigned char>(bytes[i + 1]) << 8U);
    }
    std::wstring self(32768, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    std::wstring line = L"\"" + self + L"\" arguments " + units;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    static_cast<void>(std::fflush(stdout));
    if (::CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &startup, &process) == 0) {
      return "! " + hex("CreateProcessW") + " " + hex(std::to_string(::GetLastError()));
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};  // the copy printed the line
  }
  return "! " + hex(op) + " " + hex("no such call");
}

}  // namespace

int main(int argc, char** argv) {
  // The copy that arguments_of starts prints what the layer takes from its
  // command line after "arguments", each argument ended by a NUL.
  if (argc >= 2 && std::string(argv[1]) == "arguments") {
    const std::vector<std::string> args = platform::arguments(argc, argv);
    std::string all;
    for (std::size_t i = 1; i < args.size(); ++i) all.append(args[i]).push_back('\0');
    static_cast<void>(std::printf("%s\n", gave(all).c_str()));
    return 0;
  }
  if (argc != 2) {
    static_cast<void>(std::fprintf(stderr, "usage: probe SCRIPT\n"));
    return 2;
  }
  platform::prepare_process();
  std::ifstream script(argv[1]);
  for (std::string line; std::getline(script, line);) {
    std::istringstream words(line);
    std::string op;
    words >> op;
    std::vector<std::string> args;
    for (std::string word; words >> word;) args.push_back(word);
    const std::string out = call(op, args);
    if (!out.empty()) static_cast<void>(std::printf("%s\n", out.c_str()));
    static_cast<void>(std::fflush(stdout));
  }
  return script.eof() ? 0 : 1;
}
