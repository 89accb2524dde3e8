# `make deb`: a Debian package of what Install.cmake installs, under /usr, built by
# CPack from this build tree.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME reelkeep)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(REELKEEP_PACKAGE_MAINTAINER "reelkeep developers <reelkeep@example.org>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${REELKEEP_PACKAGE_MAINTAINER})

# libc comes from dpkg-shlibdeps, as the binary needs it. libcurl is loaded only
# when an upload runs, so no tool sees it: name the package that holds
# libcurl.so.4 here, from the release that brought curl_multi_poll on.
find_library(REELKEEP_CURL_RUNTIME NAMES libcurl.so.4)
set(curl_package libcurl4)
if(REELKEEP_CURL_RUNTIME)
  file(REAL_PATH ${REELKEEP_CURL_RUNTIME} curl_file)
  execute_process(COMMAND dpkg-query -S ${curl_file}
    OUTPUT_VARIABLE curl_owner ERROR_QUIET RESULT_VARIABLE curl_unowned)
  if(NOT curl_unowned AND curl_owner MATCHES "^([^:,]+)")
    set(curl_package ${CMAKE_MATCH_1})
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "${curl_package} (>= 7.66.0), wf-recorder, slurp, yad, libnotify-bin, xdg-utils, procps")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wl-clipboard | xclip")

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen-recording toggle for Wayland desktops")
set(CPACK_PACKAGE_DESCRIPTION [[
reelkeep starts and stops a screen recording on wlroots Wayland desktops
(sway, Hyprland and others), meant to be bound to a key or to a click on a
status-bar module. The first run asks whether to record audio, lets you drag
out an area of the screen and starts wf-recorder in the background; the next
run stops it, lets you name the MP4 file and offers to open it or to upload it
over HTTPS to a file-drop service, with the URL put on the clipboard. Each run
does one thing and exits; nothing stays resident.

With --status it prints one JSON line for a status bar such as Waybar.
Key bindings for sway and Hyprland and a Waybar module are in
/usr/share/doc/reelkeep/examples.]])

# The source tarball the Arch and RPM package builds start from
# (`cpack --config CPackSourceConfig.cmake`): the tree without its build trees and
# version-control files.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME reelkeep-${PROJECT_VERSION})
# Written to CPackSourceConfig.cmake as they are, regular expressions included.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackProject.cmake)
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" binary_dir_pattern ${PROJECT_BINARY_DIR})
set(CPACK_SOURCE_IGNORE_FILES
  "/\\.git" "/build[^/]*/" "/__pycache__/" "\\.swp$" "~$" "^${binary_dir_pattern}/")

include(CPack)
