# Installs the Node.js packages that look at the page in Chromium, as inspect/package-lock.json
# pins them, with npm ci, when they are missing or older than the lock file; else does
# nothing. Run by ctest before the browser tests (the fixture web.node_packages), so that
# `cmake --workflow --preset web` works in a fresh clone, and by scripts/bench.
# cmake -DNPM=/usr/bin/npm -DPACKAGE_DIR=inspect -P inspect/node_packages.cmake
set(installed ${PACKAGE_DIR}/node_modules/.package-lock.json)
set(lock ${PACKAGE_DIR}/package-lock.json)
if(EXISTS ${installed} AND NOT ${lock} IS_NEWER_THAN ${installed})
  return()
endif()
if(NOT NPM)
  message(FATAL_ERROR "The browser tests and the page benchmark need Chromium and the Node.js "
    "packages of ${lock}, and there is no npm to install those: install npm and chromium "
    "(browser_packages in scripts/lib/packages.sh; scripts/test installs them), then run them again.")
endif()
message(STATUS "Installing the Node.js packages that drive Chromium: npm ci --prefix ${PACKAGE_DIR}")
execute_process(
  COMMAND ${NPM} ci --prefix ${PACKAGE_DIR} --no-audit --no-fund --loglevel=error
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "npm ci in ${PACKAGE_DIR} failed (${status})")
endif()
