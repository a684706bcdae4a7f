# Every sound of the game is synthesised by a small host program at build time, like the atlas:
# the recipes review as code, and the repository holds no binary audio. The effects are short
# WAV files; the music is encoded to Ogg Vorbis (libvorbisenc) and decoded while it streams.
find_package(Threads REQUIRED)
add_executable(blockgame_sound_generator
  ${CMAKE_CURRENT_LIST_DIR}/sound_generator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_effects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_music.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_synth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ogg_vorbis_encoder.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/audio/wav_file.cpp)
target_include_directories(blockgame_sound_generator PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(blockgame_sound_generator PRIVATE ${BLOCKGAME_WARNINGS})
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
target_link_libraries(blockgame_sound_generator PRIVATE Threads::Threads PkgConfig::VORBISENC PkgConfig::STB)
# The generator runs on every fresh build; keep it fast even in the sanitizer tree.
if(BLOCKGAME_SANITIZE)
  target_compile_options(blockgame_sound_generator PRIVATE -O2)
endif()

# The block records name their dig and step sounds after these families.
set(_sound_names)
foreach(_family grass dirt stone sand gravel wood leaves)
  list(APPEND _sound_names dig_${_family})
  foreach(_n 1 2 3 4)
    list(APPEND _sound_names step_${_family}_${_n})
  endforeach()
endforeach()
list(APPEND _sound_names splash land_small land_large fall_wind tnt_fuse explosion
  pearl_throw pearl_hit teleport ui_click jump bone_meal place_refused)
set(_music_names music_title_1 music_title_2 music_game_1 music_game_2 music_game_3)

set(_sound_dir ${BLOCKGAME_ASSET_DIR}/Sounds)
set(_sound_files)
foreach(_name IN LISTS _sound_names)
  list(APPEND _sound_files ${_sound_dir}/${_name}.wav)
endforeach()
foreach(_name IN LISTS _music_names)
  list(APPEND _sound_files ${_sound_dir}/${_name}.ogg)
endforeach()

add_custom_command(
  OUTPUT ${_sound_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_sound_dir}
  # The music's PCM from earlier builds would only take space.
  COMMAND ${CMAKE_COMMAND} -E rm -f ${_sound_dir}/music_title_1.wav ${_sound_dir}/music_title_2.wav
          ${_sound_dir}/music_game_1.wav ${_sound_dir}/music_game_2.wav ${_sound_dir}/music_game_3.wav
  COMMAND blockgame_sound_generator ${_sound_dir} ${_sound_names} ${_music_names}
  DEPENDS blockgame_sound_generator
  COMMENT "Synthesising the sounds"
  VERBATIM)
list(APPEND BLOCKGAME_GENERATED_ASSETS ${_sound_files})
