# The block atlas is painted by a small host program at build time, so the art lives in code
# that diffs and reviews like the rest of the game instead of as a binary file.
add_executable(blockgame_atlas_generator
  ${CMAKE_CURRENT_LIST_DIR}/atlas_generator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atlas_painter.cpp)
target_compile_options(blockgame_atlas_generator PRIVATE ${BLOCKGAME_WARNINGS})
target_link_libraries(blockgame_atlas_generator PRIVATE PkgConfig::STB)

set(_atlas_png ${BLOCKGAME_ASSET_DIR}/block_atlas.png)
add_custom_command(
  OUTPUT ${_atlas_png}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BLOCKGAME_ASSET_DIR}
  COMMAND blockgame_atlas_generator ${_atlas_png}
  DEPENDS blockgame_atlas_generator
  COMMENT "Painting the block atlas"
  VERBATIM)
list(APPEND BLOCKGAME_GENERATED_ASSETS ${_atlas_png})
