// The file chooser: the filter as the choosers take it, and each route as the program runs it —
// zenity and kdialog as stand-in scripts on PATH that record their arguments and print chosen
// names, the desktop portal as a stand-in service on a private session bus.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/internal/file_chooser_routes.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "tests/support/temp_folder.h"

namespace nf::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::u16string_view kTitle = u"Open Audio files";
constexpr std::u16string_view kFilter =
    u"*.WAV,*.FLAC,*.AIFF,*.AIF,*.CUE|*.WAV;*.FLAC;*.AIFF;*.AIF;*.CUE|Cue (*.CUE)|*.CUE";
const std::string kAllPatterns =
    "*.[wW][aA][vV] *.[fF][lL][aA][cC] *.[aA][iI][fF][fF] *.[aA][iI][fF] *.[cC][uU][eE]";

TEST(FileChooserFilter, PatternsMatchWithoutRegardToCase) {
  const auto filters = internal::ParseChooserFilter(kFilter);
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].name, "*.WAV,*.FLAC,*.AIFF,*.AIF,*.CUE");
  EXPECT_EQ(filters[0].patterns,
            (std::vector<std::string>{"*.[wW][aA][vV]", "*.[fF][lL][aA][cC]", "*.[aA][iI][fF][fF]",
                                      "*.[aA][iI][fF]", "*.[cC][uU][eE]"}));
  EXPECT_EQ(filters[1].name, "Cue (*.CUE)");
  EXPECT_EQ(filters[1].patterns, std::vector<std::string>{"*.[cC][uU][eE]"});
  // Digits, marks and letters beyond ASCII stay as they are; a name without patterns is dropped.
  EXPECT_EQ(internal::CaselessPattern("*.mp3"), "*.[mM][pP]3");
  EXPECT_EQ(internal::CaselessPattern("\xC3\xA9.x"), "\xC3\xA9.[xX]");
  EXPECT_TRUE(internal::ParseChooserFilter(u"Lonely name").empty());
  EXPECT_EQ(internal::ParseChooserFilter(u"A|*.a||B|*.b;;*.c").size(), 2u);
}

TEST(FileChooserFilter, FileUrisBecomePaths) {
  struct Case {
    std::string uri;
    std::u16string path;
  };
  const Case cases[] = {
      {"file:///music/Song.flac", u"/music/Song.flac"},
      {"file:///music/My%20Song%2C%20live.flac", u"/music/My Song, live.flac"},
      {"file://localhost/music/a.wav", u"/music/a.wav"},
      {"file:///m/%E6%97%A5%E6%9C%AC.cue", u"/m/\u65E5\u672C.cue"},
      {"file:///m/caf%E9.flac", FromUtf8("/m/caf\xE9.flac")},  // not UTF-8: the byte survives
      {"file:///m/100%", u"/m/100%"},
      {"file:///m/%zz", u"/m/%zz"},
      {"sftp://host/music/a.wav", u""},
      {"file://host-without-path", u""},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(internal::PathFromFileUri(uri), path) << uri;
}

// A folder on PATH holding stand-in choosers, with the session bus pointed nowhere so that no
// portal answers.
class ChooserTools : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PATH", folder_.path().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nightfold-test-bus", 1);
    unsetenv("XDG_RUNTIME_DIR");
  }
  // A stand-in that writes its arguments, each ended by a NUL, to <name>.args, prints `answer`
  // (shell printf escapes) and exits with `status`.
  void Install(const std::string& name, const std::string& answer, int status = 0) {
    const fs::path script = folder_.path() / name;
    std::ofstream(script) << "#!/bin/sh\n"
                          << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '"
                          << (folder_.path() / (name + ".args")).string() << "'\n"
                          << "printf '" << answer << "'\n"
                          << "exit " << status << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  std::vector<std::string> Arguments(const std::string& name) {
    std::ifstream in(folder_.path() / (name + ".args"), std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
    return arguments;
  }
  bool Ran(const std::string& name) { return fs::exists(folder_.path() / (name + ".args")); }
  test::TempFolder folder_;
};

TEST_F(ChooserTools, ZenityIsStartedWithoutAShellAndItsNamesComeBackWhole) {
  // Blanks, shell syntax, quotes, a byte that is not UTF-8 and letters beyond ASCII.
  Install("zenity",
          "/music/My Song.flac\\n/music/$(touch pwned).wav\\n/music/a;b|c\\047d\"e*`x`.cue\\n"
          "/music/caf\\351.flac\\n/music/\\346\\227\\245\\346\\234\\254.aiff\\n");
  const auto chosen = ChooseFilesToOpen(u"It's \"$(touch pwned)\"; `x`", kFilter);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen,
            (std::vector<std::u16string>{
                u"/music/My Song.flac", u"/music/$(touch pwned).wav", u"/music/a;b|c'd\"e*`x`.cue",
                FromUtf8("/music/caf\xE9.flac"), u"/music/\u65E5\u672C.aiff"}));
  EXPECT_EQ(
      Arguments("zenity"),
      (std::vector<std::string>{"--file-selection", "--multiple", "--separator=\n",
                                "--title=It's \"$(touch pwned)\"; `x`",
                                "--file-filter=*.WAV,*.FLAC,*.AIFF,*.AIF,*.CUE | " + kAllPatterns,
                                "--file-filter=Cue (*.CUE) | *.[cC][uU][eE]"}));
  EXPECT_FALSE(fs::exists(folder_.path() / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(ChooserTools, ACancelOrAFailureOfZenityChoosesNothing) {
  for (const int status : {1, 5}) {
    Install("zenity", "/music/ignored.flac\\n", status);
    const auto chosen = ChooseFilesToOpen(kTitle, kFilter);
    ASSERT_TRUE(chosen.has_value()) << status;
    EXPECT_TRUE(chosen->empty()) << status;
  }
}

TEST_F(ChooserTools, KdialogServesWhereZenityIsMissing) {
  Install("kdialog", "/music/One.flac\\n/music/Two tracks.cue\\n");
  const auto chosen = ChooseFilesToOpen(kTitle, kFilter);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, (std::vector<std::u16string>{u"/music/One.flac", u"/music/Two tracks.cue"}));
  EXPECT_EQ(Arguments("kdialog"),
            (std::vector<std::string>{
                "--title", "Open Audio files", "--getopenfilename", ".",
                kAllPatterns + "|*.WAV,*.FLAC,*.AIFF,*.AIF,*.CUE\n" + "*.[cC][uU][eE]|Cue (*.CUE)",
                "--multiple", "--separate-output"}));
}

TEST_F(ChooserTools, ZenityComesBeforeKdialog) {
  Install("zenity", "/music/z.wav\\n");
  Install("kdialog", "/music/k.wav\\n");
  EXPECT_EQ(ChooseFilesToOpen(kTitle, kFilter), std::vector<std::u16string>{u"/music/z.wav"});
  EXPECT_FALSE(Ran("kdialog"));
}

TEST_F(ChooserTools, WithoutAnyChooserThereIsNoAnswer) {
  EXPECT_EQ(ChooseFilesToOpen(kTitle, kFilter), std::nullopt);
}

TEST(FileChooserStandIn, TestsAnswerInTheChoosersPlace) {
  AnswerFileChooser(true, std::vector<std::u16string>{u"/a.flac"});
  EXPECT_EQ(ChooseFilesToOpen(kTitle, kFilter), std::vector<std::u16string>{u"/a.flac"});
  EXPECT_EQ(TakeFileChooserRecords(),
            (std::vector<FileChooserRecord>{{std::u16string(kTitle), std::u16string(kFilter)}}));
  AnswerFileChooser(true, std::nullopt);
  EXPECT_EQ(ChooseFilesToOpen(kTitle, kFilter), std::nullopt);
  AnswerFileChooser(false);
}

// --- The desktop portal ------------------------------------------------------------------------

// A session bus of the test's own, ended with the test.
class PrivateBus {
 public:
  explicit PrivateBus(const fs::path& folder) {
    const fs::path config = folder / "bus.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:tmpdir="
                          << folder.string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                          << "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                          << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    const std::string config_argument = "--config-file=" + config.string();
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config_argument.c_str()),
                    const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
    const int spawned = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (spawned != 0) pid_ = 0;
    char c;
    while (pid_ && read(pipe_fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(pipe_fds[0]);
  }
  ~PrivateBus() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = 0;
  std::string address_;
};

// What the stand-in portal was asked, and how it answers.
struct PortalCall {
  std::string title;
  bool multiple = false;
  std::vector<std::pair<std::string, std::vector<std::pair<std::uint32_t, std::string>>>> filters;
  std::string current_filter;
};

class StandInPortal {
 public:
  StandInPortal(std::uint32_t response, std::vector<std::string> uris)
      : response_(response), uris_(std::move(uris)) {
    thread_ = std::thread([this] { Serve(); });
    while (!ready_.load(std::memory_order_acquire)) std::this_thread::yield();
  }
  ~StandInPortal() {
    stop_.store(true, std::memory_order_release);
    thread_.join();
  }
  std::vector<PortalCall> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static void ReadFilter(sd_bus_message* m, std::string& name,
                         std::vector<std::pair<std::uint32_t, std::string>>& patterns) {
    const char* text = nullptr;
    sd_bus_message_read(m, "s", &text);
    name = text ? text : "";
    sd_bus_message_enter_container(m, 'a', "(us)");
    std::uint32_t type = 0;
    const char* pattern = nullptr;
    while (sd_bus_message_read(m, "(us)", &type, &pattern) > 0)
      patterns.emplace_back(type, pattern);
    sd_bus_message_exit_container(m);
  }

  static int OnCall(sd_bus_message* m, void* user, sd_bus_error*) {
    auto& portal = *static_cast<StandInPortal*>(user);
    if (!sd_bus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "OpenFile"))
      return 0;
    PortalCall call;
    const char* parent = nullptr;
    const char* title = nullptr;
    sd_bus_message_read(m, "ss", &parent, &title);
    call.title = title ? title : "";
    std::string token;
    sd_bus_message_enter_container(m, 'a', "{sv}");
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      sd_bus_message_read(m, "s", &key);
      const std::string_view k = key ? key : "";
      if (k == "handle_token") {
        const char* value = nullptr;
        sd_bus_message_read(m, "v", "s", &value);
        token = value ? value : "";
      } else if (k == "multiple") {
        int value = 0;
        sd_bus_message_read(m, "v", "b", &value);
        call.multiple = value != 0;
      } else if (k == "filters") {
        sd_bus_message_enter_container(m, 'v', "a(sa(us))");
        sd_bus_message_enter_container(m, 'a', "(sa(us))");
        while (sd_bus_message_enter_container(m, 'r', "sa(us)") > 0) {
          call.filters.emplace_back();
          ReadFilter(m, call.filters.back().first, call.filters.back().second);
          sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
      } else if (k == "current_filter") {
        sd_bus_message_enter_container(m, 'v', "(sa(us))");
        sd_bus_message_enter_container(m, 'r', "sa(us)");
        std::vector<std::pair<std::uint32_t, std::string>> ignored;
        ReadFilter(m, call.current_filter, ignored);
        sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
      } else {
        sd_bus_message_skip(m, "v");
      }
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    {
      std::lock_guard lock(portal.mutex_);
      portal.calls_.push_back(call);
    }
    // The request object's path, as the portal makes it from the caller's name and token.
    std::string sender = sd_bus_message_get_sender(m) + 1;
    for (char& c : sender)
      if (c == '.') c = '_';
    const std::string request = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    sd_bus_reply_method_return(m, "o", request.c_str());

    sd_bus* bus = sd_bus_message_get_bus(m);
    sd_bus_message* signal = nullptr;
    sd_bus_message_new_signal(bus, &signal, request.c_str(), "org.freedesktop.portal.Request",
                              "Response");
    sd_bus_message_append(signal, "u", portal.response_);
    sd_bus_message_open_container(signal, 'a', "{sv}");
    sd_bus_message_open_container(signal, 'e', "sv");
    sd_bus_message_append(signal, "s", "uris");
    sd_bus_message_open_container(signal, 'v', "as");
    sd_bus_message_open_container(signal, 'a', "s");
    for (const std::string& uri : portal.uris_) sd_bus_message_append(signal, "s", uri.c_str());
    sd_bus_message_close_container(signal);
    sd_bus_message_close_container(signal);
    sd_bus_message_close_container(signal);
    sd_bus_message_append(signal, "{sv}", "choices", "a(ss)", 0);
    sd_bus_message_close_container(signal);
    sd_bus_send(bus, signal, nullptr);
    sd_bus_message_unref(signal);
    return 1;
  }

  void Serve() {
    sd_bus* bus = nullptr;
    const bool up =
        sd_bus_open_user(&bus) >= 0 &&
        sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) >= 0 &&
        sd_bus_add_object(bus, nullptr, "/org/freedesktop/portal/desktop", OnCall, this) >= 0;
    ready_.store(true, std::memory_order_release);
    while (up && !stop_.load(std::memory_order_acquire)) {
      if (sd_bus_process(bus, nullptr) > 0) continue;
      sd_bus_wait(bus, 20'000);
    }
    sd_bus_flush_close_unref(bus);
  }

  const std::uint32_t response_;
  const std::vector<std::string> uris_;
  std::atomic<bool> ready_{false};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<PortalCall> calls_;
  std::thread thread_;
};

class PortalChooser : public ChooserTools {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<PrivateBus>(folder_.path());  // found on the PATH before it is changed
    ChooserTools::SetUp();
    ASSERT_FALSE(bus_->address().empty()) << "dbus-daemon did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
  }
  std::unique_ptr<PrivateBus> bus_;
};

TEST_F(PortalChooser, ThePortalIsAskedFirstAndItsUrisBecomePaths) {
  Install("zenity", "/music/not-asked.wav\\n");
  StandInPortal portal(0, {"file:///music/My%20Song.flac", "file:///music/caf%E9.cue"});
  const auto chosen = ChooseFilesToOpen(kTitle, kFilter);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen,
            (std::vector<std::u16string>{u"/music/My Song.flac", FromUtf8("/music/caf\xE9.cue")}));
  EXPECT_FALSE(Ran("zenity"));
  const auto calls = portal.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].title, "Open Audio files");
  EXPECT_TRUE(calls[0].multiple);
  ASSERT_EQ(calls[0].filters.size(), 2u);
  EXPECT_EQ(calls[0].filters[0].first, "*.WAV,*.FLAC,*.AIFF,*.AIF,*.CUE");
  EXPECT_EQ(calls[0].filters[0].second.size(), 5u);
  EXPECT_EQ(calls[0].filters[0].second[1],
            (std::pair<std::uint32_t, std::string>{0, "*.[fF][lL][aA][cC]"}));
  EXPECT_EQ(calls[0].filters[1].first, "Cue (*.CUE)");
  EXPECT_EQ(calls[0].current_filter, "*.WAV,*.FLAC,*.AIFF,*.AIF,*.CUE");
}

TEST_F(PortalChooser, ACancelInThePortalChoosesNothingAndAsksNoOtherChooser) {
  Install("zenity", "/music/not-asked.wav\\n");
  StandInPortal portal(1, {});
  EXPECT_EQ(ChooseFilesToOpen(kTitle, kFilter), std::vector<std::u16string>{});
  EXPECT_FALSE(Ran("zenity"));
}

TEST_F(PortalChooser, ABusWithoutAPortalFallsBackToZenity) {
  Install("zenity", "/music/z.wav\\n");
  EXPECT_EQ(ChooseFilesToOpen(kTitle, kFilter), std::vector<std::u16string>{u"/music/z.wav"});
}

}  // namespace
}  // namespace nf::platform
