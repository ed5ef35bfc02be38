# fast_float, the header-only decimal-to-binary reader (Debian's
# libfast-float-dev), as the interface target tessaro_fast_float.
#
# Its headers lie in /usr/include. The compiler is not pointed there: for the
# mingw-w64 cross build that would put glibc's headers in front of mingw's.
# Instead a folder of the build tree holds just a link named fast_float to
# the headers' folder, and that folder is the include path. The search
# ignores CMAKE_FIND_ROOT_PATH, since the cross build's root holds no
# fast_float: the headers are plain C++ and serve both targets.

find_path(TESSARO_FAST_FLOAT_INCLUDE_DIR fast_float/fast_float.h
  PATHS /usr/include /usr/local/include
  NO_CMAKE_FIND_ROOT_PATH
  DOC "Folder that holds fast_float/fast_float.h (Debian: libfast-float-dev)")
if(NOT TESSARO_FAST_FLOAT_INCLUDE_DIR)
  message(FATAL_ERROR
    "fast_float/fast_float.h was not found. Install Debian's libfast-float-dev "
    "(scripts/install-deps does), or set TESSARO_FAST_FLOAT_INCLUDE_DIR to the folder "
    "that holds fast_float/.")
endif()

set(_tessaro_fast_float_include "${CMAKE_BINARY_DIR}/generated/fast_float_include")
file(MAKE_DIRECTORY "${_tessaro_fast_float_include}")
file(CREATE_LINK "${TESSARO_FAST_FLOAT_INCLUDE_DIR}/fast_float"
     "${_tessaro_fast_float_include}/fast_float" SYMBOLIC)

add_library(tessaro_fast_float INTERFACE)
# SYSTEM: its headers keep their own warnings to themselves, as gtest's do.
target_include_directories(tessaro_fast_float SYSTEM INTERFACE "${_tessaro_fast_float_include}")
