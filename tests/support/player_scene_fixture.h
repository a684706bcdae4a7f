// The real game scene, headless, with the player found and its helpers: shared by the tests of
// movement and of aiming, placing and breaking. Every test gets a fresh data folder of its own
// (a TempFolder, so that test runs of other builds on the same machine keep out of it).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "persistence/save_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/io/data_files.h"
#include "platform/io/resources.h"
#include "platform/physics/character_controller.h"
#include "player/player_controller.h"
#include "scenes/game_scenes.h"
#include "streaming/chunk_manager.h"
#include "support/temp_folder.h"
#include "ui/joystick.h"
#include "world/block.h"

class PlayerSceneTest : public ::testing::Test {
 protected:
  static constexpr float DT = 1.0f / 60;

  static void SetUpTestSuite() { Resources::SetRoot(BLOCKGAME_TEST_ASSETS); }
  void SetUp() override {
    Log::SetEcho(false);
    dataDir = temp / "data";
    std::filesystem::remove_all(dataDir);
    DataFiles::SetFolder(dataDir);
    settings.seed = 1234;
    settings.spawn = Vec3(8.5f, 90.0f, 8.5f);  // a column whose ground lies inside the start range
    GameScenes::Register(engine, settings);
    engine.LoadScene(GameScenes::GAME_SCENE);
    engine.Frame(DT);
    manager = engine.Find(ChunkManager::OBJECT_NAME)->GetComponent<ChunkManager>();
    player = engine.Find("Player");
    controller = player->GetComponent<PlayerController>();
    capsule = player->GetComponent<CharacterController>();
    feet = player->FindChild("feet");
  }
  void TearDown() override {
    std::filesystem::remove_all(dataDir);
    DataFiles::SetFolder(TestDataFolder());
    Log::SetEcho(true);
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Frame(DT);
  }
  // Falls until the capsule stands; false if it never does within the time.
  bool Land(float seconds = 5) {
    for (int i = 0; i < static_cast<int>(seconds / DT); ++i) {
      engine.Frame(DT);
      if (capsule->IsGrounded() && !controller->IsJumping()) return true;
    }
    return false;
  }
  Int3 FeetCell() const { return RoundToCell(feet->Position()); }
  // The name of the block type at a cell ("" where there is none).
  std::string NameAt(Int3 p) const {
    auto b = manager->GetBlockAtPosition(p);
    return b && b->type ? b->type->name : "";
  }
  // Every cell of the box from `from` to `to` (both included) becomes `type`, as one edit.
  void Fill(Int3 from, Int3 to, const char* type) {
    std::vector<Int3> cells;
    std::vector<Block> blocks;
    for (int x = from.x; x <= to.x; ++x)
      for (int y = from.y; y <= to.y; ++y)
        for (int z = from.z; z <= to.z; ++z) {
          cells.emplace_back(x, y, z);
          blocks.emplace_back(type);
        }
    manager->ModifyAndUpdateBlocks(cells, blocks);
  }

  TempFolder temp{"player"};
  std::filesystem::path dataDir;
  GameScenes::Settings settings;
  Engine engine;
  ChunkManager* manager = nullptr;
  SceneObject* player = nullptr;
  SceneObject* feet = nullptr;
  PlayerController* controller = nullptr;
  CharacterController* capsule = nullptr;
};
