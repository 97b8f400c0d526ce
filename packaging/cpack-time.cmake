# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): the Debian package needs `file`
# and dpkg-dev's dpkg-shlibdeps. Without the first cpack fails with a message that names
# neither package; without the second it makes a package with no Depends at all.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(STIPPLE_FILE file)
  find_program(STIPPLE_SHLIBDEPS dpkg-shlibdeps)
  if(NOT STIPPLE_FILE OR NOT STIPPLE_SHLIBDEPS)
    message(FATAL_ERROR "The Debian package needs the packages file and dpkg-dev (for "
      "dpkg-shlibdeps, which works out its Depends): apt-get install file dpkg-dev, or run "
      "scripts/package, which installs them.")
  endif()
endif()
