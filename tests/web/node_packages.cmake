# Run by ctest before the browser tests (the fixture node_packages): installs the Node.js
# packages they import, as inspect/package-lock.json pins them, with npm ci, when they are
# missing or older than the lock file; else does nothing. The same rule as scripts/common.sh's
# install_web_test_packages, so that `cmake --workflow --preset web` works in a fresh clone.
# cmake -DNPM=... -DPACKAGE_DIR=inspect -P node_packages.cmake
set(installed ${PACKAGE_DIR}/node_modules/.package-lock.json)
set(lock ${PACKAGE_DIR}/package-lock.json)
if(EXISTS ${installed} AND NOT ${lock} IS_NEWER_THAN ${installed})
  return()
endif()
if(NOT NPM)
  message(FATAL_ERROR "The browser tests need the Node.js packages of ${lock}, and there is "
    "no npm to install them: install npm (scripts/common.sh's browser_packages), then run "
    "the tests again.")
endif()
message(STATUS "Installing the Node.js packages that drive Chromium: npm ci --prefix ${PACKAGE_DIR}")
execute_process(
  COMMAND ${NPM} ci --prefix ${PACKAGE_DIR} --no-audit --no-fund --loglevel=error
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "npm ci in ${PACKAGE_DIR} failed (${status})")
endif()
