// The program as a whole process: the single-copy rule by executable name, a clean first start
// that deploys and binds its libraries, a library that cannot be written, and a data folder
// that cannot be written to at all. The program runs
// without a display here: once its engine is bound it says that it cannot open its window, and
// ends. (The desktop suite runs it on an X server of its own.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "tests/app/program_run.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using nf::test::kNoDisplay;
using nf::test::MessagesShown;
using nf::test::ProgramRun;
using nf::test::RunProgramAs;

class StartUpTest : public ::testing::Test {
 protected:
  fs::path Install(const fs::path& source, std::string_view name) {
    const fs::path folder = temp.path() / "bin" / std::to_string(installs++);
    fs::create_directories(folder);
    fs::copy_file(source, folder / name);
    return folder / name;
  }
  fs::path data() const { return temp.path() / "data"; }
  nf::test::TempFolder temp;
  int installs = 0;
};

TEST_F(StartUpTest, AFirstStartDeploysBindsAndWithoutADisplayEndsSayingSoWithCodeZero) {
  const ProgramRun run = RunProgramAs(Install(NIGHTFOLD_EXE, "Nightfold"), data());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(MessagesShown(run.output), kNoDisplay);
  for (const char* name : {"orva.dll", "orvo.dll", "orvu.dll"})
    EXPECT_TRUE(fs::is_regular_file(data() / "Vantril/vl20" / name)) << name;
}

TEST_F(StartUpTest, UnderAnotherFileNameTheProgramEndsSilentlyBeforeDeploying) {
  for (const char* name : {"nightfold", "NIGHTFOLD", "Nightfold2", "Nightfold.exe"}) {
    const ProgramRun run = RunProgramAs(Install(NIGHTFOLD_EXE, name), data());
    EXPECT_EQ(run.exit_code, 0) << name;
    EXPECT_EQ(run.output, "") << name;
    EXPECT_FALSE(fs::exists(data() / "Vantril")) << name;
  }
}

TEST_F(StartUpTest, ASecondCopyEndsSilentlyAndTheFirstRunsOn) {
  // The first copy: any program running under the name counts, and this one waits.
  const fs::path first = Install("/bin/sleep", "Nightfold");
  const pid_t first_pid = fork();
  if (first_pid == 0) {
    execl(first.c_str(), "Nightfold", "30", nullptr);
    _exit(127);
  }
  // Wait until the first copy's executable shows under its name: on a busy machine the start of
  // a process can take far longer than usual, so the limit is generous and the wait must end.
  const auto first_shows = [&] {
    std::error_code ignored;
    return fs::read_symlink("/proc/" + std::to_string(first_pid) + "/exe", ignored) == first;
  };
  for (int i = 0; i < 2000 && !first_shows(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!first_shows()) {
    kill(first_pid, SIGKILL);
    waitpid(first_pid, nullptr, 0);
    FAIL() << "the first copy did not start";
  }

  const ProgramRun second = RunProgramAs(Install(NIGHTFOLD_EXE, "Nightfold"), data());
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.output, "");
  EXPECT_FALSE(fs::exists(data() / "Vantril")) << "the second copy must stop before deploying";
  EXPECT_EQ(waitpid(first_pid, nullptr, WNOHANG), 0) << "the first copy must run on";
  kill(first_pid, SIGKILL);
  waitpid(first_pid, nullptr, 0);
}

TEST_F(StartUpTest, AFlacPluginThatCannotBeWrittenIsReportedAfterTheOtherTwoBind) {
  // A folder in the library's place cannot be replaced by a file, even by root.
  fs::create_directories(data() / "Vantril/vl20/orvu.dll");
  const ProgramRun run = RunProgramAs(Install(NIGHTFOLD_EXE, "Nightfold"), data());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(MessagesShown(run.output), "Vantril: Error open orvu.dll\n");
  // Only the log says why.
  EXPECT_NE(run.output.find("deploy: " + (data() / "Vantril/vl20/orvu.dll").string()),
            std::string::npos)
      << run.output;
}

// A data folder the program may not write to (a locked-down account, a full or read-only disk):
// libraries deployed earlier and intact are used as they are; any that is missing or damaged
// cannot be put right, and the first library that does not load is named. Root is held to the
// permissions like anyone, and every run must end by itself.
TEST_F(StartUpTest, AReadOnlyDataFolderRunsOnIntactLibrariesAndNamesTheFirstThatCannotLoad) {
  const fs::path program = Install(NIGHTFOLD_EXE, "Nightfold");
  const fs::path deployed = temp.path() / "deployed";
  ASSERT_EQ(MessagesShown(RunProgramAs(program, deployed).output), kNoDisplay);
  const fs::path engine = "Vantril/vl20";

  struct Case {
    const char* what;
    bool deployed_before;
    std::function<void(const fs::path& engine_folder)> damage;
    std::string shown;
    const char* not_written;  // the library whose failed write the log names, if any
  };
  const auto remove = [](const char* name) {
    return [name](const fs::path& folder) { fs::remove(folder / name); };
  };
  const Case cases[] = {
      {"nothing deployed yet", false, nullptr, "Vantril: Error open orvo.dll\n", "orvo.dll"},
      {"all three deployed and intact", true, nullptr, kNoDisplay, nullptr},
      {"orvo.dll cut short", true,
       [](const fs::path& folder) { fs::resize_file(folder / "orvo.dll", 4096); },
       "Vantril: Error open orvo.dll\n", "orvo.dll"},
      {"orva.dll missing", true, remove("orva.dll"), "Vantril: Error open orva.dll\n", "orva.dll"},
      {"orvu.dll missing", true, remove("orvu.dll"), "Vantril: Error open orvu.dll\n", "orvu.dll"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path data = temp.path() / ("read-only-" + std::to_string(number++));
    fs::create_directories(data);
    if (c.deployed_before) fs::copy(deployed, data, fs::copy_options::recursive);
    if (c.damage) c.damage(data / engine);
    std::map<std::string, std::uintmax_t> sizes_before;
    if (c.deployed_before)
      for (const auto& entry : fs::directory_iterator(data / engine))
        sizes_before[entry.path().filename()] = entry.file_size();
    const auto read_only = fs::perms::owner_read | fs::perms::owner_exec;
    for (const fs::path& folder : {data / engine, data / "Vantril", data})
      if (fs::exists(folder)) fs::permissions(folder, read_only);

    const ProgramRun run = RunProgramAs(
        program, data, {.address_space_bytes = std::nullopt, .permissions_bind_root = true});
    for (const fs::path& folder : {data, data / "Vantril", data / engine})
      if (fs::exists(folder)) fs::permissions(folder, fs::perms::owner_all);

    EXPECT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(MessagesShown(run.output), c.shown);
    if (c.not_written) {
      // Only the log says why.
      EXPECT_NE(run.output.find("deploy: " + (data / engine / c.not_written).string() +
                                " not written: create temporary file: "),
                std::string::npos)
          << run.output;
    } else {
      EXPECT_EQ(run.output.find("deploy: "), std::string::npos) << run.output;
    }
    // Nothing in the folder changed.
    std::map<std::string, std::uintmax_t> sizes_after;
    if (fs::exists(data / engine))
      for (const auto& entry : fs::directory_iterator(data / engine))
        sizes_after[entry.path().filename()] = entry.file_size();
    EXPECT_EQ(sizes_after, sizes_before);
  }
}

}  // namespace
