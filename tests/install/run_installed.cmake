# Installs the build into a fresh prefix and runs the installed game headless from there, with
# no asset override in the environment: it must find its assets through its own location.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P run_installed.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}): ${err}")
endif()

foreach(f bin/blockgame share/blockgame/block_atlas.png "share/blockgame/Block Types/grass.json"
          share/applications/blockgame.desktop share/metainfo/blockgame.metainfo.xml
          share/icons/hicolor/16x16/apps/blockgame.png share/icons/hicolor/256x256/apps/blockgame.png)
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(GLOB_RECURSE stray "${PREFIX}/share/blockgame/*.stamp" "${PREFIX}/share/blockgame/*.cmake")
if(stray)
  message(FATAL_ERROR "build bookkeeping installed: ${stray}")
endif()

# The desktop entry starts what was installed, under the name the menu runs.
file(READ ${PREFIX}/share/applications/blockgame.desktop desktop)
if(NOT desktop MATCHES "\nExec=blockgame\n" OR NOT desktop MATCHES "\nIcon=blockgame\n")
  message(FATAL_ERROR "the desktop entry does not start blockgame with its icon:\n${desktop}")
endif()

unset(ENV{BLOCKGAME_ASSETS})
execute_process(COMMAND ${PREFIX}/bin/blockgame --headless --scene Singleplayer --frames 30 --data-dir ${PREFIX}/data
                WORKING_DIRECTORY /
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed game failed (${rc}):\n${out}\n${err}")
endif()
string(FIND "${out}${err}" "${PREFIX}/share/blockgame" at)
if(err MATCHES "[Cc]ould not (read|load|open)" OR out MATCHES "[Cc]ould not (read|load|open)")
  message(FATAL_ERROR "the installed game missed files:\n${out}\n${err}")
endif()
file(REMOVE_RECURSE ${PREFIX})
