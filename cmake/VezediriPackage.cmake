# Packages made by CPack from the install rules (VezediriInstall.cmake): a Debian package on Linux,
# a zip of the two programs from the Windows build, beside which VezediriWindowsInstaller.cmake
# makes the Windows installer. scripts/package.sh makes the Debian one.
set(CPACK_PACKAGE_NAME vezediri)
set(CPACK_PACKAGE_VENDOR Quenvard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clean up a tournament database kept in an Access file")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vezediri-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  include(${CMAKE_CURRENT_LIST_DIR}/VezediriWindowsInstaller.cmake)
  return()
endif()

set(VEZEDIRI_PACKAGE_MAINTAINER "Quenvard <vezediri@quenvard.invalid>"
    CACHE STRING "The Debian package's maintainer, \"Name <address>\"")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # vezediri_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VEZEDIRI_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link (Qt, SQLite, the C++ runtime) as dpkg-shlibdeps finds them, with
# the versions the build used: nothing listed by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Vezediri is for the keeper of a tournament database: a Microsoft Access file
(.mdb or .accdb) that another application fills with point leagues, their
contests and the player rows of each contest. Its window shows the point
leagues and the contests of the chosen one, deletes orphan contests and player
rows after asking, and deletes a point league or a contest on request. It
never inserts or changes a row.
.
It reads and writes the Access formats of Access 97 to Access 2019 itself; no
Access installation is needed. The command-line program vezediri-cli runs the
same operations from scripts.]=])

# What Debian asks of every package's documentation folder: the copyright and a changelog.
set(doc ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/copyright DESTINATION ${doc} COMPONENT cli)
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)  # follows SOURCE_DATE_EPOCH
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
vezediri_gzipped(${CMAKE_CURRENT_BINARY_DIR}/changelog changelog_gz)
add_custom_target(vezediri_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} DESTINATION ${doc} COMPONENT cli)

include(CPack)
