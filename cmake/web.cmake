# The browser build (emscripten): the libraries come from BLOCKGAME_WEB_PREFIX, which
# scripts/web_deps.sh fills from Debian's source packages; GLM, nlohmann-json and stb are the
# installed -dev headers; GL ES 3.0 is WebGL 2 and OpenAL is emscripten's, over Web Audio.
set(BLOCKGAME_WEB_PREFIX "" CACHE PATH "Install prefix of SDL2, Bullet and Dear ImGui built for the browser")
set(BLOCKGAME_HOST_ASSETS "" CACHE PATH "The assets folder of a native build (its generators run on the host)")
if(NOT IS_DIRECTORY "${BLOCKGAME_WEB_PREFIX}/include" OR NOT IS_DIRECTORY "${BLOCKGAME_HOST_ASSETS}")
  message(FATAL_ERROR "The web build needs -DBLOCKGAME_WEB_PREFIX=... and -DBLOCKGAME_HOST_ASSETS=...; "
                      "scripts/web.sh sets both")
endif()

# Header-only libraries from the host's /usr/include, linked one by one into a folder of their own
# so that the host's C library headers never shadow emscripten's.
set(_host_include ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${_host_include})
foreach(_dir glm nlohmann stb)
  if(NOT EXISTS /usr/include/${_dir})
    message(FATAL_ERROR "/usr/include/${_dir} is missing: run scripts/setup.sh")
  endif()
  file(CREATE_LINK /usr/include/${_dir} ${_host_include}/${_dir} SYMBOLIC)
endforeach()
set(GLM_INCLUDE_DIR ${_host_include})

# The names the native build gets from pkg-config, so the layers link the same way.
set(_p ${BLOCKGAME_WEB_PREFIX})
add_library(PkgConfig::SDL2 INTERFACE IMPORTED GLOBAL)
target_include_directories(PkgConfig::SDL2 SYSTEM INTERFACE ${_p}/include/SDL2)
target_link_libraries(PkgConfig::SDL2 INTERFACE ${_p}/lib/libSDL2.a)
add_library(PkgConfig::BULLET INTERFACE IMPORTED GLOBAL)
target_include_directories(PkgConfig::BULLET SYSTEM INTERFACE ${_p}/include/bullet)
target_link_libraries(PkgConfig::BULLET INTERFACE
  ${_p}/lib/libBulletDynamics.a ${_p}/lib/libBulletCollision.a ${_p}/lib/libLinearMath.a)
add_library(PkgConfig::IMGUI INTERFACE IMPORTED GLOBAL)
target_include_directories(PkgConfig::IMGUI SYSTEM INTERFACE ${_p}/include/imgui)
target_link_libraries(PkgConfig::IMGUI INTERFACE ${_p}/lib/libimgui.a)
add_library(PkgConfig::OPENAL INTERFACE IMPORTED GLOBAL)
target_link_libraries(PkgConfig::OPENAL INTERFACE -lopenal)
add_library(PkgConfig::STB INTERFACE IMPORTED GLOBAL)
target_include_directories(PkgConfig::STB SYSTEM INTERFACE ${_host_include}/stb)
# GL calls go straight to WebGL: a small stand-in answers the code's libepoxy include.
add_library(PkgConfig::EPOXY INTERFACE IMPORTED GLOBAL)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${_host_include})

# Every source: the stand-in headers (<coroutine>, <epoxy/gl.h>) and the library bridges that
# emscripten's libc++ 13 lacks; C++ exceptions caught (the record loaders catch parse errors).
add_compile_options(-fexceptions -Wno-deprecated-experimental-coroutine "SHELL:-isystem ${CMAKE_SOURCE_DIR}/src/platform/web/include"
                    "SHELL:-include ${CMAKE_SOURCE_DIR}/src/platform/web/include/web_compat.h")
add_link_options(-fexceptions)
