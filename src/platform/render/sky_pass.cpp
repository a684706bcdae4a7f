#include "platform/render/sky_pass.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/log.h"
#include "platform/render/gl_program.h"
#include "platform/render/render_settings.h"

namespace {

// One triangle that covers the screen, on the far plane: it only lands where nothing was drawn.
constexpr const char* SKY_VERTEX = R"(
precision highp float;
out vec2 v_ndc;
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  v_ndc = p;
  gl_Position = vec4(p, 1.0, 1.0);
}
)";

constexpr const char* SKY_FRAGMENT = R"(
precision highp float;
uniform mat4 u_invViewProj;
uniform vec3 u_cameraPos;
uniform vec3 u_horizon;
uniform vec3 u_zenith;
uniform vec3 u_sunDir;    // towards the sun
uniform vec4 u_sunColor;  // w: cosine of the disc's radius
uniform vec3 u_cloudColor;
uniform float u_cloudCover;
uniform vec3 u_cloudOffset;  // xy: drift in texture units; z: texture units per unit of d.xz / d.y
uniform sampler2D u_clouds;
in vec2 v_ndc;
out vec4 o_color;
void main() {
  vec4 far = u_invViewProj * vec4(v_ndc, 1.0, 1.0);
  vec3 d = normalize(far.xyz / far.w - u_cameraPos);
  float up = clamp(d.y, 0.0, 1.0);
  vec3 sky = mix(u_horizon, u_zenith, pow(up, 0.55));
  float s = dot(d, u_sunDir);
  sky += u_sunColor.rgb * (0.3 * pow(max(s, 0.0), 48.0));
  sky = mix(sky, u_sunColor.rgb, smoothstep(u_sunColor.w, u_sunColor.w + 0.0002, s));
  if (d.y > 0.02) {
    float n = texture(u_clouds, d.xz / d.y * u_cloudOffset.z + u_cloudOffset.xy).r;
    float c = smoothstep(1.0 - u_cloudCover, 1.25 - u_cloudCover, n) * smoothstep(0.02, 0.3, d.y);
    sky = mix(sky, u_cloudColor, 0.85 * c);
  }
  o_color = vec4(sky, 1.0);
}
)";

constexpr float CLOUD_TEXEL = 4;  // world units one texel of the cloud map spans

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

Vec3 Ratio(const Rgba& a, const Rgba& b) {
  auto r = [](float x, float y) { return y > 0.001f ? std::clamp(x / y, 0.0f, 2.0f) : 1.0f; };
  return Vec3(r(a.r, b.r), r(a.g, b.g), r(a.b, b.b));
}

}  // namespace

std::vector<uint8_t> SkyPass::CloudTexels(int size, uint32_t seed) {
  size = std::max(size, 1);
  const auto n = static_cast<size_t>(size);
  std::vector<float> sum(n * n, 0.0f);
  // Smooth value noise in octaves whose lattices divide the map, so it tiles.
  float amplitude = 1;
  for (int cells = 4; cells <= size && cells <= 64; cells *= 2) {
    const float scale = static_cast<float>(cells) / static_cast<float>(size);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const float fx = static_cast<float>(x) * scale, fy = static_cast<float>(y) * scale;
        const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
        const float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
        const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
        auto v = [&](int i, int j) {
          return static_cast<float>(Hash(static_cast<uint32_t>(i % cells), static_cast<uint32_t>(j % cells),
                                         seed + static_cast<uint32_t>(cells)) >>
                                    8) /
                 16777215.0f;
        };
        const float a = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * sx;
        const float b = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * sx;
        sum[static_cast<size_t>(y) * n + static_cast<size_t>(x)] += amplitude * (a + (b - a) * sy);
      }
    amplitude *= 0.5f;
  }
  const auto [lo, hi] = std::minmax_element(sum.begin(), sum.end());
  const float span = std::max(*hi - *lo, 1e-6f);
  std::vector<uint8_t> out(n * n);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(std::lround((sum[i] - *lo) / span * 255.0f));
  return out;
}

SkyPass::~SkyPass() {
  if (_clouds) glDeleteTextures(1, &_clouds);
  if (_vao) glDeleteVertexArrays(1, &_vao);
  if (_program) glDeleteProgram(_program);
}

bool SkyPass::Init(const char* versionLine) {
  _program = LinkProgram(versionLine, SKY_VERTEX, SKY_FRAGMENT);
  if (!_program) {
    Log::Warning("The sky's shaders did not build: the sky stays a plain colour.");
    return false;
  }
  _invViewProj = glGetUniformLocation(_program, "u_invViewProj");
  _cameraPos = glGetUniformLocation(_program, "u_cameraPos");
  _horizon = glGetUniformLocation(_program, "u_horizon");
  _zenith = glGetUniformLocation(_program, "u_zenith");
  _sunDir = glGetUniformLocation(_program, "u_sunDir");
  _sunColor = glGetUniformLocation(_program, "u_sunColor");
  _cloudColor = glGetUniformLocation(_program, "u_cloudColor");
  _cloudCover = glGetUniformLocation(_program, "u_cloudCover");
  _cloudOffset = glGetUniformLocation(_program, "u_cloudOffset");
  _cloudTexture = glGetUniformLocation(_program, "u_clouds");
  glGenVertexArrays(1, &_vao);

  const std::vector<uint8_t> texels = CloudTexels(CLOUD_SIZE, 0x5EED);
  GLint lastTexture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &lastTexture);
  glGenTextures(1, &_clouds);
  glBindTexture(GL_TEXTURE_2D, _clouds);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, CLOUD_SIZE, CLOUD_SIZE, 0, GL_RED, GL_UNSIGNED_BYTE, texels.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glGenerateMipmap(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(lastTexture));
  return true;
}

void SkyPass::Draw(const Mat4& viewProj, const Vec3& cameraPos, const RenderSettings& rs, const Rgba& background,
                   double time) {
  if (!_program) return;
  const RenderSettings::Sky& sky = rs.sky;
  const Vec3 tint = Ratio(background, sky.horizon);
  const Mat4 inverse = glm::inverse(viewProj);
  const Vec3 zenith = Vec3(sky.zenith.r, sky.zenith.g, sky.zenith.b) * tint;
  const Vec3 sun = Vec3(sky.sunColor.r, sky.sunColor.g, sky.sunColor.b) * tint;
  const Vec3 cloud = Vec3(sky.cloudColor.r, sky.cloudColor.g, sky.cloudColor.b) * tint;
  const float length = glm::length(rs.sunDirection);
  const Vec3 toSun = length > 1e-6f ? -rs.sunDirection / length : Vec3(0, 1, 0);
  const float span = static_cast<float>(CLOUD_SIZE) * CLOUD_TEXEL;
  // Wrapped to one tile in double precision, so hours of play keep the drift smooth.
  const double drift = std::fmod(static_cast<double>(sky.cloudSpeed) * time, static_cast<double>(span));
  const Vec2 offset(static_cast<float>(std::fmod(static_cast<double>(cameraPos.x) + drift, span)) / span,
                    std::fmod(cameraPos.z, span) / span);

  glUseProgram(_program);
  glUniformMatrix4fv(_invViewProj, 1, GL_FALSE, &inverse[0][0]);
  glUniform3f(_cameraPos, cameraPos.x, cameraPos.y, cameraPos.z);
  glUniform3f(_horizon, background.r, background.g, background.b);
  glUniform3f(_zenith, zenith.x, zenith.y, zenith.z);
  glUniform3f(_sunDir, toSun.x, toSun.y, toSun.z);
  glUniform4f(_sunColor, sun.x, sun.y, sun.z, sky.sunSize);
  glUniform3f(_cloudColor, cloud.x, cloud.y, cloud.z);
  glUniform1f(_cloudCover, std::clamp(sky.cloudCover, 0.0f, 1.0f));
  glUniform3f(_cloudOffset, offset.x, offset.y, sky.cloudHeight / span);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, _clouds);
  glUniform1i(_cloudTexture, 0);

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glBindVertexArray(_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glEnable(GL_CULL_FACE);
  glDepthMask(GL_TRUE);
}
