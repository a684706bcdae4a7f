# Installs the build into a fresh prefix and runs the installed game headless from there, with
# no asset override in the environment: it must find its assets through its own location.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P run_installed.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}): ${err}")
endif()

set(id org.example.blockgame)
foreach(f bin/blockgame share/blockgame/block_atlas.png "share/blockgame/Block Types/grass.json"
          share/blockgame/icon.png share/blockgame/Sounds/music_title_1.ogg
          share/applications/${id}.desktop share/metainfo/${id}.metainfo.xml
          share/icons/hicolor/16x16/apps/${id}.png share/icons/hicolor/256x256/apps/${id}.png
          share/man/man6/blockgame.6.gz share/doc/blockgame/copyright share/doc/blockgame/changelog.gz)
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# Build bookkeeping, the records' notes for their authors and the music's PCM stay behind; the
# package's layout (games/, the data package's own doc folder) is not this one's.
file(GLOB_RECURSE stray "${PREFIX}/share/blockgame/*.stamp" "${PREFIX}/share/blockgame/*.cmake"
     "${PREFIX}/share/blockgame/*.md" "${PREFIX}/share/blockgame/Sounds/music_*.wav")
if(stray OR EXISTS ${PREFIX}/games OR EXISTS ${PREFIX}/share/doc/blockgame-data)
  message(FATAL_ERROR "installed what does not belong: ${stray}")
endif()

# The menu entry starts what was installed by its full path (the prefix's bin/ need not be on
# PATH), with the icon of the same id.
file(READ ${PREFIX}/share/applications/${id}.desktop desktop)
if(NOT desktop MATCHES "\nExec=${PREFIX}/bin/blockgame\n" OR NOT desktop MATCHES "\nIcon=${id}\n")
  message(FATAL_ERROR "the desktop entry does not start ${PREFIX}/bin/blockgame with its icon:\n${desktop}")
endif()
# Both pass the validators a distribution runs.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
find_program(APPSTREAMCLI appstreamcli REQUIRED)
foreach(check "${DESKTOP_FILE_VALIDATE};${PREFIX}/share/applications/${id}.desktop"
              "${APPSTREAMCLI};validate;--pedantic;--no-net;${PREFIX}/share/metainfo/${id}.metainfo.xml")
  execute_process(COMMAND ${check} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR (check MATCHES "desktop-file" AND NOT "${out}${err}" STREQUAL ""))
    message(FATAL_ERROR "${check} (${rc}):\n${out}\n${err}")
  endif()
endforeach()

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
