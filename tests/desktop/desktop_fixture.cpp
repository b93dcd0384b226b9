// desktop_fixture.cpp — the fresh folders, devices and display of one end-to-end case.
#include "tests/desktop/desktop_fixture.h"

#include <cstdlib>

namespace nf::test {
namespace {

namespace fs = std::filesystem;

std::string CaseName() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return test ? std::string(test->test_suite_name()) + "." + test->name() : "desktop";
}

}  // namespace

void DesktopTest::SetUp() {
  alsa_ = std::make_unique<AlsaTestConfig>();
  for (const TestDevice& device : {kStereoA, kStereoB})
    alsa_->AddRecorded(device.name, device.description, AlsaTestConfig::NullDevice("FL,FR"));
  alsa_->AddRecorded(kQuad.name, kQuad.description, AlsaTestConfig::NullDevice("FL,FR,RL,RR"));
  alsa_->Write();

  fs::create_directories(ProgramFolder());
  fs::create_directories(DataFolder());
  fs::create_directories(StateFolder());
  fs::create_directories(folder() / "runtime");
  fs::permissions(folder() / "runtime", fs::perms::owner_all);
  fs::copy_file(NIGHTFOLD_EXE, Executable());

  server_ = std::make_unique<XServer>();
  desktop_ = std::make_unique<XDesktop>(server_->display());
}

void DesktopTest::TearDown() {
  if (HasFailure() && desktop_) {
    try {
      std::cerr << "the screen at the end: " << SaveScreen("at-failure").string() << "\n";
    } catch (const HarnessError& error) {
      std::cerr << error.what() << "\n";
    }
  }
  for (auto& copy : copies_) {
    const bool was_running = copy->Running();
    const int code = copy->Stop();
    if (HasFailure() || was_running)
      std::cerr << copy->name() << " (pid " << copy->pid() << ")"
                << (was_running ? " was still running and was stopped" : "") << ", exit code "
                << code << "; its output:\n"
                << copy->Output() << "\n";
  }
  copies_.clear();
  desktop_.reset();
  server_.reset();
  alsa_.reset();
}

EnvironmentChanges DesktopTest::Environment() const {
  EnvironmentChanges environment = desktop_->DisplayEnvironment();
  environment["HOME"] = folder().string();
  environment["XDG_CONFIG_HOME"] = (folder() / "config").string();
  environment["XDG_DATA_HOME"] = DataFolder().string();
  environment["XDG_STATE_HOME"] = StateFolder().string();
  // The machine's sound server, ALSA settings and the user's other folders stay out of the case.
  for (const char* name :
       {"PULSE_SERVER", "PIPEWIRE_REMOTE", "ALSA_CONFIG_PATH", "ALSA_CARD", "ALSA_PCM_CARD",
        "ALSA_PCM_DEVICE", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS", "XDG_CACHE_HOME"})
    environment[name] = std::nullopt;
  // A sanitizer build of the program reports the known leaks of the libraries it uses (ALSA's
  // null plug-in) as failures unless told they are known; scripts/test says so, ctest alone not.
  if (!std::getenv("LSAN_OPTIONS"))
    environment["LSAN_OPTIONS"] =
        std::string("suppressions=") + NF_LSAN_SUPPRESSIONS + ":print_suppressions=0";
  // alsa-lib is built without frame pointers: only the slower unwinder follows an allocation
  // through it back to the plug-in that made it, which the suppressions name.
  const char* asan = std::getenv("ASAN_OPTIONS");
  environment["ASAN_OPTIONS"] =
      std::string(asan && *asan ? std::string(asan) + ":" : "") + "fast_unwind_on_malloc=0";
  // A sound server's socket lives in the runtime folder: this one has none.
  environment["XDG_RUNTIME_DIR"] = (folder() / "runtime").string();
  return environment;
}

ChildProcess& DesktopTest::StartNightfold(const EnvironmentChanges& extra,
                                          const ChildLimits& limits) {
  return StartCopy(Executable(), extra, limits);
}

ChildProcess& DesktopTest::StartCopy(const fs::path& program, const EnvironmentChanges& extra,
                                     const ChildLimits& limits) {
  const fs::path output = folder() / ("nightfold-" + std::to_string(copies_.size() + 1) + ".out");
  EnvironmentChanges environment = Environment();
  for (const auto& [name, value] : extra) environment[name] = value;
  copies_.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{program.string()},
                                                   environment, output, limits));
  return *copies_.back();
}

int DesktopTest::WaitForExit(ChildProcess& copy, Milliseconds timeout) {
  return copy.ExpectExit(timeout);
}

std::vector<unsigned char> DesktopTest::Recording(const TestDevice& device) const {
  return alsa_->Recording(device.name);
}

fs::path DesktopTest::SaveScreen(const std::string& name) {
  return SaveScreenshot(desktop_->Screenshot(), CaseName() + "-" + name);
}

}  // namespace nf::test
