// The platform layer on Windows. The walk opens each name relative to its
// directory's handle (NtCreateFile), as openat() does on POSIX: a name is
// opened as it was listed, never through a link, and no path is put together
// for it, so neither MAX_PATH nor the changes that Win32 makes to a path (a
// trailing dot dropped, "nul" taken for a device) come into it. The paths
// that callers name go through the Win32 calls, with the \\?\ prefix once
// they are long.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shellapi.h>
#include <winternl.h>

#include <algorithm>
#include <climits>
#include <string>
#include <thread>

#include "platform.hpp"

namespace builtin_tree::gen::platform {

struct access {
  static HANDLE get(const handle& h) {
    return reinterpret_cast<HANDLE>(h.native_);  // NOLINT(performance-no-int-to-ptr): it was one
  }
  static void set(handle& h, HANDLE native) { h.native_ = reinterpret_cast<std::intptr_t>(native); }
};

handle::handle(handle&& other) noexcept : native_(other.native_) { other.native_ = -1; }

handle& handle::operator=(handle&& other) noexcept {
  if (this != &other) {
    if (native_ != -1) ::CloseHandle(access::get(*this));
    native_ = other.native_;
    other.native_ = -1;
  }
  return *this;
}

handle::~handle() {
  if (native_ != -1) ::CloseHandle(access::get(*this));
}

// -1 is INVALID_HANDLE_VALUE.
bool handle::is_open() const noexcept { return native_ != -1; }

namespace {

// Others may go on reading, writing, renaming and deleting what is open here.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

const std::string already_there = "is there already: nothing is written over";

// A name that Windows takes as one name in a directory: a backslash would
// lead below it, and a colon to a stream of another file.
bool windows_name(std::string_view name) {
  return name.find_first_of("\\:") == std::string_view::npos;
}
const std::string not_a_windows_name = "cannot be named on Windows: its name holds \\ or :";

// UTF-8 to UTF-16; false when `text` is not well-formed UTF-8.
bool widen(std::string_view text, std::wstring& out) {
  out.clear();
  if (text.empty()) return true;
  if (text.size() > INT_MAX) return false;
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), n) ==
         n;
}

// UTF-16 to UTF-8. A surrogate without its pair, which a name on Windows may
// hold, comes out as the three bytes that would encode its value (as WTF-8
// does): they are not well-formed UTF-8, so the walk refuses the name rather
// than embed it under another. WideCharToMultiByte() would put U+FFFD in its
// place, or fail.
std::string narrow(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10U) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6U));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12U));
      out += static_cast<char>(0x80 | ((c >> 6U) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18U));
      out += static_cast<char>(0x80 | ((c >> 12U) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6U) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The reason for the system's error `code`, as a failure gives it: lower
// case, one line, no trailing period. Where the POSIX layer gives a failure
// in words of its own, the same words, so that the generator's messages
// read alike on both systems.
std::string reason(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "no such file or directory";
    case ERROR_DIRECTORY:
      return "not a directory";
    case ERROR_NO_UNICODE_TRANSLATION:
      return "not well-formed UTF-8";
    default:
      break;
  }
  wchar_t* text = nullptr;
  const auto format = [&](DWORD language) {
    return ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, language, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  };
  // In English where the system has it, as the C library's texts are.
  DWORD size = format(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (size == 0) size = format(0);
  if (size == 0) return "system error " + std::to_string(code);
  std::string out = narrow({text, size});
  ::LocalFree(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] | 0x20);
  return out;
}

std::string unreadable(DWORD code) { return "cannot be read: " + reason(code); }

// The reason an entry that could not be opened gives: its absence as it
// is, any other failure as one to read it.
failure open_failure(const std::string& path, DWORD code) {
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
    return failure{path, reason(code)};
  }
  return failure{path, unreadable(code)};
}

// The absolute form of `path` that the system would open. 0, or the error.
DWORD full_path(const std::wstring& path, std::wstring& result) {
  DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  while (size != 0) {
    result.assign(size, L'\0');
    const DWORD n = ::GetFullPathNameW(path.c_str(), size, result.data(), nullptr);
    if (n != 0 && n < size) {
      result.resize(n);
      return ERROR_SUCCESS;
    }
    size = n;  // larger, had the current directory changed meanwhile
  }
  return ::GetLastError();
}

// `path` for the Win32 calls, which take '/' as well as '\'. A long path
// is made absolute and given the \\?\ prefix, which takes it past MAX_PATH;
// in a path with that prefix the system takes '/' for part of a name, so it
// becomes '\'. 0, or the error.
DWORD system_path(const std::string& path, std::wstring& out) {
  if (!widen(path, out)) return ERROR_NO_UNICODE_TRANSLATION;
  constexpr std::wstring_view verbatim = L"\\\\?\\";
  if (out.starts_with(verbatim)) {
    std::replace(out.begin(), out.end(), L'/', L'\\');
    return ERROR_SUCCESS;
  }
  // CreateDirectoryW() takes 12 characters less than the other calls.
  if (out.size() < MAX_PATH - 12) return ERROR_SUCCESS;
  std::wstring full;
  if (const DWORD e = full_path(out, full)) return e;
  if (full.starts_with(verbatim) || full.starts_with(L"\\\\.\\")) {
    out = std::move(full);
  } else if (full.starts_with(L"\\\\")) {
    out = L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  } else {
    out = std::wstring(verbatim) + full;
  }
  return ERROR_SUCCESS;
}

// Whether `path` is a directory, which is what a denied access to open or
// to replace it as a file often means.
bool is_directory(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The calls of ntdll that open a name relative to a directory's handle,
// found at run time, as Win32 has no import library for them. Every Windows
// has them.
struct ntdll_calls {
  decltype(&::NtCreateFile) create_file = nullptr;
  decltype(&::RtlNtStatusToDosError) error_of = nullptr;
};

template <typename F>
F find(HMODULE module, const char* name) {
  // Through void (*)(), which any function pointer type converts to and from.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

const ntdll_calls& ntdll() {
  static const ntdll_calls calls = [] {
    ntdll_calls c;
    const HMODULE module = ::GetModuleHandleW(L"ntdll.dll");
    if (module == nullptr) return c;
    c.create_file = find<decltype(c.create_file)>(module, "NtCreateFile");
    c.error_of = find<decltype(c.error_of)>(module, "RtlNtStatusToDosError");
    if (c.error_of == nullptr) c.create_file = nullptr;
    return c;
  }();
  return calls;
}

// Opens `name` in `dir` with `rights`, the entry itself even where it is a
// link: the name is taken whole and as it is, since it comes from a listing.
// 0, or the error.
DWORD open_relative(const handle& dir, const std::string& name, ACCESS_MASK rights, handle& out,
                    ULONG share = share_all, ULONG disposition = FILE_OPEN, ULONG options = 0) {
  std::wstring wide;
  if (!widen(name, wide)) return ERROR_NO_UNICODE_TRANSLATION;
  const std::size_t bytes = wide.size() * sizeof(wchar_t);
  if (bytes > USHRT_MAX - 1) return ERROR_FILENAME_EXCED_RANGE;
  const ntdll_calls& calls = ntdll();
  if (calls.create_file == nullptr) return ERROR_PROC_NOT_FOUND;
  UNICODE_STRING object_name{static_cast<USHORT>(bytes), static_cast<USHORT>(bytes), wide.data()};
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof attributes;
  attributes.RootDirectory = access::get(dir);
  attributes.ObjectName = &object_name;
  IO_STATUS_BLOCK io{};
  HANDLE opened = nullptr;
  // Synchronous, as CreateFileW() opens without FILE_FLAG_OVERLAPPED, and for
  // backup as with FILE_FLAG_BACKUP_SEMANTICS.
  const NTSTATUS s = calls.create_file(
      &opened, rights | SYNCHRONIZE, &attributes, &io, nullptr, 0, share, disposition,
      options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT |
          FILE_OPEN_FOR_BACKUP_INTENT,
      nullptr, 0);
  if (s < 0) return calls.error_of(s);
  access::set(out, opened);
  return ERROR_SUCCESS;
}

// A reparse point is a symbolic link or a junction, and whatever else it
// may be is refused alike. Devices and FIFOs are not listed in directories.
kind kind_of_attributes(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return kind::symbolic_link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kind::directory;
  return kind::file;
}

// FILETIME's 100 ns units since 1601 as nanoseconds since 1970.
file_time nanoseconds(LARGE_INTEGER units) {
  return (static_cast<file_time>(units.QuadPart) - 116444736000000000) * 100;
}

// What the open `h` is, its size, times and identity. 0, or the error.
DWORD describe(HANDLE h, kind& k, file_info& info) {
  BY_HANDLE_FILE_INFORMATION i{};
  FILE_BASIC_INFO times{};
  if (::GetFileInformationByHandle(h, &i) == 0 ||
      ::GetFileInformationByHandleEx(h, FileBasicInfo, &times, sizeof times) == 0) {
    return ::GetLastError();
  }
  k = kind_of_attributes(i.dwFileAttributes);
  if (k == kind::file && ::GetFileType(h) != FILE_TYPE_DISK) k = kind::device;
  info = {(std::uint64_t{i.nFileSizeHigh} << 32U) | i.nFileSizeLow,
          nanoseconds(times.LastWriteTime),
          nanoseconds(times.ChangeTime),
          {i.dwVolumeSerialNumber, (std::uint64_t{i.nFileIndexHigh} << 32U) | i.nFileIndexLow}};
  return ERROR_SUCCESS;
}

// Opens `name` in `dir`, not following a link, and tells what it is when
// it is not what `wanted` asks for.
status open_entry(const handle& dir, const std::string& name, const std::string& path, kind wanted,
                  handle& out, file_info& info, kind& found) {
  handle opened;
  // FILE_READ_DATA is FILE_LIST_DIRECTORY for a directory.
  if (const DWORD e = open_relative(dir, name, FILE_READ_DATA | FILE_READ_ATTRIBUTES, opened)) {
    // Perhaps something else, which can be told but not read.
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) {
      if (status s = look_at(dir, name, path, found, info)) return s;
      if (found != wanted) return std::nullopt;
    }
    return open_failure(path, e);
  }
  if (const DWORD e = describe(access::get(opened), found, info)) return open_failure(path, e);
  if (found == wanted) out = std::move(opened);
  return std::nullopt;
}

OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
  return at;
}

// Reads up to `size` bytes at `offset` into `data`; `n` is 0 at the end.
// 0, or the error.
DWORD read_at(HANDLE file, char* data, DWORD size, std::uint64_t offset, DWORD& n) {
  OVERLAPPED at = at_offset(offset);
  n = 0;
  if (::ReadFile(file, data, size, &n, &at) != 0) return ERROR_SUCCESS;
  const DWORD e = ::GetLastError();
  return e == ERROR_HANDLE_EOF ? ERROR_SUCCESS : e;
}

// Opens `path` for `rights`, a link itself rather than what it leads to
// unless `follow`. 0, or the error.
DWORD open_path(const std::wstring& path, DWORD rights, bool follow, handle& out) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE h =
      ::CreateFileW(path.c_str(), rights, share_all, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError();
  access::set(out, h);
  return ERROR_SUCCESS;
}

// What the open `h` is, and which file. 0, or the error.
DWORD identify(HANDLE h, kind& k, file_id& id) {
  // A device, NUL among them, need not give file information: its type
  // tells it.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    k = kind::device;
    id = {};
    return ERROR_SUCCESS;
  }
  file_info info;
  if (const DWORD e = describe(h, k, info)) return e;
  id = info.id;
  return ERROR_SUCCESS;
}

// What is at `path`, a link there not followed; false when nothing can be
// told.
bool identify_path(const std::string& path, kind& k, file_id& id) {
  std::wstring wide;
  handle opened;
  return system_path(path, wide) == ERROR_SUCCESS &&
         open_path(wide, FILE_READ_ATTRIBUTES, false, opened) == ERROR_SUCCESS &&
         identify(access::get(opened), k, id) == ERROR_SUCCESS;
}

// Refuses `path` when something other than a regular file is there.
status replaceable(const std::string& path) {
  kind k = kind::file;
  file_id id;
  if (!identify_path(path, k, id) || k == kind::file) return std::nullopt;
  return failure{path, "is " + kind_name(k) + ", not a regular file that an output may replace"};
}

// Whether the link at `link` leads to the file at `target`.
bool leads_to(const std::wstring& link, const std::wstring& target) {
  handle through;
  handle to;
  kind k = kind::unknown;
  file_id a;
  file_id b;
  return open_path(link, FILE_READ_ATTRIBUTES, true, through) == ERROR_SUCCESS &&
         open_path(target, FILE_READ_ATTRIBUTES, true, to) == ERROR_SUCCESS &&
         identify(access::get(through), k, a) == ERROR_SUCCESS &&
         identify(access::get(to), k, b) == ERROR_SUCCESS && a == b;
}

}  // namespace

// The longest path Windows takes, in UTF-16 units; a path has at least as
// many bytes in UTF-8. A build tool that is not aware of long paths stops at
// MAX_PATH, and says so itself.
std::size_t longest_path() { return 32767; }

// The precise system time, from FILETIME's 100 ns units since 1601: no file
// changed before has a later time. NTFS times files by the system's coarser
// clock.
file_time file_clock() {
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  const auto units =
      static_cast<std::int64_t>((std::uint64_t{now.dwHighDateTime} << 32U) | now.dwLowDateTime);
  return (units - 116444736000000000) * 100;
}

// NTFS takes a file's times from the system's clock, which moves by the
// timer's interval.
file_time file_clock_lag() {
  DWORD adjustment = 0;
  DWORD increment = 0;
  BOOL disabled = FALSE;
  if (::GetSystemTimeAdjustment(&adjustment, &increment, &disabled) == 0) return 16000000;
  return file_time{increment} * 100;
}

std::size_t drive_size(std::string_view path) {
  const bool letter =
      !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return letter && path.size() >= 3 && path[1] == ':' && path[2] == '/' ? 2 : 0;
}

status open_directory(const std::string& path, handle& out) {
  std::wstring wide;
  if (const DWORD e = system_path(path, wide)) return failure{path, reason(e)};
  const HANDLE h =
      ::CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, share_all, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_ACCESS_DENIED) return failure{path, unreadable(e)};
    return failure{path, reason(e)};
  }
  handle opened;
  access::set(opened, h);
  // FILE_FLAG_BACKUP_SEMANTICS opens a file too.
  kind k = kind::unknown;
  file_info info;
  if (const DWORD e = describe(h, k, info)) return failure{path, unreadable(e)};
  if (k != kind::directory) return failure{path, "not a directory"};
  out = std::move(opened);
  return std::nullopt;
}

status list_directory(const handle& dir, const std::string& path, std::vector<dir_item>& out) {
  // Aligned for the records' 64-bit fields.
  std::vector<std::uint64_t> buffer((std::size_t{64} << 10U) / sizeof(std::uint64_t));
  const auto buffer_size = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
  const HANDLE h = access::get(dir);
  FILE_INFO_BY_HANDLE_CLASS request = FileIdBothDirectoryRestartInfo;
  while (true) {
    if (::GetFileInformationByHandleEx(h, request, buffer.data(), buffer_size) == 0) {
      const DWORD e = ::GetLastError();
      // ERROR_FILE_NOT_FOUND at the start: no entry at all, not even ".".
      if (e == ERROR_NO_MORE_FILES ||
          (e == ERROR_FILE_NOT_FOUND && request == FileIdBothDirectoryRestartInfo)) {
        return std::nullopt;
      }
      return failure{path, unreadable(e)};
    }
    request = FileIdBothDirectoryInfo;
    const auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
    while (true) {
      const auto* item = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      const std::wstring_view name(item->FileName, item->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        out.push_back({narrow(name), kind_of_attributes(item->FileAttributes),
                       static_cast<std::uint64_t>(item->FileId.QuadPart)});
      }
      if (item->NextEntryOffset == 0) break;
      at += item->NextEntryOffset;
    }
  }
}

status look_at(const handle& dir, const std::string& name, const std::string& path, kind& out,
               file_info& info) {
  handle opened;
  if (const DWORD e = open_relative(dir, name, FILE_READ_ATTRIBUTES, opened)) {
    return open_failure(path, e);
  }
  if (const DWORD e = describe(access::get(opened), out, info)) return open_failure(path, e);
  return std::nullopt;
}

status info_of(const handle& h, const std::string& path, file_info& out) {
  kind k = kind::unknown;
  if (const DWORD e = describe(access::get(h), k, out)) return failure{path, unreadable(e)};
  return std::nullopt;
}

std::optional<file_info> info_at(const std::string& path) {
  std::wstring wide;
  handle opened;
  kind k = kind::unknown;
  file_info info;
  if (system_path(path, wide) != ERROR_SUCCESS ||
      open_path(wide, FILE_READ_ATTRIBUTES, true, opened) != ERROR_SUCCESS ||
      describe(access::get(opened), k, info) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return info;
}

status open_subdirectory(const handle& dir, const std::string& name, const std::string& path,
                         handle& out, kind& found) {
  file_info info;
  return open_entry(dir, name, path, kind::directory, out, info, found);
}

status open_file(const handle& dir, const std::string& name, const std::string& path, handle& out,
                 file_info& info, kind& found) {
  return open_entry(dir, name, path, kind::file, out, info, found);
}

// By the whole path: a handle relative to `dir` would open the link itself.
status open_followed(const handle& /*dir*/, const std::string& /*name*/, const std::string& path,
                     bool open_a_file, handle& out, file_info& info, kind& found) {
  std::wstring wide;
  if (const DWORD e = system_path(path, wide)) return failure{path, reason(e)};
  handle opened;
  // FILE_READ_DATA is FILE_LIST_DIRECTORY for a directory.
  if (const DWORD e = open_path(wide, FILE_READ_DATA | FILE_READ_ATTRIBUTES, true, opened)) {
    handle link;
    if ((e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) &&
        open_path(wide, FILE_READ_ATTRIBUTES, false, link) == ERROR_SUCCESS) {
      return failure{path, "is a symbolic link that leads nowhere"};
    }
    if (e == ERROR_CANT_RESOLVE_FILENAME) {
      return failure{path, "is a symbolic link in a loop of links"};
    }
    return open_failure(path, e);
  }
  if (const DWORD e = describe(access::get(opened), found, info)) return open_failure(path, e);
  if (found == kind::directory || (found == kind::file && open_a_file)) out = std::move(opened);
  return std::nullopt;
}

// By the whole path: a handle relative to `dir` takes a name of one element.
std::optional<file_info> info_in(const handle& /*dir*/, const std::string& /*name*/,
                                 const std::string& path) {
  return info_at(path);
}

status open_file_in(const handle& /*dir*/, const std::string& /*name*/, const std::string& path,
                    bool follow, handle& out, file_info& info, kind& found) {
  if (follow) return open_followed(handle(), path, path, true, out, info, found);
  const std::size_t slash = path.rfind('/');
  handle parent;
  if (status s = open_directory(path.substr(0, slash), parent)) return s;
  return open_file(parent, path.substr(slash + 1), path, out, info, found);
}

output_file::~output_file() {
  if (file_.is_open()) {
    file_ = handle();
    std::wstring temporary;
    if (system_path(temporary_, temporary) == ERROR_SUCCESS) ::DeleteFileW(temporary.c_str());
  }
}

failure output_file::cannot_write(int error_number) const {
  return failure{path_, "cannot be written: " + reason(static_cast<DWORD>(error_number))};
}

namespace {

// Removes the temporary files that runs killed before they were done left
// beside `path`, "<path>.tmp.<process>.<count>": those that are regular
// files and that no live run holds open, as a run holds its own until it
// has put it in place.
void remove_abandoned(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp.";
  handle opened;
  std::vector<dir_item> items;
  if (open_directory(dir, opened) || list_directory(opened, dir, items)) return;
  for (const dir_item& item : items) {
    const std::string_view rest = std::string_view(item.name).substr(
        item.name.starts_with(prefix) ? prefix.size() : item.name.size());
    const std::size_t dot = rest.find('.');
    const auto digits = [](std::string_view d) {
      return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (item.type != kind::file || dot == std::string_view::npos || !digits(rest.substr(0, dot)) ||
        !digits(rest.substr(dot + 1))) {
      continue;
    }
    // Shared with no one: refused while a live run has it open.
    handle temporary;
    kind k = kind::unknown;
    file_info info;
    if (open_relative(opened, item.name, DELETE | FILE_READ_ATTRIBUTES, temporary, 0) !=
            ERROR_SUCCESS ||
        describe(access::get(temporary), k, info) != ERROR_SUCCESS || k != kind::file) {
      continue;
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    ::SetFileInformationByHandle(access::get(temporary), FileDispositionInfo, &disposition,
                                 sizeof disposition);
  }
}

}  // namespace

status output_file::create(const std::string& path) {
  path_ = path;
  position_ = 0;
  if (status s = replaceable(path)) return s;
  remove_abandoned(path);
  // Unique among the runs at work, by the process's id; a name that a
  // run which ended left behind is passed over.
  static unsigned count = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ =
        path + ".tmp." + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(count++);
    std::wstring wide;
    if (const DWORD e = system_path(temporary_, wide)) return cannot_write(static_cast<int>(e));
    // Readable too, for same_as_there().
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      access::set(file_, h);
      return std::nullopt;
    }
    const DWORD e = ::GetLastError();
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) {
      return cannot_write(static_cast<int>(e));
    }
  }
  return cannot_write(ERROR_FILE_EXISTS);
}

status output_file::write_through(std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30U));
    OVERLAPPED at = at_offset(offset);
    DWORD n = 0;
    if (::WriteFile(access::get(file_), bytes.data(), chunk, &n, &at) == 0) {
      return cannot_write(static_cast<int>(::GetLastError()));
    }
    if (n == 0) return cannot_write(ERROR_WRITE_FAULT);
    bytes.remove_prefix(n);
    offset += n;
  }
  return std::nullopt;
}

status output_file::copy_through(const handle& file, const std::string& source,
                                 const file_info& info,
                                 const std::function<void(std::string_view)>& seen) {
  const HANDLE in = access::get(file);
  const failure changed{source, std::string(changed_while_read)};
  std::uint64_t from = 0;
  std::uint64_t to = position_;
  std::uint64_t left = info.size;
  std::string& buffer = buffer_for(left);
  while (left > 0) {
    const auto chunk = static_cast<DWORD>(std::min<std::uint64_t>(left, buffer.size()));
    DWORD n = 0;
    if (const DWORD e = read_at(in, buffer.data(), chunk, from, n)) {
      return failure{source, unreadable(e)};
    }
    if (n == 0) return changed;
    const std::string_view bytes(buffer.data(), n);
    if (seen) seen(bytes);
    if (status s = write_through(to, bytes)) return s;
    from += n;
    to += n;
    left -= n;
  }
  // Grown, or written to, while it was copied.
  char more = 0;
  DWORD n = 0;
  if (read_at(in, &more, 1, from, n) == ERROR_SUCCESS && n > 0) return changed;
  kind k = kind::unknown;
  file_info now;
  if (const DWORD e = describe(in, k, now)) return failure{source, unreadable(e)};
  if (now != info) return changed;
  position_ += info.size;
  return std::nullopt;
}

status output_file::put_in_place(file_time modified) {
  const HANDLE h = access::get(file_);
  std::wstring temporary;
  std::wstring target;
  DWORD e = system_path(temporary_, temporary);
  if (e == ERROR_SUCCESS) e = system_path(path_, target);
  // The 100 ns unit at or before `modified`.
  const auto units = static_cast<std::uint64_t>(modified / 100 + 116444736000000000);
  const FILETIME written{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32U)};
  if (e == ERROR_SUCCESS && ::SetFileTime(h, nullptr, nullptr, &written) == 0) {
    e = ::GetLastError();
  }
  // Checked again just before: something else may have been put there
  // while the output was written.
  if (e == ERROR_SUCCESS) {
    if (status s = replaceable(path_)) return s;
  }
  // Put in place while still open, so that no other run's clean-up takes it
  // for one that a killed run left; it was opened to be shared for that.
  if (e == ERROR_SUCCESS &&
      ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    e = ::GetLastError();
  }
  if (e != ERROR_SUCCESS) {
    if (e == ERROR_ACCESS_DENIED && is_directory(target)) {
      return failure{path_, "cannot be written: is a directory"};
    }
    return cannot_write(static_cast<int>(e));
  }
  access::set(file_, INVALID_HANDLE_VALUE);
  if (::CloseHandle(h) == 0) return cannot_write(static_cast<int>(::GetLastError()));
  return std::nullopt;
}

status read_whole(const std::string& path, std::string& out) {
  std::wstring wide;
  if (const DWORD e = system_path(path, wide)) return failure{path, unreadable(e)};
  const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_ACCESS_DENIED && is_directory(wide)) {
      return failure{path, "cannot be read: is a directory"};
    }
    return failure{path, unreadable(e)};
  }
  handle opened;
  access::set(opened, h);
  out.clear();
  std::string buffer(std::size_t{1} << 16U, '\0');
  while (true) {
    DWORD n = 0;
    if (::ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) == 0) {
      return failure{path, unreadable(::GetLastError())};
    }
    if (n == 0) return std::nullopt;
    out.append(buffer.data(), n);
  }
}

status read_at(const handle& file, const std::string& path, char* into, std::size_t size,
               std::uint64_t offset, std::size_t& got) {
  got = 0;
  while (got < size) {
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size - got, 1U << 30U));
    if (const DWORD e = read_at(access::get(file), into + got, chunk, offset + got, n)) {
      return failure{path, unreadable(e)};
    }
    got += n;
    // A file gives less than asked only at its end.
    if (n < chunk) break;
  }
  return std::nullopt;
}

std::optional<file_id> regular_file(const std::string& path) {
  kind k = kind::unknown;
  file_id id;
  if (!identify_path(path, k, id) || k != kind::file) return std::nullopt;
  return id;
}

// Told and removed through one handle, so that nothing put in its place
// meanwhile goes instead.
void remove_file(const std::string& path, const file_id& id) {
  std::wstring wide;
  handle opened;
  kind k = kind::unknown;
  file_id now;
  if (system_path(path, wide) != ERROR_SUCCESS ||
      open_path(wide, DELETE | FILE_READ_ATTRIBUTES, false, opened) != ERROR_SUCCESS ||
      identify(access::get(opened), k, now) != ERROR_SUCCESS || k != kind::file || now != id) {
    return;
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  ::SetFileInformationByHandle(access::get(opened), FileDispositionInfo, &disposition,
                               sizeof disposition);
}

status absolute(const std::string& path, std::string& out) {
  std::wstring wide;
  std::wstring full;
  DWORD e = widen(path.empty() ? "." : path, wide) ? ERROR_SUCCESS : ERROR_NO_UNICODE_TRANSLATION;
  if (e == ERROR_SUCCESS) e = full_path(wide, full);
  if (e != ERROR_SUCCESS) {
    return failure{path, "cannot resolve against the current directory: " + reason(e)};
  }
  out = narrow(full);
  // With '/', which a depfile can name, but in a \\?\ path, where the
  // system would take it for part of a name; and without a trailing one.
  if (!out.starts_with("\\\\?\\")) {
    std::replace(out.begin(), out.end(), '\\', '/');
    while (out.size() > drive_size(out) + 1 && out.ends_with('/')) out.pop_back();
  }
  return std::nullopt;
}

bool real_path(const std::string& path, std::string& out) {
  std::wstring wide;
  handle opened;
  if (system_path(path, wide) != ERROR_SUCCESS ||
      open_path(wide, FILE_READ_ATTRIBUTES, true, opened) != ERROR_SUCCESS) {
    return false;
  }
  std::wstring final_path(MAX_PATH, L'\0');
  while (true) {
    const DWORD n =
        ::GetFinalPathNameByHandleW(access::get(opened), final_path.data(),
                                    static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return false;
    if (n < final_path.size()) {
      final_path.resize(n);
      break;
    }
    final_path.resize(n);
  }
  // \\?\C:\x is C:/x, and \\?\UNC\server\share is //server/share, as
  // absolute() spells them.
  constexpr std::wstring_view unc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view verbatim = L"\\\\?\\";
  if (final_path.starts_with(unc)) {
    final_path = L"\\\\" + final_path.substr(unc.size());
  } else if (final_path.starts_with(verbatim)) {
    final_path = final_path.substr(verbatim.size());
  }
  out = narrow(final_path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return true;
}

// No file system of Windows makes its files up as they are read.
std::string pseudo_file_system(const handle& /*file*/) { return {}; }

status make_directory(const std::string& dir) {
  std::wstring wide;
  if (const DWORD e = system_path(dir, wide)) return failure{dir, reason(e)};
  if (::CreateDirectoryW(wide.c_str(), nullptr) != 0) return std::nullopt;
  const DWORD e = ::GetLastError();
  kind k = kind::unknown;
  file_id id;
  if (e != ERROR_ALREADY_EXISTS || !identify_path(dir, k, id)) return failure{dir, reason(e)};
  if (k == kind::directory) return std::nullopt;
  return failure{dir, "is " + kind_name(k) + ", not a directory"};
}

// FILE_CREATE, relative to the directory's handle: only where nothing is,
// a link or junction included.
status make_subdirectory(const handle& dir, const std::string& name, const std::string& path,
                         handle& out) {
  if (!windows_name(name)) return failure{path, not_a_windows_name};
  const DWORD e = open_relative(dir, name,
                                FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                                    FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                out, share_all, FILE_CREATE, FILE_DIRECTORY_FILE);
  if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) return failure{path, already_there};
  if (e != ERROR_SUCCESS) return failure{path, reason(e)};
  return std::nullopt;
}

status create_file(const handle& dir, const std::string& name, const std::string& path,
                   std::string_view bytes) {
  if (!windows_name(name)) return failure{path, not_a_windows_name};
  handle file;
  const DWORD e = open_relative(dir, name, FILE_WRITE_DATA | FILE_READ_ATTRIBUTES, file, 0,
                                FILE_CREATE, FILE_NON_DIRECTORY_FILE);
  if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) return failure{path, already_there};
  if (e != ERROR_SUCCESS) return failure{path, reason(e)};
  while (!bytes.empty()) {
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30U));
    if (::WriteFile(access::get(file), bytes.data(), chunk, &n, nullptr) == 0 || n == 0) {
      return failure{path, "cannot be written: " + reason(::GetLastError())};
    }
    bytes.remove_prefix(n);
  }
  return std::nullopt;
}

status write_standard_output(std::string_view bytes) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30U));
    if (::WriteFile(out, bytes.data(), chunk, &n, nullptr) == 0 || n == 0) {
      return failure{"standard output", reason(::GetLastError())};
    }
    bytes.remove_prefix(n);
  }
  return std::nullopt;
}

status link_directory(const std::string& dir, bool emptied, std::size_t& kept) {
  kept = 0;
  std::wstring wide;
  if (const DWORD e = system_path(dir, wide)) return failure{dir, reason(e)};
  if (::CreateDirectoryW(wide.c_str(), nullptr) != 0) return std::nullopt;
  if (const DWORD e = ::GetLastError(); e != ERROR_ALREADY_EXISTS) return failure{dir, reason(e)};
  // Only the links made here are removed, and a link in place of the
  // directory is not followed.
  const HANDLE h = ::CreateFileW(
      wide.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failure{dir, reason(::GetLastError())};
  handle opened;
  access::set(opened, h);
  kind k = kind::unknown;
  file_info info;
  if (const DWORD e = describe(h, k, info)) return failure{dir, reason(e)};
  if (k != kind::directory) {
    return failure{dir, "is " + kind_name(k) + ", not the directory of the depfile's links"};
  }
  std::vector<dir_item> items;
  if (status s = list_directory(opened, dir, items)) return s;
  for (const dir_item& item : items) {
    if (item.type != kind::symbolic_link || !link_name(item.name)) continue;
    if (!emptied) {
      if (item.name.size() < 10) kept = std::max<std::size_t>(kept, std::stoul(item.name) + 1);
      continue;
    }
    const std::string path = dir + "/" + item.name;
    handle link;
    if (const DWORD e = open_relative(opened, item.name, DELETE | FILE_READ_ATTRIBUTES, link)) {
      return failure{path, reason(e)};
    }
    // A junction, or another kind of reparse point, is none of ours.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const HANDLE native = access::get(link);
    if (::GetFileInformationByHandleEx(native, FileAttributeTagInfo, &tag, sizeof tag) == 0) {
      return failure{path, reason(::GetLastError())};
    }
    if (tag.ReparseTag != IO_REPARSE_TAG_SYMLINK) continue;
    // Removed as the handle closes: the link itself, whatever it leads to.
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (::SetFileInformationByHandle(native, FileDispositionInfo, &disposition,
                                     sizeof disposition) == 0) {
      return failure{path, reason(::GetLastError())};
    }
  }
  return std::nullopt;
}

// A symbolic link, which Windows makes for a process without the privilege
// only in Developer Mode. Nothing else serves: a hard link keeps the old
// file once an editor replaces it, and a junction only leads to a directory.
status make_link(const std::string& target, const std::string& link) {
  std::wstring wide_link;
  std::wstring given;
  std::wstring wide_target;
  DWORD e = system_path(link, wide_link);
  if (e == ERROR_SUCCESS) e = system_path(target, given);
  // Absolute, with '\': the system resolves a link's target as it is stored.
  if (e == ERROR_SUCCESS) e = full_path(given, wide_target);
  if (e == ERROR_SUCCESS) {
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (is_directory(wide_target)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    // Another run may remove the link found there before it is read: then
    // make it again.
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (::CreateSymbolicLinkW(wide_link.c_str(), wide_target.c_str(), flags) != 0) {
        return std::nullopt;
      }
      e = ::GetLastError();
      if (e != ERROR_ALREADY_EXISTS) break;
      if (leads_to(wide_link, wide_target)) return std::nullopt;
      if (::GetFileAttributesW(wide_link.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    }
    // A Windows older than 10 (1703) refuses the flag it does not know.
    if (e == ERROR_INVALID_PARAMETER) {
      flags &= ~static_cast<DWORD>(SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
      if (::CreateSymbolicLinkW(wide_link.c_str(), wide_target.c_str(), flags) != 0) {
        return std::nullopt;
      }
      e = ::GetLastError();
    }
  }
  if (e == ERROR_PRIVILEGE_NOT_HELD) {
    return failure{target,
                   "cannot be named in a depfile, and the symbolic link to it needs Developer "
                   "Mode or the privilege to create symbolic links"};
  }
  return failure{link, reason(e)};
}

status point_link(const std::string& target, const std::string& link) {
  // Made under a name of its own, then moved over the old one.
  const std::string made = link + ".new." + std::to_string(::GetCurrentProcessId());
  std::wstring wide_made;
  std::wstring wide_link;
  DWORD e = system_path(made, wide_made);
  if (e == ERROR_SUCCESS) e = system_path(link, wide_link);
  if (e != ERROR_SUCCESS) return failure{link, reason(e)};
  kind k = kind::unknown;
  file_id id;
  if (identify_path(link, k, id) && k != kind::symbolic_link) {
    return failure{link, "is " + kind_name(k) + ", not a link of the depfile's"};
  }
  ::DeleteFileW(wide_made.c_str());  // one that a killed run left
  if (status s = make_link(target, made)) return s;
  if (::MoveFileExW(wide_made.c_str(), wide_link.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    e = ::GetLastError();
    ::DeleteFileW(wide_made.c_str());
    return failure{link, reason(e)};
  }
  return std::nullopt;
}

status own_executable(std::string& path) {
  std::wstring wide(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
    if (n != 0 && n < wide.size()) {
      wide.resize(n);
      break;
    }
    if (n == 0 || wide.size() > 32768) {
      return failure{"builtin-tree-gen", "cannot find its own executable"};
    }
    wide.resize(wide.size() * 2);  // cut short
  }
  path = narrow(wide);
  return std::nullopt;
}

// From the command line itself, in UTF-16: argv is in the ANSI code page,
// which cannot hold every name.
std::vector<std::string> arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv + std::min(argc, 1), argv + argc};
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(narrow(wide[i]));
  ::LocalFree(wide);
  return out;
}

unsigned cores() { return std::max(std::thread::hardware_concurrency(), 1U); }

// Neither limit of POSIX is there on Windows. A drive without its medium
// fails the call rather than asks in a dialog.
void prepare_process() {
  ::SetErrorMode(::SetErrorMode(0) | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

}  // namespace builtin_tree::gen::platform
