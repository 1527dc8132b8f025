# GTK 4 + WebKitGTK 6.0 backend of the platform seams, in two parts:
#  - velto_platform, linked into the executable: the OS services, files, the launcher channel,
#    the XDG registration, standard error, and the loader of the window module. It maps no GTK
#    or WebKit library, so a start that only hands its launch over to the running launcher stays
#    a small program.
#  - the window module velto-launcher-gtk.so (event loop, windows, web views), beside the
#    executable, opened by create_event_loop once this start is the launcher.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkitgtk-6.0 gtk4)

set(velto_platform_sources
  ${CMAKE_CURRENT_LIST_DIR}/channel_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instance_channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/os.cpp
  ${CMAKE_CURRENT_LIST_DIR}/os_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standard_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xdg_registration.cpp)
file(GLOB velto_gtk_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(REMOVE_ITEM velto_gtk_sources ${velto_platform_sources}
     ${CMAKE_CURRENT_LIST_DIR}/window_module_entry.cpp)

# Both parts and the neutral code go into the module too, so all are position-independent.
set_target_properties(velto_core PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(velto_platform STATIC ${velto_platform_sources})
target_link_libraries(velto_platform PUBLIC velto_core ${CMAKE_DL_LIBS})
set_target_properties(velto_platform PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The window shell as a static library: the module is made of it, and the backend's own tests
# and micro-benchmarks link it directly.
add_library(velto_platform_gtk STATIC ${velto_gtk_sources})
target_link_libraries(velto_platform_gtk PUBLIC velto_core velto_platform PkgConfig::WEBKIT)
set_target_properties(velto_platform_gtk PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

add_library(velto_window_module MODULE ${CMAKE_CURRENT_LIST_DIR}/window_module_entry.cpp)
# The static code the module holds (a copy of the few neutral helpers it uses) keeps its names
# to itself, so nothing in it binds to, or stands in for, the executable's own copy; only the
# entry is exported. Every name must be resolved when the module is linked, not when it is
# opened.
target_link_libraries(velto_window_module PRIVATE velto_platform_gtk)
target_link_options(velto_window_module PRIVATE -Wl,--exclude-libs,ALL -Wl,-z,defs)
# The entry is named for the version and the interface (the last number) it was built with.
string(REPLACE "." "_" velto_module_version "${PROJECT_VERSION}")
set(velto_module_entry VELTO_WINDOW_MODULE_ENTRY=velto_window_module_${velto_module_version}_1)
target_compile_definitions(velto_platform PRIVATE ${velto_module_entry})
target_compile_definitions(velto_window_module PRIVATE ${velto_module_entry})
set_target_properties(velto_window_module PROPERTIES
  OUTPUT_NAME velto-launcher-gtk
  PREFIX ""
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
