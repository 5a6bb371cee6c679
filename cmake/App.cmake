# The desktop program: GTK3 window with a WebKitGTK 4.1 web view, tray, notifications,
# dialogs, credential store, updater and analytics, around the core library.

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

# Build settings of the program (empty: the feature stays off).
set(ORVANTA_UPDATER_ENDPOINT "https://updates.orvanta.app/software/orvanta/latest.json"
  CACHE STRING "Address of the update manifest")
set(ORVANTA_UPDATER_PUBKEY "" CACHE STRING
  "Base64 of the minisign public-key file that update packages are verified against")
set(ORVANTA_ANALYTICS_KEY "" CACHE STRING "Analytics application key (empty: events are dropped)")
set(ORVANTA_ANALYTICS_HOST "" CACHE STRING "Analytics service address (empty: events are dropped)")

# --- Embedded files: the front end's build (or a placeholder page), the configuration,
# the page scripts and the icons.
set(ORVANTA_DIST_DIR ${CMAKE_SOURCE_DIR}/frontend/dist)
set(ORVANTA_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
find_program(ORVANTA_NPM npm)
if(EXISTS ${ORVANTA_FRONTEND_DIR}/package.json AND ORVANTA_NPM)
  # The front end is built by the build itself, and only when one of its inputs
  # changed: its sources, its entry page, its settings or its lock file. The stamp
  # stands for the whole of dist/ (whose file names change with every build).
  file(GLOB_RECURSE ORVANTA_FRONTEND_INPUTS CONFIGURE_DEPENDS
    ${ORVANTA_FRONTEND_DIR}/src/*
    ${ORVANTA_FRONTEND_DIR}/public/*)
  list(FILTER ORVANTA_FRONTEND_INPUTS EXCLUDE REGEX "\\.test\\.tsx?$")
  list(FILTER ORVANTA_FRONTEND_INPUTS EXCLUDE REGEX "/src/test/")
  foreach(f index.html package.json package-lock.json vite.config.ts tsconfig.json)
    if(EXISTS ${ORVANTA_FRONTEND_DIR}/${f})
      list(APPEND ORVANTA_FRONTEND_INPUTS ${ORVANTA_FRONTEND_DIR}/${f})
    endif()
  endforeach()
  set(ORVANTA_FRONTEND_STAMP ${CMAKE_BINARY_DIR}/frontend-dist.stamp)
  add_custom_command(
    OUTPUT ${ORVANTA_FRONTEND_STAMP}
    COMMAND ${ORVANTA_NPM} run --silent build
    COMMAND ${CMAKE_COMMAND} -E touch ${ORVANTA_FRONTEND_STAMP}
    WORKING_DIRECTORY ${ORVANTA_FRONTEND_DIR}
    DEPENDS ${ORVANTA_FRONTEND_INPUTS}
    COMMENT "Building the front end"
    VERBATIM)
  # One target builds it: the embedded assets and the copyright file both wait for the
  # stamp, and a rule listed in two targets that build side by side runs twice at once,
  # with two Vite builds writing the same dist/ (a page then imports from chunks of the
  # other build).
  add_custom_target(orvanta-frontend DEPENDS ${ORVANTA_FRONTEND_STAMP})
  set(ORVANTA_ASSET_DIR ${ORVANTA_DIST_DIR})
  set(ORVANTA_ASSET_FILES ${ORVANTA_FRONTEND_STAMP})
elseif(EXISTS ${ORVANTA_DIST_DIR}/index.html)
  # A front end built elsewhere (no npm here). Re-globbed on every build.
  file(GLOB_RECURSE ORVANTA_ASSET_FILES CONFIGURE_DEPENDS ${ORVANTA_DIST_DIR}/*)
  set(ORVANTA_ASSET_DIR ${ORVANTA_DIST_DIR})
else()
  set(ORVANTA_ASSET_DIR ${CMAKE_SOURCE_DIR}/config/placeholder)
  file(GLOB_RECURSE ORVANTA_ASSET_FILES CONFIGURE_DEPENDS ${ORVANTA_ASSET_DIR}/*)
endif()

set(ORVANTA_GEN_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/config/orvanta.conf.json ${ORVANTA_GEN_DIR}/orvanta.conf.json @ONLY)
set(ORVANTA_BLOBS
  config=${ORVANTA_GEN_DIR}/orvanta.conf.json
  capability=${CMAKE_SOURCE_DIR}/config/capabilities/default.json
  permission_sets=${CMAKE_SOURCE_DIR}/config/permission-sets.json
  host_script=${CMAKE_SOURCE_DIR}/src/platform/window/js/host.js
  bridge_script=${CMAKE_SOURCE_DIR}/src/platform/window/js/bridge.js
  start_script=${CMAKE_SOURCE_DIR}/src/platform/window/js/start.js
  tray_icon=${CMAKE_SOURCE_DIR}/config/icons/tray.png
  window_icon=${CMAKE_SOURCE_DIR}/config/icons/32x32.png)
set(ORVANTA_BLOB_FILES)
foreach(b ${ORVANTA_BLOBS})
  string(REGEX REPLACE "^[^=]*=" "" f ${b})
  list(APPEND ORVANTA_BLOB_FILES ${f})
endforeach()

add_executable(orvanta_embed_assets ${CMAKE_SOURCE_DIR}/src/platform/window/embed/embed_assets.cpp)
target_link_libraries(orvanta_embed_assets PRIVATE PkgConfig::BROTLIENC PkgConfig::SODIUM)

add_custom_command(
  OUTPUT ${ORVANTA_GEN_DIR}/embedded_assets.cpp
  COMMAND orvanta_embed_assets ${ORVANTA_GEN_DIR}/embedded_assets.cpp ${ORVANTA_ASSET_DIR} ${ORVANTA_BLOBS}
  DEPENDS orvanta_embed_assets ${ORVANTA_ASSET_FILES} ${ORVANTA_BLOB_FILES}
  COMMENT "Embedding the front end"
  VERBATIM)

# --- The desktop layer as a library, so the platform tests link the same code: the
# window, the desktop services and the process (not the embedder and the web
# extension in the window's subfolders, which are programs of their own).
file(GLOB ORVANTA_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/window/*.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/services/*.cpp ${CMAKE_SOURCE_DIR}/src/platform/process/*.cpp)
add_library(orvanta_platform STATIC ${ORVANTA_PLATFORM_SOURCES} ${ORVANTA_GEN_DIR}/embedded_assets.cpp)
target_include_directories(orvanta_platform PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(orvanta_platform PUBLIC orvanta_core
  PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::APPINDICATOR PkgConfig::LIBNOTIFY PkgConfig::LIBSECRET
  PkgConfig::BROTLIDEC PkgConfig::SODIUM)

# The web process's extension that hands long answers to the page as bytes. The
# program looks for it in web-extension/ beside itself, then in
# ../lib/orvanta/web-extension/. It runs inside the web process, which is built
# without sanitizers: it never takes them.
pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
add_library(orvanta-web-extension MODULE ${CMAKE_SOURCE_DIR}/src/platform/window/web_extension/reply_extension.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/window/web_extension/direct_calls.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/window/web_extension/page_messages.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/window/web_extension/page_scripts.cpp ${CMAKE_SOURCE_DIR}/src/shell/call_frames.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/sealed_file.cpp)
target_include_directories(orvanta-web-extension PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(orvanta-web-extension PRIVATE PkgConfig::WEBKIT_EXTENSION)
set_target_properties(orvanta-web-extension PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web-extension
  COMPILE_OPTIONS "-Wall;-Wextra;${ORVANTA_HARDENING_COMPILE}"
  LINK_OPTIONS "${ORVANTA_HARDENING_LINK}"
  CXX_VISIBILITY_PRESET hidden)

# The image decoder: one short-lived process per image, linking gdk-pixbuf and nothing else.
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_executable(orvanta-thumbnailer ${CMAKE_SOURCE_DIR}/src/platform/thumbnailer/thumbnailer.cpp)
target_include_directories(orvanta-thumbnailer PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(orvanta-thumbnailer PRIVATE PkgConfig::GDK_PIXBUF)
set_target_properties(orvanta-thumbnailer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

add_executable(orvanta ${CMAKE_SOURCE_DIR}/src/main.cpp)
target_link_libraries(orvanta PRIVATE orvanta_platform)
add_dependencies(orvanta orvanta-web-extension orvanta-thumbnailer)
set_target_properties(orvanta PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_compile_definitions(orvanta PRIVATE
  ORVANTA_ANALYTICS_KEY="${ORVANTA_ANALYTICS_KEY}" ORVANTA_ANALYTICS_HOST="${ORVANTA_ANALYTICS_HOST}")
# Until the command dispatcher is built, the program answers every command as unknown.
if(NOT EXISTS ${CMAKE_SOURCE_DIR}/src/commands/dispatcher.cpp)
  target_compile_definitions(orvanta PRIVATE ORVANTA_NO_DISPATCHER)
endif()

# --- Installed layout. The program finds its web extension and its change log from
# its own place (bin/../lib/orvanta/web-extension, bin/../share/orvanta), so a
# prefix can be anywhere.
set(ORVANTA_APP_ID app.orvanta.Orvanta)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ORVANTA_METAINFO ${CMAKE_BINARY_DIR}/${ORVANTA_APP_ID}.metainfo.xml)
add_custom_command(
  OUTPUT ${ORVANTA_METAINFO}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/packaging/metainfo.py ${CMAKE_SOURCE_DIR}/CHANGELOG.md
    ${CMAKE_SOURCE_DIR}/packaging/${ORVANTA_APP_ID}.metainfo.xml.in ${ORVANTA_METAINFO}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/metainfo.py ${CMAKE_SOURCE_DIR}/CHANGELOG.md
    ${CMAKE_SOURCE_DIR}/packaging/${ORVANTA_APP_ID}.metainfo.xml.in
  COMMENT "Writing the AppStream metadata"
  VERBATIM)
add_custom_target(orvanta-metainfo ALL DEPENDS ${ORVANTA_METAINFO})

# The documents of the package: the change log (CHANGELOG.md in Debian's format) and
# the manual page, compressed as Debian keeps them, and the copyright file, which each
# build writes from what is bundled: the npm packages that the front end's production
# dependencies install (listed with their own licence files by
# license-checker-rseidelsohn, from packaging/licenses) and the header libraries
# compiled into the program (from their Debian copyright files).
set(ORVANTA_DOC_DIR ${CMAKE_BINARY_DIR}/doc)
set(ORVANTA_PACKAGE_CONTACT "Orvanta <support@orvanta.app>")
configure_file(${CMAKE_SOURCE_DIR}/packaging/orvanta.1 ${ORVANTA_DOC_DIR}/orvanta.1 @ONLY)
find_program(ORVANTA_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${ORVANTA_DOC_DIR}/changelog.gz ${ORVANTA_DOC_DIR}/orvanta.1.gz
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/packaging/debian-changelog.py ${CMAKE_SOURCE_DIR}/CHANGELOG.md
    orvanta ${ORVANTA_PACKAGE_CONTACT} ${ORVANTA_DOC_DIR}/changelog
  COMMAND ${CMAKE_COMMAND} -E copy ${ORVANTA_DOC_DIR}/orvanta.1 ${ORVANTA_DOC_DIR}/orvanta.1.tmp
  COMMAND ${ORVANTA_GZIP} -9nf ${ORVANTA_DOC_DIR}/changelog ${ORVANTA_DOC_DIR}/orvanta.1.tmp
  COMMAND ${CMAKE_COMMAND} -E rename ${ORVANTA_DOC_DIR}/orvanta.1.tmp.gz ${ORVANTA_DOC_DIR}/orvanta.1.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${ORVANTA_DOC_DIR}/orvanta.1 ${CMAKE_SOURCE_DIR}/packaging/debian-changelog.py
    ${CMAKE_SOURCE_DIR}/packaging/metainfo.py
  COMMENT "Compressing the change log and the manual page"
  VERBATIM)
set(ORVANTA_DOCS ${ORVANTA_DOC_DIR}/changelog.gz ${ORVANTA_DOC_DIR}/orvanta.1.gz)
if(ORVANTA_NPM AND EXISTS ${ORVANTA_FRONTEND_DIR}/package.json)
set(ORVANTA_LICENSE_TOOL_DIR ${CMAKE_SOURCE_DIR}/packaging/licenses)
set(ORVANTA_LICENSE_TOOL ${ORVANTA_LICENSE_TOOL_DIR}/node_modules/.bin/license-checker-rseidelsohn)
# Inside node_modules, so that a removed node_modules is installed again.
set(ORVANTA_LICENSE_TOOL_STAMP ${ORVANTA_LICENSE_TOOL_DIR}/node_modules/.orvanta-build-stamp)
add_custom_command(
  OUTPUT ${ORVANTA_LICENSE_TOOL_STAMP}
  COMMAND ${ORVANTA_NPM} ci --silent --no-audit --no-fund
  COMMAND ${CMAKE_COMMAND} -E touch ${ORVANTA_LICENSE_TOOL_STAMP}
  WORKING_DIRECTORY ${ORVANTA_LICENSE_TOOL_DIR}
  DEPENDS ${ORVANTA_LICENSE_TOOL_DIR}/package.json ${ORVANTA_LICENSE_TOOL_DIR}/package-lock.json
  COMMENT "Installing the licence lister"
  VERBATIM)
# The header libraries compiled into the program, by their folders under /usr/include.
set(ORVANTA_COMPILED_IN_HEADERS /usr/include/nlohmann /usr/include/asio /usr/include/spdlog /usr/include/fmt)
add_custom_command(
  OUTPUT ${ORVANTA_DOC_DIR}/copyright
  COMMAND ${ORVANTA_LICENSE_TOOL} --production --excludePrivatePackages --relativeLicensePath --json
    --out ${ORVANTA_DOC_DIR}/npm-licenses.json
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/packaging/copyright.py ${ORVANTA_DOC_DIR}/npm-licenses.json
    ${ORVANTA_FRONTEND_DIR} ${ORVANTA_DOC_DIR}/copyright ${ORVANTA_COMPILED_IN_HEADERS}
  WORKING_DIRECTORY ${ORVANTA_FRONTEND_DIR}
  DEPENDS ${ORVANTA_LICENSE_TOOL_STAMP} ${ORVANTA_ASSET_FILES} ${ORVANTA_FRONTEND_DIR}/package-lock.json
    ${CMAKE_SOURCE_DIR}/packaging/copyright.py
  COMMENT "Writing the copyright file"
  VERBATIM)
list(APPEND ORVANTA_DOCS ${ORVANTA_DOC_DIR}/copyright)
else()
  message(WARNING "Without npm the licences of the front end's packages are not listed: no copyright file")
endif()
add_custom_target(orvanta-docs ALL DEPENDS ${ORVANTA_DOCS})
if(TARGET orvanta-frontend)
  add_dependencies(orvanta_platform orvanta-frontend)
  add_dependencies(orvanta-docs orvanta-frontend)
endif()

install(TARGETS orvanta RUNTIME DESTINATION bin)
install(TARGETS orvanta-web-extension LIBRARY DESTINATION lib/orvanta/web-extension)
install(TARGETS orvanta-thumbnailer RUNTIME DESTINATION libexec/orvanta)
# Stripping (CPack's, for the package) leaves the compiler's notes in .comment, which
# nothing reads: they go too, from every program and library installed so far.
install(CODE "set(orvanta_objcopy \"${CMAKE_OBJCOPY}\")")
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(file ${CMAKE_INSTALL_MANIFEST_FILES})
      set(file "$ENV{DESTDIR}${file}")  # the list leaves out DESTDIR
      if(NOT IS_SYMLINK "${file}" AND NOT IS_DIRECTORY "${file}")
        file(READ "${file}" magic LIMIT 4 HEX)
        if(magic STREQUAL "7f454c46")
          execute_process(COMMAND "${orvanta_objcopy}" --remove-section=.comment "${file}" COMMAND_ERROR_IS_FATAL ANY)
        endif()
      endif()
    endforeach()
  endif()
]])
# The program shows its release history from this copy (read at run time, so data
# rather than documentation: see packaging/lintian-overrides).
install(FILES ${CMAKE_SOURCE_DIR}/CHANGELOG.md DESTINATION share/orvanta)
list(REMOVE_ITEM ORVANTA_DOCS ${ORVANTA_DOC_DIR}/orvanta.1.gz)
install(FILES ${ORVANTA_DOCS} DESTINATION share/doc/orvanta)
install(FILES ${ORVANTA_DOC_DIR}/orvanta.1.gz DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides DESTINATION share/lintian/overrides
  RENAME orvanta)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${ORVANTA_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${ORVANTA_METAINFO} DESTINATION share/metainfo)
foreach(icon "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${CMAKE_SOURCE_DIR}/config/icons/${file} DESTINATION share/icons/hicolor/${size}/apps
    RENAME ${ORVANTA_APP_ID}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/config/icons/icon.svg DESTINATION share/icons/hicolor/scalable/apps
  RENAME ${ORVANTA_APP_ID}.svg)

# --- The Debian package (scripts/package): orvanta_<version>_<arch>.deb. Its library
# dependencies come from dpkg-shlibdeps; the programs and data it uses at run time are
# named here. Debian's own triggers refresh the icon cache and the desktop database
# when files land in their folders, so the package has no maintainer scripts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvanta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Orvanta)
set(CPACK_PACKAGE_CONTACT ${ORVANTA_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop task manager: actions, projects, reminders and reports")
set(CPACK_PACKAGE_DESCRIPTION "Orvanta keeps actions with statuses and focus slots, projects and
collections, people you wait for, reminders, AI-written reports and
brain-dump capture in one SQLite file, with ZIP backups and restore.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://orvanta.app/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is opened at run time (on the first HTTP request), so the shared-library
# scan cannot see it: its package is named here. 7.85 brought the protocol lists by name.
# The image decoder's loaders for WebP and AVIF are plug-ins of gdk-pixbuf, also unseen.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, webp-pixbuf-loader, heif-gdk-pixbuf, libcurl4 (>= 7.85.0) | libcurl4t64 (>= 7.85.0)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, fonts-noto-cjk, fonts-noto-color-emoji, gnome-keyring | keepassxc")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)

# --- Tests of the desktop layer.
if(ORVANTA_BUILD_TESTS)
  # The end-to-end update test's copy of the program: the same program, but the manifest
  # address and signing key come from ORVANTA_TEST_UPDATER_ENDPOINT/_PUBKEY, which the test
  # makes for itself. Built for the tests only and never installed; the program itself
  # reads its update key from its compiled-in configuration alone.
  add_executable(orvanta-update-e2e ${CMAKE_SOURCE_DIR}/src/main.cpp)
  target_link_libraries(orvanta-update-e2e PRIVATE orvanta_platform)
  add_dependencies(orvanta-update-e2e orvanta-web-extension orvanta-thumbnailer)
  set_target_properties(orvanta-update-e2e PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_compile_definitions(orvanta-update-e2e PRIVATE ORVANTA_UPDATE_TEST_BUILD
    ORVANTA_ANALYTICS_KEY="" ORVANTA_ANALYTICS_HOST="")
  # The command line answers --help and --version without a display.
  add_test(NAME command_line.help_and_version
    COMMAND ${CMAKE_SOURCE_DIR}/tests/command_line/help_and_version.sh $<TARGET_FILE:orvanta> ${PROJECT_VERSION})
  set_tests_properties(command_line.help_and_version PROPERTIES TIMEOUT 60)
  file(GLOB ORVANTA_PLATFORM_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/platform/*.cpp)
  if(ORVANTA_PLATFORM_TEST_SOURCES)
    find_package(GTest REQUIRED)
    add_executable(test_platform ${ORVANTA_PLATFORM_TEST_SOURCES})
    add_dependencies(test_platform orvanta-thumbnailer)
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
    target_link_libraries(test_platform PRIVATE orvanta_platform orvanta_test_support GTest::gtest_main
      PkgConfig::HTTPLIB)
    # Run by scripts/e2e inside a private D-Bus session (the credential store needs one).
  endif()
endif()
