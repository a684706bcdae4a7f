// A fresh folder of its own under the system's temporary folder (mkdtemp, so two test runs on
// one machine never share it), removed with everything in it when it goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// The data folder every test program starts with (a TempFolder of the process); fixtures that
// name their own folder go back to it when they end.
const std::filesystem::path& TestDataFolder();

class TempFolder {
 public:
  explicit TempFolder(std::string_view tag) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("blockgame-" + std::string(tag) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data())) _path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!_path.empty()) std::filesystem::remove_all(_path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return _path; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return _path / name; }

 private:
  std::filesystem::path _path;
};
