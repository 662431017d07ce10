// tape render: the signal of an image as a WAV file.

#include "tool/ToolTapeRender.hpp"

#include "tape/TapeWavWriter.hpp"
#include "tool/ToolProgress.hpp"
#include "tool/ToolSubcommand.hpp"
#include "tool/ToolSupport.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Tamrovex {

  static const char *const diskFullMessage =
      "error writing file - is the disk full ?";

  // Level of a rendered sample: three quarters of full scale, so that a
  // playback chain with some gain does not clip.
  static const int renderAmplitude = 24576;

  // The body of toolTapeRender: failures of writing are thrown naming the
  // file written, any other is one of reading the image.
  static void renderImage(const std::string& input, const TapeImage& image,
                          ToolOutputFile& out, long sampleRate)
  {
    toolCheckImage(input, image);
    std::unique_ptr<Tape> tape(openTapeFile(image));
    std::unique_ptr<TapeWavWriter> wav;
    try {
      wav.reset(new TapeWavWriter(out.getWriteName(), sampleRate));
    }
    catch (std::runtime_error& e) {
      throw ToolFileError(out.getWriteLabel(), "cannot create",
                          std::string(e.what()));
    }
    ToolProgress progress(input);
    tape->seek(0.0);
    tape->play();
    tape->setIsMotorOn(true);
    // Nearest-sample resampling: output sample i shows the tape sample at
    // the same time. The tape's length is read again as it plays, because
    // the length of some images (TZX, EPTE) is only an estimate at first.
    const double tapeRate = double(tape->getSampleRate());
    uint64_t tapeSamplesPlayed = 0U;
    int level = 0;
    std::vector<int16_t> block;
    block.reserve(4096);
    for (uint64_t i = 0U; true; i++) {
      double tapeLength = tape->getLength() * tapeRate;
      uint64_t want =
          uint64_t(std::floor(double(i) * tapeRate / double(sampleRate))) + 1U;
      if (double(want) > tapeLength + 0.5)
        break;
      while (tapeSamplesPlayed < want) {
        tape->runOneSample();
        level = tape->getOutputSignal();
        tapeSamplesPlayed++;
      }
      block.push_back(int16_t(level > 0 ? renderAmplitude : -renderAmplitude));
      if (block.size() >= 4096) {
        if (!wav->write(block.data(), block.size()))
          throw ToolFileError(out.getWriteLabel(), diskFullMessage);
        block.clear();
        if (tapeLength > 0.0)
          progress.setPercent(
              int(double(tapeSamplesPlayed) * 100.0 / tapeLength));
      }
    }
    if (!wav->write(block.data(), block.size()) || !wav->close())
      throw ToolFileError(out.getWriteLabel(), diskFullMessage);
  }

  void toolTapeRender(const ToolTapeRenderOptions& options)
  {
    ToolOutputFile out(options.output, options.overwrite);
    const TapeImage image(toolIdentifyImage(options.input, options.sound));
    toolReadingImage(options.input, image, [&] {
      renderImage(options.input, image, out, options.sampleRate);
    });
    out.place();
  }

  // The sample rates of 'tape render' are those whose files are tested to
  // read back. Below 22050 Hz the nearest-sample rendering moves edges by
  // up to a whole output sample, which throws periods out of the reader's
  // windows (at 11025, 13000, 17750 and 19998 Hz, for example). 96000 Hz is
  // the highest rate tested; the sound file reader refuses rates above
  // 120000 Hz.
  static const long minRenderRate = 22050L;
  static const long maxRenderRate = 96000L;

  static CLI::Validator renderRateCheck()
  {
    return CLI::Validator(
        [](std::string& value) -> std::string {
          char *end = nullptr;
          errno = 0;
          long r = std::strtol(value.c_str(), &end, 10);
          if (end == value.c_str() || *end != '\0' || errno != 0
              || r < minRenderRate || r > maxRenderRate) {
            return "the sample rate must be " + std::to_string(minRenderRate)
                   + " to " + std::to_string(maxRenderRate)
                   + " Hz (the rates "
                     "whose recordings are tested to read back), not "
                   + value;
          }
          return std::string();
        },
        std::to_string(minRenderRate) + " to " + std::to_string(maxRenderRate));
  }

  void toolAddTapeRenderCommand(CLI::App *tape, ToolSubcommands& commands)
  {
    auto options = std::make_shared<ToolTapeRenderOptions>();
    CLI::App *cmd = tape->add_subcommand(
        "render", "Write the signal of any readable tape image as a mono "
                  "16-bit WAV file");
    cmd->add_option("input", options->input, "Tape image to read")->required();
    cmd->add_option("output", options->output,
                    "WAV file to write ('-': the "
                    "standard output)")
        ->required();
    cmd->add_option("--rate", options->sampleRate,
                    "Sample rate of the WAV file, Hz")
        ->check(renderRateCheck())
        ->capture_default_str();
    toolAddForceOption(cmd, options->overwrite);
    toolAddSoundOptions(cmd, options->sound);
    cmd->footer("Example:\n  tamrovex-tool tape render game.tap game.wav "
                "--rate 48000");
    commands.push_back({ cmd, toolRunOf(toolTapeRender, options) });
  }

}  // namespace Tamrovex
