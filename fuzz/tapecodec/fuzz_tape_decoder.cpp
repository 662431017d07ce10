// Tape signal decoder and file assembly. The input is a script (see
// TapeDecoderFuzz.hpp) that is turned into an Enterprise tape signal,
// written as a headerless native tape (raw 1-bit samples at 24000 Hz) and
// read with TapeFiles::readTapeImage. Reading must never throw, and the list
// must hold only well-formed files, no more data than the signal can carry.
// The decoder's trace and sample observer are attached: every sample is
// seen once, and the trace's records lie in order within the signal and
// agree with each other. The image is then read again with the second
// reader: its files are as well-formed, it stays within its caps of
// candidates and samples, and when it recovered nothing the list is exactly
// the standard decoder's. Every block of a file shown good, and every block
// the second reader recovered, is the block the signal carried at its place
// (the tape's samples are the script's).
#include "TapeDecoderFuzz.hpp"

#include <cstdint>
#include <cstdio>
#include <vector>

using namespace TapeDecoderFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const size_t maxSamples = 2000000;
  Signal s;
  s.chunkStart();
  for (size_t i = 0; i < size && s.levels.size() < maxSamples; i++) {
    // The codes of the sound file's target are bytes here.
    if (!runCommonCode(s, data, size, i))
      s.byte(data[i]);
  }
  finish(s);
  std::vector<uint8_t> packed((s.levels.size() + 7) / 8, 0);
  for (size_t i = 0; i < s.levels.size(); i++)
    if (s.levels[i])
      packed[i >> 3] |= uint8_t(0x80 >> (i & 7));
  const char *path = tempFileName("tapedecfuzz");
  std::FILE *f = std::fopen(path, "wb");
  check(f != nullptr);
  check(std::fwrite(packed.data(), 1, packed.size(), f) == packed.size());
  std::fclose(f);

  Reads r(true);
  readTwice(path, r);
  const size_t halfPeriods = s.halfPeriods();
  checkFiles(r.standard, halfPeriods);
  const PlaceMap places(r.trace.getClock());
  checkGoodFiles(s, r.standard, places);
  checkFiles(r.second, halfPeriods);
  checkGoodFiles(s, r.second, places);
  checkRecoveredPlaces(s, r.spans, places);
  checkSecondReader(r);
  return 0;
}
