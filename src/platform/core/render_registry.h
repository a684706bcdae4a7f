// The components the renderer draws, kept by the engine as they are enabled and disabled, so a
// frame never has to search the scene for them.
#pragma once

#include <algorithm>
#include <vector>

class Camera;
class MeshRenderer;
class WireCube;
class ParticleSystem;

class RenderRegistry {
 public:
  const std::vector<Camera*>& Cameras() const { return _cameras; }
  const std::vector<MeshRenderer*>& MeshRenderers() const { return _meshRenderers; }
  const std::vector<WireCube*>& WireCubes() const { return _wireCubes; }
  const std::vector<ParticleSystem*>& ParticleSystems() const { return _particleSystems; }

  void Add(Camera* c) { _cameras.push_back(c); }
  void Add(MeshRenderer* r) { _meshRenderers.push_back(r); }
  void Add(WireCube* w) { _wireCubes.push_back(w); }
  void Add(ParticleSystem* p) { _particleSystems.push_back(p); }
  void Remove(Camera* c) { Erase(_cameras, c); }
  void Remove(MeshRenderer* r) { Erase(_meshRenderers, r); }
  void Remove(WireCube* w) { Erase(_wireCubes, w); }
  void Remove(ParticleSystem* p) { Erase(_particleSystems, p); }

 private:
  // Order matters only for cameras (the first enabled one draws), so keep it for all.
  template <class T>
  static void Erase(std::vector<T*>& list, T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
  }
  std::vector<Camera*> _cameras;
  std::vector<MeshRenderer*> _meshRenderers;
  std::vector<WireCube*> _wireCubes;
  std::vector<ParticleSystem*> _particleSystems;
};
