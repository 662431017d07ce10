#ifndef TAMROVEX_TESTS_TAPEEDIT_RECORDINGSUPPORT_HPP
#define TAMROVEX_TESTS_TAPEEDIT_RECORDINGSUPPORT_HPP

// Sound recordings of tapes written by the editor: a fixed set of short
// files, the rendering of a native image into a WAV file, and the check of
// what comes back. Used by the recording tests and the limit sweep tool.

#include "tape/Tape_Tamrovex.hpp"
#include "tapecodec/TapeFile.hpp"

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace RecordingTest {

  struct FileSpec {
    const char *name;
    size_t size;
    uint8_t flags;
  };

  // About 14 seconds of signal: most of it is leader tone.
  static const FileSpec standardFiles[] = {
    { "SHORT.BAS", 300, 0x00 },
    { "TINY.DAT", 40, 0xFF },
  };

  inline std::vector<uint8_t> fileBytes(size_t n, unsigned seed)
  {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761U + 7U;
    for (size_t i = 0; i < n; i++) {
      x = x * 1103515245U + 12345U;
      v[i] = uint8_t(x >> 16);
    }
    return v;
  }

  // Writes the standard files as a native tape image through the file list
  // (each imported from a disk file in dir).
  inline void writeStandardTape(const std::string& tapePath,
                                const std::string& dir)
  {
    Tamrovex::TapeFiles files;
    unsigned seed = 1;
    for (const FileSpec& s : standardFiles) {
      std::string p = dir + "/import.bin";
      std::FILE *f = std::fopen(p.c_str(), "wb");
      std::vector<uint8_t> d = fileBytes(s.size, seed++);
      std::fwrite(d.data(), 1, d.size(), f);
      std::fclose(f);
      files.importFile(p.c_str());
      Tamrovex::TapeFile *t = files.getFile(files.getFileCount() - 1);
      t->setFileName(s.name);
      t->headerFlags = s.flags;
    }
    files.writeTapeImage(tapePath.c_str(), true);
  }

  // An empty string when the list holds exactly the standard files,
  // complete and correct; otherwise what differs.
  inline std::string checkStandardFiles(Tamrovex::TapeFiles& files)
  {
    std::ostringstream s;
    size_t n = sizeof(standardFiles) / sizeof(standardFiles[0]);
    if (size_t(files.getFileCount()) != n)
      s << files.getFileCount() << " files instead of " << n << "; ";
    unsigned seed = 1;
    for (size_t i = 0; i < n && int(i) < files.getFileCount(); i++) {
      const Tamrovex::TapeFile *f = files.getFile(int(i));
      if (f->fileName != standardFiles[i].name)
        s << "file " << i << " named '" << f->fileName << "'; ";
      if (f->headerFlags != standardFiles[i].flags)
        s << "file " << i << " flags " << int(f->headerFlags) << "; ";
      if (f->fileData != fileBytes(standardFiles[i].size, seed++))
        s << "file " << i << " data differ (" << f->fileData.size()
          << " bytes); ";
      if (f->hasErrors || !f->isComplete)
        s << "file " << i << " marked errors=" << f->hasErrors
          << " complete=" << f->isComplete << "; ";
    }
    return s.str();
  }

  // What a read gave against what was recorded.
  struct Audit {
    int listed = 0;
    int marked = 0;          // errors, or not complete
    int noted = 0;           // carrying notes
    int wrong = 0;           // no marks, but not a recorded file
    std::string wrongNames;  // " name (size)" of each wrong one
  };

  // A file without marks must be one of the recorded files: the same
  // stored name, flags and data.
  inline Audit auditFiles(Tamrovex::TapeFiles& read,
                          Tamrovex::TapeFiles& recorded)
  {
    Audit a;
    for (int i = 0; i < read.getFileCount(); i++) {
      const Tamrovex::TapeFile *f = read.getFile(i);
      a.listed++;
      a.noted += !f->notes.empty();
      if (f->hasErrors || !f->isComplete) {
        a.marked++;
        continue;
      }
      bool known = false;
      for (int j = 0; j < recorded.getFileCount() && !known; j++) {
        const Tamrovex::TapeFile *r = recorded.getFile(j);
        known = (r->fileName == f->fileName && r->headerFlags == f->headerFlags
                 && r->fileData == f->fileData);
      }
      if (!known) {
        a.wrong++;
        a.wrongNames += " " + f->getFileName() + " ("
                        + std::to_string(f->fileData.size()) + ")";
      }
    }
    return a;
  }

  // An empty string when read holds exactly the files of recorded, in
  // order, complete and without errors; otherwise what differs.
  inline std::string compareFiles(Tamrovex::TapeFiles& read,
                                  Tamrovex::TapeFiles& recorded)
  {
    std::ostringstream s;
    if (read.getFileCount() != recorded.getFileCount())
      s << read.getFileCount() << " files instead of "
        << recorded.getFileCount() << "; ";
    for (int i = 0; i < read.getFileCount() && i < recorded.getFileCount();
         i++) {
      const Tamrovex::TapeFile *f = read.getFile(i);
      const Tamrovex::TapeFile *r = recorded.getFile(i);
      if (f->fileName != r->fileName || f->headerFlags != r->headerFlags
          || f->fileData != r->fileData)
        s << "file " << i << " (" << f->getFileName() << ") differs; ";
      if (f->hasErrors || !f->isComplete)
        s << "file " << i << " marked errors=" << f->hasErrors
          << " complete=" << f->isComplete << "; ";
    }
    return s.str();
  }

  // Writes files of the given sizes, named FILE1.BIN, FILE2.BIN ..., as a
  // native tape image.
  inline void writeSizedTape(const std::string& tapePath,
                             const std::string& dir,
                             const std::vector<size_t>& sizes)
  {
    Tamrovex::TapeFiles files;
    std::string p = dir + "/import.bin";
    for (size_t i = 0; i < sizes.size(); i++) {
      std::FILE *f = std::fopen(p.c_str(), "wb");
      std::vector<uint8_t> d = fileBytes(sizes[i], unsigned(i + 1));
      if (!d.empty())
        std::fwrite(d.data(), 1, d.size(), f);
      std::fclose(f);
      files.importFile(p.c_str());
      Tamrovex::TapeFile *t = files.getFile(files.getFileCount() - 1);
      t->setFileName("file" + std::to_string(i + 1) + ".bin");
      t->headerFlags = 0x00;
    }
    files.writeTapeImage(tapePath.c_str(), true);
  }

  // The 1-bit signal of a native image as 16-bit samples at its own rate:
  // levels 1 and 0 as +amplitude and -amplitude, and long runs of 0 (the
  // pauses between chunks) as true silence, as a recording would have them.
  inline std::vector<int16_t> renderSignal(const std::string& tapePath,
                                           int amplitude)
  {
    Tamrovex::Tape_Tamrovex t(tapePath.c_str(), 2, 24000, 1);
    uint64_t n = uint64_t(t.getLength() * double(t.getSampleRate()) + 0.5);
    std::vector<uint8_t> levels;
    levels.reserve(size_t(n));
    t.play();
    t.setIsMotorOn(true);
    for (uint64_t i = 0; i < n; i++) {
      t.runOneSample();
      levels.push_back(uint8_t(t.getOutputSignal()));
    }
    std::vector<int16_t> out(levels.size());
    size_t i = 0;
    while (i < levels.size()) {
      size_t j = i;
      while (j < levels.size() && levels[j] == levels[i])
        j++;
      int16_t v =
          int16_t(levels[i] ? amplitude : (j - i > 64 ? 0 : -amplitude));
      for (size_t k = i; k < j; k++)
        out[k] = v;
      i = j;
    }
    return out;
  }

  // A plain 16-bit PCM WAV file, channels interleaved.
  inline bool writeWav(const std::string& path,
                       const std::vector<int16_t>& samples, unsigned sampleRate,
                       unsigned channels = 1)
  {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
      return false;
    auto put32 = [f](uint32_t v) {
      for (int i = 0; i < 4; i++)
        std::fputc(int((v >> (8 * i)) & 0xFF), f);
    };
    auto put16 = [f](uint32_t v) {
      std::fputc(int(v & 0xFF), f);
      std::fputc(int((v >> 8) & 0xFF), f);
    };
    uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    put32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(16);
    put16(1);
    put16(channels);
    put32(sampleRate);
    put32(sampleRate * channels * 2);
    put16(channels * 2);
    put16(16);
    std::fwrite("data", 1, 4, f);
    put32(dataBytes);
    for (int16_t s : samples)
      put16(uint16_t(s));
    return std::fclose(f) == 0;
  }

}  // namespace RecordingTest

#endif
