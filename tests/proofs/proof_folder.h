// A folder of several files for the proofs over a whole run: the sources
// laid out under a root directory, the command line of a layout, and the
// checks of what a crash, a power cut or a break may leave there.
//
// vk takes the files one after another, in the order of their names, a
// directory's own files before its subdirectory's. What must hold at any
// moment: some file i is the one whose turn it is; every file before it
// is done (its complete result under its name, its source gone where it
// goes), every file after it is untouched (its source unchanged under its
// name, no result), and file i is one or the other or between the two
// (the source or the complete result under each name, never a partial
// result under a final one); a VK.TMP stands only in file i's directories
// and holds only file i's partial result or its old source; no other
// name is left; and a report says no file done that is not.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

struct FolderLayout {
  const char* what;
  bool encrypting;
  std::vector<std::string> options;  // those of the layout, besides /n /l /r and the password
  bool toTarget = false;             // the results go into ziel/ (/d)
  bool keepsSources = false;         // /d without /t: the sources stay
  bool wiping = false;               // /o: the old sources are overwritten before they go
  bool recursive = false;            // --recursive, some files in a subfolder
};

// One file of the folder: where it lies, what vk is given and what it makes.
struct FolderFile {
  std::string sub;  // "" or the subfolder with its "/"
  std::string name;
  std::string plain;      // the file's data
  std::string encrypted;  // plain encrypted under ProofPassword
};

class ProofFolder {
 public:
  // The folder under root (quelle/, with /d ziel/; the report beside them).
  ProofFolder(std::string root, const FolderLayout& layout);

  // The sources anew, nothing else of an earlier run left.
  void Lay() const;
  // vk's arguments, for a run in Root().
  std::vector<std::string> Args() const;
  const std::string& Root() const { return root_; }
  const std::vector<FolderFile>& Files() const { return files_; }

  // After a crash (cut: a power cut, so that data never synced may be
  // missing and the report is not read): the promise above. Returns what
  // the disk showed, in classes (each file's state, each VK.TMP's kind):
  // equal for two crashes whose leftovers differ only in how far a body
  // had come.
  std::string CheckInterrupted(bool cut) const;
  // After a run that went through: every file done, and the screen and
  // the report say so.
  void CheckCompleted(int exitCode, const std::string& output) const;
  // After a break: the file whose turn it was done or untouched, no
  // VK.TMP, and the screen and the report name exactly the files done.
  void CheckBroken(const std::string& output) const;
  // After a signal at any time (killed: SIGKILL, else a break): the check
  // of how the run ended.
  void CheckSignalled(int exitCode, const std::string& output, bool killed) const;

 private:
  enum class Stands { Untouched, Done, Between, Broken };
  struct Seen;

  // thorough: each result deciphered whole, else a sample of it.
  Seen Look(bool thorough) const;
  std::string SignatureOf(const Seen& seen) const;
  std::string SourceDir(const FolderFile& file) const;
  std::string OutputDir(const FolderFile& file) const;
  const std::string& SourceOf(const FolderFile& file) const;
  bool Complete(const FolderFile& file, const std::string& bytes, bool thorough) const;
  Stands StateOf(const FolderFile& file, bool thorough, std::string& why) const;
  bool TempFits(const FolderFile& file, const std::string& dir, const std::string& bytes,
                bool cut) const;
  void CheckReportPrefix(std::size_t upTo) const;

  std::string root_;
  FolderLayout layout_;
  std::vector<FolderFile> files_;
};

// The layouts of a folder run, vk e's then vk d's: in place, in place
// wiped, into a target directory with the sources kept and removed, and
// --recursive into one.
const std::vector<FolderLayout>& FolderLayouts();
// The layout as a test's name: "Encrypt_inplace".
std::string LayoutName(const FolderLayout& layout);
void PrintTo(const FolderLayout& layout, std::ostream* out);
