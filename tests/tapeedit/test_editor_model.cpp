// The tape editor's rules without a window: loading tapes into the list,
// every command with its busy and tapeSaved rules, the file choices, the
// overwrite and quit questions and the messages, the options, the rename
// hint, the title, Cancel of a load, the notes of a file and the tape
// images named on the command line. The front end is a feedback object that
// answers from queues and notes what it was asked; the tapes are real,
// written with the editor's own encoder.

#include "tapeedit/TapeEditorModel.hpp"
#include "tests/support/TestFiles.hpp"
#include "tests/tapeedit/editor_tapes.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using TestFiles::TempDir;

using EditorTest::FileSpec;
using Tamrovex::TapeEditorModel;
using Tamrovex::TapeFile;

namespace {

  // Answers the model as a user would, from queues, and notes in log what
  // it was asked:
  //   file choice: "open <title>|<proposed name>" or "save ..."; the next
  //                path of chosenPaths is the answer ("" or none: cancel)
  //   questions:   "overwrite OK", "quit Cancel" ..., the answer taken from
  //                its queue (none left: Cancel)
  //   failures:    "error <message>"
  //   information: "information <message>"
  // Loads are counted apart; during a load duringLoad runs at every
  // progress step and cancel question, and the front end's own cancel
  // answer is cancelAnswer.
  class AnsweringFeedback : public Tamrovex::TapeEditorFeedback,
                            public Tamrovex::ProgressReporter {
   public:
    void showError(const std::string& message) override
    {
      log.push_back("error " + message);
    }
    void showInformation(const std::string& message) override
    {
      log.push_back("information " + message);
    }
    bool confirmOverwrite(const std::string&) override
    {
      return answer_(overwriteAnswers, "overwrite");
    }
    bool confirmQuit() override
    {
      return answer_(quitAnswers, "quit");
    }
    bool chooseFile(std::string& fileName, std::string& dirName, bool saveMode,
                    const char *title) override
    {
      log.push_back(std::string(saveMode ? "save " : "open ") + title + "|"
                    + fileName);
      chooserDirectories.push_back(dirName);
      busyWhenAsked.push_back(model && model->busy);
      if (duringChoice)
        duringChoice();
      fileName.clear();
      if (!chosenPaths.empty()) {
        fileName = chosenPaths.front();
        chosenPaths.pop_front();
      }
      return !fileName.empty();
    }
    Tamrovex::ProgressReporter *loadingStarted() override
    {
      loadsStarted++;
      isLoading = true;
      busyWhenAsked.push_back(model && model->busy);
      percents.clear();
      return this;
    }
    void loadingEnded() override
    {
      isLoading = false;
    }
    void setProgress(int percent) override
    {
      percents.push_back(percent);
      if (duringLoad)
        duringLoad();
    }
    bool isCancelRequested() override
    {
      if (duringLoad)
        duringLoad();
      return cancelAnswer;
    }

    const TapeEditorModel *model = nullptr;  // watched for its busy flag
    std::deque<std::string> chosenPaths;
    std::deque<bool> overwriteAnswers;
    std::deque<bool> quitAnswers;
    std::vector<std::string> log;
    std::vector<std::string> chooserDirectories;
    // the model's busy flag at each file choice and load start
    std::vector<bool> busyWhenAsked;
    std::function<void()> duringChoice;
    std::function<void()> duringLoad;
    bool cancelAnswer = false;
    int loadsStarted = 0;
    bool isLoading = false;
    std::vector<int> percents;  // of the load that ran last

   private:
    bool answer_(std::deque<bool>& answers, const char *what)
    {
      bool ok = false;
      if (!answers.empty()) {
        ok = answers.front();
        answers.pop_front();
      }
      log.push_back(std::string(what) + (ok ? " OK" : " Cancel"));
      return ok;
    }
  };

  typedef bool (TapeEditorModel::*Command)();

  class EditorModel : public ::testing::Test {
   protected:
    EditorModel()
      : model(feedback)
    {
      feedback.model = &model;
    }

    // Two tapes: "first.tape" with ALPHA and BETA.BAS, "second.tape" with
    // GAMMA; the data of each differ.
    void writeTwoTapes()
    {
      EditorTest::writeTape(dir / "first.tape", dir.path(),
                            { { "alpha", patternBytes(100, 1) },
                              { "beta.bas", patternBytes(300, 2) } });
      EditorTest::writeTape(dir / "second.tape", dir.path(),
                            { { "gamma", patternBytes(50, 3) } });
    }

    void loadTwoTapes()
    {
      writeTwoTapes();
      model.loadTapeImage(dir / "first.tape");
      model.loadTapeImage(dir / "second.tape");
      model.tapeSaved = true;
      model.prepareDisplay();
    }

    // A click on line (counting from 1; 0 for none), then the display
    // update of the main loop.
    void selectLine(int line)
    {
      model.selectFile(line - 1);
      model.prepareDisplay();
    }

    std::vector<std::string> fileNames()
    {
      std::vector<std::string> v;
      for (int i = 0; i < model.files.getFileCount(); i++)
        v.push_back(model.files.getFile(i)->getFileName());
      return v;
    }

    std::vector<std::string> listLines()
    {
      std::vector<std::string> v;
      for (int i = 0; i < model.files.getFileCount(); i++)
        v.push_back(TapeEditorModel::listLine(*model.files.getFile(i)));
      return v;
    }

    TempDir dir;
    AnsweringFeedback feedback;
    TapeEditorModel model;
  };

  const struct {
    const char *label;
    Command command;
  } fileCommands[] = {
    { "Duplicate", &TapeEditorModel::duplicateSelectedFile },
    { "Remove", &TapeEditorModel::removeSelectedFile },
    { "up", &TapeEditorModel::moveSelectedFileUp },
    { "down", &TapeEditorModel::moveSelectedFileDown },
    { "Export", &TapeEditorModel::exportSelectedFile },
  };

}  // namespace

TEST_F(EditorModel, LoadedTapesAreListedInOrderWithTheirMarks)
{
  writeTwoTapes();
  EditorTest::writeCutOffTape(dir / "cut.tape", dir.path(), "broken");
  model.loadTapeImage(dir / "first.tape");
  EXPECT_FALSE(model.tapeSaved);
  EXPECT_TRUE(model.displayUpdateNeeded);
  EXPECT_EQ(feedback.loadsStarted, 1);
  EXPECT_FALSE(feedback.isLoading);
  model.loadTapeImage(dir / "cut.tape");
  // the progress: 0 first, then each percent reached once, up to 100
  ASSERT_GT(feedback.percents.size(), 10U);
  EXPECT_EQ(feedback.percents.front(), 0);
  EXPECT_EQ(feedback.percents.back(), 100);
  EXPECT_TRUE(std::adjacent_find(feedback.percents.begin(),
                                 feedback.percents.end(),
                                 [](int a, int b) { return b <= a; })
              == feedback.percents.end());
  model.loadTapeImage(dir / "second.tape");
  EXPECT_TRUE(feedback.log.empty()) << feedback.log.front();
  EXPECT_EQ(listLines(), (std::vector<std::string>{ "alpha", "beta.bas",
                                                    "broken", "gamma" }));
  std::vector<bool> damaged;
  for (int i = 0; i < model.files.getFileCount(); i++)
    damaged.push_back(TapeEditorModel::isDamaged(*model.files.getFile(i)));
  EXPECT_EQ(damaged, (std::vector<bool>{ false, false, true, false }));
  // loading leaves the selection alone: still none
  model.prepareDisplay();
  EXPECT_EQ(model.selectedFile, -1);
  EXPECT_EQ(model.getSelectedFile(), nullptr);

  // the details of each file
  const struct {
    int line;
    const char *name;
    long length;  // -1: some, not all
    bool hasErrors, isComplete;
  } details[] = {
    { 2, "beta.bas", 300, false, true },
    { 3, "broken", -1, true, false },
    { 4, "gamma", 50, false, true },
  };
  for (const auto& d : details) {
    SCOPED_TRACE(d.name);
    selectLine(d.line);
    EXPECT_EQ(model.selectedFile, d.line - 1);
    const TapeFile *f = model.getSelectedFile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getFileName(), d.name);
    if (d.length >= 0)
      EXPECT_EQ(long(f->fileData.size()), d.length);
    else
      EXPECT_GT(f->fileData.size(), 0U);
    EXPECT_EQ(f->hasErrors, d.hasErrors);
    EXPECT_EQ(f->isComplete, d.isComplete);
  }
  // a click on the selected line again keeps it; a click off the lines
  // clears the selection
  selectLine(4);
  EXPECT_EQ(model.selectedFile, 3);
  selectLine(0);
  EXPECT_EQ(model.selectedFile, -1);
  EXPECT_EQ(model.getSelectedFile(), nullptr);
  // loading the same tape again appends its files once more
  model.loadTapeImage(dir / "second.tape");
  EXPECT_EQ(fileNames().back(), "gamma");
  EXPECT_EQ(model.files.getFileCount(), 5);
}

TEST_F(EditorModel, WithAnEmptyListTheFileCommandsDoNothing)
{
  auto expectNothingDone = [this]() {
    for (const auto& c : fileCommands)
      EXPECT_FALSE((model.*(c.command))()) << c.label;
    EXPECT_EQ(model.files.getFileCount(), 0);
    EXPECT_TRUE(model.tapeSaved);
    EXPECT_TRUE(feedback.log.empty()) << feedback.log.front();
  };
  model.prepareDisplay();
  expectNothingDone();
  // typing a name with nothing selected changes nothing either, but the
  // display is still to be updated (the field shows the name again)
  model.displayUpdateNeeded = false;
  EXPECT_TRUE(model.renameSelectedFile("orphan"));
  EXPECT_TRUE(model.displayUpdateNeeded);
  model.prepareDisplay();
  EXPECT_FALSE(model.displayUpdateNeeded);
  EXPECT_EQ(model.selectedFile, -1);
  expectNothingDone();

  // a list emptied by removing its only file has no selection
  EditorTest::writeTape(dir / "one.tape", dir.path(),
                        { { "only", patternBytes(10, 4) } });
  model.loadTapeImage(dir / "one.tape");
  selectLine(1);
  EXPECT_EQ(model.selectedFile, 0);
  EXPECT_TRUE(model.removeSelectedFile());
  model.prepareDisplay();
  EXPECT_EQ(model.selectedFile, -1);
  EXPECT_EQ(model.getSelectedFile(), nullptr);
  model.tapeSaved = true;
  expectNothingDone();
}

TEST_F(EditorModel, ListEditsKeepSelectionAndTapeSavedInStep)
{
  loadTwoTapes();  // alpha, beta.bas, gamma; tapeSaved set

  // rename: the cleaned name is stored and shown after the next update
  selectLine(2);
  model.displayUpdateNeeded = false;
  EXPECT_TRUE(model.renameSelectedFile("my game"));
  EXPECT_FALSE(model.tapeSaved);
  EXPECT_TRUE(model.displayUpdateNeeded);
  model.prepareDisplay();
  EXPECT_EQ(model.getSelectedFile()->getFileName(), "my_game");
  EXPECT_EQ(listLines()[1], "my_game");
  EXPECT_EQ(model.files.getFile(1)->fileName, "MY_GAME");

  // moves at the ends change nothing, tapeSaved included
  const struct {
    int line;
    Command command;
  } endMoves[] = {
    { 1, &TapeEditorModel::moveSelectedFileUp },
    { 3, &TapeEditorModel::moveSelectedFileDown },
  };
  for (const auto& m : endMoves) {
    selectLine(m.line);
    model.tapeSaved = true;
    EXPECT_FALSE((model.*(m.command))());
    EXPECT_TRUE(model.tapeSaved);
    EXPECT_EQ(model.selectedFile, m.line - 1);
    EXPECT_EQ(fileNames(),
              (std::vector<std::string>{ "alpha", "my_game", "gamma" }));
  }

  // moves inside the list: the selection follows the file
  const struct {
    int startLine;
    Command command;
    int selectedAfter;
    std::vector<std::string> order;
  } moves[] = {
    { 1,
      &TapeEditorModel::moveSelectedFileDown,
      1,
      { "my_game", "alpha", "gamma" } },
    { 2,
      &TapeEditorModel::moveSelectedFileDown,
      2,
      { "my_game", "gamma", "alpha" } },
    { 3,
      &TapeEditorModel::moveSelectedFileUp,
      1,
      { "my_game", "alpha", "gamma" } },
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.order[size_t(m.selectedAfter)]);
    selectLine(m.startLine);
    model.tapeSaved = true;
    EXPECT_TRUE((model.*(m.command))());
    model.prepareDisplay();
    EXPECT_FALSE(model.tapeSaved);
    EXPECT_EQ(model.selectedFile, m.selectedAfter);
    EXPECT_EQ(fileNames(), m.order);
    EXPECT_EQ(model.getSelectedFile()->getFileName(),
              m.order[size_t(m.selectedAfter)]);
  }

  // duplicate: the copy is appended and selected
  selectLine(1);
  model.tapeSaved = true;
  EXPECT_TRUE(model.duplicateSelectedFile());
  model.prepareDisplay();
  EXPECT_FALSE(model.tapeSaved);
  EXPECT_EQ(model.selectedFile, 3);
  EXPECT_EQ(listLines(), (std::vector<std::string>{ "my_game", "alpha", "gamma",
                                                    "my_game" }));
  EXPECT_EQ(model.files.getFile(3)->fileData, model.files.getFile(0)->fileData);

  // remove: the selection stays on the index, or moves to the new last file
  selectLine(2);
  model.tapeSaved = true;
  EXPECT_TRUE(model.removeSelectedFile());
  model.prepareDisplay();
  EXPECT_FALSE(model.tapeSaved);
  EXPECT_EQ(model.selectedFile, 1);
  EXPECT_EQ(model.getSelectedFile()->getFileName(), "gamma");
  EXPECT_EQ(listLines(),
            (std::vector<std::string>{ "my_game", "gamma", "my_game" }));
  selectLine(3);
  EXPECT_TRUE(model.removeSelectedFile());
  model.prepareDisplay();
  EXPECT_EQ(model.selectedFile, 1);
  EXPECT_EQ(model.getSelectedFile()->getFileName(), "gamma");
  EXPECT_EQ(listLines(), (std::vector<std::string>{ "my_game", "gamma" }));
  EXPECT_TRUE(feedback.log.empty()) << feedback.log.front();
}

TEST_F(EditorModel, ChosenFilesAreImportedExportedSavedAndLoaded)
{
  loadTwoTapes();
  std::string sub = dir / "files";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  EditorTest::writeDiskFile(sub + "/Game.Com", patternBytes(700, 5));

  // Import: the choice starts in fileDirectory; the file is appended and
  // named after its disk name
  model.tapeSaved = true;
  model.fileDirectory = dir.path();
  feedback.chosenPaths.push_back(sub + "/Game.Com");
  EXPECT_TRUE(model.importChosenFile());
  EXPECT_EQ(feedback.log, (std::vector<std::string>{ "open Select file|" }));
  EXPECT_EQ(feedback.chooserDirectories,
            (std::vector<std::string>{ dir.path() }));
  EXPECT_FALSE(model.tapeSaved);
  EXPECT_FALSE(model.busy);
  EXPECT_EQ(fileNames().back(), "game.com");
  EXPECT_EQ(model.files.getFile(3)->fileData, patternBytes(700, 5));
  EXPECT_EQ(model.files.getFileCount(), 4);

  // Export: the selected file's name is proposed; a new file is written at
  // once, an existing one only after OK in the overwrite question
  feedback.log.clear();
  selectLine(2);  // beta.bas, 300 bytes
  model.tapeSaved = false;
  model.fileDirectory = sub + "/";
  std::string out = dir / "beta.out";
  feedback.chosenPaths.push_back(out);
  EXPECT_TRUE(model.exportSelectedFile());
  EXPECT_EQ(feedback.log,
            (std::vector<std::string>{ "save Select output file|beta.bas" }));
  EXPECT_EQ(feedback.chooserDirectories.back(), sub + "/");
  EXPECT_EQ(TestFiles::readFileBytes(out), patternBytes(300, 2));
  selectLine(1);  // alpha, 100 bytes
  const struct {
    bool answer;
    std::vector<uint8_t> expected;
  } exportAnswers[] = {
    { false, patternBytes(300, 2) },
    { true, patternBytes(100, 1) },
  };
  for (const auto& a : exportAnswers) {
    SCOPED_TRACE(a.answer ? "OK" : "Cancel");
    feedback.log.clear();
    feedback.chosenPaths.push_back(out);
    feedback.overwriteAnswers.push_back(a.answer);
    EXPECT_TRUE(model.exportSelectedFile());
    EXPECT_EQ(feedback.log,
              (std::vector<std::string>{ "save Select output file|alpha",
                                         std::string("overwrite ")
                                             + (a.answer ? "OK" : "Cancel") }));
    EXPECT_EQ(TestFiles::readFileBytes(out), a.expected);
    EXPECT_EQ(model.overwriteConfirmed, a.answer);
    // export never touches tapeSaved
    EXPECT_FALSE(model.tapeSaved);
  }
  // the file whose name was proposed is written, even when the selection
  // moves while the choice is open
  std::string other = dir / "other.out";
  feedback.chosenPaths.push_back(other);
  feedback.duringChoice = [this]() { model.selectFile(2); };
  EXPECT_TRUE(model.exportSelectedFile());
  feedback.duringChoice = nullptr;
  EXPECT_EQ(TestFiles::readFileBytes(other), patternBytes(100, 1));

  // Save: a new image at once; an existing one after the question. After a
  // Cancel tapeSaved stays as it was, after OK it is set
  selectLine(1);
  feedback.log.clear();
  std::string tape = dir / "saved.tape";
  feedback.chosenPaths.push_back(tape);
  model.tapeDirectory = sub + "/";
  EXPECT_TRUE(model.saveChosenImage());
  EXPECT_EQ(feedback.log,
            (std::vector<std::string>{ "save Select tape image file|" }));
  EXPECT_EQ(feedback.chooserDirectories.back(), sub + "/");
  EXPECT_TRUE(model.tapeSaved);
  {
    Tamrovex::TapeFiles back;
    back.readTapeImage(tape.c_str(), nullptr, 0, 600.0f, 3000.0f);
    ASSERT_EQ(back.getFileCount(), 4);
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(back.getFile(i)->getFileName(),
                model.files.getFile(i)->getFileName());
      EXPECT_EQ(back.getFile(i)->fileData, model.files.getFile(i)->fileData);
    }
  }
  std::vector<uint8_t> savedImage = TestFiles::readFileBytes(tape);
  EXPECT_TRUE(model.removeSelectedFile());  // alpha goes; the list changes
  ASSERT_FALSE(model.tapeSaved);
  const struct {
    bool answer;
    bool tapeSavedAfter;
    bool imageKept;
  } saveAnswers[] = {
    { false, false, true },
    { true, true, false },
  };
  for (const auto& a : saveAnswers) {
    SCOPED_TRACE(a.answer ? "OK" : "Cancel");
    feedback.log.clear();
    feedback.chosenPaths.push_back(tape);
    feedback.overwriteAnswers.push_back(a.answer);
    EXPECT_TRUE(model.saveChosenImage());
    EXPECT_EQ(feedback.log,
              (std::vector<std::string>{ "save Select tape image file|",
                                         std::string("overwrite ")
                                             + (a.answer ? "OK" : "Cancel") }));
    EXPECT_EQ(model.tapeSaved, a.tapeSavedAfter);
    EXPECT_EQ(TestFiles::readFileBytes(tape) == savedImage, a.imageKept);
  }
  Tamrovex::TapeFiles back;
  back.readTapeImage(tape.c_str(), nullptr, 0, 600.0f, 3000.0f);
  EXPECT_EQ(back.getFileCount(), 3);

  // Load: the choice starts in tapeDirectory and the image is appended; a
  // cancelled choice changes nothing, not even tapeSaved
  feedback.log.clear();
  model.tapeSaved = true;
  int loadsBefore = feedback.loadsStarted;
  feedback.chosenPaths.push_back("");
  EXPECT_FALSE(model.loadChosenImage());
  EXPECT_TRUE(model.tapeSaved);
  EXPECT_EQ(model.files.getFileCount(), 3);
  EXPECT_EQ(feedback.loadsStarted, loadsBefore);
  feedback.chosenPaths.push_back(dir / "second.tape");
  EXPECT_TRUE(model.loadChosenImage());
  EXPECT_EQ(feedback.log,
            (std::vector<std::string>{ "open Select tape image file|",
                                       "open Select tape image file|" }));
  EXPECT_EQ(feedback.chooserDirectories.back(), sub + "/");
  EXPECT_FALSE(model.tapeSaved);
  EXPECT_EQ(fileNames().back(), "gamma");
  EXPECT_EQ(model.files.getFileCount(), 4);
  EXPECT_FALSE(model.busy);
  // every choice and the load were made while busy was set
  EXPECT_EQ(std::count(feedback.busyWhenAsked.begin(),
                       feedback.busyWhenAsked.end(), false),
            2);  // the two loads of loadTwoTapes, outside any command
}

TEST_F(EditorModel, SavingDamagedFilesSaysTheTapeCannotCarryTheirMarks)
{
  writeTwoTapes();
  EditorTest::writeCutOffTape(dir / "cut.tape", dir.path(), "broken");
  model.loadTapeImage(dir / "first.tape");
  model.loadTapeImage(dir / "cut.tape");
  model.loadTapeImage(dir / "cut.tape");
  model.loadTapeImage(dir / "second.tape");
  ASSERT_EQ(fileNames(),
            (std::vector<std::string>{ "alpha", "beta.bas", "broken", "broken",
                                       "gamma" }));
  const std::string tape = dir / "saved.tape";
  const std::string notice =
      "information '" + tape
      + "': a native tape cannot carry the damage marks: these files read "
        "back from it as good ones: file 3 (broken), file 4 (broken)";
  feedback.chosenPaths.push_back(tape);
  EXPECT_TRUE(model.saveChosenImage());
  EXPECT_EQ(feedback.log, (std::vector<std::string>{
                              "save Select tape image file|", notice }));
  EXPECT_TRUE(model.tapeSaved);
  // which is why it is said: the tape read back shows no damage
  {
    Tamrovex::TapeFiles back;
    back.readTapeImage(tape.c_str(), nullptr, 0, 600.0f, 3000.0f);
    ASSERT_EQ(back.getFileCount(), 5);
    EXPECT_FALSE(TapeEditorModel::isDamaged(*back.getFile(2)));
    EXPECT_EQ(back.getFile(2)->fileData, model.files.getFile(2)->fileData);
  }
  // over an existing tape: said after OK, not after Cancel, which writes
  // nothing
  for (bool answer : { false, true }) {
    SCOPED_TRACE(answer);
    feedback.log.clear();
    feedback.chosenPaths.push_back(tape);
    feedback.overwriteAnswers.push_back(answer);
    EXPECT_TRUE(model.saveChosenImage());
    std::vector<std::string> expected{ "save Select tape image file|",
                                       answer ? "overwrite OK"
                                              : "overwrite Cancel" };
    if (answer)
      expected.push_back(notice);
    EXPECT_EQ(feedback.log, expected);
  }
  // eight damaged files are named, and how many more there are
  for (int i = 0; i < 8; i++)
    model.loadTapeImage(dir / "cut.tape");
  feedback.log.clear();
  feedback.chosenPaths.push_back(dir / "many.tape");
  EXPECT_TRUE(model.saveChosenImage());
  ASSERT_EQ(feedback.log.size(), 2U);
  EXPECT_EQ(feedback.log[1].substr(feedback.log[1].find(": file 3")),
            ": file 3 (broken), file 4 (broken), file 6 (broken), file 7 "
            "(broken), file 8 (broken), file 9 (broken), file 10 (broken), "
            "file 11 (broken) and 2 more");
  selectLine(6);
  for (int i = 0; i < 8; i++)
    EXPECT_TRUE(model.removeSelectedFile());
  // without the damaged files nothing is said
  selectLine(3);
  EXPECT_TRUE(model.removeSelectedFile());
  EXPECT_TRUE(model.removeSelectedFile());
  feedback.log.clear();
  feedback.chosenPaths.push_back(dir / "good.tape");
  EXPECT_TRUE(model.saveChosenImage());
  EXPECT_EQ(feedback.log,
            (std::vector<std::string>{ "save Select tape image file|" }));
}

TEST_F(EditorModel, FailuresAreReportedAndEditingGoesOn)
{
  loadTwoTapes();
  selectLine(1);
  const struct {
    const char *what;
    Command command;
    std::string path;
    std::string message;
    bool clearsTapeSaved;
  } failures[] = {
    // a failed load adds nothing and changes nothing to save; a failed
    // import counts as a change, as it cleared tapeSaved first
    { "missing tape image", &TapeEditorModel::loadChosenImage,
      dir / "missing.tape",
      "'" + (dir / "missing.tape") + "': error opening tape file", false },
    { "missing disk file", &TapeEditorModel::importChosenFile,
      dir / "missing.bin", "error opening file", true },
    { "export into a missing directory", &TapeEditorModel::exportSelectedFile,
      dir / "no/such/dir/x.bin", "error opening file", false },
    { "save into a missing directory", &TapeEditorModel::saveChosenImage,
      dir / "no/such/dir/x.tape", "error opening tape file", false },
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    feedback.log.clear();
    model.tapeSaved = true;
    feedback.chosenPaths.push_back(f.path);
    EXPECT_TRUE((model.*(f.command))());
    ASSERT_EQ(feedback.log.size(), 2U);
    EXPECT_EQ(feedback.log[1], "error " + f.message);
    EXPECT_FALSE(feedback.isLoading);
    EXPECT_FALSE(model.busy);
    EXPECT_EQ(fileNames(),
              (std::vector<std::string>{ "alpha", "beta.bas", "gamma" }));
    EXPECT_EQ(model.tapeSaved, !f.clearsTapeSaved);
  }
  // a write that fails half way: the answer to the overwrite question, then
  // the message
  feedback.log.clear();
  feedback.chosenPaths.push_back("/dev/full");
  feedback.overwriteAnswers.push_back(true);
  EXPECT_TRUE(model.exportSelectedFile());
  EXPECT_EQ(feedback.log,
            (std::vector<std::string>{
                "save Select output file|alpha", "overwrite OK",
                "error error writing file - is the disk full ?" }));
  // after all that the editor still works
  EXPECT_TRUE(model.duplicateSelectedFile());
  EXPECT_EQ(model.files.getFileCount(), 4);
  EXPECT_EQ(model.selectedFile, 3);
}

TEST_F(EditorModel, WhileBusyCommandsAreRefusedButTheListStillSelects)
{
  loadTwoTapes();
  selectLine(2);
  model.tapeSaved = false;
  model.busy = true;
  int loadsBefore = feedback.loadsStarted;
  const struct {
    const char *label;
    Command command;
  } commands[] = {
    { "Load", &TapeEditorModel::loadChosenImage },
    { "Import", &TapeEditorModel::importChosenFile },
    { "Duplicate", &TapeEditorModel::duplicateSelectedFile },
    { "Remove", &TapeEditorModel::removeSelectedFile },
    { "up", &TapeEditorModel::moveSelectedFileUp },
    { "down", &TapeEditorModel::moveSelectedFileDown },
    { "Export", &TapeEditorModel::exportSelectedFile },
    { "Save", &TapeEditorModel::saveChosenImage },
    { "Quit", &TapeEditorModel::mayQuit },
  };
  for (const auto& c : commands) {
    feedback.chosenPaths.assign(1, dir / "second.tape");
    EXPECT_FALSE((model.*(c.command))()) << c.label;
    EXPECT_TRUE(model.busy) << c.label;
  }
  model.displayUpdateNeeded = false;
  EXPECT_FALSE(model.renameSelectedFile("renamed"));
  EXPECT_FALSE(model.displayUpdateNeeded);
  EXPECT_TRUE(feedback.log.empty()) << feedback.log.front();
  EXPECT_EQ(feedback.loadsStarted, loadsBefore);
  EXPECT_EQ(fileNames(),
            (std::vector<std::string>{ "alpha", "beta.bas", "gamma" }));
  EXPECT_EQ(model.selectedFile, 1);
  EXPECT_FALSE(model.tapeSaved);
  // the list moves the selection even now, and a Cancel gets through
  selectLine(3);
  EXPECT_EQ(model.selectedFile, 2);
  model.cancelLoading();
  EXPECT_TRUE(model.loadCancelRequested);
  model.busy = false;
}

TEST_F(EditorModel, QuitAsksFirstWhenTheTapeIsNotSaved)
{
  // saved: quits without asking
  EXPECT_TRUE(model.mayQuit());
  EXPECT_TRUE(feedback.log.empty());
  // unsaved: Cancel keeps the program running, OK quits without saving
  model.tapeSaved = false;
  feedback.quitAnswers.push_back(false);
  EXPECT_FALSE(model.mayQuit());
  EXPECT_EQ(feedback.log, (std::vector<std::string>{ "quit Cancel" }));
  EXPECT_FALSE(model.tapeSaved);
  feedback.quitAnswers.push_back(true);
  EXPECT_TRUE(model.mayQuit());
  EXPECT_EQ(feedback.log,
            (std::vector<std::string>{ "quit Cancel", "quit OK" }));
  EXPECT_TRUE(model.tapeSaved);
}

TEST_F(EditorModel, OptionsSetTheSoundFileReadValues)
{
  EXPECT_EQ(model.soundFileChannel, 0);
  EXPECT_FLOAT_EQ(model.minFreq, 600.0f);
  EXPECT_FLOAT_EQ(model.maxFreq, 3000.0f);
  const struct {
    void (TapeEditorModel::*set)(double);
    double value;
    int channel;
    float minFreq, maxFreq;
  } steps[] = {
    { &TapeEditorModel::setSoundFileChannel, 2.6, 3, 600.0f, 3000.0f },
    { &TapeEditorModel::setSoundFileChannel, 1.4, 1, 600.0f, 3000.0f },
    { &TapeEditorModel::setMinFreq, 250.0, 1, 250.0f, 3000.0f },
    { &TapeEditorModel::setMaxFreq, 8000.0, 1, 250.0f, 8000.0f },
  };
  for (const auto& s : steps) {
    (model.*(s.set))(s.value);
    EXPECT_EQ(model.soundFileChannel, s.channel);
    EXPECT_FLOAT_EQ(model.minFreq, s.minFreq);
    EXPECT_FLOAT_EQ(model.maxFreq, s.maxFreq);
  }
}

TEST_F(EditorModel, TheNextSoundFileIsReadWithTheChosenChannel)
{
  // A stereo recording of first.tape: channel 0 silent, channel 1 the signal
  writeTwoTapes();
  std::vector<uint8_t> levels = readNativeImage(dir / "first.tape");
  std::string wav = dir / "first.wav";
  SF_INFO info = {};
  info.samplerate = 24000;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE *sf = sf_open(wav.c_str(), SFM_WRITE, &info);
  ASSERT_NE(sf, nullptr);
  std::vector<short> frames;
  for (uint8_t v : levels) {
    frames.push_back(0);
    frames.push_back(short(v ? 12000 : -12000));
  }
  ASSERT_EQ(sf_writef_short(sf, frames.data(), sf_count_t(levels.size())),
            sf_count_t(levels.size()));
  sf_close(sf);

  model.loadTapeImage(wav);
  EXPECT_EQ(model.files.getFileCount(), 0);
  // the silent channel holds nothing, and the editor says so
  EXPECT_EQ(
      feedback.log,
      (std::vector<std::string>{
          "error '" + wav + "': no Enterprise files found in this image" }));
  feedback.log.clear();
  model.setSoundFileChannel(1.0);
  model.loadTapeImage(wav);
  EXPECT_EQ(listLines(), (std::vector<std::string>{ "alpha", "beta.bas" }));
  EXPECT_EQ(model.files.getFile(1)->fileData, patternBytes(300, 2));
  EXPECT_TRUE(feedback.log.empty()) << feedback.log.front();
}

TEST_F(EditorModel, RenamesThatChangeTheNameGiveAOneLineHint)
{
  loadTwoTapes();
  const struct {
    const char *typed;
    const char *shown;
    const char *hint;  // null: none
  } cases[] = {
    { "my game", "my_game", "Spaces stored as _" },
    { "Game!", "game_", "Symbols stored as _" },
    { "tab\there", "tab_here", "Symbols stored as _" },
    { "Spiel \xC3\x84", "spiel___", "Non-ASCII stored as _" },
    { "abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwxyz01",
      "Cut to 28 characters" },
    { "abcdefghijklmnopqrstuvwxyz 01", "abcdefghijklmnopqrstuvwxyz_0",
      "Cut to 28 characters" },
    // letter case and white space around the name are no change
    { "  Mixed.Case-1_X  ", "mixed.case-1_x", nullptr },
    { "plain", "plain", nullptr },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    selectLine(2);
    EXPECT_TRUE(model.renameSelectedFile(c.typed));
    model.prepareDisplay();
    EXPECT_EQ(model.getSelectedFile()->getFileName(), c.shown);
    const char *hint = model.getRenameHint();
    EXPECT_STREQ(hint ? hint : "", c.hint ? c.hint : "");
    EXPECT_EQ(std::string(hint ? hint : "").find('\n'), std::string::npos);
  }
  // no question or message of any kind
  EXPECT_TRUE(feedback.log.empty()) << feedback.log.front();

  // the hint stays while the renamed file is selected, and goes for good
  // with the selection
  model.renameSelectedFile("two words");
  model.prepareDisplay();
  model.prepareDisplay();
  EXPECT_STREQ(model.getRenameHint(), "Spaces stored as _");
  selectLine(1);
  EXPECT_EQ(model.getRenameHint(), nullptr);
  selectLine(2);
  EXPECT_EQ(model.getRenameHint(), nullptr);
}

TEST_F(EditorModel, TheTitleNamesTheTape)
{
  writeTwoTapes();
  EXPECT_EQ(model.getWindowTitle(), "tamrovex tape editor");
  // a failed load into the empty list names nothing
  model.loadTapeImage(dir / "missing.tape");
  EXPECT_EQ(model.getWindowTitle(), "tamrovex tape editor");
  model.loadTapeImage(dir / "first.tape");
  EXPECT_EQ(model.getWindowTitle(), "tamrovex tape editor - first.tape");
  // appended files keep the name
  model.loadTapeImage(dir / "second.tape");
  EXPECT_EQ(model.getWindowTitle(), "tamrovex tape editor - first.tape");
  // the tape written last names it
  model.saveTapeImage(dir / "saved.tape");
  EXPECT_EQ(model.getWindowTitle(), "tamrovex tape editor - saved.tape");
  // a list emptied by removals takes the name of the next image
  while (model.files.getFileCount() > 0) {
    selectLine(1);
    model.removeSelectedFile();
  }
  model.loadTapeImage(dir / "second.tape");
  EXPECT_EQ(model.getWindowTitle(), "tamrovex tape editor - second.tape");
  ASSERT_EQ(feedback.log.size(), 1U);
  EXPECT_EQ(feedback.log[0],
            "error '" + (dir / "missing.tape") + "': error opening tape file");
  // an empty name names nothing
  model.setTapeName("");
  EXPECT_EQ(model.getWindowTitle(), "tamrovex tape editor");
}

TEST_F(EditorModel, LoadFailuresNameTheImage)
{
  // a missing image, and an image that holds no Enterprise files
  const std::string longPath =
      dir
      / "a-rather-long-directory-name/that-does-not-exist/"
        "and-one-more-level/missing-image.tape";
  model.loadTapeImage(longPath);
  EditorTest::writeDiskFile(dir / "noise.bin", patternBytes(3000, 7));
  model.loadTapeImage(dir / "noise.bin");
  EXPECT_EQ(model.files.getFileCount(), 0);
  EXPECT_EQ(feedback.log,
            (std::vector<std::string>{
                "error '" + longPath + "': error opening tape file",
                "error '" + (dir / "noise.bin")
                    + "': no Enterprise files found in this image" }));
}

TEST_F(EditorModel, ALoadThatAddsNoFileLeavesTapeSavedAsItWas)
{
  // Nothing loaded yet: a cancelled load, an image that cannot be read and
  // one without files leave an empty list that asks nothing on Quit.
  EditorTest::writeTape(dir / "three.tape", dir.path(),
                        { { "one", patternBytes(3000, 7) },
                          { "two", patternBytes(3000, 8) },
                          { "three", patternBytes(3000, 9) } });
  EditorTest::writeDiskFile(dir / "noise.bin", patternBytes(3000, 7));
  // (once two of the three files have been read)
  auto cancelOnce = [this]() {
    if (!feedback.percents.empty() && feedback.percents.back() >= 70)
      model.cancelLoading();
  };
  const struct {
    const char *what;
    std::string path;
    bool cancel;
  } loads[] = {
    { "cancelled", dir / "three.tape", true },
    { "missing", dir / "missing.tape", false },
    { "no files", dir / "noise.bin", false },
  };
  for (bool savedBefore : { true, false }) {
    for (const auto& l : loads) {
      SCOPED_TRACE(std::string(l.what) + (savedBefore ? ", saved" : ""));
      model.tapeSaved = savedBefore;
      feedback.duringLoad = (l.cancel ? std::function<void()>(cancelOnce)
                                      : std::function<void()>());
      model.loadTapeImage(l.path);
      EXPECT_EQ(model.files.getFileCount(), 0);
      EXPECT_EQ(model.tapeSaved, savedBefore);
    }
    if (savedBefore) {
      feedback.log.clear();
      EXPECT_TRUE(model.mayQuit());
      EXPECT_TRUE(feedback.log.empty()) << feedback.log.front();
    }
  }
  // a load that adds files is a change
  feedback.duringLoad = nullptr;
  model.tapeSaved = true;
  model.loadTapeImage(dir / "three.tape");
  EXPECT_EQ(model.files.getFileCount(), 3);
  EXPECT_FALSE(model.tapeSaved);
}

TEST_F(EditorModel, CancelWhileLoadingLeavesTheListAsItWas)
{
  loadTwoTapes();
  const std::vector<std::string> before = listLines();
  EditorTest::writeTape(dir / "three.tape", dir.path(),
                        { { "one", patternBytes(3000, 7) },
                          { "two", patternBytes(3000, 8) },
                          { "three", patternBytes(3000, 9) } });
  // Cancel once two of the three files of the image have been read: the
  // editor's Cancel, or the front end's own answer to the read's question
  for (bool byFrontEnd : { false, true }) {
    SCOPED_TRACE(byFrontEnd ? "front end" : "cancelLoading");
    int presses = 0;
    bool loadingAtPress = false;
    feedback.duringLoad = [&]() {
      if (presses == 0 && !feedback.percents.empty()
          && feedback.percents.back() >= 70) {
        presses++;
        loadingAtPress = feedback.isLoading;
        if (byFrontEnd)
          feedback.cancelAnswer = true;
        else
          model.cancelLoading();
      }
    };
    model.loadTapeImage(dir / "three.tape");
    feedback.duringLoad = nullptr;
    feedback.cancelAnswer = false;
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(loadingAtPress);
    EXPECT_EQ(listLines(), before);
    EXPECT_FALSE(feedback.isLoading);
    EXPECT_LT(feedback.percents.back(), 100);
  }
  {
    // A large file that no reader recognises is read as raw samples: 1 GB
    // of zeros is about four days of tape. Cancel stops it too.
    SCOPED_TRACE("a huge raw image");
    std::string huge = dir / "huge.bin";
    EditorTest::writeDiskFile(huge, {});
    ASSERT_EQ(truncate(huge.c_str(), 1L << 30), 0);
    int questions = 0;
    feedback.duringLoad = [&]() {
      if (++questions == 3)
        model.cancelLoading();
    };
    auto start = std::chrono::steady_clock::now();
    model.loadTapeImage(huge);
    double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    feedback.duringLoad = nullptr;
    EXPECT_LT(took, 5.0);
    EXPECT_EQ(listLines(), before);
    EXPECT_FALSE(feedback.isLoading);
  }
  // the next load is not cancelled by the last one; a cancelled load shows
  // no message
  model.loadTapeImage(dir / "three.tape");
  EXPECT_EQ(fileNames().size(), before.size() + 3);
  EXPECT_FALSE(model.loadCancelRequested);
  EXPECT_TRUE(feedback.log.empty()) << feedback.log.front();
}

TEST_F(EditorModel, NotesOfTheSelectedFile)
{
  // "a" loses its only data chunk (its sync destroyed): it is gone, and
  // what is left of it becomes notes on "b".
  EditorTest::writeLostFileTape(dir / "lost.tape", dir.path());
  writeTwoTapes();
  model.loadTapeImage(dir / "first.tape");
  model.loadTapeImage(dir / "lost.tape");
  // the load says at once, in one message, that a file went missing
  EXPECT_EQ(feedback.log,
            (std::vector<std::string>{
                "error '" + (dir / "lost.tape")
                + "': data of the tape was lost: at 2.751 s (file 3, b): "
                  "header of 'a' not followed by its data; at 3.355 s "
                  "(file 3, b): leader tone of 2.0 s gave no chunk" }));
  feedback.log.clear();
  EXPECT_EQ(listLines(),
            (std::vector<std::string>{ "alpha", "beta.bas", "b  (2 notes)" }));
  // a file without notes
  selectLine(1);
  EXPECT_TRUE(model.getSelectedFile()->notes.empty());
  EXPECT_EQ(TapeEditorModel::notesText(*model.getSelectedFile()), "");
  selectLine(3);
  const TapeFile *b = model.getSelectedFile();
  EXPECT_EQ(TapeEditorModel::notesTitle(b), "Notes on b");
  std::string shown = TapeEditorModel::notesText(*b);
  EXPECT_NE(shown.find(" s: header of 'a' not followed by its data\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find(" s: leader tone of 2.0 s gave no chunk\n"),
            std::string::npos)
      << shown;
  EXPECT_EQ(TapeEditorModel::notesTitle(nullptr), "File notes");

  // one note, and a note without a place in the signal
  TapeFile f;
  f.setFileName("x");
  f.notes.push_back(Tamrovex::TapeFileNote{ -1.0, "no place" });
  EXPECT_EQ(TapeEditorModel::listLine(f), "x  (1 note)");
  EXPECT_EQ(TapeEditorModel::notesText(f), "no place\n");
  f.notes.push_back(Tamrovex::TapeFileNote{ 1.23456, "here" });
  EXPECT_EQ(TapeEditorModel::notesText(f), "no place\n1.235 s: here\n");
}

TEST_F(EditorModel, ALoadThatLostDataSaysWhereInOneMessage)
{
  // An image that gave no file, only notes: the one message says both.
  EditorTest::writeLostFileTape(dir / "only-a.tape", dir.path(), false);
  model.loadTapeImage(dir / "only-a.tape");
  EXPECT_EQ(model.files.getFileCount(), 0);
  EXPECT_EQ(feedback.log,
            (std::vector<std::string>{
                "error '" + (dir / "only-a.tape")
                + "': no Enterprise files found in this image; data of the "
                  "tape was lost: at 2.751 s: header of 'a' not followed by "
                  "its data; at 3.355 s: leader tone of 2.0 s gave no "
                  "chunk" }));

  // Only the notes of the files that the load added count, only those
  // that say data was lost, and at most four places are named.
  Tamrovex::TapeFiles files;
  EditorTest::writeDiskFile(dir / "plain.bin", patternBytes(10, 1));
  for (int i = 0; i < 3; i++)
    files.importFile((dir / "plain.bin").c_str());
  using Tamrovex::TapeNoteKind;
  auto note = [&](int file, double t, const char *text, TapeNoteKind k) {
    files.getFile(file)->notes.push_back(Tamrovex::TapeFileNote{ t, text, k });
  };
  note(0, 1.0, "before the load", TapeNoteKind::lostLeader);
  note(1, 2.0, "same name", TapeNoteKind::versionsKeptApart);
  note(1, -1.0, "nowhere", TapeNoteKind::damagedChunk);
  for (int k = 0; k < 4; k++)
    note(2, 3.0 + k, "gone", TapeNoteKind::signalWithoutChunk);
  EXPECT_EQ(TapeEditorModel::lostDataText(files, 1, {}),
            "data of the tape was lost: (file 2, plain.bin): nowhere; at "
            "3.000 s (file 3, plain.bin): gone; at 4.000 s (file 3, "
            "plain.bin): gone; at 5.000 s (file 3, plain.bin): gone; and 1 "
            "more");
  EXPECT_EQ(TapeEditorModel::lostDataText(files, 3, {}), "");
  files.getFile(1)->notes.pop_back();
  files.getFile(2)->notes.clear();
  EXPECT_EQ(TapeEditorModel::lostDataText(files, 1, {}), "");
}

TEST_F(EditorModel, TheSecondPassIsOnByDefaultAndItsFilesAreMarked)
{
  // A tape played with wow: the standard decoder loses the file's data,
  // the second pass recovers it. The option counts for the next load.
  EditorTest::writeWornTape(dir / "worn.tape", dir.path());
  EXPECT_TRUE(model.secondPass);
  model.loadTapeImage(dir / "worn.tape");
  model.setSecondPass(false);
  EXPECT_FALSE(model.secondPass);
  model.loadTapeImage(dir / "worn.tape");
  model.setSecondPass(true);
  model.loadTapeImage(dir / "worn.tape");
  EXPECT_TRUE(feedback.log.empty()) << feedback.log.front();
  ASSERT_EQ(model.files.getFileCount(), 3);
  const struct {
    const char *line;
    bool isDamaged;
    bool isRecovered;
  } expected[] = {
    { "worn  (recovered)", false, true },
    { "worn", true, false },
    { "worn  (recovered)", false, true },
  };
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const TapeFile& f = *model.files.getFile(i);
    EXPECT_EQ(TapeEditorModel::listLine(f), expected[i].line);
    EXPECT_EQ(TapeEditorModel::isDamaged(f), expected[i].isDamaged);
    EXPECT_EQ(TapeEditorModel::isRecovered(f), expected[i].isRecovered);
    EXPECT_EQ(f.fileData == patternBytes(2000, 4), expected[i].isRecovered);
  }
}

TEST_F(EditorModel, AFileRecoveredInPartIsListedAsPartlyRecovered)
{
  // The worn tape cut off in the data of its file: the second reader
  // recovers the first data chunk, while the second one ends with the
  // signal.
  EditorTest::writeWornTape(dir / "worn.tape", dir.path(), 6000);
  std::vector<uint8_t> v = readNativeImage(dir / "worn.tape");
  v.resize(v.size() * 85 / 100);
  writeNativeImage(dir / "cut.tape", v);
  model.loadTapeImage(dir / "worn.tape");
  model.loadTapeImage(dir / "cut.tape");
  EXPECT_TRUE(feedback.log.empty()) << feedback.log.front();
  ASSERT_EQ(model.files.getFileCount(), 2);
  const TapeFile& whole = *model.files.getFile(0);
  const TapeFile& cut = *model.files.getFile(1);
  EXPECT_EQ(TapeEditorModel::listLine(whole), "worn  (recovered)");
  EXPECT_TRUE(TapeEditorModel::isRecovered(whole));
  EXPECT_EQ(TapeEditorModel::listLine(cut), "worn  (partly recovered)");
  EXPECT_TRUE(cut.isRecovered);
  EXPECT_TRUE(TapeEditorModel::isDamaged(cut));
  EXPECT_FALSE(TapeEditorModel::isRecovered(cut));
  // what it recovered is the file's first chunk
  ASSERT_GE(cut.fileData.size(), 4096U);
  EXPECT_TRUE(std::equal(cut.fileData.begin(), cut.fileData.begin() + 4096,
                         whole.fileData.begin()));
}

TEST_F(EditorModel, TapeImagesNamedOnTheCommandLineLoadInOrder)
{
  writeTwoTapes();
  const struct {
    std::string argument;
    bool isLoaded;
  } arguments[] = {
    { dir / "first.tape", true },
    { "", false },  // skipped
    { dir / "missing.tape", true },
    { dir / "second.tape", true },
  };
  for (const auto& a : arguments) {
    SCOPED_TRACE(a.argument);
    EXPECT_EQ(model.loadStartupImage(a.argument), a.isLoaded);
    EXPECT_FALSE(model.busy);
  }
  EXPECT_EQ(fileNames(),
            (std::vector<std::string>{ "alpha", "beta.bas", "gamma" }));
  // a failure is reported, and loading goes on with the next image
  EXPECT_EQ(feedback.log,
            (std::vector<std::string>{ "error '" + (dir / "missing.tape")
                                       + "': error opening tape file" }));
  // each load ran while busy was set
  EXPECT_EQ(feedback.busyWhenAsked, (std::vector<bool>{ true, true, true }));
  EXPECT_EQ(model.tapeDirectory, dir.path() + "/");
  EXPECT_EQ(model.getWindowTitle(), "tamrovex tape editor - first.tape");
}
