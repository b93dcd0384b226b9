// app.h — the program's start and its single exit: the machine checks, the single-copy rule,
// the deployment and binding of the three engine libraries, and the procedures handed to the
// output library and the thread facility.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace nf::app {

// --- Start-up and shutdown ------------------------------------------------------------------

// A procedure of the program, looked up by name when playback hands it on. Procedures of other
// signatures are stored cast to this type and cast back by the one who calls them.
using Procedure = void (*)();
struct RegisteredProcedure {
  std::string_view name;
  Procedure procedure;
};
inline constexpr std::size_t RegisteredProcedureCount = 2;
inline RegisteredProcedure ProcedureRegistry[RegisteredProcedureCount]{};
// The procedure registered under the exact name, or nullptr.
Procedure FindProcedure(std::string_view name);
void RegisterProcedures();

inline constexpr int MinSystemProcessors = 2;
inline constexpr int MinProcessProcessors = 1;
inline constexpr std::uint64_t MinTotalMemory = 4'089'446'400;      // 3,900 MiB
inline constexpr std::uint64_t MinAvailableMemory = 2'726'297'600;  // 2,600 MiB

// What the machine reported; a query that failed is empty.
struct MachineFacts {
  std::optional<platform::ProcessorCounts> processors;
  std::optional<platform::MemoryStatus> memory;
};
MachineFacts QueryMachine();
// True when the machine is good enough; otherwise shows the one message that says why.
bool MachinePasses(const MachineFacts& facts);

// The executable name the single-copy rule looks for.
inline constexpr std::string_view ProgramFileName = "Nightfold";
// Returns when this is the only running copy under ProgramFileName; otherwise ends silently.
void CheckSingleInstance();

// The process entry and the common exit; neither returns, and the exit code is always 0.
[[noreturn]] void StartProgram();
[[noreturn]] void ExitProgram();

// --- Settings file ---------------------------------------------------------------------------

// The one thing remembered between runs, in "nf.is" beside the executable: the device chosen,
// its output pair and three of the rates it accepted when chosen. All of it is written by
// LoadSettings alone, except SettingsCheckByte, which the launch sequence sets before loading;
// the launch sequence reads it.
inline constexpr std::u16string_view SettingsFileName = u"nf.is";
inline constexpr std::uint32_t SettingsMagic = 20200602;  // the file's first four bytes
inline std::u16string ProgramFolder;    // the executable's folder, with a trailing "/"
inline bool SettingsValid = false;      // the file was read and accepted
inline std::u16string SavedDeviceName;  // valid only while SettingsValid
inline std::int8_t SavedOutputChannel = 0;
inline std::int8_t SavedRate96k = 0;
inline std::int8_t SavedRate192k = 0;
inline std::int8_t SavedRate384k = 0;
inline std::int8_t SettingsCheckByte = 0;  // written into the file; 95 from the launch sequence

// Reads the settings file of the executable's folder (LoadSettingsFrom with that folder).
void LoadSettings();
// Sets ProgramFolder to `program_folder` and reads its settings file. A missing, short, cut-off
// or foreign file, or one whose check byte lies outside 0..100, leaves SettingsValid false.
void LoadSettingsFrom(std::u16string_view program_folder);
// Writes the file from SelectedDevice, OutputChannel and SettingsCheckByte. A file that cannot
// be written is passed over (the failure log says why); the run goes on with the device chosen.
void SaveSettings();

// --- Launch sequence ---------------------------------------------------------------------------

// The splash window shown while the saved device is looked for, and its parts.
inline constexpr int LaunchWindow = 23;
inline constexpr int LaunchCanvas = 50;
inline constexpr int LaunchTimer = 121;
inline constexpr std::uint32_t LaunchTimerMs = 800;
inline constexpr int LaunchEnterCommand = 444;  // Enter: the device dialog after all
inline constexpr int LaunchSpaceCommand = 445;  // Space: no dialog
inline constexpr int LaunchWindowWidth = 499;
inline constexpr int LaunchWindowHeight = 299;

// From the settings to the main loop: fonts, engines switched to UTF-16, the settings, the
// splash while the saved device is tried again, the device dialog when needed (then the
// settings saved), the main window faded in, the playback buffers, and the main loop. Returns
// when the main loop has returned; the caller then ends the program. Ends the program itself
// when the dialog is left without a choice, when the buffers cannot be had (after saying so),
// and when no window can be opened at all (after saying so).
void RunLaunchSequence();
// The same with the settings file of `program_folder` (ending with "/") instead of the
// executable's folder.
void RunLaunchSequenceFrom(std::u16string_view program_folder);
// Looks for the saved device among the first twelve and tests its rates again. True when it is
// there by its exact name, starts, accepts 44.1 kHz and accepts 96, 192 and 384 kHz exactly as
// saved: it is then the device in use (SelectedDevice, SelectedDeviceIndex). False otherwise:
// the dialog must be shown.
bool ReselectSavedDevice();

// --- Engine deployment and binding ---------------------------------------------------------

struct EngineImage {
  std::u16string_view file_name;
  const std::uint8_t* bytes;
  std::size_t size;
};
// The three libraries built into the program, in the order they are written: orva, orvo, orvu.
std::span<const EngineImage> EmbeddedEngineImages();

inline constexpr int LocalAppDataFolderId = 28;
// The user's data folder for LocalAppDataFolderId, with a trailing "/"; empty otherwise.
std::u16string GetSpecialFolder(int folder_id);

// The folder the libraries are deployed to and loaded from, with a trailing "/".
inline std::u16string EngineFolder;
// The libraries that were neither found as built nor could be written (a read-only or full
// folder): what lies there is damaged or foreign, so it is not loaded. Written by
// DeployEngineLibraries, read by BindEngineLibraries.
inline std::vector<std::u16string> EngineFilesNotDeployed;
// Writes each library that is missing or differs from the built-in image.
void DeployEngineLibraries();
// Loads the three libraries and binds every function; on failure shows which library failed
// and ends the program.
void BindEngineLibraries();

}  // namespace nf::app
