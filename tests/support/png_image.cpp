/*
 * Turns the bytes of a PNG file into rows of RGB pixels, for images of eight bits a channel, with
 * or without alpha and not interlaced. decodePng walks the chunks, joins the image data, has
 * Inflater unpack it in one go and then undoes the filter of each row. Inflater reports bad data
 * by throwing, which decodePng turns into the image's `problem`, as it does its own refusals.
 */
#include "support/png_image.h"

#include <array>
#include <cstdlib>
#include <stdexcept>

namespace talmor::testing {

namespace {

// A DEFLATE stream (RFC 1951) decoded whole, as zlib's own small decoder "puff" does it.
class Inflater {
 public:
  explicit Inflater(const std::string& in) : in_(in) {}

  // Each block starts with a bit that marks the last one and two bits for its type. All blocks
  // append to the same out_, so a copy in one block can reach back into an earlier one.
  std::string run() {
    bool last = false;
    while (!last) {
      last = bits(1) == 1;
      const int type = bits(2);
      if (type == 0) {
        stored();
      } else if (type == 1) {
        fixed();
      } else if (type == 2) {
        dynamic();
      } else {
        throw std::runtime_error("a block of type 3");
      }
    }
    return out_;
  }

 private:
  // A canonical code needs no stored bit patterns: the number of codes of each length, and the
  // symbols sorted by length and then by value, are enough for decode.
  struct Huffman {
    std::array<short, 16> count{};
    std::vector<short> symbol;
  };

  // Takes `need` bits, lowest first, and keeps what is left of the last byte. From an empty buffer
  // and the byte 0xB5, bits(3) gives 5 and leaves 22 in five bits. A need of 0 reads nothing and
  // gives 0.
  int bits(int need) {
    long value = bitBuffer_;
    while (bitCount_ < need) {
      if (at_ >= in_.size()) throw std::runtime_error("the data ends early");
      value |= static_cast<long>(static_cast<unsigned char>(in_[at_++])) << bitCount_;
      bitCount_ += 8;
    }
    bitBuffer_ = static_cast<int>(value >> need);
    bitCount_ -= need;
    return static_cast<int>(value & ((1L << need) - 1));
  }

  // Fewer than eight bits are ever left over between reads, so dropping them moves to the next
  // whole byte, where the stored length begins.
  void stored() {
    bitBuffer_ = 0;
    bitCount_ = 0;
    if (at_ + 4 > in_.size()) throw std::runtime_error("a stored block ends early");
    const auto byte = [&](std::size_t i) {
      return static_cast<std::size_t>(static_cast<unsigned char>(in_[at_ + i]));
    };
    const std::size_t length = byte(0) | (byte(1) << 8);
    at_ += 4;
    if (at_ + length > in_.size()) throw std::runtime_error("a stored block ends early");
    out_.append(in_, at_, length);
    at_ += length;
  }

  // A counting sort by code length. Lengths {2, 1, 0, 2} give one code of length 1 and two of
  // length 2, so the symbols are sorted as 1, 0, 3, with the codes 0, 10 and 11. Symbol 2, of
  // length 0, gets no code.
  static Huffman build(const short* lengths, int n) {
    Huffman h;
    h.symbol.assign(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) ++h.count[static_cast<std::size_t>(lengths[i])];
    std::array<short, 16> offsets{};
    for (int len = 1; len < 15; ++len) {
      offsets[static_cast<std::size_t>(len + 1)] = static_cast<short>(
          offsets[static_cast<std::size_t>(len)] + h.count[static_cast<std::size_t>(len)]);
    }
    for (int i = 0; i < n; ++i) {
      if (lengths[i] != 0) {
        h.symbol[static_cast<std::size_t>(offsets[static_cast<std::size_t>(lengths[i])]++)] =
            static_cast<short>(i);
      }
    }
    return h;
  }

  // Codes come highest bit first, so the code grows a bit at a time. `first` is the lowest code of
  // the current length and `index` the place of its symbol. With the codes 0, 10 and 11, the bits
  // 1, 1 pass length 1, then make code 3 against first 2 and index 1, which picks symbol[2].
  int decode(const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
      code |= bits(1);
      const int count = h.count[static_cast<std::size_t>(len)];
      if (code - count < first) return h.symbol[static_cast<std::size_t>(index + (code - first))];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    throw std::runtime_error("a code that is not in its table");
  }

  void codes(const Huffman& lengthCodes, const Huffman& distanceCodes) {
    static constexpr short lengthBase[] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr short lengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr short distanceBase[] = {
        1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr short distanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    for (;;) {
      int symbol = decode(lengthCodes);
      if (symbol < 256) {
        out_ += static_cast<char>(symbol);
        continue;
      }
      if (symbol == 256) return;
      symbol -= 257;
      if (symbol >= 29) throw std::runtime_error("a length code out of range");
      // The extra bits of the length stand before the distance code, so they must be read first.
      // Symbol 266 becomes 9: base 13 and one extra bit, a length of 13 or 14.
      const int length = lengthBase[symbol] + bits(lengthExtra[symbol]);
      symbol = decode(distanceCodes);
      // A dynamic block can define up to 32 distance codes, but the tables end at 30.
      if (symbol >= 30) throw std::runtime_error("a distance code out of range");
      const auto distance =
          static_cast<std::size_t>(distanceBase[symbol] + bits(distanceExtra[symbol]));
      if (distance > out_.size()) throw std::runtime_error("a distance too far back");
      // Copied byte by byte because the source may overlap what is being written: distance 1 and
      // length 5 repeat the last byte five times.
      for (int i = 0; i < length; ++i) out_ += out_[out_.size() - distance];
    }
  }

  void fixed() {
    std::array<short, 320> lengths{};
    for (int i = 0; i < 144; ++i) lengths[static_cast<std::size_t>(i)] = 8;
    for (int i = 144; i < 256; ++i) lengths[static_cast<std::size_t>(i)] = 9;
    for (int i = 256; i < 280; ++i) lengths[static_cast<std::size_t>(i)] = 7;
    // 286 and 287 are no valid lengths, but must be counted: they bring the 8-bit codes to 152, so
    // that the 9-bit codes start at (48 + 152) * 2 = 400.
    for (int i = 280; i < 288; ++i) lengths[static_cast<std::size_t>(i)] = 8;
    for (int i = 288; i < 318; ++i) lengths[static_cast<std::size_t>(i)] = 5;
    codes(build(lengths.data(), 288), build(lengths.data() + 288, 30));
  }

  void dynamic() {
    static constexpr short order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                        11, 4,  12, 3, 13, 2, 14, 1, 15};
    const int lengthCount = bits(5) + 257;
    const int distanceCount = bits(5) + 1;
    const int codeCount = bits(4) + 4;
    // Holds the largest counts the header can give, 288 and 32; the check on repeats below keeps
    // `i` within them.
    std::array<short, 320> lengths{};
    for (int i = 0; i < codeCount; ++i)
      lengths[static_cast<std::size_t>(order[i])] = static_cast<short>(bits(3));
    const Huffman lengthLengths = build(lengths.data(), 19);
    lengths.fill(0);
    // Both tables are read as one run, since a repeat may cross from the length codes into the
    // distance codes.
    for (int i = 0; i < lengthCount + distanceCount;) {
      int symbol = decode(lengthLengths);
      if (symbol < 16) {
        lengths[static_cast<std::size_t>(i++)] = static_cast<short>(symbol);
        continue;
      }
      short repeated = 0;
      int times = 0;
      if (symbol == 16) {
        if (i == 0) throw std::runtime_error("a repeat with nothing before it");
        repeated = lengths[static_cast<std::size_t>(i - 1)];
        times = 3 + bits(2);
      } else if (symbol == 17) {
        times = 3 + bits(3);
      } else {
        times = 11 + bits(7);
      }
      if (i + times > lengthCount + distanceCount) throw std::runtime_error("too many lengths");
      while (times-- > 0) lengths[static_cast<std::size_t>(i++)] = repeated;
    }
    codes(build(lengths.data(), lengthCount), build(lengths.data() + lengthCount, distanceCount));
  }

  // Only a reference: the input must live until run() returns, as a temporary does within one full
  // expression.
  const std::string& in_;
  std::size_t at_ = 0;
  int bitBuffer_ = 0;
  int bitCount_ = 0;
  std::string out_;
};

// The caller makes sure that four bytes follow `at`. The bytes 0, 0, 1, 2 give 258.
std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For 10, 20 and 15 the
// estimate is 15, so c is taken.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

PngImage decodePng(const std::string& file) {
  PngImage image;
  if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
    image.problem = "not a PNG file";
    return image;
  }
  std::string data;
  int channels = 0;
  // A chunk takes 12 bytes besides its body: length, type and checksum. One that runs past the end
  // of the file stops the walk, and what was gathered before it is still tried.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = bigEndian(file, at);
    const std::string type = file.substr(at + 4, 4);
    if (at + 12 + length > file.size()) break;
    const std::string body = file.substr(at + 8, length);
    at += 12 + length;
    if (type == "IHDR" && body.size() >= 13) {
      image.width = static_cast<int>(bigEndian(body, 0));
      image.height = static_cast<int>(bigEndian(body, 4));
      const int depth = static_cast<unsigned char>(body[8]);
      const int colour = static_cast<unsigned char>(body[9]);
      channels = colour == 2 ? 3 : colour == 6 ? 4 : 0;
      if (depth != 8 || channels == 0 || body[12] != 0) {
        image.problem = "a PNG file of a kind not decoded here";
        return image;
      }
    } else if (type == "IDAT") {
      // The compressed stream may be split between chunks at any byte, so it is joined before it
      // is unpacked.
      data += body;
    } else if (type == "IEND") {
      break;
    }
  }
  if (channels == 0 || data.size() < 2) {
    image.problem = "no image header or data";
    return image;
  }
  std::string raw;
  try {
    raw = Inflater(data.substr(2)).run();  // behind the two bytes of the zlib header
  } catch (const std::exception& failure) {
    image.problem = failure.what();
    return image;
  }
  const auto step = static_cast<std::size_t>(channels);
  const auto stride = static_cast<std::size_t>(image.width) * step;
  // Each row has a filter byte in front: two RGB pixels take 7 bytes, not 6.
  if (raw.size() < (stride + 1) * static_cast<std::size_t>(image.height)) {
    image.problem = "fewer rows than the header gives";
    return image;
  }
  // The row above the first counts as zeros.
  std::vector<unsigned char> previous(stride, 0), row(stride, 0);
  image.pixels.reserve(static_cast<std::size_t>(image.width) *
                       static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    const std::size_t start = static_cast<std::size_t>(y) * (stride + 1);
    const int filter = static_cast<unsigned char>(raw[start]);
    for (std::size_t i = 0; i < stride; ++i) {
      const int x = static_cast<unsigned char>(raw[start + 1 + i]);
      // The same channel of the pixel to the left, already decoded, which is why a row is worked
      // through from left to right.
      const int a = i >= step ? row[i - step] : 0;
      const int b = previous[i];
      const int c = i >= step ? previous[i - step] : 0;
      const int predicted = filter == 1   ? a
                            : filter == 2 ? b
                            : filter == 3 ? (a + b) / 2
                            : filter == 4 ? paeth(a, b, c)
                                          : 0;
      // The sum wraps at 256: 250 with a prediction of 10 gives 4.
      row[i] = static_cast<unsigned char>(x + predicted);
    }
    for (std::size_t i = 0; i < stride; i += step) {
      // With four channels, the step passes over alpha.
      image.pixels.push_back(Pixel{row[i], row[i + 1], row[i + 2]});
    }
    previous.swap(row);
  }
  return image;
}

}  // namespace talmor::testing
