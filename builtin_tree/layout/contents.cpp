#include "contents.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "bytes.hpp"

namespace builtin_tree::gen {

static_assert(digest_size(digest_kind::sha256) % content_alignment == 0 &&
                  form_record_size(digest_kind::none) % content_alignment == 0 &&
                  form_record_size(digest_kind::sha256) % content_alignment == 0,
              "a digest before a content, and the records of its forms, keep it at a boundary");

status align_content(platform::output_file& out, std::uint64_t origin) {
  return out.write(std::string(content_padding(out.position() - origin), '\0'));
}

namespace {

// The contents read and not yet written that an appender holds at most,
// but for the one it waits on: enough for every thread to have files to
// compress, few enough for a tree of any size.
constexpr std::uint64_t held_most = std::uint64_t{256} << 20U;

// A content smaller than this, of a size that another has, is read whole
// to be compared, and laid out from what was read.
constexpr std::uint64_t read_whole_below = std::uint64_t{64} << 10U;

// What making a form in `e` costs a byte, against gzip's, as their best
// levels take on text.
std::uint64_t relative_cost(encoding e) {
  switch (e) {
    case encoding::gzip:
      return 1;
    case encoding::br:
      return 10;
    case encoding::zstd:
      return 3;
  }
  return 1;
}

status copy_from(platform::output_file& out, const content_source& from,
                 const std::function<void(std::string_view)>& seen = {}) {
  if (from.bytes == nullptr) return out.copy(from.file, from.path, from.info, seen);
  if (seen) seen(*from.bytes);
  return out.write(*from.bytes);
}

// The content itself, with its digest written at `digest_at` where it has
// one, for a tree without forms: copied as it passes.
status copy_content(platform::output_file& out, content_form form, std::uint64_t digest_at,
                    const content_source& from) {
  if (form.digest == digest_kind::none) return copy_from(out, from);
  std::unique_ptr<hasher> hash = make_sha256();
  if (!hash) return no_sha256(from.path);
  // The digest's place first, filled in once the content has passed.
  if (status s = out.write(std::string(digest_size(form.digest), '\0'))) return s;
  if (status s = copy_from(out, from, [&](std::string_view bytes) { hash->add(bytes); })) return s;
  std::string bytes;
  if (status s = finish_digest(*hash, from.path, bytes)) return s;
  return out.write_at(digest_at, bytes);
}

}  // namespace

// A content of a tree with forms, read whole, and its forms as they are
// made. Each form is made by a job of its own, which counts down `left`
// once it has written its form, or `failed` where the library failed.
struct content_appender::entry {
  std::size_t number = 0;  // the file's, in the order taken
  std::string path;
  std::string content;
  std::string digest;
  std::array<std::string, all_encodings.size()> forms;
  std::array<bool, all_encodings.size()> failed{};
  std::atomic<unsigned> left{0};
};

content_appender::content_appender(platform::output_file& out, std::uint64_t origin,
                                   content_form form, form_making making)
    : out_(out), origin_(origin), form_(form), making_(std::move(making)) {
  if (form_.encodings == 0) return;
  report_ = std::make_unique<progress_report>(making_.what, [](std::string_view line) {
    // Nothing is left to do should standard error fail.
    static_cast<void>(std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data()));
  });
  clock_ = std::make_unique<progress_clock>(*report_);
  pool_ = std::make_unique<work_pool>(making_.threads);
}

content_appender::~content_appender() {
  // The jobs first, which write into the entries and count on the report.
  pool_.reset();
}

status content_appender::append(const platform::handle& file, const std::string& path,
                                const platform::file_info& info) {
  const std::size_t number = placed_.size();
  placed_.emplace_back();
  // With forms each content is read whole, to be compressed; without, a
  // small one of a size that another has, to be compared.
  const bool whole = form_.encodings != 0 || (same_.has(info.size) && info.size < read_whole_below);
  if (whole) {
    if (status s = platform::read_content(file, path, info, read_)) return s;
  }
  const content_source from{file, path, info, whole ? &read_ : nullptr};
  // A file that turns out to hold another number of bytes than its size as
  // it is compared is laid out as it is copied, which tells why.
  const content_source from_file{file, path, info, nullptr};
  bool other_size = false;
  const auto next = [&](std::uint64_t at, char* into, std::size_t size) -> status {
    if (whole) {
      read_.copy(into, size, static_cast<std::size_t>(at));
      return std::nullopt;
    }
    std::size_t got = 0;
    if (status s = platform::read_at(file, path, into, size, at, got)) return s;
    other_size = got != size;
    return other_size ? status{failure{path, std::string(changed_while_read)}} : std::nullopt;
  };
  const auto laid = [this](std::uint64_t place, std::uint64_t at, char* into, std::size_t size) {
    return read_taken(place, at, into, size);
  };
  std::optional<std::uint64_t> first;
  std::optional<std::uint64_t> hash;
  if (status s = same_.find(info.size, next, laid, first, hash)) {
    return other_size ? lay_out(from_file, placed_.back()) : s;
  }
  if (first) {
    if (!whole) {
      // Unless the file has grown since the walk.
      char more = 0;
      std::size_t got = 0;
      if (status s = platform::read_at(file, path, &more, 1, info.size, got)) return s;
      if (got != 0) return lay_out(from_file, placed_.back());
    }
    copies_.emplace_back(number, static_cast<std::size_t>(*first));
    return std::nullopt;
  }
  same_.remember(info.size, number, hash);
  if (form_.encodings != 0) return take(path, number);
  return lay_out(from, placed_.back());
}

status content_appender::take(const std::string& path, std::size_t number) {
  auto e = std::make_unique<entry>();
  e->number = number;
  e->path = path;
  e->content = std::move(read_);
  const std::uint64_t size = e->content.size();
  if (status s = digest_of(form_.digest, e->content, path, e->digest)) return s;
  std::array<std::optional<std::string>, all_encodings.size()> earlier;
  if (making_.earlier != nullptr && size != 0) making_.earlier->find(path, e->content, earlier);
  std::vector<encoding> to_make;
  for (const encoding enc : all_encodings) {
    const auto i = static_cast<std::size_t>(enc);
    if ((form_.encodings & bit_of(enc)) == 0) continue;
    if (earlier.at(i)) {
      e->forms.at(i) = std::move(*earlier.at(i));
    } else if (size != 0) {
      to_make.push_back(enc);
    }
  }
  e->left = static_cast<unsigned>(to_make.size());
  if (!to_make.empty()) report_->taken(size);
  // Each form's share of the file's bytes in the report, as it costs.
  std::uint64_t cost = 0;
  for (const encoding enc : to_make) cost += relative_cost(enc);
  std::uint64_t shared = 0;
  for (const encoding enc : to_make) shared += size * relative_cost(enc) / cost;
  const std::uint64_t rest = size - shared;
  for (const encoding enc : to_make) {
    const std::uint64_t share = size * relative_cost(enc) / cost;
    pool_->submit(size * relative_cost(enc), [this, made = e.get(), enc, share, rest] {
      const auto i = static_cast<std::size_t>(enc);
      std::unique_ptr<compressor> c = make_compressor(enc, made->content.size());
      if (c) c->add(made->content);
      made->failed.at(i) = !c || !c->finish(made->forms.at(i));
      // The entry may be written and gone once the count is down.
      const bool last = --made->left == 0;
      report_->made(share + (last ? rest : 0), last);
    });
  }
  pending_bytes_ += size;
  pending_room_ += content_room(size, form_);
  pending_.push_back(std::move(e));
  return write_made(false);
}

status content_appender::lay_out(const content_source& from, placement& placed) {
  const platform::file_info& info = from.info;
  if (form_.digest == digest_kind::none && info.size == 0 && zero_at_boundary_ &&
      *zero_at_boundary_ + 1 == out_.position()) {
    placed.offset = *zero_at_boundary_;
    placed.end = out_.position();
    // Nothing, unless the file has grown since the walk.
    return copy_from(out_, from);
  }
  if (status s = align_content(out_, origin_)) return s;
  const std::uint64_t digest_at = out_.position();
  placed.offset = digest_at + digest_size(form_.digest);
  if (status s = copy_content(out_, form_, digest_at, from)) return s;
  zero_at_boundary_.reset();
  if ((out_.position() - origin_) % content_alignment == 0) zero_at_boundary_ = out_.position();
  // Where the content does not end at a boundary, this byte is the first of
  // the padding that would follow it anyway.
  if (status s = out_.write(std::string_view("\0", 1))) return s;
  placed.end = out_.position();
  return std::nullopt;
}

status content_appender::finish() {
  if (report_) report_->all_read();
  if (status s = write_made(true)) return s;
  for (const auto& [copy, first] : copies_) placed_.at(copy) = placed_.at(first);
  return std::nullopt;
}

status content_appender::read_taken(std::uint64_t number, std::uint64_t at, char* into,
                                    std::size_t size) {
  const auto held = std::lower_bound(
      pending_.begin(), pending_.end(), number,
      [](const std::unique_ptr<entry>& e, std::uint64_t n) { return e->number < n; });
  if (held != pending_.end() && (*held)->number == number) {
    (*held)->content.copy(into, size, static_cast<std::size_t>(at));
    return std::nullopt;
  }
  return out_.read(placed_.at(static_cast<std::size_t>(number)).offset + at, into, size);
}

status content_appender::write_made(bool all) {
  while (!pending_.empty()) {
    entry& head = *pending_.front();
    if (head.left != 0) {
      if (!all && pending_bytes_ <= held_most) return std::nullopt;
      pool_->wait_until([&head] { return head.left == 0; });
    }
    if (status s = write(head)) return s;
    pending_bytes_ -= head.content.size();
    pending_room_ -= content_room(head.content.size(), form_);
    pending_.pop_front();
  }
  return std::nullopt;
}

status content_appender::write(entry& e) {
  placement& placed = placed_.at(e.number);
  for (const encoding enc : all_encodings) {
    if (e.failed.at(static_cast<std::size_t>(enc))) {
      return failure{e.path, "could not be compressed: the library of " +
                                 std::string(encoding_name(enc)) + " failed"};
    }
  }
  const std::uint64_t size = e.content.size();
  if (form_.digest == digest_kind::none && size == 0 && zero_at_boundary_ &&
      *zero_at_boundary_ + 1 == out_.position()) {
    placed.offset = *zero_at_boundary_;
    placed.end = out_.position();
    return std::nullopt;
  }
  if (status s = align_content(out_, origin_)) return s;
  if (status s = out_.write(e.digest)) return s;
  const std::uint64_t content_at = out_.position();
  placed.offset = content_at;
  if (status s = out_.write(e.content)) return s;
  zero_at_boundary_.reset();
  if ((out_.position() - origin_) % content_alignment == 0) zero_at_boundary_ = out_.position();
  if (status s = out_.write(std::string_view("\0", 1))) return s;
  if (status s = append_forms(content_at, size, e.forms, e.path, placed)) return s;
  placed.end = out_.position();
  return std::nullopt;
}
status content_appender::append_forms(std::uint64_t content_at, std::uint64_t size,
                                      std::array<std::string, all_encodings.size()>& compressed,
                                      const std::string& path, placement& placed) {
  std::uint64_t kept = 0;
  for (const encoding e : all_encodings) {
    const std::string& form = compressed.at(static_cast<std::size_t>(e));
    if (!form.empty() && form.size() < size) {
      placed.encoded |= bit_of(e);
      ++kept;
    }
  }
  if (kept == 0) return std::nullopt;
  if (status s = align_content(out_, origin_)) return s;
  std::string records;
  std::string forms;
  std::uint64_t form_at = out_.position() + kept * form_record_size(form_.digest);
  for (const encoding e : all_encodings) {
    if ((placed.encoded & bit_of(e)) == 0) continue;
    const std::string& form = compressed.at(static_cast<std::size_t>(e));
    byte_writer record(records, byte_order::little);
    record.u64(form_at - content_at);
    record.u64(form.size());
    std::string digest;
    if (status s = digest_of(form_.digest, form, path, digest)) return s;
    record.bytes(digest);
    forms.append(form).append(content_padding(form.size()), '\0');
    form_at += form.size() + content_padding(form.size());
  }
  if (status s = out_.write(records)) return s;
  return out_.write(forms);
}

}  // namespace builtin_tree::gen
