// Something that knows which mesh renderers cannot show anything in a view, because what
// stands between them and the eye cannot be seen through. The renderer asks it once per view it
// draws, before it goes through the mesh renderers, and passes over the ones it marked
// (MeshRenderer::occluded). Registered with the engine's RenderRegistry; at most one.
#pragma once

#include "platform/core/types.h"

class ViewCuller {
 public:
  virtual ~ViewCuller() = default;
  // Marks the renderers hidden from an eye at `eye` looking through `viewProj`.
  virtual void CullView(const Vec3& eye, const Mat4& viewProj) = 0;
};
