/*
 * Compiles a vertex and a fragment shader behind a shared header and links them into one program.
 * Each failure is logged with the driver's message, and whatever GL objects were made by then are
 * deleted before 0 is returned, so callers have only the finished program to own.
 */
#include "platform/render/gl_program.h"

#include <epoxy/gl.h>

#include <array>

#include "platform/core/log.h"

namespace {
GLuint CompileShader(GLenum type, const std::string& source) {
  GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    // Zero-filled, so the text is still terminated if the driver writes nothing; longer logs are
    // cut to fit.
    std::array<char, 2048> info{};
    glGetShaderInfoLog(shader, static_cast<GLsizei>(info.size()), nullptr, info.data());
    Log::Warning(std::string("Shader did not compile: ") + info.data());
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}
}  // namespace

std::string ShaderPrelude(bool gles) { return gles ? "#version 300 es\n" : "#version 330 core\n"; }

unsigned LinkProgram(const std::string& header, const char* vertex, const char* fragment) {
  GLuint vs = CompileShader(GL_VERTEX_SHADER, header + vertex);
  GLuint fs = CompileShader(GL_FRAGMENT_SHADER, header + fragment);
  // Both shaders are compiled before either is checked, so one run logs the errors of both.
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // A shader still attached is only marked for deletion; GL frees it together with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    std::array<char, 2048> info{};
    glGetProgramInfoLog(program, static_cast<GLsizei>(info.size()), nullptr, info.data());
    Log::Warning(std::string("Shader program did not link: ") + info.data());
    glDeleteProgram(program);
    return 0;
  }
  return program;
}
