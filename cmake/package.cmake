# The Debian package (cpack -G DEB in the build folder, or the `package` target):
# kavrol-preview_<version>_<arch>.deb with the program, the MIME package and the thumbnailer
# entry under /usr.
#
# kavrol-preview is linked statically, so it depends on no library. The design types need
# the shared MIME database: shared-mime-info's file trigger on /usr/share/mime/packages
# rebuilds it when dpkg installs or removes the package, so there are no maintainer scripts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrol-preview)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KavrolCh")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Previews and thumbnails of machine-embroidery design files")
# The long description (CPack puts the summary line before it and indents it).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kavrol-preview prints the size, stitch count, thread changes and colours of
embroidery designs (Tajima .dst, Brother .pes/.pec, Janome .jef, Pfaff, ZSK, Barudan,
Melco and more), writes their pictures or thumbnails as PNG, and gives file managers
(through a thumbnailer entry, as GNOME Files and tumbler read them) thumbnails of
design files.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KavrolCh developers <kavrolch@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info")
# A dynamically linked build (KAVROL_STATIC_PREVIEW=OFF, sanitizers) takes its library
# dependencies from dpkg-shlibdeps (package dpkg-dev).
if(KAVROL_STATIC_PREVIEW AND NOT KAVROL_SANITIZE AND NOT KAVROL_FUZZ)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# The installed program without its debugging information.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Staged with DESTDIR: the install rules then leave the MIME database to the trigger
# instead of building one inside the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
include(CPack)
