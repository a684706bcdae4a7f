// A thrown TNT block: flies as a rigid body, flashes white for its two-second fuse, then blows
// every block within five units whose blast resistance its distance allows into "Air".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/engine.h"
#include "platform/core/ref.h"
#include "platform/core/types.h"

class ChunkManager;
class Material;
class Rigidbody;

class TNTController : public Component {
 public:
  static constexpr float FUSE_TIME = 2;         // seconds from the throw to the blast
  static constexpr float LAUNCH_VELOCITY = 20;  // units per second
  static constexpr int BLAST_RADIUS = 5;

  Template explosionEffect;  // made at the blast; its audio source makes the sound
  Ref<Rigidbody> rb;
  // Volume of the explosion; full while unset (the thrower sets it).
  std::function<float()> soundLevel;

  // Starts the flight along the direction (any length; a zero one uses the main camera's
  // forward axis), finds "Chunk Manager" and gives the TNT its own flashing materials.
  void Launch(Vec3 direction);
  // The blast at the TNT's cell, the effect, and the TNT's removal: the fuse's end calls it.
  void Explode();

  float Timer() const { return _timer; }
  const std::vector<std::shared_ptr<Material>>& Materials() const { return _materials; }

  // The cells the blast at the centre takes, in blast order (x outermost, z innermost): every
  // cell within BLAST_RADIUS that holds a typed block its distance can break: the blast value
  // 2 / d * 5 at distance d is at least the block's resistance. `resistanceAt` gives the
  // resistance of the cell's block, or nothing for a cell without a typed block.
  template <class ResistanceAt>
  static void ListBlastedCells(Int3 centre, ResistanceAt&& resistanceAt, std::vector<Int3>& out);

 protected:
  void OnUpdate() override;

 private:
  void FlashMaterial();

  float _timer = 0;
  bool _exploded = false;
  Ref<ChunkManager> _chunkManager;
  std::vector<std::shared_ptr<Material>> _materials;
};

namespace TNTBlast {
// Offsets within the blast radius with their blast values, in blast order; the centre has an
// infinite value.
struct Offset {
  Int3 offset;
  float blast;
};
const std::vector<Offset>& Offsets();
}  // namespace TNTBlast

template <class ResistanceAt>
void TNTController::ListBlastedCells(Int3 centre, ResistanceAt&& resistanceAt, std::vector<Int3>& out) {
  out.clear();
  for (const TNTBlast::Offset& o : TNTBlast::Offsets()) {
    const Int3 p = centre + o.offset;
    const std::optional<int32_t> resistance = resistanceAt(p);
    if (resistance && o.blast >= static_cast<float>(*resistance)) out.push_back(p);
  }
}
