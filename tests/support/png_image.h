// The pixels of a PNG file as a browser's screenshot writes it (8 bits a sample, RGB or RGBA,
// not interlaced), decoded here so that the tests need no image library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talmor::testing {

struct Pixel {
  std::uint8_t red = 0, green = 0, blue = 0;
};

struct PngImage {
  int width = 0;
  int height = 0;
  std::vector<Pixel> pixels;  // row by row from the top
  std::string problem;        // why it could not be decoded; empty when it was

  const Pixel& at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// The image in the bytes of a PNG file.
PngImage decodePng(const std::string& file);

}  // namespace talmor::testing
