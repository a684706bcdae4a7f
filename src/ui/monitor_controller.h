// The statistics overlay's counters: blocks placed, broken, exploded and walked, diamonds
// mined, plus the chunks in memory and the memory in use, written into text widgets every
// frame. Sits on "Monitor" in the game scene; the counters start at 0 with each scene load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/component.h"
#include "platform/core/ref.h"

class UiText;

class MonitorController : public Component {
 public:
  static constexpr const char* OBJECT_NAME = "Monitor";

  Ref<UiText> fpsText;  // left alone: the frame rate has its own label (FPSDisplay)
  Ref<UiText> chunkCountText;
  Ref<UiText> placedCountText;
  Ref<UiText> destroyedCountText;
  Ref<UiText> explodedCountText;
  Ref<UiText> traveledCountText;
  Ref<UiText> memoryUsedText;
  Ref<UiText> diamondText;

  // Where the chunk count comes from. Shows 0 while unset.
  std::function<size_t()> chunkCountSource;
  // Where the memory figure comes from, in bytes; the process's resident memory by default.
  std::function<double()> memoryBytesSource;

  void OnBlockPlaced() { ++_blocksPlacedCount; }
  void OnBlockDestroyed() { ++_blocksDestroyedCount; }
  void OnDiamondMined() { ++_diamondCount; }
  void OnBlocksExploded(int32_t count) { _blocksExplodedCount += count; }
  void OnBlockTraveled() { ++_blocksTraveledCount; }

  void UpdateAllText();

  int32_t BlocksPlacedCount() const { return _blocksPlacedCount; }
  int32_t BlocksDestroyedCount() const { return _blocksDestroyedCount; }
  int32_t BlocksExplodedCount() const { return _blocksExplodedCount; }
  int32_t DiamondCount() const { return _diamondCount; }
  float SmoothedDeltaTime() const { return _deltaTime; }

  // Bytes as whole megabytes (10^6) with digit groups: 1234000000 gives "1,234 MB".
  static std::string FormatMegabytes(double bytes);
  // A whole number, rounded half away from zero, with ',' between groups of three digits.
  static std::string FormatGrouped(double value);

 protected:
  void OnUpdate() override;

 private:
  int32_t _blocksPlacedCount = 0;
  int32_t _blocksDestroyedCount = 0;
  int32_t _blocksTraveledCount = 0;
  int32_t _blocksExplodedCount = 0;
  int32_t _diamondCount = 0;
  bool _isVisible = true;
  float _deltaTime = 0;
};
