# Win32 backend of the platform seams.
file(GLOB velto_platform_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(velto_platform STATIC ${velto_platform_sources})
# Wide-character Win32 API throughout; no min/max macros to clash with the standard library.
target_compile_definitions(velto_platform PUBLIC UNICODE _UNICODE NOMINMAX)
target_link_libraries(velto_platform PUBLIC velto_core ole32 uuid shell32 advapi32 comctl32 version)
