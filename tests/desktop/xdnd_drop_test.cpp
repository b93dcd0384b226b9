// The drag source against SDL's drop target: a real XDND drop on a window of the platform layer
// arrives as one Drop event with the names, in order, joined with LF; and the tool fails
// loudly, by step, when there is no drop to be had.
#include <fstream>

#include "tests/desktop/platform_window_fixture.h"
#include "tests/support/temp_folder.h"

namespace nf::test {
namespace {

namespace fs = std::filesystem;

class XdndDrop : public PlatformWindowOnX {
 protected:
  fs::path MakeFile(const std::string& name) {
    const fs::path path = files_.path() / name;
    std::ofstream(path) << "x";
    return path;
  }

  // Runs the drag source while this process takes its events, as the program does.
  std::pair<ToolRun, std::vector<platform::Event>> DropWhilePumping(
      const std::vector<std::string>& arguments) {
    std::vector<std::string> command{NF_XDND_DROP};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess tool(command, desktop().DisplayEnvironment(), files_.path() / "tool.out");
    std::vector<platform::Event> events;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (tool.Running() && std::chrono::steady_clock::now() < deadline)
      if (auto event = platform::WaitEvent(10)) events.push_back(std::move(*event));
    const int code = tool.Stop(0ms);
    for (auto& event : Pump(50ms)) events.push_back(std::move(event));
    return {{code, tool.Output()}, events};
  }

  static std::vector<std::string> Drops(const std::vector<platform::Event>& events) {
    std::vector<std::string> drops;
    for (const platform::Event& event : events)
      if (event.kind == platform::EventKind::Drop)
        drops.push_back(std::to_string(event.window) + ": " + platform::ToUtf8(event.dropped));
    return drops;
  }

  std::string WindowId() const { return std::to_string(window().id); }
  std::string Centre() const {
    return std::to_string(window().rect.x + window().rect.width / 2) + "," +
           std::to_string(window().rect.y + window().rect.height / 2);
  }

  TempFolder files_;
};

TEST_F(XdndDrop, ThreeFilesArriveAsOneDropInOrder) {
  const std::vector<fs::path> files = {MakeFile("first.flac"), MakeFile("two words.wav"),
                                       MakeFile("Ünïcödé søng ♪.flac")};
  const std::string expected = std::to_string(kWindow) + ": " + files[0].string() + "\n" +
                               files[1].string() + "\n" + files[2].string();
  // By window and by point; the actions a file manager offers (the program links to files).
  const std::vector<std::vector<std::string>> ways = {
      {"--window", WindowId()},
      {"--at", Centre()},
      {"--window", WindowId(), "--action", "link"},
      {"--at", Centre(), "--action", "ask"},
  };
  for (const auto& way : ways) {
    std::vector<std::string> arguments = way;
    for (const fs::path& file : files) arguments.push_back(file.string());
    const auto [run, events] = DropWhilePumping(arguments);
    SCOPED_TRACE(CommandLine(way));
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(Drops(events), std::vector<std::string>{expected});
  }
}

TEST_F(XdndDrop, NamesThatAreNotUtf8SurviveByteForByte) {
  const fs::path latin1 = MakeFile("caf\xE9 %41+.wav");  // é in Latin-1, and a literal %41
  const auto [run, events] = DropWhilePumping({"--window", WindowId(), latin1.string()});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(Drops(events),
            std::vector<std::string>{std::to_string(kWindow) + ": " + latin1.string()});
}

TEST_F(XdndDrop, TheHarnessDropsAtAPointOfAWindowItFound) {
  const fs::path file = MakeFile("a b.aiff");
  const auto command = desktop().DropCommand(window(), {file}, platform::Point{5, 5}, "link");
  const auto [run, events] = DropWhilePumping({command.begin() + 1, command.end()});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find(" at 205,155 "), std::string::npos) << run.output;
  EXPECT_EQ(Drops(events),
            std::vector<std::string>{std::to_string(kWindow) + ": " + file.string()});
}

struct Refusal {
  const char* what;
  std::vector<std::string> arguments;  // "WINDOW" stands for the test window's id
  int exit_code;
  const char* message;
};

TEST_F(XdndDrop, EveryStepThatFailsIsNamed) {
  const std::string file = MakeFile("x.wav").string();
  const std::string root = std::to_string(desktop().Screen().id);
  const std::vector<Refusal> refusals = {
      {"nothing under the point", {"--at", "5,5", file}, 1, "no window that takes drops"},
      {"a window that takes no drops", {"--window", root, file}, 1, "takes no drops"},
      {"no such window", {"--window", "0x3fffff", file}, 1, "no window 0x3fffff"},
      {"no files", {"--window", "WINDOW"}, 2, "no files to drop"},
      {"no target", {file}, 2, "name the target"},
      {"an unknown action", {"--window", "WINDOW", "--action", "move", file}, 2, "move"},
  };
  for (const Refusal& refusal : refusals) {
    std::vector<std::string> command{NF_XDND_DROP};
    for (const std::string& argument : refusal.arguments)
      command.push_back(argument == "WINDOW" ? std::to_string(window().id) : argument);
    const ToolRun run = RunTool(command, desktop().DisplayEnvironment());
    EXPECT_EQ(run.exit_code, refusal.exit_code) << refusal.what << ": " << run.output;
    EXPECT_NE(run.output.find(refusal.message), std::string::npos)
        << refusal.what << ": " << run.output;
  }
  EXPECT_TRUE(Drops(Pump(50ms)).empty());
}

TEST_F(XdndDrop, ATargetThatDoesNotAnswerTimesOut) {
  // This process takes no events while the tool runs, so SDL never answers the position.
  const ToolRun run = RunTool(
      {NF_XDND_DROP, "--timeout", "300", "--window", WindowId(), MakeFile("x.wav").string()},
      desktop().DisplayEnvironment());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("XdndStatus: no answer within 300 ms"), std::string::npos)
      << run.output;
  // What SDL takes afterwards is a drag that has left: no drop.
  EXPECT_TRUE(Drops(Pump(100ms)).empty());
}

}  // namespace
}  // namespace nf::test
