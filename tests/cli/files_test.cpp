// Output files appear whole or not at all, never replace an input, and
// child processes get their arguments without a shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "skarnel/cli/failure.h"
#include "skarnel/cli/output_file.h"
#include "skarnel/cli/process.h"
#include "support.h"

namespace skarnel::cli {
namespace {

// Checks three things against the real file system: PendingFile, which shows its target only after
// commit, checkOutputAllowed, which decides whether a path may be written, and runProcess, which
// starts a program from an argument list. A pending file is filled through its descriptor, then
// either committed or dropped by leaving its scope. Refusals arrive as Failure exceptions, whereas
// a program that cannot start is reported in the ProcessResult.
void writeTo(PendingFile& file, const std::string& text) {
  ASSERT_EQ(::write(file.descriptor(), text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
}

TEST(PendingFile, AppearsOnlyWhenCommitted) {
  TempFolder folder;
  const std::string target = folder.path("out.wav");
  {
    // The inner scope ends without a commit, so the destructor has to remove the temporary file
    // before the folder is listed again.
    PendingFile file(target);
    writeTo(file, "half");
    EXPECT_EQ(folder.list().size(), 1u);  // the hidden temporary file
    EXPECT_FALSE(exists(target));
  }
  EXPECT_TRUE(folder.list().empty()) << "an uncommitted file leaves nothing behind";
  {
    PendingFile file(target);
    writeTo(file, "whole");
    file.commit(false);
  }
  EXPECT_EQ(readBytes(target), "whole");
  EXPECT_EQ(folder.list(), std::vector<std::string>{"out.wav"});
}

TEST(PendingFile, CommitWithoutReplaceKeepsAFileThatAppearedMeanwhile) {
  TempFolder folder;
  const std::string target = folder.path("out.wav");
  PendingFile file(target);
  writeTo(file, "new");
  // The target appears after the PendingFile was opened, so a check made only at construction
  // would miss it. The commit itself has to notice.
  writeBytes(target, "someone else's");
  EXPECT_THROW(file.commit(false), Failure);
  EXPECT_EQ(readBytes(target), "someone else's");

  // The first object is still in scope, so a second PendingFile for the same target must be able
  // to open beside it.
  PendingFile replacing(target);
  writeTo(replacing, "new");
  replacing.commit(true);
  EXPECT_EQ(readBytes(target), "new");
}

TEST(PendingFile, AFolderThatTakesNoFileIsAnError) {
  EXPECT_THROW(PendingFile("/nonexistent-folder/out.wav"), Failure);
}

TEST(OutputChecks, InputsAreNeverReplacedAndExistingFilesOnlyWithForce) {
  TempFolder folder;
  const std::string input = folder.path("in.wav");
  writeBytes(input, "input");
  ASSERT_EQ(::symlink(input.c_str(), folder.path("link.wav").c_str()), 0);
  // A hard link has a name of its own and nothing to resolve, so comparing paths cannot expose it.
  // Only the identity of the file can.
  ASSERT_EQ(::link(input.c_str(), folder.path("hard.wav").c_str()), 0);
  writeBytes(folder.path("other.wav"), "other");
  // The rows that name the input set force to true, which proves that force does not lift that
  // ban. For other.wav, force alone turns refusal into permission.
  const struct {
    std::string output;
    bool force;
    const char* message;  // nullptr: allowed
  } cases[] = {
      {input, true, "is an input file"},
      {folder.path("./in.wav"), true, "is an input file"},
      {folder.path("link.wav"), true, "is an input file"},
      {folder.path("hard.wav"), true, "is an input file"},
      {folder.path("other.wav"), false, "exists; use --force to replace it"},
      {folder.path("other.wav"), true, nullptr},
      {folder.path(""), true, "is a folder"},
      {folder.path("new.wav"), false, nullptr},
  };
  for (const auto& c : cases) {
    if (c.message == nullptr) {
      EXPECT_NO_THROW(checkOutputAllowed(c.output, {input}, c.force)) << c.output;
      continue;
    }
    // The exception is caught by hand because its message is checked too. If nothing is thrown,
    // ADD_FAILURE records the row and the loop goes on.
    try {
      checkOutputAllowed(c.output, {input}, c.force);
      ADD_FAILURE() << c.output << " allowed";
    } catch (const Failure& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.message), std::string::npos) << failure.what();
    }
  }
}

TEST(Process, ArgumentsReachTheProgramAsTheyAre) {
  TempFolder folder;
  // A name a shell would split and run: ls only complains about it.
  const std::string name = folder.path("x'; touch \"" + folder.path("ran") + "\"; echo '");
  const ProcessResult result = runProcess({"ls", name});
  EXPECT_TRUE(result.started);
  EXPECT_NE(result.exitStatus, 0);
  EXPECT_NE(result.errorOutput.find("No such file"), std::string::npos) << result.errorOutput;
  // Had a shell split the name, the touch inside it would have created this file.
  EXPECT_FALSE(exists(folder.path("ran")));

  const ProcessResult missing = runProcess({"skarnel-no-such-program"});
  // The error text resembles that of ls above, so started is what separates a program that never
  // ran from one that ran and failed.
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.errorOutput.find("No such file"), std::string::npos) << missing.errorOutput;
}

}  // namespace
}  // namespace skarnel::cli
