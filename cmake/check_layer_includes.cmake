# Fails when a subsystem's sources or public headers include a header of a
# layer that the subsystem's dependency list (SORV_DEPS_<subsystem> in the
# top-level CMakeLists.txt) does not name, so that those lists stay the
# truth about which layer builds on which.
#
# Run with -P; inputs: SOURCE_DIR, SUBSYSTEMS and one DEPS_<subsystem> per
# subsystem, each list joined with "|" (a ";" would split the test's
# command line).
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" subsystems "${SUBSYSTEMS}")
set(violations "")
foreach(sub IN LISTS subsystems)
  string(REPLACE "|" ";" allowed "${DEPS_${sub}}")
  file(GLOB files
    ${SOURCE_DIR}/${sub}/*.cc ${SOURCE_DIR}/${sub}/*.h
    ${SOURCE_DIR}/include/pelk/sorv2/${sub}/*.h ${SOURCE_DIR}/include/pelk/sorv2/${sub}.h)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^#include \"")
    foreach(line IN LISTS includes)
      foreach(other IN LISTS subsystems)
        if(line MATCHES "^#include \"(pelk/sorv2/)?${other}[/.]" AND NOT other IN_LIST allowed)
          file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
          string(APPEND violations "\n  ${rel} (layer ${sub}): ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "includes from layers outside SORV_DEPS_<layer>:${violations}")
endif()
