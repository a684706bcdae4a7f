// What the frame needs of the services that live above core (platform/physics, platform/ui):
// the engine holds each through one of these small interfaces, and the service's own folder
// implements it. Core includes none of those folders.
#pragma once

#include <cstddef>

class SceneObject;

// The physics world as the fixed step drives it (PhysicsWorld implements it).
class PhysicsStepper {
 public:
  virtual ~PhysicsStepper() = default;
  // One step of `seconds`: step listeners, the simulation, the trigger contacts it found.
  virtual void Step(float seconds) = 0;
  // The last step's trigger contacts: how many, and each one's trigger object and the object it
  // touched (nullptr when the other has none).
  virtual size_t TriggerContactCount() const = 0;
  virtual SceneObject* TriggerOwner(size_t contact) const = 0;
  virtual SceneObject* TriggerOtherOwner(size_t contact) const = 0;

 protected:
  PhysicsStepper() = default;
  PhysicsStepper(const PhysicsStepper&) = default;
  PhysicsStepper& operator=(const PhysicsStepper&) = default;
};

// The UI system as the frame runner drives it (UiSystem implements it).
class UiFrame {
 public:
  virtual ~UiFrame() = default;
  // Sees every window event first (as a pointer to the SDL event); true when a widget took it.
  virtual bool HandleSdlEvent(const void* sdlEvent) = 0;
  // Before the frame's hooks: the drawable size and the frame time.
  virtual void NewFrame(int screenWidth, int screenHeight, float deltaTime) = 0;
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;
  // Frame step 2: routes the queued pointer and text events (widget callbacks run here).
  virtual void ProcessInput() = 0;
  // Frame step 5, over the world.
  virtual void Render() = 0;
  // Releases the GPU objects while the GL context still lives.
  virtual void ShutdownRenderer() = 0;

 protected:
  UiFrame() = default;
  UiFrame(const UiFrame&) = default;
  UiFrame& operator=(const UiFrame&) = default;
};
