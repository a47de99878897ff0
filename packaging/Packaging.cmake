# The Debian package: `make package` runs cpack in the release tree; the `package` test runs it in
# the test tree. Installed layout:
#   /usr/bin/tallyrack                      the service
#   /usr/bin/tallyrack-backup               daily copies of the embedded database
#   /etc/tallyrack/config.json              its configuration (a conffile; the embedded database)
#   /lib/systemd/system/tallyrack.service   the unit; working folder /var/lib/tallyrack
#   /lib/systemd/system/tallyrack-backup.*  the backup's unit and its daily timer
#   /etc/logrotate.d/tallyrack              weekly rotation of /var/lib/tallyrack/logs/*.log
#   /usr/share/doc/tallyrack/               README, the SQL Server schema, the API description
# The maintainer scripts in packaging/deb create the user, the working folder and its links, and
# the backup folder /var/backups/tallyrack.
if(NOT TARGET tallyrack)
  return()
endif()

set(TALLYRACK_PACKAGE_VERSION "0.1.0" CACHE STRING "Version of the Debian package")

install(TARGETS tallyrack tallyrack-backup RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/config.json DESTINATION /etc/tallyrack
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tallyrack.logrotate DESTINATION /etc/logrotate.d
        RENAME tallyrack)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tallyrack.service
              ${CMAKE_SOURCE_DIR}/packaging/tallyrack-backup.service
              ${CMAKE_SOURCE_DIR}/packaging/tallyrack-backup.timer
        DESTINATION /lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/tallyrack)
# Debian's documentation files: the changelog and the manual pages compressed as its policy wants
# (gzip -9n: no name or time stamp, so the same text packs the same), the machine-readable
# copyright, and the override that records the configuration's deliberate mode 0640.
set(gzipped ${CMAKE_BINARY_DIR}/packaging-gz)
file(MAKE_DIRECTORY ${gzipped})
file(GLOB manual_pages ${CMAKE_SOURCE_DIR}/packaging/man/*.8)
foreach(text ${CMAKE_SOURCE_DIR}/packaging/deb/changelog ${manual_pages})
  get_filename_component(name ${text} NAME)
  execute_process(COMMAND gzip -9nc ${text} OUTPUT_FILE ${gzipped}/${name}.gz COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${text})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/man)
install(FILES ${gzipped}/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/deb/copyright
        DESTINATION share/doc/tallyrack)
foreach(page ${manual_pages})
  get_filename_component(name ${page} NAME)
  install(FILES ${gzipped}/${name}.gz DESTINATION share/man/man8)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/deb/lintian-overrides DESTINATION share/lintian/overrides
        RENAME tallyrack)
install(FILES ${CMAKE_SOURCE_DIR}/config.example.json DESTINATION share/doc/tallyrack/examples)
# By pattern, read when packing: the schema, and the API description once docs/ holds it.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION share/doc/tallyrack
        FILES_MATCHING PATTERN "*.sql" PATTERN "*.yaml" PATTERN "*.yml")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallyrack)
set(CPACK_PACKAGE_VERSION ${TALLYRACK_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "TallyRack")
set(TALLYRACK_PACKAGE_MAINTAINER "TallyRack developers <packages@tallyrack.dev>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${TALLYRACK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "purchasing and stock desk service (HTTP/JSON)")
# Lines of at most 80 characters, as Debian's tools show them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "TallyRack is the back-end service of a shop's purchasing and stock desk.\n"
       "It imports supplier documents into purchases, receives goods by scanning,\n"
       "maintains products, takes stock and records returns to suppliers. It runs on\n"
       "SQL Server or on an embedded SQLite database (the default).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The shared libraries come from dpkg-shlibdeps; the rest are programs the scripts call.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, init-system-helpers (>= 1.52)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tdsodbc, logrotate")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sqlite3")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/deb/conffiles ${CMAKE_SOURCE_DIR}/packaging/deb/postinst
    ${CMAKE_SOURCE_DIR}/packaging/deb/prerm ${CMAKE_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)

if(TALLYRACK_TESTS)
  add_test(NAME package COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh
                                ${CMAKE_BINARY_DIR})
  set_tests_properties(package PROPERTIES TIMEOUT 120)
endif()
