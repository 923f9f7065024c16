// Reader of 16-bit PCM WAV files for the decoding tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <span>
#include <stdexcept>
#include <vector>

namespace kestrune::bench {

// A file that is not a 16-bit PCM WAV file of one or two channels; the message is one sentence.
class WavError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WavFormat {
  std::uint32_t sampleRate = 0;  // Hz, not 0
  unsigned channels = 0;         // 1 or 2, interleaved left then right
  std::uint64_t frames = 0;      // whole frames in the data chunk
};

// Walks the RIFF chunks of a seekable stream to its data chunk and then reads the samples in
// blocks. Accepts plain PCM and extensible PCM format chunks, skips unknown chunks (with the pad
// byte after an odd size) and ignores a partial frame at the end of the data. Rejects, with a
// WavError: another file type, another encoding or sample width, other than one or two channels,
// a rate of 0, a missing or short format chunk, a missing data chunk or one that runs beyond the
// file, and a chunk cut off by the end of the file.
class WavReader {
 public:
  explicit WavReader(std::istream& in);

  const WavFormat& format() const { return format_; }

  // Reads up to samples.size() / channels frames, interleaved; returns the number of frames
  // read, 0 once the data chunk is used up. Throws WavError when the file ends early.
  std::size_t read(std::span<std::int16_t> samples);

 private:
  std::istream& in_;
  WavFormat format_;
  std::uint64_t framesLeft_ = 0;
  std::vector<unsigned char> bytes_;
};

}  // namespace kestrune::bench
