# What `make install`, `cmake --install` and the Debian package put where: the
# binary, the man page, the example files users copy, and the changelog and
# copyright statement beside them.
include(GNUInstallDirs)

install(TARGETS reelkeep RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Compressed as Debian wants them; -n leaves the file's name and time out, so the
# same text always gives the same bytes.
function(reelkeep_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9n -c ${source} > ${output}
    DEPENDS ${source})
endfunction()
set(man_page ${CMAKE_CURRENT_BINARY_DIR}/reelkeep.1.gz)
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
# The man page names the version it describes.
configure_file(doc/reelkeep.1.in reelkeep.1 @ONLY)
reelkeep_gzip(${CMAKE_CURRENT_BINARY_DIR}/reelkeep.1 ${man_page})
reelkeep_gzip(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog ${changelog})
add_custom_target(reelkeep_compressed_docs ALL DEPENDS ${man_page} ${changelog})

install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${changelog} packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES
    contrib/waybar-module.jsonc contrib/waybar-style.css
    contrib/sway.config contrib/hyprland.conf
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
