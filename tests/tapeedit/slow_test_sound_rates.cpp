// A clean recording of a tape written by the editor comes back complete, at
// the same places, at every sample rate that the sound file reader takes for
// tape recordings, 11025 to 96000 Hz. Below 22050 Hz the crossings of the
// filtered signal fall between the file's samples; rounding them to whole
// samples threw periods out of their windows at 12000 to 20000 Hz.

#include "RecordingSupport.hpp"
#include "tests/common/TempDir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

  // Every place of a file list (headers and data chunks), in list order.
  std::vector<double> placesOf(Tamrovex::TapeFiles& files)
  {
    std::vector<double> t;
    for (int i = 0; i < files.getFileCount(); i++) {
      const Tamrovex::TapeFile *f = files.getFile(i);
      t.push_back(f->headerTime);
      t.insert(t.end(), f->dataChunkTimes.begin(), f->dataChunkTimes.end());
    }
    return t;
  }

}

TEST(SoundRates, CleanRecordingsComeBackAtEveryRate)
{
  TempDir dir;
  const std::string tape = dir / "source.tape";
  RecordingTest::writeStandardTape(tape, dir.path());
  // Rendered at 44100 Hz sample by sample, as 'tape render' does: the
  // edges of the 24000 Hz signal fall on the nearest sample, unevenly.
  std::vector<int16_t> signal = RecordingTest::renderSignal(tape, 12000);
  std::vector<int16_t> rendered;
  for (uint64_t i = 0; i * 24000U / 44100U < signal.size(); i++)
    rendered.push_back(signal[size_t(i * 24000U / 44100U)]);
  ASSERT_TRUE(RecordingTest::writeWav(dir / "source.wav", rendered, 44100));
  // The places in the native tape itself: the recordings must give them,
  // corrected for the filter's delay at their own rate.
  Tamrovex::TapeFiles native;
  native.readTapeImage(tape.c_str(), nullptr, 0, 600.0f, 3000.0f);
  ASSERT_EQ(RecordingTest::checkStandardFiles(native), "");
  const std::vector<double> nativePlaces = placesOf(native);
  for (long rate : { 11025L, 12000L, 16000L, 18000L, 20000L, 22050L, 32000L,
                     44100L, 48000L, 96000L }) {
    SCOPED_TRACE(rate);
    std::string path = dir / ("r" + std::to_string(rate) + ".wav");
    std::string cmd = "sox -q '" + dir / "source.wav" + "' -r "
                      + std::to_string(rate) + " '" + path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    Tamrovex::TapeFiles files;
    files.readTapeImage(path.c_str(), nullptr, 0, 600.0f, 3000.0f);
    EXPECT_EQ(RecordingTest::checkStandardFiles(files), "");
    std::vector<double> places = placesOf(files);
    ASSERT_EQ(places.size(), nativePlaces.size());
    // Half a millisecond: a few samples of the file, far less than a
    // period at the lowest rate.
    for (size_t i = 0; i < places.size(); i++)
      EXPECT_NEAR(places[i], nativePlaces[i], 0.0005) << "place " << i;
  }
}
