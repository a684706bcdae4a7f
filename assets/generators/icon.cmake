# The application icon, painted from the block atlas at build time in the sizes desktops ask
# for (BLOCKGAME_ICON_SIZES, into BLOCKGAME_ICON_DIR); installed into the icon theme
# (cmake/install.cmake); the 64-pixel one is also the window's icon (assets/icon.png).
add_executable(blockgame_icon_generator ${CMAKE_CURRENT_LIST_DIR}/icon_generator.cpp)
target_compile_options(blockgame_icon_generator PRIVATE ${BLOCKGAME_WARNINGS})
target_link_libraries(blockgame_icon_generator PRIVATE PkgConfig::STB)

set(_icon_outputs)
foreach(_size IN LISTS BLOCKGAME_ICON_SIZES)
  list(APPEND _icon_outputs ${BLOCKGAME_ICON_DIR}/${_size}x${_size}/blockgame.png)
endforeach()
list(APPEND _icon_outputs ${BLOCKGAME_ASSET_DIR}/icon.png)
add_custom_command(
  OUTPUT ${_icon_outputs}
  COMMAND blockgame_icon_generator ${BLOCKGAME_ASSET_DIR}/block_atlas.png ${BLOCKGAME_ICON_DIR} ${BLOCKGAME_ICON_SIZES}
  COMMAND ${CMAKE_COMMAND} -E copy ${BLOCKGAME_ICON_DIR}/64x64/blockgame.png ${BLOCKGAME_ASSET_DIR}/icon.png
  DEPENDS blockgame_icon_generator ${BLOCKGAME_ASSET_DIR}/block_atlas.png
  COMMENT "Painting the application icon"
  VERBATIM)
list(APPEND BLOCKGAME_GENERATED_ASSETS ${_icon_outputs})
