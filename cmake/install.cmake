# Installing the game and packaging it as .deb files.
#
#   cmake --install build/release --prefix /some/prefix
#   cmake --build --preset release --target package     (then scripts/check_package.sh)
#
# Layout under the prefix: bin/blockgame, the assets in share/blockgame (found by the game from
# its own location, see Resources::Root), the menu entry, the icon theme's sizes, the AppStream
# metainfo, the manual page and the documentation in their standard places.
#
# The Debian packages take the same files, split in two: "blockgame" (the binary, in /usr/games,
# with its menu entry, icons, metainfo and manual page) and "blockgame-data" (the assets,
# architecture-independent). Their install rules are components of their own, so that a plain
# `cmake --install` puts the binary in bin/ and a package puts it in games/.
include(GNUInstallDirs)

# The application's id, which names the menu entry, the icon and the metainfo.
set(BLOCKGAME_APP_ID org.example.blockgame)
set(BLOCKGAME_CONTACT "The Blockgame developers <blockgame@example.org>")

# The changelog and the manual page, compressed as Debian wants them (no time stamp in the gzip
# header, so the package is reproducible).
set(_doc_dir ${CMAKE_BINARY_DIR}/packaging)
set(_man ${_doc_dir}/blockgame.6)
add_custom_command(
  OUTPUT ${_man}.gz
  COMMAND ${CMAKE_COMMAND} -DUSAGE=${CMAKE_SOURCE_DIR}/src/app/usage.txt
          -DTEMPLATE=${CMAKE_SOURCE_DIR}/packaging/blockgame.6.in -DOUT=${_man} -DVERSION=${PROJECT_VERSION}
          -P ${CMAKE_SOURCE_DIR}/packaging/man_page.cmake
  COMMAND gzip -9nf ${_man}
  DEPENDS ${CMAKE_SOURCE_DIR}/src/app/usage.txt ${CMAKE_SOURCE_DIR}/packaging/blockgame.6.in
          ${CMAKE_SOURCE_DIR}/packaging/man_page.cmake
  COMMENT "Writing the manual page"
  VERBATIM)
add_custom_command(
  OUTPUT ${_doc_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_doc_dir}
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${_doc_dir}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(blockgame_docs ALL DEPENDS ${_man}.gz ${_doc_dir}/changelog.gz)

# The release date is the configure day (or SOURCE_DATE_EPOCH's, for reproducible packages).
string(TIMESTAMP BLOCKGAME_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/blockgame.metainfo.xml.in
               ${_doc_dir}/${BLOCKGAME_APP_ID}.metainfo.xml @ONLY)

# The game's own files, once per component: `local` for `cmake --install`, `game` for the package.
#   bindir: where the binary goes; exec: the menu entry's Exec, written when the files are
#   installed ("PREFIX" stands for the install prefix of that moment, so ~/.local and /opt work
#   from the menu even where their bin/ is not on PATH).
function(blockgame_install_game component bindir exec exclude)
  install(TARGETS blockgame RUNTIME DESTINATION ${bindir} COMPONENT ${component} ${exclude})
  # A stripped install (the packages) also drops the compilers' notes, as Debian's own strip does.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${bindir}/blockgame\")
    endif()" COMPONENT ${component} ${exclude})
  foreach(_size IN LISTS BLOCKGAME_ICON_SIZES)
    install(FILES ${BLOCKGAME_ICON_DIR}/${_size}x${_size}/blockgame.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
            RENAME ${BLOCKGAME_APP_ID}.png COMPONENT ${component} ${exclude})
  endforeach()
  install(FILES ${_doc_dir}/${BLOCKGAME_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
          COMPONENT ${component} ${exclude})
  install(FILES ${_man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT ${component} ${exclude})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${_doc_dir}/changelog.gz ${CMAKE_SOURCE_DIR}/README.md
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/blockgame COMPONENT ${component} ${exclude})
  set(_desktop ${CMAKE_INSTALL_DATADIR}/applications/${BLOCKGAME_APP_ID}.desktop)
  install(CODE "
    set(_exec \"${exec}\")
    string(REPLACE PREFIX \"\${CMAKE_INSTALL_PREFIX}\" _exec \"\${_exec}\")
    file(READ \"${CMAKE_SOURCE_DIR}/packaging/blockgame.desktop.in\" _entry)
    string(REPLACE @EXEC@ \"\${_exec}\" _entry \"\${_entry}\")
    string(REPLACE @APP_ID@ \"${BLOCKGAME_APP_ID}\" _entry \"\${_entry}\")
    set(_file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${_desktop}\")
    message(STATUS \"Installing: \${_file}\")
    file(WRITE \"\${_file}\" \"\${_entry}\")
    file(CHMOD \"\${_file}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)"
    COMPONENT ${component} ${exclude})
endfunction()

blockgame_install_game(local ${CMAKE_INSTALL_BINDIR} "PREFIX/${CMAKE_INSTALL_BINDIR}/blockgame" "")
blockgame_install_game(game games "PREFIX/games/blockgame" EXCLUDE_FROM_ALL)

# The assets. The build's asset folder holds the build's own bookkeeping as well, and the records'
# notes for their authors; only what the game reads goes.
install(DIRECTORY ${BLOCKGAME_ASSET_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/blockgame COMPONENT data
        PATTERN "CMakeFiles" EXCLUDE
        PATTERN "*.cmake" EXCLUDE
        PATTERN "*.stamp" EXCLUDE
        PATTERN "*.md" EXCLUDE
        PATTERN "CTestTestfile.cmake" EXCLUDE
        PATTERN "Makefile" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${_doc_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/blockgame-data COMPONENT data EXCLUDE_FROM_ALL)

# The Debian packages: the binary's dependencies from the libraries it links (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME blockgame)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Blockgame developers")
set(CPACK_PACKAGE_CONTACT "${BLOCKGAME_CONTACT}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY blockgame)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game data)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_GAME_PACKAGE_NAME blockgame)
set(CPACK_DEBIAN_GAME_PACKAGE_SHLIBDEPS ON)
# Mesa's drivers are loaded at run time (libepoxy opens libGLESv2/libEGL), so shlibdeps cannot
# see them; the UI font is DejaVu Sans from the system.
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS
    "blockgame-data (= ${PROJECT_VERSION}), fonts-dejavu-core, libgles2, libegl1, libgl1")
set(CPACK_DEBIAN_GAME_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
set(CPACK_DEBIAN_GAME_DESCRIPTION "first-person block-building game
Walk, swim, dig and build in an endless world of blocks generated from a
seed: hills, sandy basins of water, dry channels and ores underground. Sand
falls, water flows and every edit is kept per world. Plays with touch, with
mouse and keyboard, and with game controllers.")

set(CPACK_DEBIAN_DATA_PACKAGE_NAME blockgame-data)
set(CPACK_DEBIAN_DATA_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DATA_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DATA_DESCRIPTION "data of the block-building game blockgame
The block records, the block atlas, the sounds and the music (Ogg Vorbis) of
blockgame, a first-person block-building game.")
include(CPack)
