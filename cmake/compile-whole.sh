#!/bin/sh
# The compiler launcher of every C and C++ object (cmake/BuiltWhole.cmake): runs the compiler
# with its output, -o OBJECT, named OBJECT.compiling, and renames that to OBJECT once the
# compiler has written it whole, so that a build killed midway leaves the old object or none.
# Usage: compile-whole.sh COMPILER ARGUMENTS... (what CMake runs, a launcher after it included).
object=
previous=
for argument; do
  shift
  if [ "$previous" = -o ]; then
    object=$argument
    argument=$argument.compiling
  fi
  set -- "$@" "$argument"
  previous=$argument
done
[ -n "$object" ] || exec "$@"
"$@" || exit
exec mv -f -- "$object.compiling" "$object"
