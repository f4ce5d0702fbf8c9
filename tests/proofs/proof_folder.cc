#include "proofs/proof_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <utility>

#include "proofs/proof_files.h"
#include "support/run_vk.h"

namespace fs = std::filesystem;

namespace {

constexpr char TempName[] = "VK.TMP";
constexpr char ReportName[] = "VELKARIS.RPT";
const std::string Unter = "unter/";

// Sizes in the order vk takes them: bodies of more than a cycle of work
// buffers (a rest that is no whole cipher block), three of which fit the
// buffers of files in flight at once, with small files behind them; a
// file of no bytes, one of exactly one work buffer. The last three go
// into the subfolder of a --recursive run.
const std::size_t Sizes[] = {700001, 0, 4096, 700001, 1, WorkBufferBytes, 1048576, 700001};
constexpr std::size_t InSubfolder = 3;

// Each file's data and its encryption by vk, made once.
const std::vector<FolderFile>& FolderFiles() {
  static const std::vector<FolderFile> files = [] {
    std::vector<FolderFile> made;
    TempDir dir;
    for (std::size_t i = 0; i < std::size(Sizes); ++i) {
      FolderFile file{"", "f" + std::to_string(i + 1) + ".dat",
                      TestData(Sizes[i], static_cast<uint32_t>(i + 21)), ""};
      WriteFileBytes(dir / file.name, file.plain);
      made.push_back(std::move(file));
    }
    const VkRun run = RunVk({"e", "/n", PasswordOption, "*"}, dir.path());
    for (FolderFile& file : made) {
      file.encrypted = ReadFileBytes(dir / file.name);
      EXPECT_TRUE(DecryptsTo(file.encrypted, file.plain)) << run.output;
    }
    return made;
  }();
  return files;
}

// The lines of a report after its header, CR LF taken off.
std::vector<std::string> ReportLines(const std::string& path) {
  std::vector<std::string> lines;
  const std::string text = ReadFileBytes(path);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) break;  // a line cut short by a crash
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  lines.erase(lines.begin(), lines.begin() + std::min<std::size_t>(3, lines.size()));
  return lines;
}

// A report line's file and verdict ("quelle/f1.dat", "erfolgreich ..."),
// or the line itself and "" where it names no file.
std::pair<std::string, std::string> FileAndVerdict(const std::string& line) {
  const std::size_t arrow = line.find(" -> ");
  if (arrow == std::string::npos) return {line, ""};
  std::string file = line.substr(0, arrow);
  file.erase(file.find_last_not_of(' ') + 1);
  return {file, line.substr(arrow + 4)};
}

// The names of the file lines of a run's plain output, in their order.
std::vector<std::string> ShownFiles(const std::string& output) {
  std::vector<std::string> names;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    for (const char* verb : {"  verschlüssele ", "  entschlüssele "}) {
      if (!line.starts_with(verb)) continue;
      std::istringstream words(line.substr(std::string(verb).size()));
      std::string name;
      words >> name;
      names.push_back(name);
    }
  }
  return names;
}

std::string Listing(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += " " + name;
  return text;
}

}  // namespace

struct ProofFolder::Seen {
  struct Temp {
    std::string dir, bytes;
  };
  std::vector<Stands> states;
  std::vector<std::string> whys;
  std::vector<Temp> temps;
  std::vector<std::string> strays;
};

ProofFolder::ProofFolder(std::string root, const FolderLayout& layout)
    : root_(std::move(root)), layout_(layout), files_(FolderFiles()) {
  if (!layout_.recursive) return;
  for (std::size_t i = files_.size() - InSubfolder; i < files_.size(); ++i) files_[i].sub = Unter;
}

void ProofFolder::Lay() const {
  for (const char* name : {"quelle", "ziel", ReportName}) fs::remove_all(root_ + "/" + name);
  fs::create_directories(root_ + "/quelle/" + (layout_.recursive ? Unter : ""));
  if (layout_.toTarget) fs::create_directory(root_ + "/ziel");
  for (const FolderFile& file : files_) WriteFileBytes(SourceDir(file) + file.name, SourceOf(file));
}

std::vector<std::string> ProofFolder::Args() const {
  std::vector<std::string> args = {layout_.encrypting ? "e" : "d", "/n", "/l", "/r",
                                   PasswordOption};
  args.insert(args.end(), layout_.options.begin(), layout_.options.end());
  if (layout_.recursive) args.push_back("--recursive");
  if (layout_.toTarget) args.push_back("/dziel/");
  args.push_back("quelle/*");
  return args;
}

std::string ProofFolder::SourceDir(const FolderFile& file) const {
  return root_ + "/quelle/" + file.sub;
}

std::string ProofFolder::OutputDir(const FolderFile& file) const {
  return layout_.toTarget ? root_ + "/ziel/" + file.sub : SourceDir(file);
}

const std::string& ProofFolder::SourceOf(const FolderFile& file) const {
  return layout_.encrypting ? file.plain : file.encrypted;
}

bool ProofFolder::Complete(const FolderFile& file, const std::string& bytes, bool thorough) const {
  if (!layout_.encrypting) return bytes == file.plain;
  return thorough ? DecryptsTo(bytes, file.plain) : SampleDecryptsTo(bytes, file.plain);
}

ProofFolder::Stands ProofFolder::StateOf(const FolderFile& file, bool thorough,
                                         std::string& why) const {
  const std::string sourcePath = SourceDir(file) + file.name;
  const bool sourceThere = PathExists(sourcePath);
  const std::string sourceBytes = sourceThere ? ReadFileBytes(sourcePath) : "";
  if (!layout_.toTarget) {
    if (sourceThere && sourceBytes == SourceOf(file)) return Stands::Untouched;
    if (sourceThere && Complete(file, sourceBytes, thorough)) return Stands::Done;
    why = sourceThere ? "neither the source nor the complete result under the name"
                      : "nothing under the name";
    return Stands::Broken;
  }
  const std::string resultPath = OutputDir(file) + file.name;
  const bool resultThere = PathExists(resultPath);
  if (sourceThere && sourceBytes != SourceOf(file)) {
    why = "the source changed";
  } else if (resultThere && !Complete(file, ReadFileBytes(resultPath), thorough)) {
    why = "an unfinished file under the final name";
  } else if (!sourceThere && !resultThere) {
    why = "neither the source nor the result";
  } else if (layout_.keepsSources && !sourceThere) {
    why = "the source that stays is gone";
  }
  if (!why.empty()) return Stands::Broken;
  if (!resultThere) return Stands::Untouched;
  return sourceThere && !layout_.keepsSources ? Stands::Between : Stands::Done;
}

// A VK.TMP that file's turn may leave in dir: its result as far as it
// came, or its old source moved out of the name (by the exchange in
// place, aside into a target directory), whole or being overwritten.
bool ProofFolder::TempFits(const FolderFile& file, const std::string& dir, const std::string& bytes,
                           bool cut) const {
  const std::string& source = SourceOf(file);
  const bool sourceGoes = !layout_.toTarget || !layout_.keepsSources;
  const bool oldSource = bytes == source || (layout_.wiping && bytes.size() == source.size());
  if (dir == SourceDir(file) && sourceGoes && oldSource) return true;
  if (dir != OutputDir(file)) return false;
  const std::string& result = layout_.encrypting ? file.encrypted : file.plain;
  if (bytes.size() > result.size()) return false;
  // A cut may lose what was written and not yet synced; an encryption's
  // header, the room of which comes first, is written last.
  return cut || layout_.encrypting || file.plain.compare(0, bytes.size(), bytes) == 0;
}

ProofFolder::Seen ProofFolder::Look(bool thorough) const {
  Seen seen;
  for (const FolderFile& file : files_) {
    std::string why;
    seen.states.push_back(StateOf(file, thorough, why));
    seen.whys.push_back(why);
  }
  // Each directory of the run, with the names it may hold.
  std::map<std::string, std::set<std::string>> allowed;
  allowed[root_] = {"quelle", "ziel", ReportName, "lost+found"};
  for (const FolderFile& file : files_) {
    allowed[SourceDir(file)].insert({file.name, TempName});
    allowed[OutputDir(file)].insert({file.name, TempName});
  }
  if (layout_.recursive) {
    allowed[root_ + "/quelle/"].insert("unter");
    if (layout_.toTarget) allowed[root_ + "/ziel/"].insert("unter");
  }
  for (const auto& [dir, names] : allowed) {
    std::error_code missing;  // ziel/unter/ is made with its first file
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, missing)) {
      const std::string name = entry.path().filename();
      if (name == TempName) seen.temps.push_back({dir, ReadFileBytes(entry.path())});
      if (!names.contains(name)) seen.strays.push_back(entry.path());
    }
  }
  return seen;
}

std::string ProofFolder::CheckInterrupted(bool cut) const {
  // A kill leaves what vk wrote: a sample of each result tells a whole one.
  const Seen seen = Look(cut);
  EXPECT_EQ(Listing(seen.strays), "") << "names no run leaves";
  std::string states;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    EXPECT_NE(seen.states[i], Stands::Broken)
        << files_[i].sub + files_[i].name << ": " << seen.whys[i];
    states += "UDBX"[static_cast<int>(seen.states[i])];
  }
  // Some file's turn explains every file and every VK.TMP.
  bool explained = false;
  for (std::size_t turn = 0; turn < files_.size() && !explained; ++turn) {
    explained = seen.states[turn] != Stands::Broken;
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (i < turn && seen.states[i] != Stands::Done) explained = false;
      if (i > turn && seen.states[i] != Stands::Untouched) explained = false;
    }
    for (const Seen::Temp& temp : seen.temps)
      explained = explained && TempFits(files_[turn], temp.dir, temp.bytes, cut);
    if (explained && !cut) CheckReportPrefix(turn + 1);
  }
  std::string temps;
  for (const Seen::Temp& temp : seen.temps)
    temps += " " + temp.dir + " (" + std::to_string(temp.bytes.size()) + " bytes)";
  EXPECT_TRUE(explained) << "no file's turn leaves this: files " << states << " (U untouched, D "
                         << "done, B between, X broken), VK.TMP in:" << temps;
  return SignatureOf(seen);
}

// Every file the report names as done, in order, is done; none past upTo.
void ProofFolder::CheckReportPrefix(std::size_t upTo) const {
  const std::vector<std::string> lines = ReportLines(root_ + "/" + ReportName);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto [file, verdict] = FileAndVerdict(lines[i]);
    if (verdict.empty()) continue;  // the closing lines
    ASSERT_LT(i, upTo) << "the report names a file past the one whose turn it was: " << lines[i];
    EXPECT_EQ(file, "quelle/" + files_[i].sub + files_[i].name);
    std::string why;
    if (verdict.starts_with("erfolgreich")) {
      EXPECT_EQ(StateOf(files_[i], false, why), Stands::Done) << lines[i];
    }
  }
}

void ProofFolder::CheckCompleted(int exitCode, const std::string& output) const {
  EXPECT_EQ(exitCode, 1) << output;
  const Seen seen = Look(true);
  EXPECT_EQ(Listing(seen.strays), "") << "names no run leaves";
  EXPECT_TRUE(seen.temps.empty()) << "a VK.TMP after the run";
  std::vector<std::string> names, report;
  const std::string done =
      layout_.encrypting ? "erfolgreich verschl\x81sselt." : "erfolgreich entschl\x81sselt.";
  for (std::size_t i = 0; i < files_.size(); ++i) {
    EXPECT_EQ(seen.states[i], Stands::Done) << files_[i].name << ": " << seen.whys[i];
    names.push_back(files_[i].name);
    report.push_back("quelle/" + files_[i].sub + files_[i].name + " -> " + done);
  }
  report.insert(report.end(), {"", "Velkaris beendet."});
  std::vector<std::string> reported;
  for (const std::string& line : ReportLines(root_ + "/" + ReportName)) {
    const auto [file, verdict] = FileAndVerdict(line);
    reported.push_back(verdict.empty() ? file : file + " -> " + verdict);
  }
  EXPECT_EQ(reported, report);
  EXPECT_EQ(ShownFiles(output), names) << output;
  const std::string count = std::to_string(files_.size());
  EXPECT_NE(
      output.find("■ Velkaris bearbeitete " + count + " Dateien, davon " + count + " erfolgreich."),
      std::string::npos)
      << output;
}

void ProofFolder::CheckBroken(const std::string& output) const {
  EXPECT_NE(output.find("\nBENUTZERABBRUCH."), std::string::npos) << output;
  EXPECT_EQ(output.find("■ Velkaris bearbeitete"), std::string::npos) << output;
  const Seen seen = Look(true);
  EXPECT_EQ(Listing(seen.strays), "") << "names no run leaves";
  EXPECT_TRUE(seen.temps.empty()) << "a VK.TMP after the break";
  // The files done, then the untouched ones: none given up half-way.
  std::size_t done = 0;
  while (done < files_.size() && seen.states[done] == Stands::Done) ++done;
  for (std::size_t i = done; i < files_.size(); ++i)
    EXPECT_EQ(seen.states[i], Stands::Untouched) << files_[i].name << ": " << seen.whys[i];
  // The report and the screen: each file done, then at most the one given up.
  const std::vector<std::string> lines = ReportLines(root_ + "/" + ReportName);
  ASSERT_GE(lines.size(), done) << "the report leaves out files done";
  ASSERT_LE(lines.size(), done + 1) << lines.back();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto [file, verdict] = FileAndVerdict(lines[i]);
    EXPECT_EQ(file, "quelle/" + files_[i].sub + files_[i].name);
    EXPECT_EQ(verdict.starts_with("erfolgreich"), i < done) << lines[i];
    if (i == done) {
      EXPECT_EQ(verdict, "BENUTZERABBRUCH.");
    }
  }
  const std::vector<std::string> shown = ShownFiles(output);
  ASSERT_GE(shown.size(), done) << output;
  ASSERT_LE(shown.size(), done + 1) << output;
  for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], files_[i].name);
}

void ProofFolder::CheckSignalled(int exitCode, const std::string& output, bool killed) const {
  const bool ended = output.find("■ Velkaris bearbeitete") != std::string::npos;
  if (killed && exitCode == -1) {
    // Killed, maybe after the summary, before the report was written out.
    const std::string left = CheckInterrupted(false);
    if (ended) {
      EXPECT_EQ(left, std::string(files_.size(), 'D')) << "vk said every file was done";
    }
  } else if (ended) {
    // The break came after the run's end, where a signal that finds its
    // handler gone again ends the process once the report is closed.
    CheckCompleted(exitCode == -1 ? 1 : exitCode, output);
  } else if (exitCode == -1) {
    // A break signal ends the process only before its handlers are set.
    EXPECT_EQ(CheckInterrupted(false), std::string(files_.size(), 'U'))
        << "a break ended vk while it worked";
  } else {
    CheckBroken(output);
  }
}

std::string ProofFolder::SignatureOf(const Seen& seen) const {
  std::string signature;
  for (const Stands state : seen.states) signature += "UDBX"[static_cast<int>(state)];
  for (const Seen::Temp& temp : seen.temps) {
    // Through a body its size grows: what it is, not how far it came.
    std::string kind = temp.bytes.empty() ? "empty" : "partial";
    for (const FolderFile& file : files_) {
      if (temp.bytes.size() == file.plain.size() || temp.bytes.size() == file.encrypted.size())
        kind = "whole";
      if (temp.bytes == SourceOf(file)) kind = "source";
    }
    signature += " " + temp.dir.substr(root_.size()) + ":" + kind;
  }
  for (const std::string& stray : seen.strays) signature += " " + stray;
  return signature;
}

const std::vector<FolderLayout>& FolderLayouts() {
  static const std::vector<FolderLayout> layouts = [] {
    std::vector<FolderLayout> made;
    for (const bool encrypting : {true, false}) {
      made.push_back({"in place", encrypting, {}});
      made.push_back({"in place, wiped", encrypting, {"/o"}, false, false, true});
      made.push_back({"into a target directory, sources kept", encrypting, {}, true, true});
      made.push_back({"into a target directory, sources removed", encrypting, {"/t"}, true});
      made.push_back({"recursive into a target directory, sources removed",
                      encrypting,
                      {"/t"},
                      true,
                      false,
                      false,
                      true});
    }
    return made;
  }();
  return layouts;
}

std::string LayoutName(const FolderLayout& layout) {
  std::string name = layout.encrypting ? "Encrypt_" : "Decrypt_";
  for (const char c : std::string(layout.what))
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

void PrintTo(const FolderLayout& layout, std::ostream* out) {
  *out << LayoutName(layout);
}
