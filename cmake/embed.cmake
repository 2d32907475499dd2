# Compiles a directory's files into the program as a read-only file tree.
#
# ferlavo_embed(NAME <library> FUNC <C++ function> DIR <dir> [ONLY <relative names>...]
#               [DEPENDS <targets or files>...])
#
# The files are listed anew at every build (so files that a build step writes into DIR
# are picked up), and each file's content hash goes into the generated assembler source,
# so an edit to any file re-assembles the tree. The data is pulled in with .incbin.
set(FERLAVO_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_gen.cmake)

function(ferlavo_embed)
  cmake_parse_arguments(E "" "NAME;FUNC;DIR" "ONLY;DEPENDS" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${E_NAME}_embed)
  set(gen_s ${out_dir}/tree.S)
  set(gen_cpp ${out_dir}/tree.cpp)
  string(REPLACE ";" "|" only "${E_ONLY}")
  add_custom_target(${E_NAME}_gen
    COMMAND ${CMAKE_COMMAND} -DDIR=${E_DIR} -DOUT_DIR=${out_dir} -DNAME=${E_NAME}
            -DFUNC=${E_FUNC} "-DONLY=${only}" -P ${FERLAVO_EMBED_SCRIPT}
    BYPRODUCTS ${gen_s} ${gen_cpp}
    COMMENT "Listing the files of ${E_DIR}"
    VERBATIM)
  if(E_DEPENDS)
    add_dependencies(${E_NAME}_gen ${E_DEPENDS})
  endif()
  # The sources must exist when the build system is generated.
  if(NOT EXISTS ${gen_s})
    execute_process(COMMAND ${CMAKE_COMMAND} -DDIR=${E_DIR} -DOUT_DIR=${out_dir}
      -DNAME=${E_NAME} -DFUNC=${E_FUNC} "-DONLY=${only}" -P ${FERLAVO_EMBED_SCRIPT})
  endif()
  add_library(${E_NAME} STATIC ${gen_s} ${gen_cpp})
  add_dependencies(${E_NAME} ${E_NAME}_gen)
  target_link_libraries(${E_NAME} PUBLIC ferlavo_embed)
  target_link_options(${E_NAME} INTERFACE -Wl,-z,noexecstack)
endfunction()
