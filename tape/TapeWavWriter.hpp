#ifndef TAMROVEX_TAPE_TAPEWAVWRITER_HPP
#define TAMROVEX_TAPE_TAPEWAVWRITER_HPP

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tamrovex {

  // Writes a signal as a mono WAV file of 16-bit PCM samples, through
  // libsndfile as the sound file reader reads them. The file is created
  // (or replaced) by the constructor, which throws std::runtime_error with
  // libsndfile's reason when it cannot; destroyed without close(), the file
  // is closed as far as it was written.
  class TapeWavWriter {
   public:
    TapeWavWriter(const std::string& fileName, long sampleRate);
    ~TapeWavWriter();
    // False when not every sample was written (a full disk, above all).
    bool write(const int16_t *samples, size_t count);
    // Completes the file (the sizes in its header); false when that failed.
    // Nothing can be written after it.
    bool close();

   private:
    void *file_;  // libsndfile's handle: its header stays in the source

    TapeWavWriter(const TapeWavWriter&) = delete;
    TapeWavWriter& operator=(const TapeWavWriter&) = delete;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_TAPE_TAPEWAVWRITER_HPP
