/*
 * Derives drawing limits from textures and materials: whether an atlas splits into whole tiles,
 * and which texel alphas survive a cutout.
 */
#include "platform/render/draw_buffers.h"

#include <algorithm>
#include <cmath>

#include "platform/render/material.h"
#include "platform/render/texture.h"

TileGrid TileGridOf(const Texture* t) {
  if (!t || t->Filter() != FilterMode::Nearest) return {};
  const int tile = t->MipmapTile();
  // tile & (tile - 1) is zero only for powers of two: 16 & 15 is 0, 12 & 11 is 8.
  if (tile < 2 || (tile & (tile - 1)) != 0 || t->Width() % tile != 0 || t->Height() % tile != 0) return {};
  return {t->Width() / tile, t->Height() / tile, tile};
}

uint8_t CutoutKeepAlpha(const Material& m) {
  if (m.renderMode != RenderMode::Cutout || !(m.alphaCutoff > 0)) return 0;
  const float a = m.GetColor().a;
  if (!(a > 0)) return 0;
  // With cutoff 0.5 and colour alpha 1 this is ceil(127.47) = 128; at colour alpha 0.5 it is 255.
  const float need = std::ceil((m.alphaCutoff - 1e-4f) / a * 255.0f);
  return static_cast<uint8_t>(std::clamp(need, 1.0f, 255.0f));
}
