# Each library exposes only its public headers. They are staged as links under
# <build>/include/<target>/<path from the repository root>, so callers keep the spelling
# "platform/win/WinTypes.h" but see nothing else; every header of the library's folder is
# staged the same way under include-private/<target>/ for the library's own sources.

# Links `headers` (absolute paths) into `root` under their paths from the repository root.
function(_fayin_stage_headers root)
  file(REMOVE_RECURSE ${root})
  foreach(header ${ARGN})
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${header})
    get_filename_component(dir ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${header} ${root}/${path} SYMBOLIC)
  endforeach()
endfunction()

# fayin_add_library(name [SOURCES ...] PUBLIC_HEADERS ... [DEPS ...] [PRIVATE_DEPS ...])
# One static library per folder (an interface library when it has no sources). PUBLIC_HEADERS
# are paths or glob patterns relative to the folder, e.g. "*.h" for a folder whose headers
# are all its interface. DEPS are public dependencies, PRIVATE_DEPS the library's own.
function(fayin_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_HEADERS;DEPS;PRIVATE_DEPS" ${ARGN})
  set(public "")
  foreach(pattern ${ARG_PUBLIC_HEADERS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    if(NOT found AND NOT pattern MATCHES "[*?]")
      message(FATAL_ERROR "${name}: public header ${pattern} does not exist")
    endif()
    list(APPEND public ${found})
  endforeach()
  set(public_root ${CMAKE_BINARY_DIR}/include/${name})
  _fayin_stage_headers(${public_root} ${public})
  # Reports name a header by its path in the repository, not by its staged link.
  set(public_map -ffile-prefix-map=${public_root}/=)
  if(NOT ARG_SOURCES)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${public_root})
    target_compile_options(${name} INTERFACE ${public_map})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  else()
    file(GLOB private CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    set(private_root ${CMAKE_BINARY_DIR}/include-private/${name})
    _fayin_stage_headers(${private_root} ${private})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${public_root} PRIVATE ${private_root})
    target_compile_options(${name} PUBLIC ${public_map} PRIVATE -ffile-prefix-map=${private_root}/=)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
  add_library(fayin::${name} ALIAS ${name})
endfunction()

# fayin_use_internal_headers(target library): lets `target` include every header of
# `library`'s folder, not only its public ones. For tests of internals and for the library's
# own programs; each use is meant to stand out.
function(fayin_use_internal_headers target library)
  set(private_root ${CMAKE_BINARY_DIR}/include-private/${library})
  target_include_directories(${target} PRIVATE ${private_root})
  target_compile_options(${target} PRIVATE -ffile-prefix-map=${private_root}/=)
endfunction()

# fayin_stage_tree(folder): a directory include root under which "<folder>/..." resolves and
# nothing else does, for test and benchmark code that includes its own helpers by path.
function(fayin_stage_tree folder)
  set(root ${CMAKE_BINARY_DIR}/include-tree/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  include_directories(${root})
  add_compile_options(-ffile-prefix-map=${root}/=)
endfunction()

# fayin_add_test(name SOURCES ... [DEPS ...] [LABELS ...] [ENVIRONMENT ...] [WRAPPER cmd...] [OWN_MAIN])
# A GoogleTest executable registered with CTest. WRAPPER runs it inside another
# command, e.g. tests/support/desktop-session for a private X and sound server. OWN_MAIN: the
# sources or DEPS bring the program's main (the GUI tests' one Qt application), so
# gtest_main is not linked.
function(fayin_add_test name)
  cmake_parse_arguments(ARG "OWN_MAIN" "TIMEOUT" "SOURCES;DEPS;LABELS;ENVIRONMENT;WRAPPER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_BINDIR}")
  add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_LABELS}"
    # XDG_DATA_HOME: the user's own piper voices never change what the installed catalogue gives.
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;LC_ALL=C.UTF-8;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/tests-data-home;${ARG_ENVIRONMENT}")
endfunction()
