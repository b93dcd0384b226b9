// file_chooser.cpp — picks the route to a file chooser, and what the routes share; or, in tests,
// answers in the chooser's place.
#include "platform/file_chooser.h"

#include <cctype>
#include <mutex>
#include <utility>

#include "platform/events.h"
#include "platform/internal/file_chooser_routes.h"
#include "platform/log.h"
#include "platform/testing.h"
#include "platform/text_codec.h"

namespace nf::platform {
namespace {

std::mutex stand_in_mutex;
bool answering = false;
std::optional<std::vector<std::u16string>> stand_in_answer;
std::vector<FileChooserRecord> requests;

// "a;b;c" split at `separator`, empty pieces dropped.
std::vector<std::u16string_view> Split(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string_view> pieces;
  while (!text.empty()) {
    const std::size_t end = text.find(separator);
    if (end != 0) pieces.push_back(text.substr(0, end));
    if (end == std::u16string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return pieces;
}

}  // namespace

namespace internal {

std::vector<ChooserFilter> ParseChooserFilter(std::u16string_view filter) {
  std::vector<ChooserFilter> filters;
  const std::vector<std::u16string_view> parts = Split(filter, u'|');
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    ChooserFilter choice{ToUtf8(parts[i]), {}};
    for (const std::u16string_view pattern : Split(parts[i + 1], u';'))
      choice.patterns.push_back(CaselessPattern(ToUtf8(pattern)));
    if (!choice.patterns.empty()) filters.push_back(std::move(choice));
  }
  return filters;
}

std::string CaselessPattern(std::string_view pattern) {
  std::string caseless;
  for (const char c : pattern) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte) && byte < 0x80) {
      caseless += '[';
      caseless += static_cast<char>(std::tolower(byte));
      caseless += static_cast<char>(std::toupper(byte));
      caseless += ']';
    } else {
      caseless += c;
    }
  }
  return caseless;
}

void KeepWindowsPainted() {
  while (DispatchOnePendingEvent()) {
  }
}

std::u16string PathFromFileUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.substr(0, kScheme.size()) != kScheme) return {};
  uri.remove_prefix(kScheme.size());
  const std::size_t path_start = uri.find('/');  // after an authority such as "localhost"
  if (path_start == std::string_view::npos) return {};
  uri.remove_prefix(path_start);
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
      bytes += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
      i += 2;
    } else {
      bytes += uri[i];
    }
  }
  return FromUtf8(bytes);
}

}  // namespace internal

std::optional<std::vector<std::u16string>> ChooseFilesToOpen(std::u16string_view title,
                                                             std::u16string_view filter) {
  {
    std::lock_guard lock(stand_in_mutex);
    if (answering) {
      requests.push_back({std::u16string(title), std::u16string(filter)});
      return stand_in_answer;
    }
  }
  const std::string title_utf8 = ToUtf8(title);
  const std::vector<internal::ChooserFilter> filters = internal::ParseChooserFilter(filter);
  for (const auto route :
       {internal::ChooseWithPortal, internal::ChooseWithZenity, internal::ChooseWithKdialog}) {
    internal::RouteAnswer answer = route(title_utf8, filters);
    if (answer.shown) return std::move(answer.paths);
  }
  LogFailure("platform",
             "no file chooser: no desktop portal answers on the session bus, and neither zenity "
             "nor kdialog is installed");
  return std::nullopt;
}

void AnswerFileChooser(bool on, std::optional<std::vector<std::u16string>> answer) {
  std::lock_guard lock(stand_in_mutex);
  answering = on;
  stand_in_answer = std::move(answer);
  requests.clear();
}

std::vector<FileChooserRecord> TakeFileChooserRecords() {
  std::lock_guard lock(stand_in_mutex);
  return std::exchange(requests, {});
}

}  // namespace nf::platform
