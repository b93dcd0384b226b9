// The decoder libraries as files the program deploys: their names, what they export, and the
// order in which they load.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "engine/decoder_engine.h"
#include "platform/platform.h"
#include "tests/support/decoder_fixtures.h"
#include "tests/support/decoder_libraries.h"
#include "tests/support/fresh_process.h"

namespace nf::test {
namespace {
namespace fs = std::filesystem;

// The output of a command, whole.
std::string CommandOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
  return output;
}

std::set<std::string> ExportedNames(const fs::path& library) {
  std::istringstream lines(CommandOutput("nm -D --defined-only " + Quoted(library)));
  std::set<std::string> names;
  for (std::string address, kind, name; lines >> address >> kind >> name;) names.insert(name);
  return names;
}

void* Load(const fs::path& library) {
  return platform::LoadLibraryFile(platform::FromUtf8(library.string()));
}

// Each loading case runs in a fresh process with a folder of its own. A process keeps every
// library it has loaded, and once one copy of orvo.dll is loaded its name meets orvu.dll's need
// of "orvo.dll" for the rest of the process, whichever copy is asked for: so each case starts
// where the program starts, with nothing loaded.
void InFreshProcessWithFolder(const std::function<std::string(const fs::path& folder)>& scenario) {
  InFreshProcess([&] {
    const TempFolder folder;
    return scenario(folder.path());
  });
}

TEST(DecoderLibraries, AreNamedAsDeployedWithOrvoAsSonameAndNeededByOrvu) {
  EXPECT_EQ(BuiltOrvo().filename(), "orvo.dll");
  EXPECT_EQ(BuiltOrvu().filename(), "orvu.dll");
  const std::string orvo = CommandOutput("readelf -d " + Quoted(BuiltOrvo()));
  const std::string orvu = CommandOutput("readelf -d " + Quoted(BuiltOrvu()));
  EXPECT_NE(orvo.find("Library soname: [orvo.dll]"), std::string::npos) << orvo;
  EXPECT_NE(orvu.find("Shared library: [orvo.dll]"), std::string::npos) << orvu;
  // No search path of its own: orvu.dll must not find orvo.dll beside it unaided.
  EXPECT_EQ(orvu.find("RPATH"), std::string::npos) << orvu;
  EXPECT_EQ(orvu.find("RUNPATH"), std::string::npos) << orvu;
}

TEST(DecoderLibraries, ExportTheirCAbiAndNothingElse) {
  std::set<std::string> orvo_names = {"OrvoPlugin_OpenFile", "OrvoPlugin_AddStream",
                                      "OrvoPlugin_SetError"};
  std::set<std::string> orvu_names;
#define NF_ORVO_NAME(result, name, params) orvo_names.insert(#name);
#define NF_ORVU_NAME(result, name, params) orvu_names.insert(#name);
  NF_ORVO_FUNCTIONS(NF_ORVO_NAME)
  NF_ORVU_FUNCTIONS(NF_ORVU_NAME)
  EXPECT_EQ(ExportedNames(BuiltOrvo()), orvo_names);
  EXPECT_EQ(ExportedNames(BuiltOrvu()), orvu_names);
}

TEST(DecoderLibraries, OrvuDoesNotLoadBeforeOrvo) {
  InFreshProcessWithFolder([](const fs::path& folder) -> std::string {
    fs::copy_file(BuiltOrvo(), folder / "orvo.dll");
    fs::copy_file(BuiltOrvu(), folder / "orvu.dll");
    if (Load(folder / "orvu.dll") != nullptr) return "orvu.dll loaded before orvo.dll";
    // The failed attempt leaves nothing behind: in the right order both load.
    if (Load(folder / "orvo.dll") == nullptr) return "orvo.dll did not load";
    if (Load(folder / "orvu.dll") == nullptr) return "orvu.dll did not load after orvo.dll";
    return {};
  });
}

TEST(DecoderLibraries, LoadInOrderAndBindEveryNameTheProgramBinds) {
  InFreshProcessWithFolder([](const fs::path& folder) -> std::string {
    const std::vector<std::string> missing = LoadRealDecoder(folder);
    if (!missing.empty()) return "not bound: " + missing.front();
    // A FLAC stream made through orvu.dll is a stream of orvo.dll.
    const fs::path flac = folder / "tone.flac";
    if (!MakeWithFlac(SeededSignal(1000, 2, 16, 7), {2, 16, 44100}, flac))
      return "flac did not make the file";
    const std::u16string path = platform::FromUtf8(flac.string());
    const engine::DecoderEngine& orvo = engine::decoder_engine;
    const std::uint32_t handle =
        orvo.Orvo_FLAC_StreamCreateFile(0, path.c_str(), 0, 0, engine::OrvoPlayFlags);
    if (handle == 0) return "no FLAC stream: code " + std::to_string(orvo.Orvo_ErrorGetCode());
    if (orvo.Orvo_ChannelGetLength(handle, 0) != 8000) return "orvo.dll does not know the stream";
    if (orvo.Orvo_StreamFree(handle) != 1) return "the stream was not freed";
    return {};
  });
}

}  // namespace
}  // namespace nf::test
