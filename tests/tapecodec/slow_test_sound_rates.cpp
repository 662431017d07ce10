// A clean recording of a tape written by the editor comes back complete, at
// the same places, at every sample rate from 11025 to 96000 Hz, and kept in
// the lossy codecs that the sound file reader takes. Below 22050 Hz the
// crossings of the filtered signal fall between the file's samples;
// rounding them to whole samples threw periods out of their windows at
// 12000 to 20000 Hz.

#include "RecordingSupport.hpp"
#include "tests/support/TestFiles.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>

using TestFiles::TempDir;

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

  // The standard tape, rendered at 44100 Hz sample by sample as 'tape
  // render' does (the edges of the 24000 Hz signal fall on the nearest
  // sample, unevenly), at three quarters of full scale, as dir/source.wav;
  // returns the places of its files in the native tape itself.
  std::vector<double> writeSource(const TempDir& dir)
  {
    const std::string tape = dir / "source.tape";
    RecordingTest::writeStandardTape(tape, dir.path());
    std::vector<int16_t> signal = RecordingTest::renderSignal(tape, 24576);
    std::vector<int16_t> rendered;
    for (uint64_t i = 0; i * 24000U / 44100U < signal.size(); i++)
      rendered.push_back(signal[size_t(i * 24000U / 44100U)]);
    EXPECT_TRUE(RecordingTest::writeWav(dir / "source.wav", rendered, 44100));
    Tamrovex::TapeFiles native;
    native.readTapeImage(tape.c_str(), nullptr, 0, 600.0f, 3000.0f);
    EXPECT_EQ(RecordingTest::checkStandardFiles(native), "");
    return placesOf(native);
  }

  // Reads a recording; its files must be the standard ones, each place
  // within maxError seconds of the native tape's.
  void expectStandardFilesAt(const std::string& path,
                             const std::vector<double>& nativePlaces,
                             double maxError)
  {
    Tamrovex::TapeFiles files;
    files.readTapeImage(path.c_str(), nullptr, 0, 600.0f, 3000.0f);
    EXPECT_EQ(RecordingTest::checkStandardFiles(files), "");
    std::vector<double> places = placesOf(files);
    ASSERT_EQ(places.size(), nativePlaces.size());
    for (size_t i = 0; i < places.size(); i++)
      EXPECT_NEAR(places[i], nativePlaces[i], maxError) << "place " << i;
  }

  void sox(const std::string& args)
  {
    std::string cmd = "sox -q " + args;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

}  // namespace

TEST(SoundRates, CleanRecordingsComeBackAtEveryRate)
{
  TempDir dir;
  // The places in the native tape itself: the recordings must give them,
  // corrected for the filter's delay at their own rate.
  const std::vector<double> nativePlaces = writeSource(dir);
  for (long rate : { 11025L, 12000L, 16000L, 18000L, 20000L, 22050L, 32000L,
                     44100L, 48000L, 96000L }) {
    SCOPED_TRACE(rate);
    std::string path = dir / ("r" + std::to_string(rate) + ".wav");
    sox("'" + dir / "source.wav" + "' -r " + std::to_string(rate) + " '" + path
        + "'");
    // Half a millisecond: a few samples of the file, far less than a
    // period at the lowest rate.
    expectStandardFilesAt(path, nativePlaces, 0.0005);
  }
}

TEST(SoundRates, LossyRecordingsComeBack)
{
  TempDir dir;
  const std::vector<double> nativePlaces = writeSource(dir);
  const std::string src = "'" + dir / "source.wav" + "'";
  const struct {
    const char *name;
    std::string soxOutput;
    double maxError;
  } cases[] = {
    { "vorbis.ogg", "", 0.0005 },
    { "opus48k.opus", "", 0.0005 },
    // lame's encoder delay (about 25 ms) stays in the decoded signal; at
    // 64 kbit/s, lame's choice for mono, the signal does not survive.
    { "mp3-128k.mp3", "-C 128", 0.03 },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir / c.name;
    if (std::string(c.name).find("opus") != std::string::npos) {
      // sox writes no Opus; libsndfile does, at 48000 Hz.
      std::string wav48 = dir / "source48k.wav";
      sox(src + " -r 48000 '" + wav48 + "'");
      SF_INFO inInfo = SF_INFO();
      SNDFILE *in = sf_open(wav48.c_str(), SFM_READ, &inInfo);
      ASSERT_NE(in, nullptr);
      SF_INFO outInfo = SF_INFO();
      outInfo.samplerate = 48000;
      outInfo.channels = 1;
      outInfo.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
      SNDFILE *out = sf_open(path.c_str(), SFM_WRITE, &outInfo);
      ASSERT_NE(out, nullptr);
      // About 130 kbit/s; libsndfile's default of about 60 kbit/s loses
      // the signal, as 64 kbit/s MP3 does.
      double level = 0.5;
      sf_command(out, SFC_SET_COMPRESSION_LEVEL, &level, sizeof(level));
      std::vector<float> buf(4096);
      sf_count_t n = 0;
      while ((n = sf_readf_float(in, buf.data(), 4096)) > 0)
        ASSERT_EQ(sf_writef_float(out, buf.data(), n), n);
      sf_close(out);
      sf_close(in);
    }
    else {
      sox(src + " " + c.soxOutput + " '" + path + "'");
    }
    expectStandardFilesAt(path, nativePlaces, c.maxError);
  }
}
