// Helpers shared by the tests of the tape image readers: a private temporary
// directory, whole-file I/O, little-endian byte builders, and playing a tape
// into runs of equal output level.
#ifndef TAMROVEX_TESTS_TAPE_TAPEIMAGESTESTUTIL_HPP
#define TAMROVEX_TESTS_TAPE_TAPEIMAGESTESTUTIL_HPP

#include "tape/Tape.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include "tests/support/TestFiles.hpp"

namespace TapeTest {

  typedef std::vector<uint8_t> Bytes;

  using TestFiles::TempDir;

  inline void writeFile(const std::string& fileName, const Bytes& data)
  {
    std::FILE *f = std::fopen(fileName.c_str(), "wb");
    if (!f)
      throw std::runtime_error("cannot create " + fileName);
    if (!data.empty()
        && std::fwrite(data.data(), 1, data.size(), f) != data.size()) {
      std::fclose(f);
      throw std::runtime_error("cannot write " + fileName);
    }
    std::fclose(f);
  }

  inline bool fileExists(const std::string& fileName)
  {
    struct stat st;
    return (stat(fileName.c_str(), &st) == 0);
  }

  // Byte by byte: gcc 12 warns of a range insert into a vector that it has
  // just seen built small (-Wstringop-overflow, -Warray-bounds) in optimised
  // builds, where the insert would reallocate first.
  inline void append(Bytes& b, const Bytes& more)
  {
    b.reserve(b.size() + more.size());
    for (uint8_t c : more)
      b.push_back(c);
  }
  inline void append(Bytes& b, const std::string& s)
  {
    b.reserve(b.size() + s.size());
    for (char c : s)
      b.push_back(uint8_t(c));
  }
  inline void le16(Bytes& b, uint32_t n)
  {
    b.push_back(uint8_t(n));
    b.push_back(uint8_t(n >> 8));
  }
  inline void le24(Bytes& b, uint32_t n)
  {
    le16(b, n);
    b.push_back(uint8_t(n >> 16));
  }
  inline void le32(Bytes& b, uint32_t n)
  {
    le16(b, n);
    le16(b, n >> 16);
  }
  inline void be32(Bytes& b, uint32_t n)
  {
    b.push_back(uint8_t(n >> 24));
    b.push_back(uint8_t(n >> 16));
    b.push_back(uint8_t(n >> 8));
    b.push_back(uint8_t(n));
  }

  // A stretch of samples at one output level.
  struct SignalRun {
    int level;
    uint64_t length;
    bool operator==(const SignalRun& r) const
    {
      return (level == r.level && length == r.length);
    }
  };

  inline std::ostream& operator<<(std::ostream& os, const SignalRun& r)
  {
    return os << r.level << "x" << r.length;
  }

  // Plays the tape from where it is until its position has stopped moving
  // (the end) or maxSamples have run, and returns the output as runs of
  // equal level. The samples run while the position no longer moves are
  // left out.
  inline std::vector<SignalRun> playRuns(Tamrovex::Tape& tape,
                                         uint64_t maxSamples)
  {
    std::vector<SignalRun> runs;
    tape.play();
    tape.setIsMotorOn(true);
    double pos = tape.getPosition();
    for (uint64_t n = 0; n < maxSamples; n++) {
      tape.runOneSample();
      double newPos = tape.getPosition();
      if (newPos == pos)
        break;
      pos = newPos;
      int level = tape.getOutputSignal();
      if (!runs.empty() && runs.back().level == level)
        runs.back().length++;
      else
        runs.push_back(SignalRun{ level, 1U });
    }
    return runs;
  }

  // Expected runs are written as lengths only: levels alternate.
  inline std::vector<uint64_t> runLengths(const std::vector<SignalRun>& runs)
  {
    std::vector<uint64_t> v;
    for (const SignalRun& r : runs)
      v.push_back(r.length);
    return v;
  }

  inline void addRepeated(std::vector<uint64_t>& v, uint64_t len, size_t n)
  {
    v.insert(v.end(), n, len);
  }

}  // namespace TapeTest

#endif  // TAMROVEX_TESTS_TAPE_TAPEIMAGESTESTUTIL_HPP
