# Build-time configuration of the application. Values can be overridden with -D at configure time;
# for development and tests a few environment variables override them at run time (see README).
set(BRINDLE_PRODUCT_NAME "brindle")
set(BRINDLE_VERSION "${PROJECT_VERSION}")
set(BRINDLE_IDENTIFIER "com.brindle.desktop")
set(BRINDLE_WINDOW_TITLE "Brindle")
set(BRINDLE_BACKEND_URL "http://127.0.0.1:54321" CACHE STRING "Address of the hosted backend")
set(BRINDLE_BACKEND_ANON_KEY "" CACHE STRING "Public (anon) key of the hosted backend")
set(BRINDLE_WEB_URL "" CACHE STRING "Public address of the web deployment (confirmation links, AI endpoints)")
set(BRINDLE_DOCS_URL "" CACHE STRING "Documentation address")
set(BRINDLE_UPDATE_ENDPOINTS "" CACHE STRING "Update feed addresses, separated by semicolons")
set(BRINDLE_UPDATE_PUBKEY "" CACHE STRING "Minisign public key of the update feed")

file(READ ${CMAKE_SOURCE_DIR}/config/capabilities.json BRINDLE_CAPABILITIES_JSON)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/config/capabilities.json)
set(BRINDLE_UPDATE_ENDPOINTS_JSON "[]")
if(BRINDLE_UPDATE_ENDPOINTS)
  list(TRANSFORM BRINDLE_UPDATE_ENDPOINTS PREPEND "\"")
  list(TRANSFORM BRINDLE_UPDATE_ENDPOINTS APPEND "\"")
  list(JOIN BRINDLE_UPDATE_ENDPOINTS "," _endpoints)
  set(BRINDLE_UPDATE_ENDPOINTS_JSON "[${_endpoints}]")
endif()

# The installable packages scripts/package makes from this build, by the file names the landing
# page's download buttons lead to: the .deb, on x86-64 with dpkg-deb and dpkg-shlibdeps at hand.
# scripts/package checks it made each of them (from <build>/packaging/downloads.txt); a server
# offers a button for those of them its downloads folder holds.
set(BRINDLE_DOWNLOAD_PACKAGES "")
find_program(BRINDLE_DPKG_DEB dpkg-deb)
find_program(BRINDLE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(BRINDLE_DPKG_DEB AND BRINDLE_DPKG_SHLIBDEPS AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  list(APPEND BRINDLE_DOWNLOAD_PACKAGES "brindle_amd64.deb")
endif()
set(BRINDLE_DOWNLOAD_PACKAGES_JSON "[]")
set(_downloads_text "")
if(BRINDLE_DOWNLOAD_PACKAGES)
  set(_quoted ${BRINDLE_DOWNLOAD_PACKAGES})
  list(TRANSFORM _quoted PREPEND "\"")
  list(TRANSFORM _quoted APPEND "\"")
  list(JOIN _quoted "," _packages)
  set(BRINDLE_DOWNLOAD_PACKAGES_JSON "[${_packages}]")
  list(JOIN BRINDLE_DOWNLOAD_PACKAGES "\n" _downloads_text)
  string(APPEND _downloads_text "\n")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/packaging/downloads.txt CONTENT "${_downloads_text}")

configure_file(${CMAKE_SOURCE_DIR}/config/brindle_config.h.in
               ${CMAKE_BINARY_DIR}/generated/brindle_config.h @ONLY)
# The permission set is compiled in one source of its own: a command granted or withdrawn rebuilds
# that one unit, not every unit that reads a setting.
configure_file(${CMAKE_SOURCE_DIR}/config/capabilities.cpp.in
               ${CMAKE_BINARY_DIR}/generated/brindle_capabilities.cpp @ONLY)
add_library(brindle_config STATIC ${CMAKE_BINARY_DIR}/generated/brindle_capabilities.cpp)
target_include_directories(brindle_config PUBLIC ${CMAKE_BINARY_DIR}/generated)
