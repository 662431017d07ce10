// The editor's "Signal" window without its widgets: where each file of the
// list came from (loaded, duplicated, imported, its image gone or changed),
// the view's zoom and scroll limits, the jump from failure to failure in a
// damaged recording, and the busy rule. The tapes are real: written with
// the editor's own encoder, and a WAV recording of one with a dropout.

#include "signalview/SignalPlaces.hpp"
#include "tapeedit/TapeEditorModel.hpp"
#include "tests/support/TestFiles.hpp"
#include "tests/tapeedit/editor_tapes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

using Tamrovex::SignalStretch;
using Tamrovex::SignalViewModel;
using Tamrovex::TapeEditorModel;
using Tamrovex::TapeFile;

using TestFiles::TempDir;

namespace {

  // The front end: file choices from a queue, failures noted, and a hook
  // that runs at every progress step of a load.
  class QueueFeedback : public Tamrovex::TapeEditorFeedback,
                        public Tamrovex::ProgressReporter {
   public:
    void showError(const std::string& message) override
    {
      errors.push_back(message);
    }
    void showInformation(const std::string& message) override
    {
      errors.push_back("information " + message);
    }
    bool confirmOverwrite(const std::string&) override
    {
      return false;
    }
    bool confirmQuit() override
    {
      return false;
    }
    bool chooseFile(std::string& fileName, std::string&, bool,
                    const char *) override
    {
      fileName.clear();
      if (!chosenPaths.empty()) {
        fileName = chosenPaths.front();
        chosenPaths.pop_front();
      }
      return !fileName.empty();
    }
    Tamrovex::ProgressReporter *loadingStarted() override
    {
      return this;
    }
    void loadingEnded() override
    {
    }
    void setProgress(int) override
    {
      if (duringLoad)
        duringLoad();
    }
    bool isCancelRequested() override
    {
      return false;
    }

    std::deque<std::string> chosenPaths;
    std::vector<std::string> errors;
    std::function<void()> duringLoad;
  };

  class SignalView : public ::testing::Test {
   protected:
    SignalView()
      : model(feedback),
        view(model.signalView)
    {
    }

    // good.tape (ALPHA, BETA.BAS) and damaged.wav (SHORT.BAS with a
    // dropout, TINY.DAT), loaded.
    void loadTapes()
    {
      EditorTest::writeTape(dir / "good.tape", dir.path(),
                            { { "alpha", patternBytes(100, 1) },
                              { "beta.bas", patternBytes(300, 2) } });
      EditorTest::writeDamagedRecording(dir / "damaged.wav", dir.path());
      model.loadTapeImage(dir / "good.tape");
      model.loadTapeImage(dir / "damaged.wav");
      ASSERT_EQ(feedback.errors, std::vector<std::string>());
    }

    int indexOf(const std::string& name)
    {
      for (int i = 0; i < model.files.getFileCount(); i++) {
        if (model.files.getFile(i)->getFileName() == name)
          return i;
      }
      return -1;
    }

    // Selects the file and opens the window's view on it.
    void open(const std::string& name)
    {
      int i = indexOf(name);
      ASSERT_GE(i, 0) << name;
      model.selectFile(i);
      ASSERT_TRUE(model.openSignalView());
    }

    uint64_t viewLength() const
    {
      return view.getView().end - view.getView().first;
    }

    TempDir dir;
    QueueFeedback feedback;
    TapeEditorModel model;
    const SignalViewModel& view;
  };

}  // namespace

TEST_F(SignalView, EachFileShowsTheSignalOfTheImageItCameFrom)
{
  loadTapes();
  // two more images, one removed and one rewritten after their load
  EditorTest::writeTape(dir / "gone.tape", dir.path(),
                        { { "gone", patternBytes(40, 4) } });
  EditorTest::writeTape(dir / "changed.tape", dir.path(),
                        { { "changed", patternBytes(40, 5) } });
  model.loadTapeImage(dir / "gone.tape");
  model.loadTapeImage(dir / "changed.tape");
  std::remove((dir / "gone.tape").c_str());
  EditorTest::writeTape(dir / "changed.tape", dir.path(),
                        { { "changed", patternBytes(400, 5) } });
  EditorTest::writeDiskFile(dir / "plain.bin", patternBytes(30, 6));
  model.importFile(dir / "plain.bin");
  // a copy of SHORT.BAS comes from where the original came from
  model.selectFile(indexOf("short.bas"));
  ASSERT_TRUE(model.duplicateSelectedFile());
  int copy = model.files.getFileCount() - 1;

  // a copy has no places of its own: it is framed on its original's chunks
  const struct {
    int index;
    const char *image;  // null: no signal
    const char *noSignalText;
    int framedOn;  // the file whose chunks frame the view
  } rows[] = {
    { indexOf("alpha"), "good.tape", "", indexOf("alpha") },
    { indexOf("beta.bas"), "good.tape", "", indexOf("beta.bas") },
    { indexOf("short.bas"), "damaged.wav", "", indexOf("short.bas") },
    { indexOf("tiny.dat"), "damaged.wav", "", indexOf("tiny.dat") },
    { copy, "damaged.wav", "", indexOf("short.bas") },
    { indexOf("plain.bin"), nullptr,
      "plain.bin was imported from a disk file: it has no signal to show", -1 },
    { indexOf("gone"), nullptr,
      "gone.tape' is gone or has changed since it was loaded", -1 },
    { indexOf("changed"), nullptr,
      "changed.tape' is gone or has changed since it was loaded", -1 },
    { -1, nullptr, "No file selected", -1 },
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.noSignalText);
    SCOPED_TRACE(row.index);
    model.selectFile(row.index);
    ASSERT_TRUE(model.openSignalView());
    const TapeFile *f = model.getSelectedFile();
    EXPECT_EQ(view.getWindowTitle(),
              f ? "Signal of " + f->getFileName() : std::string("Signal"));
    EXPECT_EQ(view.hasSignal(), row.image != nullptr);
    std::string text = view.getNoSignalText();
    EXPECT_EQ(text.substr(text.size() - std::string(row.noSignalText).size()),
              row.noSignalText);
    if (!row.image) {
      EXPECT_EQ(view.getRecord(), nullptr);
      EXPECT_TRUE(view.getView().isEmpty());
      continue;
    }
    ASSERT_NE(view.getRecord(), nullptr);
    EXPECT_EQ(view.getRecord()->getImageName(), dir / row.image);
    EXPECT_EQ(view.getPictureTitle(),
              f->getFileName() + " in " + (dir / row.image));
    // framed on the file's own chunks, which hold its header's place
    const TapeFile& framing = *model.files.getFile(row.framedOn);
    SignalStretch s =
        Tamrovex::findFileStretch(view.getRecord()->getTrace(),
                                  view.getRecord()->getRescueSpans(), framing);
    ASSERT_FALSE(s.isEmpty());
    uint64_t margin = (s.end - s.first) / SignalViewModel::frameMarginDivisor;
    EXPECT_EQ(view.getView().first, s.first > margin ? s.first - margin : 0U);
    EXPECT_EQ(view.getView().end,
              std::min(s.end + margin, view.getSignalEnd()));
    uint64_t header =
        view.getRecord()->getClock().sampleAtImageSeconds(framing.headerTime);
    EXPECT_GE(header, s.first);
    EXPECT_LT(header, s.end);
  }
  // the files of one image share one record, and a copy shares it too
  const TapeFile *shortBas = model.files.getFile(indexOf("short.bas"));
  EXPECT_EQ(model.fileSignals.find(shortBas)->record,
            model.fileSignals.find(model.files.getFile(copy))->record);
  EXPECT_EQ(
      model.fileSignals.find(model.files.getFile(indexOf("tiny.dat")))->record,
      model.fileSignals.find(shortBas)->record);
  // removing the copy leaves the original its signal
  model.selectFile(copy);
  ASSERT_TRUE(model.removeSelectedFile());
  model.selectFile(indexOf("short.bas"));
  ASSERT_TRUE(model.openSignalView());
  EXPECT_TRUE(view.hasSignal());
}

TEST_F(SignalView, ZoomAndScrollKeepTheViewInsideTheSignal)
{
  loadTapes();
  const struct {
    double anchor;
  } anchors[] = { { 0.0 }, { 0.25 }, { 0.5 }, { 1.0 }, { -3.0 }, { 7.0 } };
  for (const auto& row : anchors) {
    SCOPED_TRACE(row.anchor);
    open("beta.bas");
    SignalStretch before = view.getView();
    uint64_t length = before.end - before.first;
    double a = (row.anchor < 0.0 ? 0.0 : (row.anchor > 1.0 ? 1.0 : row.anchor));
    double kept = double(before.first) + a * double(length);
    // in: half as many samples, the anchor's sample where it was
    ASSERT_TRUE(model.signalView.zoomIn(row.anchor));
    EXPECT_EQ(viewLength(), length / 2U);
    EXPECT_NEAR(double(view.getView().first) + a * double(viewLength()), kept,
                1.0);
    // and out again: the stretch it started from, give or take rounding
    ASSERT_TRUE(model.signalView.zoomOut(row.anchor));
    EXPECT_NEAR(double(view.getView().first), double(before.first), 2.0);
    EXPECT_NEAR(double(viewLength()), double(length), 1.0);
  }

  // the limits: all of the signal, and minViewSamples
  open("beta.bas");
  const uint64_t end = view.getSignalEnd();
  int steps = 0;
  while (model.signalView.zoomOut(0.9) && steps < 100)
    steps++;
  EXPECT_LT(steps, 100);
  EXPECT_EQ(view.getView().first, 0U);
  EXPECT_EQ(view.getView().end, end);
  EXPECT_FALSE(model.signalView.scrollBy(0.5));
  steps = 0;
  while (model.signalView.zoomIn(0.3) && steps < 100)
    steps++;
  EXPECT_LT(steps, 100);
  EXPECT_EQ(viewLength(), SignalViewModel::minViewSamples);

  // scrolling stops at either end, keeping the view's length
  const struct {
    const char *what;
    std::function<bool()> command;
    bool moves;
    uint64_t first;  // UINT64_MAX: end - minViewSamples
  } scrolls[] = {
    { "to 1000", [&] { return model.signalView.scrollTo(1000U); }, true,
      1000U },
    { "a quarter on", [&] { return model.signalView.scrollBy(0.25); }, true,
      1008U },
    { "a view back", [&] { return model.signalView.scrollBy(-1.0); }, true,
      976U },
    { "far back", [&] { return model.signalView.scrollBy(-1e9); }, true, 0U },
    { "back at the start", [&] { return model.signalView.scrollBy(-0.25); },
      false, 0U },
    { "past the end", [&] { return model.signalView.scrollTo(UINT64_MAX); },
      true, UINT64_MAX },
    { "on at the end", [&] { return model.signalView.scrollBy(1.0); }, false,
      UINT64_MAX },
  };
  for (const auto& row : scrolls) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.command(), row.moves);
    uint64_t first =
        (row.first == UINT64_MAX ? end - SignalViewModel::minViewSamples
                                 : row.first);
    EXPECT_EQ(view.getView().first, first);
    EXPECT_EQ(viewLength(), SignalViewModel::minViewSamples);
  }
}

TEST_F(SignalView, NextFailureGoesFromTroubleToTroubleInSignalOrder)
{
  loadTapes();
  open("short.bas");
  const TapeFile& f = *model.getSelectedFile();
  ASSERT_TRUE(f.hasErrors);
  const Tamrovex::SignalRecord& record = *view.getRecord();
  const Tamrovex::TapeDecoderTrace& trace = record.getTrace();
  std::vector<Tamrovex::SignalTrouble> troubles = Tamrovex::findTroubles(trace);
  ASSERT_FALSE(troubles.empty());
  // the first lies where the signal dropped out, 0.3 s into the data
  double dropSeconds = f.dataChunkTimes.at(0) + 0.3;
  double firstSeconds = record.getClock().imageSeconds(troubles[0].sample);
  EXPECT_GT(firstSeconds, dropSeconds - 0.01);
  EXPECT_LT(firstSeconds, dropSeconds + 0.06);

  const std::string n = std::to_string(troubles.size());
  for (size_t i = 0; i < troubles.size(); i++) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(model.signalView.nextFailure());
    EXPECT_GE(troubles[i].sample, view.getView().first);
    EXPECT_LT(troubles[i].sample, view.getView().end);
    std::string status = view.getStatusText();
    std::string lead = "Failure " + std::to_string(i + 1) + " of " + n + " at ";
    EXPECT_EQ(status.substr(0, lead.size()), lead);
    if (troubles[i].kind == Tamrovex::SignalTrouble::Kind::chunkFailed) {
      std::string why = Tamrovex::chunkFailureText(
          trace, trace.getChunks()[troubles[i].index]);
      EXPECT_EQ(status.substr(status.size() - why.size()), why);
    }
  }
  SignalStretch last = view.getView();
  EXPECT_FALSE(model.signalView.nextFailure());
  EXPECT_EQ(view.getStatusText().substr(0, 17), "No failure after ");
  EXPECT_EQ(view.getView().first, last.first);
  EXPECT_EQ(view.getView().end, last.end);

  // scrolled back to the start, the search starts there again; scrolled
  // past the first trouble, it skips that one
  ASSERT_TRUE(model.signalView.scrollTo(0U));
  ASSERT_TRUE(model.signalView.nextFailure());
  EXPECT_EQ(view.getStatusText().substr(0, 10), "Failure 1 ");
  ASSERT_TRUE(model.signalView.scrollTo(troubles[0].sample + 1U));
  ASSERT_EQ(view.getView().first, troubles[0].sample + 1U);
  EXPECT_EQ(model.signalView.nextFailure(), troubles.size() > 1U);
  EXPECT_NE(view.getStatusText().substr(0, 10), "Failure 1 ");
  // a clean tape has none, and says so
  open("alpha");
  EXPECT_FALSE(model.signalView.nextFailure());
  EXPECT_EQ(view.getStatusText(), "No failure in this image");
}

TEST_F(SignalView, RefusedWhileBusyLikeEveryCommand)
{
  loadTapes();
  open("short.bas");
  const SignalStretch before = view.getView();
  const struct {
    const char *what;
    std::function<bool()> command;
  } commands[] = {
    { "open", [&] { return model.openSignalView(); } },
    { "zoom in", [&] { return model.signalView.zoomIn(); } },
    { "zoom out", [&] { return model.signalView.zoomOut(); } },
    { "scroll", [&] { return model.signalView.scrollBy(-1.0); } },
    { "scroll to", [&] { return model.signalView.scrollTo(0U); } },
    { "next failure", [&] { return model.signalView.nextFailure(); } },
  };
  model.busy = true;
  model.selectFile(indexOf("alpha"));
  for (const auto& row : commands) {
    SCOPED_TRACE(row.what);
    EXPECT_FALSE(row.command());
    EXPECT_EQ(view.getWindowTitle(), "Signal of short.bas");
    EXPECT_EQ(view.getView().first, before.first);
    EXPECT_EQ(view.getView().end, before.end);
    EXPECT_EQ(view.getStatusText(), "");
  }
  model.busy = false;

  // during a real load, from inside its progress
  std::vector<bool> answers;
  feedback.duringLoad = [&] { answers.push_back(model.openSignalView()); };
  feedback.chosenPaths.push_back(dir / "good.tape");
  ASSERT_TRUE(model.loadChosenImage());
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(answers, std::vector<bool>(answers.size(), false));
  EXPECT_EQ(view.getWindowTitle(), "Signal of short.bas");
  EXPECT_TRUE(model.openSignalView());
  EXPECT_EQ(view.getWindowTitle(), "Signal of alpha");
}

TEST_F(SignalView, AnOpenViewFollowsTheSelection)
{
  loadTapes();
  open("short.bas");
  const struct {
    const char *what;
    std::function<void()> change;
    bool busy;
    bool follows;
    const char *title;
  } steps[] = {
    { "the same file", [] {}, false, false, "Signal of short.bas" },
    { "another file", [&] { model.selectFile(indexOf("alpha")); }, false, true,
      "Signal of alpha" },
    { "another while busy", [&] { model.selectFile(indexOf("tiny.dat")); },
      true, false, "Signal of alpha" },
    { "the same once idle", [] {}, false, true, "Signal of tiny.dat" },
    // tiny.dat was the last: the selection moves to the new last file
    { "the file removed", [&] { model.removeSelectedFile(); }, false, true,
      "Signal of short.bas" },
    { "none", [&] { model.selectFile(-1); }, false, true, "Signal" },
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    model.prepareDisplay();
    model.busy = step.busy;
    EXPECT_EQ(model.followSelectionInSignalView(), step.follows);
    model.busy = false;
    EXPECT_EQ(view.getWindowTitle(), step.title);
  }
}

TEST_F(SignalView, NextFailureSaysWhereTheSecondPassRecoveredTheChunk)
{
  // the worn tape's data chunk fails in the standard decoder; the second
  // pass reads it: the spot is still visited, and says so
  EditorTest::writeWornTape(dir / "worn.tape", dir.path());
  const std::string recovered = " (recovered by the second reader)";
  for (bool second : { true, false }) {
    SCOPED_TRACE(second);
    model.setSecondPass(second);
    model.loadTapeImage(dir / "worn.tape");
    model.selectFile(model.files.getFileCount() - 1);
    ASSERT_TRUE(model.openSignalView());
    // (the file's stretch may begin at the start already)
    model.signalView.scrollTo(0U);
    ASSERT_TRUE(model.signalView.nextFailure());
    std::string status = view.getStatusText();
    EXPECT_EQ(status.substr(0, 10), "Failure 1 ") << status;
    bool says = status.size() > recovered.size()
                && status.substr(status.size() - recovered.size()) == recovered;
    EXPECT_EQ(says, second) << status;
  }
}
