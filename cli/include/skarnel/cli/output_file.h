// Output files that appear whole or not at all.
//
// A PendingFile is a temporary file in the target's own folder (so that the
// final rename stays on one file system). Commit flushes it to disk and
// renames it onto the target; without `replace` the rename refuses a target
// that has appeared meanwhile. A PendingFile destroyed uncommitted removes
// its temporary file, so an error never leaves a half-written output and
// never touches an existing one.
#pragma once

#include <string>
#include <vector>

namespace skarnel::cli {

class PendingFile {
 public:
  // Throws a file Failure if the folder does not take a new file.
  explicit PendingFile(const std::string& target);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int descriptor() const { return descriptor_; }
  const std::string& temporaryPath() const { return temporary_; }
  const std::string& target() const { return target_; }

  // Throws a file Failure (and removes the temporary file) if the data
  // cannot be flushed or the target cannot be put in place.
  void commit(bool replace);

 private:
  std::string target_;
  std::string temporary_;
  int descriptor_ = -1;
  bool committed_ = false;
};

// True when both paths name the same existing file (also through links).
bool sameFile(const std::string& a, const std::string& b);
bool exists(const std::string& path);

// Creates the folder and any missing parents. Throws a file Failure.
void makeFolder(const std::string& folder);

// Refuses an output that would replace an input, or (without `force`) any
// existing file; a folder is always refused. Throws a file Failure.
void checkOutputAllowed(const std::string& output, const std::vector<std::string>& inputs,
                        bool force);

}  // namespace skarnel::cli
