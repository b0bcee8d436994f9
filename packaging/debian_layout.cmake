# Run by CPack on the staged tree before it builds the .deb: turns the plain
# install layout into the one Debian asks of a package. Pages and changelogs
# gzipped without a name or time stamp (so the same build gives the same
# package), the license as a machine-readable copyright file, the zsh
# completion where Debian's zsh looks for packaged ones, and programs without
# the compiler's note.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
set(source ${CPACK_JOTLOG_SOURCE_DIR})

find_program(gzip gzip REQUIRED)
function(gzip_to input output)
  execute_process(COMMAND ${gzip} -9n -c ${input} OUTPUT_FILE ${output}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${input} failed: ${status}")
  endif()
endfunction()

file(GLOB pages ${root}/share/man/man*/*.[1-9])
foreach(page IN LISTS pages)
  gzip_to(${page} ${page}.gz)
  file(REMOVE ${page})
endforeach()

# The Debian changelog names the package version: a stale one is an error
# here, not a package that says it is something else.
set(version ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
file(STRINGS ${source}/packaging/changelog.Debian first LIMIT_COUNT 1)
if(NOT first MATCHES "^${CPACK_PACKAGE_NAME} \\(${version}\\) ")
  message(FATAL_ERROR "packaging/changelog.Debian does not begin with version ${version}: ${first}")
endif()
gzip_to(${source}/packaging/changelog.Debian ${doc}/changelog.Debian.gz)
gzip_to(${doc}/CHANGELOG.md ${doc}/changelog.gz)

# The copyright file carries the license text itself, taken from LICENSE:
# the lines after its copyright line, indented, an empty line as " .".
file(STRINGS ${source}/LICENSE license)
set(body "")
set(holder "")
foreach(line IN LISTS license)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(holder ${CMAKE_MATCH_1})
  elseif(holder AND line STREQUAL "")
    string(APPEND body " .\n")
  elseif(holder)
    string(APPEND body " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" body "${body}")
file(WRITE ${doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}

Files: *
Copyright: ${holder}
License: Expat
${body}")
file(REMOVE ${doc}/CHANGELOG.md ${doc}/LICENSE)

file(RENAME ${root}/share/zsh/site-functions ${root}/share/zsh/vendor-completions)

configure_file(${source}/packaging/lintian-overrides
               ${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME} COPYONLY)

# The compiler's name and version in every program, and in the module of
# jlfind -E, say nothing to a user.
find_program(strip strip REQUIRED)
file(GLOB programs ${root}/bin/* ${root}/lib/jotlog/modules/*)
foreach(program IN LISTS programs)
  execute_process(COMMAND ${strip} --remove-section=.comment ${program}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip ${program} failed: ${status}")
  endif()
endforeach()
