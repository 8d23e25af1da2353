// The landing page as native builds store it: Brotli-compressed.

#include <brotli/decode.h>

#include <cstdio>
#include <cstdlib>

#include "shell/embedded_content.h"

namespace korvane::shell {

// Generated at build time from dist/index.html (see tools/embed_brotli.cpp).
extern const unsigned char kLandingPageBrotli[];
extern const std::size_t kLandingPageBrotli_size;

std::optional<std::string> brotli_decompress(std::string_view compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  size_t available_in = compressed.size();
  auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  BrotliDecoderResult result;
  do {
    size_t available_out = 0;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, nullptr,
                                           nullptr);
    size_t chunk = 0;
    const uint8_t* bytes = BrotliDecoderTakeOutput(state, &chunk);
    out.append(reinterpret_cast<const char*>(bytes), chunk);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // Trailing bytes after the stream's end are corruption too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

std::string landing_page_html() {
  auto html = brotli_decompress(
      std::string_view(reinterpret_cast<const char*>(kLandingPageBrotli), kLandingPageBrotli_size));
  if (!html) {
    // The bytes are a constant of the build and a test decodes them; failing
    // here means a broken build, and serving an empty page would hide it.
    std::fputs("embedded landing page does not decode\n", stderr);
    std::abort();
  }
  return std::move(*html);
}

}  // namespace korvane::shell
