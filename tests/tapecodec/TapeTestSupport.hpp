#ifndef TAMROVEX_TESTS_TAPEEDIT_TAPETESTSUPPORT_HPP
#define TAMROVEX_TESTS_TAPEEDIT_TAPETESTSUPPORT_HPP

// Fixtures for the tape signal tests: a tape that plays a programmed level
// sequence, a builder of such sequences, and helpers around native images.

#include "tape/Tape.hpp"
#include "tape/Tape_Tamrovex.hpp"
#include "tapecodec/TapeInput.hpp"
#include "tapecodec/TapeOutput.hpp"

#include <cstdint>
#include <string>
#include <vector>

// Plays a fixed sequence of levels at 24000 Hz; past the end it plays 0.
class ProgrammedTape : public Tamrovex::Tape {
 public:
  explicit ProgrammedTape(const std::vector<uint8_t>& levels)
    : Tamrovex::Tape(1),
      levels_(levels)
  {
    tapeLength = levels_.size();
  }
  void seek(double t) override
  {
    tapePosition = (t <= 0.0 ? 0U : uint64_t(t * double(sampleRate) + 0.5));
    if (tapePosition > tapeLength)
      tapePosition = tapeLength;
  }

 protected:
  void runOneSample_() override
  {
    outputSignal = (tapePosition < tapeLength ? levels_[tapePosition] : 0);
    if (tapePosition < tapeLength)
      tapePosition++;
  }

 private:
  std::vector<uint8_t> levels_;
};

// Builds level sequences period by period, in the same layout the encoder
// uses (high half first, the low half takes the odd sample).
class SignalBuilder {
 public:
  std::vector<uint8_t> levels;

  SignalBuilder& half(unsigned n, uint8_t level)
  {
    levels.insert(levels.end(), n, level);
    return *this;
  }
  SignalBuilder& period(unsigned n)
  {
    half(n / 2, 1);
    return half(n - n / 2, 0);
  }
  SignalBuilder& silence(unsigned n)
  {
    return half(n, 0);
  }
  SignalBuilder& leader(unsigned nPeriods, unsigned periodSamples = 10)
  {
    for (unsigned i = 0; i < nPeriods; i++)
      period(periodSamples);
    return *this;
  }
  // Bit periods of 8 (1) and 12 (0) samples, least significant bit first.
  SignalBuilder& byte(unsigned value)
  {
    for (int i = 0; i < 8; i++)
      period((value >> i) & 1 ? 8 : 12);
    return *this;
  }
  SignalBuilder& bytes(const std::vector<uint8_t>& v)
  {
    for (uint8_t b : v)
      byte(b);
    return *this;
  }
  // Leader, sync period, 0x00 0x6A and the count byte.
  SignalBuilder& chunkStart(unsigned count)
  {
    silence(200);
    leader(400);
    period(16);
    byte(0x00);
    byte(0x6A);
    return byte(count);
  }
  // Length byte, data, CRC (low byte first); crcXor spoils the CRC.
  SignalBuilder& block(const std::vector<uint8_t>& data, uint16_t crcXor = 0)
  {
    byte(data.size() & 0xFF);
    bytes(data);
    uint16_t c = 0;
    for (uint8_t b : data)
      for (int i = 0; i < 8; i++)
        c = Tamrovex::updateTapeCRC(c, (b >> i) & 1);
    c ^= crcXor;
    byte(c & 0xFF);
    return byte(c >> 8);
  }
  SignalBuilder& chunkEnd()
  {
    leader(20);
    return silence(200);
  }
  // A whole data chunk of the encoder's layout: 256-byte blocks, the last
  // one shorter.
  SignalBuilder& dataChunk(const std::vector<uint8_t>& data)
  {
    unsigned nBlocks = unsigned((data.size() + 255) / 256);
    chunkStart(nBlocks);
    for (size_t i = 0; i < data.size(); i += 256) {
      size_t n = data.size() - i < 256 ? data.size() - i : 256;
      block(std::vector<uint8_t>(data.begin() + long(i),
                                 data.begin() + long(i + n)));
    }
    return chunkEnd();
  }
  SignalBuilder& headerChunk(const std::string& name, uint8_t flags = 0)
  {
    chunkStart(0xFF);
    std::vector<uint8_t> h;
    h.push_back(flags);
    h.push_back(uint8_t(name.size()));
    h.insert(h.end(), name.begin(), name.end());
    block(h);
    return chunkEnd();
  }
};

// Writes a level sequence into a new native image (24000 Hz, 1 bit).
inline void writeNativeImage(const std::string& path,
                             const std::vector<uint8_t>& levels)
{
  Tamrovex::Tape_Tamrovex t(path.c_str(), 3, 24000, 1);
  t.record();
  t.setIsMotorOn(true);
  for (uint8_t v : levels) {
    t.setInputSignal(v);
    t.runOneSample();
  }
}

// All samples of a native image, up to its length (whole 4096-sample blocks).
inline std::vector<uint8_t> readNativeImage(const std::string& path)
{
  Tamrovex::Tape_Tamrovex t(path.c_str(), 2, 24000, 1);
  uint64_t n = uint64_t(t.getLength() * double(t.getSampleRate()) + 0.5);
  std::vector<uint8_t> v;
  v.reserve(size_t(n));
  t.play();
  t.setIsMotorOn(true);
  for (uint64_t i = 0; i < n; i++) {
    t.runOneSample();
    v.push_back(uint8_t(t.getOutputSignal()));
  }
  return v;
}

inline std::vector<uint8_t> patternBytes(size_t n, unsigned seed)
{
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761U + 1U;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245U + 12345U;
    v[i] = uint8_t(x >> 16);
  }
  return v;
}

#endif
