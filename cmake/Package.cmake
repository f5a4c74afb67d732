# The Debian package that `cpack` makes from the build folder (see README): the program, its desktop entry,
# which also hands mirelo: addresses to it, and its icon, under /usr. The libraries it needs are named from
# Debian's own packages by dpkg-shlibdeps; the debug information goes into a -dbgsym package beside it, as
# Debian's own packages keep theirs, so that the program installed is stripped.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirelo)
set(CPACK_PACKAGE_VENDOR Mirelo)
set(CPACK_PACKAGE_CONTACT "Mirelo maintainers <maintainers@mirelo.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tickets, repositories, coding agents and code review in one workspace")
set(CPACK_PACKAGE_DESCRIPTION
    "Mirelo brings work tickets, local git clones and worktrees, coding agents in an embedded terminal, AI review of pull requests and local changes, and Markdown knowledge vaults into one desktop workspace.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${MIRELO_WEB_URL}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program runs or loads rather than links: git for every repository, libcrypto to check an update's
# signature, a Secret Service keyring for the session, the desktop's opener for links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "git, libssl3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc | kwalletmanager, xdg-utils, qt6-wayland")
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
include(CPack)
