# fayin_embed_resources(OUTPUT file.cpp HEADER decl.h FUNCTION ns::Name RESOURCES NAME file [NAME file ...])
# Writes a C++ file whose function registers each file's bytes as the named resource, so the
# program reads no files for them at run time. Editing a file re-runs the configure step.
function(fayin_embed_resources)
  cmake_parse_arguments(ARG "" "OUTPUT;HEADER;FUNCTION" "RESOURCES" ${ARGN})
  set(arrays "")
  set(calls "")
  set(pairs ${ARG_RESOURCES})
  while(pairs)
    list(POP_FRONT pairs name file)
    file(READ ${file} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(([^,]*,){16})" "\\1\n    " bytes "${bytes}")
    string(APPEND arrays "const unsigned char k${name}[] = {\n    ${bytes}\n};\n")
    string(APPEND calls "    vcl::RegisterResource(\"${name}\", {reinterpret_cast<const char*>(k${name}), sizeof k${name}});\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  endwhile()
  file(CONFIGURE OUTPUT ${ARG_OUTPUT} CONTENT
"// Generated from the resource files by fayin_embed_resources; do not edit.
#include \"${ARG_HEADER}\"
#include \"platform/vcl/Resources.h\"

namespace {
${arrays}}  // namespace

void ${ARG_FUNCTION}() {
${calls}}
" @ONLY)
endfunction()
