# Installing the game and packaging it as a .deb.
#
#   cmake --install build/release --prefix /some/prefix
#   cpack --config build/release/CPackConfig.cmake -G DEB     (or: cmake --build --preset release --target package)
#
# Layout under the prefix: bin/blockgame, the assets in share/blockgame (found by the game from
# its own location, see Resources::Root), the menu entry, the icon theme's sizes and the
# AppStream metainfo in their standard places.
include(GNUInstallDirs)

install(TARGETS blockgame RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The build's asset folder holds the build's own bookkeeping as well; only the assets go.
install(DIRECTORY ${BLOCKGAME_ASSET_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/blockgame
        PATTERN "CMakeFiles" EXCLUDE
        PATTERN "*.cmake" EXCLUDE
        PATTERN "*.stamp" EXCLUDE
        PATTERN "CTestTestfile.cmake" EXCLUDE
        PATTERN "Makefile" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/blockgame.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(_size IN LISTS BLOCKGAME_ICON_SIZES)
  install(FILES ${BLOCKGAME_ICON_DIR}/${_size}x${_size}/blockgame.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
endforeach()
# The release date is the configure day (or SOURCE_DATE_EPOCH's, for reproducible packages).
string(TIMESTAMP BLOCKGAME_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/blockgame.metainfo.xml.in ${CMAKE_BINARY_DIR}/blockgame.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/blockgame.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The Debian package: dependencies from the libraries the executable links (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME blockgame)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Blockgame developers")
set(CPACK_PACKAGE_CONTACT "Blockgame developers <blockgame@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "First-person block-building game")
set(CPACK_PACKAGE_DESCRIPTION
    "Walk, swim, dig and build in an endless world of blocks generated from a seed; plays with touch, mouse and keyboard, and game controllers.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY blockgame)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Mesa's drivers are loaded at run time (libepoxy opens libGLESv2/libEGL), so shlibdeps cannot
# see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgles2, libegl1, libgl1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
set(CPACK_STRIP_FILES ON)
include(CPack)
