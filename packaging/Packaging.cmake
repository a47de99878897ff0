# The Debian package: `make package` runs cpack in the release tree; the `package` test runs it in
# the test tree. Installed layout:
#   /usr/bin/tallyrack                      the service
#   /etc/tallyrack/config.json              its configuration (a conffile; the embedded database)
#   /lib/systemd/system/tallyrack.service   the unit; working folder /var/lib/tallyrack
#   /etc/logrotate.d/tallyrack              weekly rotation of /var/lib/tallyrack/logs/*.log
#   /usr/share/doc/tallyrack/               README, the SQL Server schema, the API description
# The maintainer scripts in packaging/deb create the user, the working folder and its links.
if(NOT TARGET tallyrack)
  return()
endif()

set(TALLYRACK_PACKAGE_VERSION "0.1.0" CACHE STRING "Version of the Debian package")

install(TARGETS tallyrack RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/config.json DESTINATION /etc/tallyrack
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tallyrack.logrotate DESTINATION /etc/logrotate.d
        RENAME tallyrack)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tallyrack.service DESTINATION /lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/tallyrack)
install(FILES ${CMAKE_SOURCE_DIR}/config.example.json DESTINATION share/doc/tallyrack/examples)
# By pattern, read when packing: the schema, and the API description once docs/ holds it.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION share/doc/tallyrack
        FILES_MATCHING PATTERN "*.sql" PATTERN "*.yaml" PATTERN "*.yml")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallyrack)
set(CPACK_PACKAGE_VERSION ${TALLYRACK_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "TallyRack")
set(TALLYRACK_PACKAGE_MAINTAINER "TallyRack developers <tallyrack@localhost>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${TALLYRACK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "purchasing and stock desk service (HTTP/JSON)")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "TallyRack is the back-end service of a shop's purchasing and stock desk: it imports "
       "supplier\ndocuments into purchases, receives goods by scanning, maintains products, "
       "takes stock and\nrecords returns. It runs on SQL Server or on an embedded SQLite "
       "database (the default).")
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
