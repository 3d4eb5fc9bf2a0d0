# pexora_embed_frontend(<target> <folder>): an object library holding the folder's files as
# the embedded table (see tools/embedgen). It is regenerated when any file of the folder
# changes; a file added or removed is picked up by the glob on the next build.
if(NOT TARGET pexora_embedgen)
  add_executable(pexora_embedgen ${CMAKE_SOURCE_DIR}/tools/embedgen/main.cpp
                                 ${CMAKE_SOURCE_DIR}/tools/embedgen/html_scan.cpp)
  target_include_directories(pexora_embedgen PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(pexora_embedgen PRIVATE PkgConfig::BROTLI PkgConfig::SODIUM)
endif()

function(pexora_embed_frontend target folder)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS "${folder}/*")
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/${target}_table.cpp")
  add_custom_command(
    OUTPUT "${_out}"
    COMMAND pexora_embedgen "${folder}" "${_out}"
    DEPENDS pexora_embedgen ${_files}
    COMMENT "Embedding ${folder}"
    VERBATIM)
  # Object files, so the table links whatever the order of libraries on the line.
  add_library(${target} OBJECT "${_out}")
  target_link_libraries(${target} PUBLIC pexora_platform)
endfunction()
