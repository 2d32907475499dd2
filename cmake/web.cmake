# Builds the browser front end (web/) with npm; its build writes the output into static/.
#
# ferlavo_web(<target>) defines <target>, which installs the packages when
# web/package-lock.json is newer than the last install (a stamp in the build tree) and runs
# `npm run build` when any source of the front end changed. Without web/package.json there
# is no front end to build yet, and no target is defined.
function(ferlavo_web target)
  set(web ${PROJECT_SOURCE_DIR}/web)
  if(NOT EXISTS ${web}/package.json)
    message(STATUS "web/package.json not found: building without the front end")
    return()
  endif()
  find_program(FERLAVO_NPM npm REQUIRED)

  # npm ci needs the lock file; before there is one, npm install writes it.
  if(EXISTS ${web}/package-lock.json)
    set(install ci)
    set(install_input ${web}/package-lock.json)
  else()
    set(install install)
    set(install_input ${web}/package.json)
  endif()
  set(install_stamp ${CMAKE_CURRENT_BINARY_DIR}/web_install.stamp)
  add_custom_command(OUTPUT ${install_stamp}
    COMMAND ${FERLAVO_NPM} ${install}
    COMMAND ${CMAKE_COMMAND} -E touch ${install_stamp}
    DEPENDS ${install_input}
    WORKING_DIRECTORY ${web}
    COMMENT "Installing the front end's packages (npm ${install})"
    VERBATIM)

  # Globbed again at every build, so added or removed sources are noticed too. The build
  # also reads the service worker template (sw/) and its own scripts (scripts/).
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${web}/src/* ${web}/public/* ${web}/sw/* ${web}/scripts/*)
  file(GLOB top_files CONFIGURE_DEPENDS
    ${web}/index.html ${web}/package.json ${web}/package-lock.json
    ${web}/vite.config.* ${web}/tsconfig*.json)
  set(build_stamp ${CMAKE_CURRENT_BINARY_DIR}/web_build.stamp)
  add_custom_command(OUTPUT ${build_stamp}
    COMMAND ${FERLAVO_NPM} run build
    COMMAND ${CMAKE_COMMAND} -E touch ${build_stamp}
    DEPENDS ${install_stamp} ${sources} ${top_files}
    WORKING_DIRECTORY ${web}
    COMMENT "Building the front end into static/"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${build_stamp})
endfunction()
