# ONNX Runtime for the neural voices, from the folder scripts/lib/fetch.sh fills (or one's own
# build of the same layout: include/onnxruntime_c_api.h, lib/libonnxruntime.so.VERSION and its
# soname link). When it is found:
#   Fayin::OnnxRuntime          the imported shared library with its headers
#   FAYIN_HAVE_ONNXRUNTIME      ON
#   fayin_link_onnxruntime(t)   links t and lets it find the library in the build tree and
#                               installed, which also installs the library
# Otherwise FAYIN_HAVE_ONNXRUNTIME is OFF and the tool is built with flite and espeak-ng alone.
# A program that uses the runtime sets ORT_DISABLE_TELEMETRY=1 in its own environment before it
# makes the first OrtEnv: the release otherwise keeps a telemetry store and a device id in the
# user's ~/.cache (tests/onnxruntime).

file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/lib/onnxruntime.pin _fayin_ort_pin REGEX "^FAYIN_ONNXRUNTIME_VERSION=")
string(REPLACE "FAYIN_ONNXRUNTIME_VERSION=" "" FAYIN_ONNXRUNTIME_VERSION "${_fayin_ort_pin}")

set(_fayin_ort_default ${PROJECT_SOURCE_DIR}/.deps/onnxruntime-${FAYIN_ONNXRUNTIME_VERSION})
if(DEFINED ENV{FAYIN_ONNXRUNTIME_DIR})
  set(_fayin_ort_default "$ENV{FAYIN_ONNXRUNTIME_DIR}")
endif()
set(FAYIN_ONNXRUNTIME_DIR "${_fayin_ort_default}" CACHE PATH
    "ONNX Runtime's folder (include/, lib/); empty or missing builds without the neural voices")
# A build tree that took the default follows the pin when it moves to another release.
if(DEFINED _FAYIN_ONNXRUNTIME_DEFAULT AND FAYIN_ONNXRUNTIME_DIR STREQUAL _FAYIN_ONNXRUNTIME_DEFAULT)
  set_property(CACHE FAYIN_ONNXRUNTIME_DIR PROPERTY VALUE "${_fayin_ort_default}")
endif()
set(_FAYIN_ONNXRUNTIME_DEFAULT "${_fayin_ort_default}" CACHE INTERNAL "")

# Where the piper voices for the tests are (scripts/lib/fetch.sh's fetch_test_voices).
set(_fayin_voices_default ${PROJECT_SOURCE_DIR}/.deps/voices)
if(DEFINED ENV{FAYIN_TEST_VOICES})
  set(_fayin_voices_default "$ENV{FAYIN_TEST_VOICES}")
endif()
set(FAYIN_TEST_VOICES "${_fayin_voices_default}" CACHE PATH "Folder of piper voices (one folder per voice) for the tests")

# The library goes in a folder of the tool's own, so that no other program links it by chance;
# one below lib/fayin/, since CPack runs ldconfig for a library right under lib/<folder>/.
set(FAYIN_PRIVATE_LIB_DIR "${CMAKE_INSTALL_LIBDIR}/fayin/onnxruntime")

set(FAYIN_HAVE_ONNXRUNTIME OFF)
set(_fayin_ort_dir "${FAYIN_ONNXRUNTIME_DIR}")
set(_fayin_ort_soname libonnxruntime.so.1)
file(GLOB _fayin_ort_libs "${_fayin_ort_dir}/lib/libonnxruntime.so.*.*.*")
list(LENGTH _fayin_ort_libs _fayin_ort_count)
if(_fayin_ort_dir STREQUAL "")
  set(_fayin_ort_why "no ONNX Runtime folder is set (FAYIN_ONNXRUNTIME_DIR)")
elseif(NOT EXISTS "${_fayin_ort_dir}/include/onnxruntime_c_api.h")
  set(_fayin_ort_why "${_fayin_ort_dir}/include/onnxruntime_c_api.h is missing (scripts/run, test, bench and package fetch it)")
elseif(NOT _fayin_ort_count EQUAL 1)
  set(_fayin_ort_why "${_fayin_ort_dir}/lib/ holds ${_fayin_ort_count} libonnxruntime.so.X.Y.Z, not one")
elseif(NOT EXISTS "${_fayin_ort_dir}/lib/${_fayin_ort_soname}")
  set(_fayin_ort_why "${_fayin_ort_dir}/lib/${_fayin_ort_soname}, the library's soname, is missing")
else()
  set(FAYIN_HAVE_ONNXRUNTIME ON)
endif()

if(NOT FAYIN_HAVE_ONNXRUNTIME)
  message(STATUS "Neural voices: not built, ${_fayin_ort_why}")
  return()
endif()

list(GET _fayin_ort_libs 0 _fayin_ort_lib)
get_filename_component(_fayin_ort_file "${_fayin_ort_lib}" NAME)
string(REPLACE "libonnxruntime.so." "" _fayin_ort_found_version "${_fayin_ort_file}")
message(STATUS "Neural voices: built with ONNX Runtime ${_fayin_ort_found_version} from ${_fayin_ort_dir}")

# The build tree mirrors the installed layout: the library sits in the private folder under the
# build directory too (as links into the runtime's folder), so that one $ORIGIN-relative search
# path serves the helper in both.
set(_fayin_ort_staged ${CMAKE_BINARY_DIR}/${FAYIN_PRIVATE_LIB_DIR})
file(REMOVE_RECURSE ${_fayin_ort_staged})
file(MAKE_DIRECTORY ${_fayin_ort_staged})
file(CREATE_LINK "${_fayin_ort_lib}" ${_fayin_ort_staged}/${_fayin_ort_file} SYMBOLIC)
file(CREATE_LINK ${_fayin_ort_file} ${_fayin_ort_staged}/${_fayin_ort_soname} SYMBOLIC)

add_library(Fayin::OnnxRuntime SHARED IMPORTED GLOBAL)
set_target_properties(Fayin::OnnxRuntime PROPERTIES
  IMPORTED_LOCATION ${_fayin_ort_staged}/${_fayin_ort_file}
  IMPORTED_SONAME ${_fayin_ort_soname}
  INTERFACE_INCLUDE_DIRECTORIES "${_fayin_ort_dir}/include")

# fayin_link_onnxruntime(target): links the runtime and sets the target's search path to the
# private folder relative to where the target is built and installed (a program in
# libexec/fayin/ looks in ../../lib/fayin/onnxruntime). The first use installs the library
# (packaging/ adds its third-party notices when it is installed).
function(fayin_link_onnxruntime target)
  target_link_libraries(${target} PRIVATE Fayin::OnnxRuntime)
  get_target_property(built_in ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT built_in)
    message(FATAL_ERROR "fayin_link_onnxruntime(${target}): set its RUNTIME_OUTPUT_DIRECTORY first")
  endif()
  file(RELATIVE_PATH from_build ${built_in} ${_fayin_ort_staged})
  set_target_properties(${target} PROPERTIES
    BUILD_RPATH "$ORIGIN/${from_build}"
    INSTALL_RPATH "$ORIGIN/${from_build}")
  get_property(installed GLOBAL PROPERTY _fayin_ort_installed)
  if(NOT installed)
    set_property(GLOBAL PROPERTY _fayin_ort_installed ON)
    # The file itself under its soname, all the loader asks for: a link beside it would be counted
    # twice in the package's installed size.
    install(FILES ${_fayin_ort_lib} DESTINATION ${FAYIN_PRIVATE_LIB_DIR} RENAME ${_fayin_ort_soname})
  endif()
endfunction()
