# Install rules and the Debian package. Included at the end of the top-level
# list file, once every program's folder has been added: a program is
# installed with its page and its completion only when its target exists.
include(GNUInstallDirs)

set(JOTLOG_PROGRAMS jladd jldump jlfind jlcount jldel jlhelp jlmerge jledit jlsync)
foreach(program IN LISTS JOTLOG_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_BINARY_DIR}/doc/${program}.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    # bash-completion loads a command's completion from a file of its name.
    install(FILES ${PROJECT_SOURCE_DIR}/completion/jotlog.bash
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
            RENAME ${program})
    # fish too, from a file of the program's name.
    install(FILES ${PROJECT_SOURCE_DIR}/completion/jotlog.fish
            DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d
            RENAME ${program}.fish)
  endif()
endforeach()
# zsh reads one file for all eight (its #compdef line names them) from the
# folder on its fpath for local additions; the package moves it to the one
# for packaged completion (debian_layout.cmake).
install(FILES ${PROJECT_SOURCE_DIR}/completion/_jotlog
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
install(FILES ${PROJECT_BINARY_DIR}/doc/jotlog.7
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(JOTLOG_POSIX_TESTS)
  add_test(NAME install_tree
    COMMAND sh ${PROJECT_SOURCE_DIR}/packaging/install_test.sh
            ${PROJECT_BINARY_DIR} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  set_tests_properties(install_tree PROPERTIES LABELS install)
endif()

# cpack -G DEB in the build folder (or: cmake --build build --target package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME jotlog)
set(CPACK_PACKAGE_VENDOR "the jotlog authors")
set(CPACK_PACKAGE_CONTACT "The jotlog authors <jotlog@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "timestamped notes in one plain text file, from the command line")
set(CPACK_PACKAGE_DESCRIPTION
    "jotlog keeps short, timestamped notes in one plain text file. Nine small
programs do one job each: jladd adds a note, jldump shows them as a table,
jlfind searches them, jlcount counts them, jldel archives them into a second
file after asking, jlmerge merges diverged copies (and is git's merge driver
for them), jledit changes a note and keeps the old version in the archive,
jlsync keeps the notes the same on every machine through git, and jlhelp
prints help.")
# jlsync runs git; without it every other program works.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS git)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The first packaging of this version: packaging/changelog.Debian must say so.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
# Debian's own layout of the pages, the changelogs and the copyright.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian_layout.cmake)
set(CPACK_JOTLOG_SOURCE_DIR ${PROJECT_SOURCE_DIR})
# The C and C++ runtime versions the programs need, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
