# A Debian package of the installed files: cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME zarnel)
set(CPACK_PACKAGE_VENDOR "The Zarnel developers")
set(CPACK_PACKAGE_CONTACT "The Zarnel developers <developers@zarnel.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://zarnel.example/")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TCP port forwarder with a small control window")
set(CPACK_PACKAGE_DESCRIPTION
  "Zarnel listens on one local port and relays each client to a fixed destination,\n\
directly or through an HTTP, HTTPS, SOCKS4 or SOCKS5 proxy, with an address filter\n\
and HTTP, SMTP and POP3 message tracking. zarnel-relay runs it without a window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The runtime libraries come from what the programs link (dpkg-shlibdeps,
# from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the window loads at run time, which dpkg-shlibdeps cannot see (added
# to what it finds): Qt's platform plugins, on a Wayland desktop the Wayland
# one (without it Qt falls back to X11).
if(ZARNEL_BUILD_UI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
endif()

include(CPack)
