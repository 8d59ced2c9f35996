// Every file the command writes (audio, pictures, data, presets) goes
// through here, and appears whole or not at all.
//
// A PendingFile is a temporary file in the target's own folder (so that the
// final rename stays on one file system). Commit flushes it to disk and
// renames it onto the target; without `replace` the rename refuses a target
// that has appeared meanwhile. A PendingFile destroyed uncommitted removes
// its temporary file, so an error never leaves a half-written output and
// never touches an existing one; a second stopping signal removes it too.
//
// Targets that are not regular files: a link is followed, and the file it
// names is replaced while the link stays. Standard output ("-"), a FIFO or a
// character device are written to as a stream where the caller can stream;
// they are never replaced by a regular file. A socket or a block device is
// refused. A replaced file keeps its permissions (and its owner where the
// system lets us).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace skarnel::cli {

// The name of standard input or output on the command line.
inline constexpr const char* kStandardStream = "-";

// The temporary file's name for `name`: hidden, named after it so that a
// leftover says what it was (".out.wav.skarnel-XXXXXX"), and cut so that it
// stays within `nameMax` bytes.
std::string temporaryNameFor(const std::string& name, size_t nameMax);

// True for a name temporaryNameFor gives.
bool isTemporaryName(const std::string& name);

// Removes the temporary files in `folder` that a run which no longer exists
// left (killed by SIGKILL, or a lost machine): their lock is free and they
// are older than a few seconds. Answers how many went.
int removeLeftovers(const std::string& folder);

class PendingFile {
 public:
  // With `canStream`, "-", a FIFO and a character device are written to
  // directly; without, they are refused. Throws a file Failure if the target
  // cannot take the file.
  explicit PendingFile(const std::string& target, bool canStream = false);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int descriptor() const { return descriptor_; }
  // True when written straight to a stream: no temporary file, no rename.
  bool streams() const { return streams_; }
  // The temporary file (empty for a stream).
  const std::string& temporaryPath() const { return temporary_; }
  const std::string& target() const { return target_; }

  // Throws a file Failure (and removes the temporary file) if the data
  // cannot be flushed or the target cannot be put in place.
  void commit(bool replace);

 private:
  std::string target_;
  std::string destination_;  // the target with its links followed
  std::string temporary_;
  int descriptor_ = -1;
  // Holds the temporary file's lock until it is in place or gone: a later
  // run tells a leftover of a process that died by the lock being free.
  int lock_ = -1;
  int signalSlot_ = -1;
  bool streams_ = false;
  bool committed_ = false;
  bool keepOwner_ = false;
  uid_t owner_ = 0;
  gid_t group_ = 0;
};

// Writes all of `bytes`, or throws a file Failure naming the target.
void writeAll(PendingFile& file, const std::string& bytes);

// A whole file of `bytes` written through a PendingFile. Data can stream.
void writeWholeFile(const std::string& target, const std::string& bytes, bool replace);

// True when both paths name the same existing file (also through links).
bool sameFile(const std::string& a, const std::string& b);
bool exists(const std::string& path);
// "-", or an existing FIFO or character device: written as a stream.
bool isStreamTarget(const std::string& path);
// A stream target that cannot go back to what it took (a FIFO, standard
// output on a pipe or socket): only formats that stream can be written.
bool isPipeTarget(const std::string& path);

// Refuses an output that would replace an input, a folder, a socket or a
// block device, a stream target (FIFO, device, "-") when the output cannot
// stream, and without `force` any other existing file. Throws a Failure.
void checkOutputAllowed(const std::string& output, const std::vector<std::string>& inputs,
                        bool force, bool canStream = false);

// Refuses, as a usage Failure, outputs of one run that name the same file
// (also through links or "..") or an input. `outputs` are in the order the
// user gave them; the message names both.
void checkNoCollisions(const std::vector<std::string>& outputs,
                       const std::vector<std::string>& inputs);

// The folders of a run's outputs. Creates the folder and any missing
// parents; those it created are removed again at the end if they are still
// empty, so that a run that wrote nothing leaves nothing. Throws a file
// Failure.
class OutputFolder {
 public:
  explicit OutputFolder(const std::string& folder);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

 private:
  void removeCreated();
  std::vector<std::string> created_;  // outermost first
};

}  // namespace skarnel::cli
