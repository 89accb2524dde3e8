# Read by cpack for every package it makes: the source tarball holds the tree at
# its top, not under the binary packages' /usr.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
