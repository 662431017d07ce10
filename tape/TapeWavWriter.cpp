/*
 * Streams 16-bit samples into a mono WAV file through one libsndfile handle, which is null once
 * closed, so later calls return false.
 */
#include "tape/TapeWavWriter.hpp"

#include <cstring>
#include <stdexcept>

#include <sndfile.h>

namespace Tamrovex {

  TapeWavWriter::TapeWavWriter(const std::string& fileName, long sampleRate)
    : file_(nullptr)
  {
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.samplerate = int(sampleRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open(fileName.c_str(), SFM_WRITE, &info);
    if (!file_)
      throw std::runtime_error(sf_strerror(nullptr));
  }

  TapeWavWriter::~TapeWavWriter()
  {
    (void) close();
  }

  bool TapeWavWriter::write(const int16_t *samples, size_t count)
  {
    if (!file_)
      return false;
    // Tested after the handle, so an empty write still fails once closed.
    if (count == 0U)
      return true;
    sf_count_t n = sf_count_t(count);
    return (sf_write_short(static_cast<SNDFILE *>(file_), samples, n) == n);
  }

  bool TapeWavWriter::close()
  {
    SNDFILE *f = static_cast<SNDFILE *>(file_);
    // Cleared whatever sf_close returns, so that the destructor or a second close() cannot close
    // it twice.
    file_ = nullptr;
    return (f && sf_close(f) == 0);
  }

}  // namespace Tamrovex
