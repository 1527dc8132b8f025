# Installed layout and packages.
#
# Linux: the executable, its window module and the shell's web/ folder sit side by side in a
# private folder (lib/qova-velto), so that the web-root search finds web/ and the executable its
# module beside the running executable; the command on the PATH is a symbolic link to it (the
# system reports the link's target as the running executable). Windows: velto-launcher.exe with
# web/ beside it, in a zip and in a per-user installer (packaging/windows/installer.nsi).

set(VELTO_WEB_ROOT_SOURCE ${PROJECT_SOURCE_DIR}/crates/velto-shell/web)
set(VELTO_PACKAGING_SOURCE ${PROJECT_SOURCE_DIR}/packaging)

set(CPACK_PACKAGE_NAME qova-velto)
set(CPACK_PACKAGE_VENDOR "QOVA")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop launcher for the QOVA Velto web shell")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "QOVA Velto opens the Velto shell, a local web user interface, in a\n"
       "native window and shows the external pages it asks for in windows of\n"
       "their own. It handles qova-velto:// launch links.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS velto-launcher RUNTIME DESTINATION .)
  install(DIRECTORY ${VELTO_WEB_ROOT_SOURCE}/ DESTINATION web)
  # The loader is optional: shipped only when a copy is placed beside the build's executable.
  install(FILES ${CMAKE_BINARY_DIR}/bin/WebView2Loader.dll DESTINATION . OPTIONAL)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)

  # The per-user installer: the installed layout staged by `cmake --install`, packed by NSIS.
  find_program(VELTO_MAKENSIS makensis)
  if(VELTO_MAKENSIS)
    set(velto_stage ${CMAKE_BINARY_DIR}/installer-stage)
    set(VELTO_INSTALLER ${CMAKE_BINARY_DIR}/qova-velto-${PROJECT_VERSION}-win64-setup.exe)
    # The installer applies the program's own minimum runtime, read from the one constant (a
    # change of the header configures again).
    set(velto_runtime_header
        ${PROJECT_SOURCE_DIR}/apps/velto-launcher/src/platform/windows/webview2_runtime.hpp)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${velto_runtime_header})
    file(STRINGS ${velto_runtime_header} velto_minimum_line
         REGEX "kWebView2MinimumRuntime = L\"[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\";")
    if(NOT velto_minimum_line MATCHES "L\"([0-9.]+)\"")
      message(FATAL_ERROR "no kWebView2MinimumRuntime = L\"a.b.c.d\"; in ${velto_runtime_header}")
    endif()
    set(VELTO_WEBVIEW2_MINIMUM ${CMAKE_MATCH_1})
    add_custom_target(velto_installer
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${velto_stage}
      COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${velto_stage} --strip
      COMMAND ${VELTO_MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVELTO_VERSION=${PROJECT_VERSION}
              -DVELTO_STAGE=${velto_stage} -DVELTO_ICON=${CMAKE_BINARY_DIR}/resources/qova-velto.ico
              -DVELTO_OUTFILE=${VELTO_INSTALLER} -DVELTO_WEBVIEW2_MINIMUM=${VELTO_WEBVIEW2_MINIMUM}
              ${VELTO_PACKAGING_SOURCE}/windows/installer.nsi
      DEPENDS velto-launcher
      BYPRODUCTS ${VELTO_INSTALLER}
      COMMENT "Building ${VELTO_INSTALLER}"
      VERBATIM)
  endif()
else()
  set(velto_private_dir lib/qova-velto)
  install(TARGETS velto-launcher RUNTIME DESTINATION ${velto_private_dir})
  # The window shell, which the executable opens from beside itself; a module, not a library
  # others link, so it is not executable.
  install(TARGETS velto_window_module LIBRARY DESTINATION ${velto_private_dir}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  install(DIRECTORY ${VELTO_WEB_ROOT_SOURCE}/ DESTINATION ${velto_private_dir}/web)

  set(velto_link ${CMAKE_BINARY_DIR}/packaging/velto-launcher)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
  file(CREATE_LINK ../lib/qova-velto/velto-launcher ${velto_link} SYMBOLIC)
  install(FILES ${velto_link} DESTINATION bin)

  install(FILES ${VELTO_PACKAGING_SOURCE}/invalid.qova.velto.desktop DESTINATION share/applications)
  install(FILES ${VELTO_PACKAGING_SOURCE}/qova-velto.svg
          DESTINATION share/icons/hicolor/scalable/apps)
  install(FILES ${VELTO_PACKAGING_SOURCE}/copyright DESTINATION share/doc/qova-velto)
  # Debian wants the changelog and manual page compressed reproducibly.
  set(VERSION ${PROJECT_VERSION})
  foreach(doc changelog velto-launcher.1)
    configure_file(${VELTO_PACKAGING_SOURCE}/${doc} ${CMAKE_BINARY_DIR}/packaging/${doc} @ONLY)
    execute_process(COMMAND gzip -n -9 -f -k ${CMAKE_BINARY_DIR}/packaging/${doc})
  endforeach()
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION share/doc/qova-velto)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/velto-launcher.1.gz DESTINATION share/man/man1)

  # The software-centre metadata's release is the changelog's newest entry: its version and the
  # date of its trailer line (" -- name <mail>  Tue, 15 Dec 2026 12:00:00 +0000").
  file(STRINGS ${VELTO_PACKAGING_SOURCE}/changelog velto_trailer REGEX "^ -- " LIMIT_COUNT 1)
  if(NOT velto_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "packaging/changelog: no date in the trailer line '${velto_trailer}'")
  endif()
  set(velto_day ${CMAKE_MATCH_1})
  set(velto_year ${CMAKE_MATCH_3})
  set(velto_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND velto_months ${CMAKE_MATCH_2} velto_month)
  if(velto_month EQUAL -1)
    message(FATAL_ERROR "packaging/changelog: unknown month in '${velto_trailer}'")
  endif()
  math(EXPR velto_month "${velto_month} + 1")
  string(LENGTH "${velto_day}" velto_day_digits)
  if(velto_day_digits EQUAL 1)
    set(velto_day 0${velto_day})
  endif()
  if(velto_month LESS 10)
    set(velto_month 0${velto_month})
  endif()
  set(VELTO_RELEASE_DATE ${velto_year}-${velto_month}-${velto_day})
  configure_file(${VELTO_PACKAGING_SOURCE}/invalid.qova.velto.metainfo.xml.in
                 ${CMAKE_BINARY_DIR}/packaging/invalid.qova.velto.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/invalid.qova.velto.metainfo.xml
          DESTINATION share/metainfo)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "QOVA Velto developers <velto@qova.invalid>")
  set(CPACK_DEBIAN_PACKAGE_SECTION web)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Software GL for hosts without a GPU driver; xdg-utils opens launch links.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri, xdg-utils")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
endif()

include(CPack)
