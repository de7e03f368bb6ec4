// Zstandard by its reference library, at its highest level, with a window
// of at most 8 MiB: the most that HTTP's decoders are asked to take.
#include <zstd.h>

#include <array>
#include <string>

#include "compress.hpp"

namespace builtin_tree::gen {

namespace {

constexpr int http_window_log = 23;

class zstd_zstd : public compressor {
 public:
  // The chain stops at the first failure, so a null context is never given a parameter, and `ok_`
  // stays false for finish() to report. The size pledged must be the total that add() passes: zstd
  // fails the end of a frame that held another number of bytes.
  explicit zstd_zstd(std::uint64_t size) : context_(ZSTD_createCCtx()) {
    ok_ = context_ != nullptr &&
          ZSTD_isError(
              ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, ZSTD_maxCLevel())) == 0 &&
          ZSTD_isError(ZSTD_CCtx_setParameter(context_, ZSTD_c_windowLog, http_window_log)) == 0 &&
          ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(context_, size)) == 0;
  }
  // The destructor frees the raw context, so a copy would free it twice.
  zstd_zstd(const zstd_zstd&) = delete;
  zstd_zstd& operator=(const zstd_zstd&) = delete;
  ~zstd_zstd() override { ZSTD_freeCCtx(context_); }

  void add(std::string_view bytes) override { run(bytes, ZSTD_e_continue); }

  bool finish(std::string& out) override {
    // Without new input, this flushes what zstd still buffers and closes the frame.
    run({}, ZSTD_e_end);
    out = std::move(out_);
    return ok_;
  }

 private:
  void run(std::string_view bytes, ZSTD_EndDirective directive) {
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    std::array<char, 1 << 16> chunk{};
    while (ok_) {
      ZSTD_outBuffer out{chunk.data(), chunk.size(), 0};
      const std::size_t left = ZSTD_compressStream2(context_, &out, &in, directive);
      ok_ = ZSTD_isError(left) == 0;
      out_.append(chunk.data(), out.pos);
      // While adding, a call is done once its input is consumed, though output may stay inside
      // zstd; at the end, only once nothing is left to flush. An error clears `ok_`, which ends
      // the loop and makes later calls do nothing.
      const bool done = directive == ZSTD_e_end ? left == 0 : in.pos == in.size;
      if (done) return;
    }
  }

  ZSTD_CCtx* context_;
  std::string out_;
  bool ok_ = false;
};

}  // namespace

std::unique_ptr<compressor> make_zstd(std::uint64_t size) {
  return std::make_unique<zstd_zstd>(size);
}

std::string zstd_maker() {
  return "zstd " + std::string(ZSTD_versionString()) + " level " +
         std::to_string(ZSTD_maxCLevel()) + " window " + std::to_string(http_window_log);
}

}  // namespace builtin_tree::gen
