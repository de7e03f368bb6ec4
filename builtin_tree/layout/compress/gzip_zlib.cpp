// gzip by zlib, at level 9 with its largest window and memory.
#include <zlib.h>

#include <array>
#include <string>

#include "compress.hpp"

namespace builtin_tree::gen {

namespace {

constexpr int window_bits = 15;
constexpr int memory_level = 9;
constexpr int unknown_system = 255;

class zlib_gzip : public compressor {
 public:
  zlib_gzip() {
    // The largest window, in gzip's wrapper (16 more).
    ok_ = deflateInit2(&stream_, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits + 16, memory_level,
                       Z_DEFAULT_STRATEGY) == Z_OK;
    initialized_ = ok_;
    // No time and an unknown system, so that the bytes are the same on
    // every machine and at every run.
    header_.os = unknown_system;
    ok_ = ok_ && deflateSetHeader(&stream_, &header_) == Z_OK;
  }
  zlib_gzip(const zlib_gzip&) = delete;
  zlib_gzip& operator=(const zlib_gzip&) = delete;
  ~zlib_gzip() override {
    if (initialized_) deflateEnd(&stream_);
  }

  void add(std::string_view bytes) override { run(bytes, Z_NO_FLUSH); }

  bool finish(std::string& out) override {
    run({}, Z_FINISH);
    out = std::move(out_);
    return ok_;
  }

 private:
  void run(std::string_view bytes, int flush) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): zlib's byte type
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_.avail_in = static_cast<uInt>(bytes.size());
    std::array<char, 1 << 16> chunk{};
    while (ok_) {
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): zlib's byte type
      stream_.next_out = reinterpret_cast<Bytef*>(chunk.data());
      stream_.avail_out = static_cast<uInt>(chunk.size());
      const int result = deflate(&stream_, flush);
      ok_ = result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR;
      out_.append(chunk.data(), chunk.size() - stream_.avail_out);
      if (result == Z_STREAM_END || (flush != Z_FINISH && stream_.avail_out != 0)) return;
    }
  }

  z_stream stream_{};
  gz_header header_{};
  std::string out_;
  bool initialized_ = false;
  bool ok_ = false;
};

}  // namespace

std::unique_ptr<compressor> make_gzip(std::uint64_t /*size*/) {
  return std::make_unique<zlib_gzip>();
}

std::string gzip_maker() {
  return "zlib " + std::string(zlibVersion()) + " level " + std::to_string(Z_BEST_COMPRESSION) +
         " window " + std::to_string(window_bits) + " memory " + std::to_string(memory_level) +
         " system " + std::to_string(unknown_system);
}

}  // namespace builtin_tree::gen
