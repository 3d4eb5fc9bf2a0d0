# The application's icon: the hicolor sizes desktops look for, drawn from data/icons at build
# time with rsvg-convert (librsvg2-bin), and the context's 32 x 32 RGBA default window icon.
find_program(PEXORA_RSVG_CONVERT rsvg-convert REQUIRED)
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

set(PEXORA_ICON_SVG ${CMAKE_SOURCE_DIR}/data/icons/app-icon.svg)
set(PEXORA_ICON_SYMBOLIC_SVG ${CMAKE_SOURCE_DIR}/data/icons/app-icon-symbolic.svg)
set(PEXORA_ICON_SIZES 16 24 32 48 64 128 256 512)
set(PEXORA_ICON_DIR ${CMAKE_BINARY_DIR}/data/icons)

set(_pexora_icon_pngs)
foreach(size ${PEXORA_ICON_SIZES})
  set(_png ${PEXORA_ICON_DIR}/${size}x${size}.png)
  add_custom_command(
    OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PEXORA_ICON_DIR}
    COMMAND ${PEXORA_RSVG_CONVERT} -w ${size} -h ${size} -f png -o ${_png} ${PEXORA_ICON_SVG}
    DEPENDS ${PEXORA_ICON_SVG}
    VERBATIM)
  list(APPEND _pexora_icon_pngs ${_png})
endforeach()
add_custom_target(pexora_icons ALL DEPENDS ${_pexora_icon_pngs})

add_executable(pexora_icon_rgba ${CMAKE_SOURCE_DIR}/tools/icon_rgba/main.cpp)
target_link_libraries(pexora_icon_rgba PRIVATE PkgConfig::GDK_PIXBUF)
set(PEXORA_DEFAULT_WINDOW_ICON_SRC ${CMAKE_BINARY_DIR}/generated/shell/manifest/default_window_icon.cpp)
add_custom_command(
  OUTPUT ${PEXORA_DEFAULT_WINDOW_ICON_SRC}
  COMMAND pexora_icon_rgba ${PEXORA_ICON_DIR}/32x32.png ${PEXORA_DEFAULT_WINDOW_ICON_SRC}
  DEPENDS pexora_icon_rgba ${PEXORA_ICON_DIR}/32x32.png
  VERBATIM)

# pexora_install_icons(<app id>): the icons under the theme's names for the application id.
function(pexora_install_icons app_id)
  foreach(size ${PEXORA_ICON_SIZES})
    install(FILES ${PEXORA_ICON_DIR}/${size}x${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
            RENAME ${app_id}.png)
  endforeach()
  install(FILES ${PEXORA_ICON_SVG} DESTINATION share/icons/hicolor/scalable/apps RENAME ${app_id}.svg)
  install(FILES ${PEXORA_ICON_SYMBOLIC_SVG} DESTINATION share/icons/hicolor/symbolic/apps
          RENAME ${app_id}-symbolic.svg)
endfunction()
