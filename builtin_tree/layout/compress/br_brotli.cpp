// Brotli by its reference library, at quality 11 with the largest window
// that HTTP's decoders take.
#include <brotli/encode.h>

#include <algorithm>
#include <limits>
#include <string>

#include "compress.hpp"

namespace builtin_tree::gen {

namespace {

// Each call goes through run(), which feeds the encoder and moves what it produces into out_. ok_
// starts false and, once a step fails, stays false, so later calls do nothing and finish() reports
// the failure.
class brotli_br : public compressor {
 public:
  explicit brotli_br(std::uint64_t size)
      : state_(BrotliEncoderCreateInstance(nullptr, nullptr, nullptr)) {
    // The parameter is 32 bits wide, so a larger size is clamped rather than wrapped: 5 GiB
    // becomes 4294967295, not 1 GiB.
    const auto hint = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(size, std::numeric_limits<std::uint32_t>::max()));
    // The null test comes first, so that no parameter is set on an encoder that could not be
    // created.
    ok_ = state_ != nullptr &&
          BrotliEncoderSetParameter(state_, BROTLI_PARAM_QUALITY, BROTLI_MAX_QUALITY) != 0 &&
          BrotliEncoderSetParameter(state_, BROTLI_PARAM_LGWIN, BROTLI_MAX_WINDOW_BITS) != 0 &&
          BrotliEncoderSetParameter(state_, BROTLI_PARAM_SIZE_HINT, hint) != 0;
  }
  brotli_br(const brotli_br&) = delete;
  brotli_br& operator=(const brotli_br&) = delete;
  ~brotli_br() override { BrotliEncoderDestroyInstance(state_); }

  void add(std::string_view bytes) override { run(bytes, BROTLI_OPERATION_PROCESS); }

  bool finish(std::string& out) override {
    run({}, BROTLI_OPERATION_FINISH);
    out = std::move(out_);
    return ok_ && BrotliEncoderIsFinished(state_) != 0;
  }

 private:
  void run(std::string_view bytes, BrotliEncoderOperation operation) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): brotli's byte type
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t available_in = bytes.size();
    while (ok_) {
      // With no output buffer offered, the encoder keeps its output inside, and
      // BrotliEncoderTakeOutput hands it over below.
      std::size_t available_out = 0;
      ok_ = BrotliEncoderCompressStream(state_, operation, &available_in, &next_in, &available_out,
                                        nullptr, nullptr) != 0;
      std::size_t taken = 0;
      const std::uint8_t* output = BrotliEncoderTakeOutput(state_, &taken);
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): brotli's byte type
      out_.append(reinterpret_cast<const char*>(output), taken);
      // PROCESS is done once the input is consumed, FINISH once the stream has ended.
      const bool done = operation == BROTLI_OPERATION_FINISH ? BrotliEncoderIsFinished(state_) != 0
                                                             : available_in == 0;
      // Pending output is drained before returning, even after the input is used up, since one
      // take may not yield all of it.
      if (done && BrotliEncoderHasMoreOutput(state_) == 0) return;
    }
  }

  BrotliEncoderState* state_;
  std::string out_;
  bool ok_ = false;
};

}  // namespace

std::unique_ptr<compressor> make_br(std::uint64_t size) {
  return std::make_unique<brotli_br>(size);
}

std::string br_maker() {
  const std::uint32_t v = BrotliEncoderVersion();
  // The version as brotli packs it: 12 bits each for the minor and the patch.
  constexpr unsigned part_bits = 12;
  // The mask is 0xFFF: a packed 0x1002003 reads as 1.2.3.
  constexpr std::uint32_t part = (std::uint32_t{1} << part_bits) - 1;
  return "brotli " + std::to_string(v >> (2 * part_bits)) + "." +
         std::to_string((v >> part_bits) & part) + "." + std::to_string(v & part) + " quality " +
         std::to_string(BROTLI_MAX_QUALITY) + " window " + std::to_string(BROTLI_MAX_WINDOW_BITS);
}

}  // namespace builtin_tree::gen
