# Release artefact from the install layout of component `agent`: a Debian
# package (`cpack -G DEB` in the build folder), its dependencies computed from
# the binaries by dpkg-shlibdeps. The version is the project's.

# korvane-cli ships beside the agent, for support and scripts.
install(TARGETS korvane-cli RUNTIME DESTINATION bin COMPONENT agent)

set(CPACK_PACKAGE_NAME korvane-agent)
set(CPACK_PACKAGE_VENDOR "Tessaline")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Détecte ce que vous avez installé et le propose à votre Korvane.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://${KORVANE_PRODUCTION_HOST}/")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

# Only the agent's component, as one package under the package's own name.
set(CPACK_COMPONENTS_ALL agent)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tessaline")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)

