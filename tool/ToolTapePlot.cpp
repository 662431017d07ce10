// tape plot: a picture of a stretch of the signal with the decoder's
// reading of it.

#include "tool/ToolTapePlot.hpp"

#include "signalview/SignalCanvas_Raster.hpp"
#include "signalview/SignalCanvas_Svg.hpp"
#include "signalview/SignalPicture.hpp"
#include "signalview/SignalPlaces.hpp"
#include "signalview/SignalRecord.hpp"
#include "tool/ToolPngImage.hpp"
#include "tool/ToolSubcommand.hpp"
#include "tool/ToolSupport.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace Tamrovex {

  // The stretch that a plot shows, and the words its title gives for it.
  struct PlotFrame {
    SignalStretch stretch;
    std::string what;
  };

  static std::string secondsText(double t)
  {
    char buf[48];
    std::snprintf(buf, sizeof(buf), "%.3f s", t);
    return buf;
  }

  // Seconds as the user gave them ("12", "0.5").
  static std::string plainSeconds(double t)
  {
    char buf[48];
    std::snprintf(buf, sizeof(buf), "%g s", t);
    return buf;
  }

  // The chunks of file number (1-based, as listed).
  static PlotFrame fileFrame(const std::string& image,
                             const SignalRecord& record, TapeFiles& files,
                             int number)
  {
    (void) toolChooseFiles(image, files, std::vector<int>{ number });
    const TapeFile& f = *(files.getFile(number - 1));
    std::string name("file " + std::to_string(number) + " (" + f.getFileName()
                     + ")");
    PlotFrame frame{
      findFileStretch(record.getTrace(), record.getRescueSpans(), f), name
    };
    if (frame.stretch.isEmpty())
      throw ToolFileError(toolInputLabel(image),
                          name + " has no chunk in the signal");
    // A little of the signal on either side, so that a failure where
    // reading stopped is not drawn on the picture's edge.
    uint64_t margin = (frame.stretch.end - frame.stretch.first) / 40U;
    SignalStretch& s = frame.stretch;
    s.first = (s.first > margin ? s.first - margin : 0U);
    s.end = std::min(record.getSignalEnd(), s.end + margin);
    return frame;
  }

  // fromSeconds ... toSeconds of the image, either < 0 when not given.
  static PlotFrame rangeFrame(const std::string& image,
                              const SignalRecord& record, double fromSeconds,
                              double toSeconds)
  {
    const TapeSignalClock& clock = record.getClock();
    uint64_t end = record.getSignalEnd();
    PlotFrame frame;
    frame.stretch.first =
        (fromSeconds > 0.0 ? clock.sampleAtImageSeconds(fromSeconds) : 0U);
    frame.stretch.end =
        (toSeconds >= 0.0 ? std::min(end, clock.sampleAtImageSeconds(toSeconds))
                          : end);
    if (frame.stretch.first >= end) {
      throw ToolFileError(toolInputLabel(image),
                          "--from " + plainSeconds(fromSeconds)
                              + " lies past the end of the signal ("
                              + secondsText(clock.imageSeconds(end)) + ")");
    }
    if (frame.stretch.isEmpty())
      throw ToolFileError(toolInputLabel(image),
                          "no signal between --from and --to");
    frame.what = secondsText(clock.imageSeconds(frame.stretch.first)) + " to "
                 + secondsText(clock.imageSeconds(frame.stretch.end));
    return frame;
  }

  // The first trouble spot that the second reader did not recover, else
  // the first it recovered, or the whole tape.
  static PlotFrame troubleFrame(const SignalRecord& record)
  {
    const TapeDecoderTrace& trace = record.getTrace();
    std::vector<SignalTrouble> troubles(
        findTroubles(trace, record.getRescueSpans()));
    if (troubles.empty())
      return PlotFrame{ SignalStretch{ 0U, record.getSignalEnd() },
                        "the whole tape, no failure" };
    auto open =
        std::find_if(troubles.begin(), troubles.end(),
                     [](const SignalTrouble& t) { return !t.isRecovered; });
    const SignalTrouble& t =
        (open != troubles.end() ? *open : troubles.front());
    std::string at(secondsText(record.getClock().imageSeconds(t.sample)));
    std::string recovered(t.isRecovered ? ", recovered by the second reader"
                                        : "");
    if (t.kind == SignalTrouble::Kind::lostTone)
      return PlotFrame{ frameTrouble(trace, t),
                        "leader tone that gave no chunk, ending at " + at
                            + recovered };
    const TapeTraceChunk& chunk = trace.getChunks()[t.index];
    return PlotFrame{ frameTrouble(trace, t),
                      "first failure: " + chunkFailureText(trace, chunk)
                          + " at " + at + ", reading stopped at "
                          + secondsText(
                              record.getClock().imageSeconds(chunk.endSample))
                          + recovered };
  }

  // The picture's bytes, as PNG or SVG; a warning when samples that it
  // shows at full detail could not be read again.
  static std::vector<unsigned char> drawPlot(const SignalPicture& picture,
                                             const std::string& title,
                                             int width, int height, bool svg)
  {
    std::vector<unsigned char> bytes;
    bool isComplete = true;
    if (svg) {
      SignalCanvas_Svg canvas(width, height);
      isComplete = picture.draw(canvas, title);
      std::string doc(canvas.getDocument());
      bytes.assign(doc.begin(), doc.end());
    }
    else {
      SignalCanvas_Raster canvas(width, height);
      isComplete = picture.draw(canvas, title);
      bytes = toolEncodePng(width, height, canvas.getPixels());
    }
    if (!isComplete)
      toolPrintMessage("warning: ", "the samples in view could not be read "
                                    "again: their envelope is shown");
    return bytes;
  }

  int toolTapePlot(const ToolTapePlotOptions& options)
  {
    const std::string& image = options.image;
    ToolOutputFile out(options.output, options.overwrite);
    TapeFiles files;
    // The record of the signal and the load see the one image identified.
    std::unique_ptr<SignalRecord> record(
        new SignalRecord(toolIdentifyImage(image, options.sound)));
    toolReadingImage(image, record->getImage(), [&] {
      (void) toolReadImage(files, image, record->getImage(), options.decode,
                           record->getReadHooks());
    });
    PlotFrame frame;
    if (options.file > 0)
      frame = fileFrame(image, *record, files, options.file);
    else if (options.fromSeconds >= 0.0 || options.toSeconds >= 0.0)
      frame =
          rangeFrame(image, *record, options.fromSeconds, options.toSeconds);
    else
      frame = troubleFrame(*record);
    SignalPicture picture(*record, frame.stretch, options.width,
                          options.height);
    std::vector<unsigned char> bytes(
        drawPlot(picture, image + ": " + frame.what, options.width,
                 options.height, options.svg));
    out.write(bytes);
    out.place();
    return toolExitGood;
  }

  // A place on the tape in seconds (CLI::NonNegativeNumber would print the
  // largest double in full as its bound).
  static CLI::Validator tapeSeconds()
  {
    return CLI::Validator(
        [](std::string& text) -> std::string {
          double v = 0.0;
          if (!CLI::detail::lexical_cast(text, v))
            return "Value " + text + " is not a number of seconds";
          if (!(v >= 0.0 && v <= 1e9))
            return "Value " + text
                   + " is not a place on the tape (0 or more "
                     "seconds)";
          return std::string();
        },
        "SECONDS");
  }

  // The picture sizes of 'tape plot': below the smallest the lanes have no
  // room for their names and marks; the largest keeps the raster (3 bytes
  // a pixel) near 120 MB.
  static const int minPlotWidth = 240;
  static const int maxPlotWidth = 10000;
  static const int minPlotHeight = 200;
  static const int maxPlotHeight = 4000;

  // tape plot, after the check of its range that CLI11 cannot make.
  static int runTapePlot(const ToolTapePlotOptions& options)
  {
    if (options.fromSeconds >= 0.0 && options.toSeconds >= 0.0
        && options.toSeconds <= options.fromSeconds)
      return toolUsageError("--to must lie after --from");
    return toolTapePlot(options);
  }

  void toolAddTapePlotCommand(CLI::App *tape, ToolSubcommands& commands)
  {
    auto options = std::make_shared<ToolTapePlotOptions>();
    CLI::App *cmd = tape->add_subcommand(
        "plot", "Draw a stretch of the signal of a tape image with the "
                "decoder's reading of it (PNG or SVG); by default the first "
                "failure, or the whole tape when nothing failed");
    cmd->add_option("image", options->image, "Tape image to read")->required();
    cmd->add_option("-o,--output", options->output,
                    "Picture to write ('-': the standard output)")
        ->required();
    CLI::Option *file =
        cmd->add_option("--file", options->file,
                        "Show the chunks of this file, numbered as 'tape "
                        "list' shows them")
            ->check(toolFileNumber());
    CLI::Option *from =
        cmd->add_option("--from", options->fromSeconds,
                        "Start of the stretch, seconds into the image as "
                        "'tape list' gives them (default: the start)")
            ->check(tapeSeconds());
    CLI::Option *to =
        cmd->add_option("--to", options->toSeconds,
                        "End of the stretch, seconds (default: the end)")
            ->check(tapeSeconds());
    file->excludes(from);
    file->excludes(to);
    cmd->add_option("--width", options->width, "Width of the picture, pixels")
        ->check(CLI::Range(minPlotWidth, maxPlotWidth))
        ->capture_default_str();
    cmd->add_option("--height", options->height,
                    "Height of the picture, pixels")
        ->check(CLI::Range(minPlotHeight, maxPlotHeight))
        ->capture_default_str();
    cmd->add_flag("--svg", options->svg, "Write an SVG document, not a PNG");
    toolAddForceOption(cmd, options->overwrite);
    toolAddSoundOptions(cmd, options->sound);
    toolAddDecodeOptions(cmd, options->decode);
    cmd->footer(
        "Examples:\n  tamrovex-tool tape plot recording.wav -o "
        "failure.png\n"
        "  tamrovex-tool tape plot recording.wav --file 3 -o file3.png\n"
        "  tamrovex-tool tape plot game.tzx --from 10 --to 12.5 "
        "--svg -o part.svg");
    commands.push_back({ cmd, [options] { return runTapePlot(*options); } });
  }

}  // namespace Tamrovex
