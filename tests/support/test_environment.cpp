// Linked into every test program: until a test names a data folder of its own, save files go
// to a temporary folder of this process, never to the user's data folder.
#include <gtest/gtest.h>

#include <memory>

#include "platform/io/data_files.h"
#include "support/temp_folder.h"

namespace {
std::filesystem::path& Folder() {
  static std::filesystem::path folder;
  return folder;
}

class TemporaryDataFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    _folder = std::make_unique<TempFolder>("test-data");
    Folder() = _folder->Path();
    DataFiles::SetFolder(Folder());
  }
  void TearDown() override { _folder.reset(); }

 private:
  std::unique_ptr<TempFolder> _folder;
};

const ::testing::Environment* const ENVIRONMENT = ::testing::AddGlobalTestEnvironment(new TemporaryDataFolder);

}  // namespace

const std::filesystem::path& TestDataFolder() { return Folder(); }
