# Resources of the Windows executable: an icon group drawn from the project's SVG at build time,
# the version information and the application manifest, compiled by windres into the program.
#   include() after add_executable(velto-launcher ...) in a WIN32 build.
enable_language(RC)

find_program(VELTO_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(VELTO_ICOTOOL icotool REQUIRED)

set(velto_res_dir ${CMAKE_BINARY_DIR}/resources)
set(velto_svg ${PROJECT_SOURCE_DIR}/packaging/qova-velto.svg)
set(velto_windows_packaging ${PROJECT_SOURCE_DIR}/packaging/windows)
file(MAKE_DIRECTORY ${velto_res_dir})

# 16-48 px as bitmaps for old shells and small views; 256 px stored as PNG, as Windows expects.
set(velto_icon_pngs)
foreach(size 16 20 24 32 40 48 64 128 256)
  set(png ${velto_res_dir}/qova-velto-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${VELTO_RSVG_CONVERT} --width=${size} --height=${size} --format=png
            --output=${png} ${velto_svg}
    DEPENDS ${velto_svg} VERBATIM)
  if(size EQUAL 256)
    set(velto_icon_raw ${png})
  else()
    list(APPEND velto_icon_pngs ${png})
  endif()
endforeach()
set(VELTO_ICON_FILE ${velto_res_dir}/qova-velto.ico)
add_custom_command(OUTPUT ${VELTO_ICON_FILE}
  COMMAND ${VELTO_ICOTOOL} --create --output=${VELTO_ICON_FILE} ${velto_icon_pngs}
          --raw=${velto_icon_raw}
  DEPENDS ${velto_icon_pngs} ${velto_icon_raw} VERBATIM)
add_custom_target(velto_icon DEPENDS ${VELTO_ICON_FILE})

# Windows versions have four 16-bit parts; the project's has three.
set(VELTO_VERSION_COMMAS
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(VELTO_VERSION_QUAD
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(VELTO_COPYRIGHT_YEARS 2026)
set(VELTO_MANIFEST_FILE ${velto_res_dir}/velto-launcher.manifest)
configure_file(${velto_windows_packaging}/velto-launcher.manifest ${VELTO_MANIFEST_FILE} @ONLY)
configure_file(${velto_windows_packaging}/velto-launcher.rc.in
               ${velto_res_dir}/velto-launcher.rc @ONLY)

target_sources(velto-launcher PRIVATE ${velto_res_dir}/velto-launcher.rc)
set_source_files_properties(${velto_res_dir}/velto-launcher.rc PROPERTIES
  OBJECT_DEPENDS "${VELTO_ICON_FILE};${VELTO_MANIFEST_FILE}")
add_dependencies(velto-launcher velto_icon)

# Reads the resources back with the Win32 functions Explorer uses, under Wine.
if(VELTO_BUILD_TESTS)
  add_executable(velto_resource_probe ${PROJECT_SOURCE_DIR}/packaging/tests/windows/resource_probe.cpp)
  target_compile_definitions(velto_resource_probe PRIVATE UNICODE _UNICODE NOMINMAX)
  target_link_libraries(velto_resource_probe PRIVATE shell32 version)
  add_test(NAME velto_windows_resources
           COMMAND velto_resource_probe $<TARGET_FILE:velto-launcher> ${PROJECT_VERSION})
  set_tests_properties(velto_windows_resources PROPERTIES LABELS windows TIMEOUT 120)

  # For the installer test: starts a program through its Start-menu shortcut.
  add_executable(velto_shortcut_start ${PROJECT_SOURCE_DIR}/packaging/tests/windows/shortcut_start.cpp)
  target_compile_definitions(velto_shortcut_start PRIVATE UNICODE _UNICODE NOMINMAX)
  target_link_libraries(velto_shortcut_start PRIVATE ole32 uuid shell32)
endif()
