// Sound files for the sound file tape tests, made with sox in a private
// temporary directory from sample data that the test chooses.

#ifndef TAMROVEX_TESTS_TAPE_TEST_SOUND_FIXTURE_HPP
#define TAMROVEX_TESTS_TAPE_TEST_SOUND_FIXTURE_HPP

#include "tape/Tape_SoundFile.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "tests/support/TestFiles.hpp"

namespace SoundTest {

  using TestFiles::TempDir;

  // Exposes the protected state of a sound file tape to the tests.
  class ProbeTape : public Tamrovex::Tape_SoundFile {
   public:
    ProbeTape(const char *fileName, int mode, int bitsPerSample)
      : Tamrovex::Tape_SoundFile(fileName, mode, bitsPerSample)
    {
    }
    uint32_t bitsInFile() const
    {
      return fileBitsPerSample;
    }
    uint64_t lengthSamples() const
    {
      return tapeLength;
    }
    uint64_t positionSamples() const
    {
      return tapePosition;
    }
  };

  inline void writeBytes(const std::string& fileName,
                         const std::vector<unsigned char>& bytes)
  {
    std::ofstream f(fileName, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()),
            std::streamsize(bytes.size()));
  }

  // Converts interleaved 16-bit samples into a sound file with sox (no
  // dither); outputOptions are sox's options for the output file (encoding,
  // bits, type). Returns the path of the new file.
  inline std::string makeSound(const TempDir& dir, const std::string& name,
                               const std::vector<int16_t>& samples,
                               int channels, long sampleRate,
                               const std::string& outputOptions)
  {
    std::string raw = dir / (name + ".raw");
    std::vector<unsigned char> bytes;
    for (int16_t s : samples) {
      bytes.push_back((unsigned char) (uint16_t(s) & 0xFF));
      bytes.push_back((unsigned char) (uint16_t(s) >> 8));
    }
    writeBytes(raw, bytes);
    std::string out = dir / name;
    std::string cmd = "sox -D -t raw -r " + std::to_string(sampleRate)
                      + " -e signed -b 16 -L -c " + std::to_string(channels)
                      + " '" + raw + "' " + outputOptions + " '" + out + "'";
    if (std::system(cmd.c_str()) != 0)
      throw std::runtime_error("sox failed: " + cmd);
    std::remove(raw.c_str());
    return out;
  }

  // Writes interleaved 16-bit samples with libsndfile itself into a file of
  // the given libsndfile format (for files that sox writes differently);
  // floating point formats get the samples scaled by 1/32768.
  inline std::string
  makeSoundWithLibsndfile(const TempDir& dir, const std::string& name,
                          const std::vector<int16_t>& samples, int channels,
                          int sampleRate, int format)
  {
    std::string out = dir / name;
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(out.c_str(), SFM_WRITE, &info);
    if (!f)
      throw std::runtime_error("sf_open for writing failed: " + out);
    std::vector<float> buf;
    for (int16_t s : samples)
      buf.push_back(float(s) / 32768.0f);
    sf_count_t frames = sf_count_t(samples.size()) / channels;
    sf_count_t n = sf_writef_float(f, buf.data(), frames);
    sf_close(f);
    if (n != frames)
      throw std::runtime_error("sf_writef_float failed: " + out);
    return out;
  }

  // The samples of a sound file as 16-bit values (floating point data scaled
  // by 32768), read with libsndfile directly.
  inline std::vector<int32_t> readSound(const std::string& fileName,
                                        int& channels)
  {
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    SNDFILE *f = sf_open(fileName.c_str(), SFM_READ, &info);
    if (!f)
      throw std::runtime_error("sf_open failed: " + fileName);
    channels = info.channels;
    std::vector<float> buf(size_t(info.frames) * size_t(info.channels));
    sf_count_t n = sf_readf_float(f, buf.data(), info.frames);
    sf_close(f);
    std::vector<int32_t> out;
    for (sf_count_t i = 0; i < n * info.channels; i++)
      out.push_back(int32_t(std::lrint(buf[size_t(i)] * 32768.0f)));
    return out;
  }

  // A 441 Hz sine at 44100 Hz (100 samples a period).
  inline std::vector<int16_t> sine441(size_t nFrames, double amplitude)
  {
    std::vector<int16_t> s(nFrames);
    for (size_t i = 0; i < nFrames; i++)
      s[i] = int16_t(
          std::lrint(amplitude * std::sin(2.0 * M_PI * double(i) / 100.0)));
    return s;
  }

  // Plays the tape from its current position; returns the output levels of
  // up to maxSamples samples.
  inline std::vector<int> playSamples(Tamrovex::Tape& tape, size_t maxSamples)
  {
    std::vector<int> levels;
    tape.play();
    tape.setIsMotorOn(true);
    for (size_t i = 0; i < maxSamples; i++) {
      tape.runOneSample();
      levels.push_back(tape.getOutputSignal());
    }
    return levels;
  }

}  // namespace SoundTest

#endif  // TAMROVEX_TESTS_TAPE_TEST_SOUND_FIXTURE_HPP
