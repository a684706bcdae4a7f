// The player's items: choosing them on the hotbar and in the inventory (keys, wheel, pad), the
// thrown ones (TNT, the ender pearl), the teleports (to the aimed cell, the drop onto the
// ground, a pearl's landing), and bone meal. It keeps the booked teleport and whether the
// panel was open before this frame's keys. The player controller's methods of the same names
// reach these.
#pragma once

#include <vector>

#include "platform/core/types.h"
#include "ui/slot_item_type.h"

class PlayerController;

class PlayerItems {
 public:
  explicit PlayerItems(PlayerController& player) : _player(player) {}

  SlotItemType SelectedItem() const;
  void HandleHotbarSelection(int index);
  void HandleInventorySelection(int index);
  void HandleHotbarKeys();

  void LaunchTNT();
  void ThrowEnderPearl();
  void BeginTeleport(Vec3 position);
  bool TeleportBooked() const { return _shouldTeleport; }
  Vec3 BookedDestination() const { return _teleportDestination; }
  // Carries out the booked teleport, if any, and forgets it.
  void TeleportIfBooked();
  void Teleport(Vec3 position);
  void Teleport();
  void PlacePlayerOnSurface(bool playAudio);
  static std::vector<Int3> GetBlockPositionsWithinRadius(Int3 center, int radius);
  void UseBoneMeal();

  // Whether the panel was open before this frame's hotbar keys (the press that closes it with
  // the pad's B uses no bone meal).
  void NotePanelBeforeKeys(bool open) { _panelOpenBeforeKeys = open; }
  void HandleItemKeys();
  bool ItemKeysAllowed() const;

 private:
  PlayerController& _player;
  bool _panelOpenBeforeKeys = false;
  bool _shouldTeleport = false;
  Vec3 _teleportDestination{0};
};
